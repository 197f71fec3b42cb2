// Holds the sleep lock until killed: prints "held" once the lock is had, "failed" if it cannot be.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/session/sleep_inhibitor.h"

int main() {
  platform::session::SleepInhibitor inhibitor("Zef Download Manager", "Downloading Quorvel",
                                              [](const std::string&) { std::puts("failed"); std::fflush(stdout); });
  inhibitor.Hold(true);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!inhibitor.Held() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!inhibitor.Held()) return 1;
  std::puts("held");
  std::fflush(stdout);
  for (;;) ::pause();
}
