#include "tests/xvfb_display.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "tests/piped_program.h"

namespace zeftest {

namespace {

// A display number is taken while its lock file names a live process, or its socket exists without a
// lock. A server that was killed leaves both behind: those stale files are removed here, so that the
// socket the new server makes is the sign that it listens.
bool DisplayTaken(int n) {
  const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
  const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
  std::ifstream in(lock);
  if (!in) return std::filesystem::exists(socket);
  int pid = 0;
  in >> pid;
  if (pid <= 0 || std::filesystem::exists("/proc/" + std::to_string(pid))) return true;
  std::error_code ec;
  std::filesystem::remove(socket, ec);
  std::filesystem::remove(lock, ec);
  return false;
}

}  // namespace

XvfbDisplay::XvfbDisplay() {
  if (const char* d = std::getenv("DISPLAY")) {
    hadDisplay_ = true;
    oldDisplay_ = d;
  }
  for (int n = 170; n < 270 && display_.empty(); ++n) {
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    if (DisplayTaken(n)) continue;
    const std::string display = ":" + std::to_string(n);
    auto server = std::make_unique<PipedProgram>(
        std::vector<std::string>{"Xvfb", display, "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"});
    if (!server->Started()) return;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (server->WaitFor(std::chrono::milliseconds(50))) break;  // lost a race for this number
      if (std::filesystem::exists(socket)) {
        display_ = display;
        server_ = std::move(server);
        ::setenv("DISPLAY", display_.c_str(), 1);
        break;
      }
    }
  }
}

XvfbDisplay::~XvfbDisplay() {
  server_.reset();
  if (hadDisplay_) ::setenv("DISPLAY", oldDisplay_.c_str(), 1);
  else ::unsetenv("DISPLAY");
}

std::vector<std::string> WindowsOf(int pid, const std::string& title) {
  const auto bound = std::chrono::seconds(10);
  std::optional<std::string> out = RunForOutput({"xdotool", "search", "--onlyvisible", "--name", title}, bound);
  std::vector<std::string> ids;
  std::istringstream lines(out.value_or(""));
  for (std::string id; std::getline(lines, id);) {
    if (id.empty()) continue;
    std::optional<std::string> owner = RunForOutput({"xdotool", "getwindowpid", id}, bound);
    if (owner && std::atoi(owner->c_str()) == pid) ids.push_back(id);
  }
  return ids;
}

}  // namespace zeftest
