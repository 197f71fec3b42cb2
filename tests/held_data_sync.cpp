#include "tests/held_data_sync.h"

#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/seccomp_filter.h"

namespace zeftest {

namespace {

constexpr int kPollSliceMs = 20;

std::string PathOfDescriptor(uint64_t fd) {
  char target[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

}  // namespace

struct HeldDataSyncs::Gate {
  explicit Gate(std::function<bool(const std::string&)> holdIf) : hold(std::move(holdIf)) {}

  // The kernel's answer for a waiting sync: run it as asked.
  void Continue(uint64_t id) {
    seccomp_notif_resp response{};
    response.id = id;
    response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    // A sync whose thread was interrupted meanwhile is gone (ENOENT): nothing to answer.
    ::ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response);
  }

  void Serve() {
    for (;;) {
      {
        std::unique_lock lock(m);
        changed.wait(lock, [&] { return listener >= 0 || stopping; });
        if (stopping) return;
      }
      pollfd p{listener, POLLIN, 0};
      if (::poll(&p, 1, kPollSliceMs) <= 0 || !(p.revents & POLLIN)) continue;
      seccomp_notif request;
      std::memset(&request, 0, sizeof request);
      if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0) continue;
      const bool wanted = hold(PathOfDescriptor(request.data.args[0]));
      std::lock_guard lock(m);
      if (wanted && !released) {
        held.push_back(request.id);
        changed.notify_all();
      } else {
        Continue(request.id);
      }
    }
  }

  const std::function<bool(const std::string&)> hold;
  std::mutex m;
  std::condition_variable changed;  // with m: listener set, a sync held, stopping
  int listener = -1;                // guarded by m once set; written once
  bool released = false;            // guarded by m
  bool stopping = false;            // guarded by m
  std::vector<uint64_t> held;       // guarded by m
  std::thread server;
};

HeldDataSyncs::HeldDataSyncs(std::function<bool(const std::string& path)> hold)
    : gate_(std::make_shared<Gate>(std::move(hold))) {
  // Started here, on an unfiltered thread: the gate's own calls never wait on itself.
  gate_->server = std::thread([gate = gate_] { gate->Serve(); });
}

HeldDataSyncs::~HeldDataSyncs() {
  Release();
  {
    std::lock_guard lock(gate_->m);
    gate_->stopping = true;
    gate_->changed.notify_all();
  }
  gate_->server.join();
  if (gate_->listener >= 0) ::close(gate_->listener);
}

bool HeldDataSyncs::FilterThisThread() {
  {
    std::lock_guard lock(gate_->m);
    if (gate_->listener >= 0) return false;  // one filtered thread per gate
  }
  const long fd = FilterSystemCalls({__NR_fdatasync, __NR_fsync}, SECCOMP_RET_USER_NOTIF,
                                    SECCOMP_FILTER_FLAG_NEW_LISTENER);
  if (fd < 0) return false;
  std::lock_guard lock(gate_->m);
  gate_->listener = static_cast<int>(fd);
  gate_->changed.notify_all();
  return true;
}

bool HeldDataSyncs::WaitHeld(uint32_t timeoutMs) {
  std::unique_lock lock(gate_->m);
  return gate_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [&] { return !gate_->held.empty() || gate_->released; }) &&
         !gate_->held.empty();
}

void HeldDataSyncs::Release() {
  std::lock_guard lock(gate_->m);
  gate_->released = true;
  for (uint64_t id : gate_->held) gate_->Continue(id);
  gate_->held.clear();
  gate_->changed.notify_all();
}

}  // namespace zeftest
