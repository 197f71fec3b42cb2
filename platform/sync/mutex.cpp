#include "platform/sync/mutex.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/fs/private_folder.h"
#include "platform/fs/user_folders.h"

namespace platform {

namespace {

timespec DeadlineAfter(uint32_t ms) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  ts.tv_sec += ms / 1000;
  ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (ts.tv_nsec >= 1000000000L) {
    ts.tv_sec += 1;
    ts.tv_nsec -= 1000000000L;
  }
  return ts;
}

// Recursive robust pthread mutex: the kernel's robust list hands ownership to the next waiter with
// EOWNERDEAD when the owner thread exits without unlocking.
class ThreadMutex final : public Mutex {
 public:
  ThreadMutex() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&m_, &attr);
    pthread_mutexattr_destroy(&attr);
  }
  ~ThreadMutex() override { pthread_mutex_destroy(&m_); }

  WaitResult Wait(uint32_t timeoutMs) override {
    int rc;
    if (timeoutMs == kInfinite) {
      rc = pthread_mutex_lock(&m_);
    } else {
      timespec deadline = DeadlineAfter(timeoutMs);
      rc = pthread_mutex_timedlock(&m_, &deadline);
    }
    switch (rc) {
      case 0:
        TakeOwnership();
        return WaitResult::Signaled;
      case EOWNERDEAD:
        pthread_mutex_consistent(&m_);
        owner_.store(0);
        TakeOwnership();
        return WaitResult::Abandoned;
      case ETIMEDOUT: return WaitResult::Timeout;
      default: return WaitResult::Failed;
    }
  }

  // Checks ownership itself rather than asking pthreads to unlock a mutex it does not hold.
  bool Release() override {
    if (owner_.load() != Self()) return false;
    if (--depth_ == 0) owner_.store(0);
    return pthread_mutex_unlock(&m_) == 0;
  }

 private:
  static long Self() { return static_cast<long>(pthread_self()); }
  void TakeOwnership() {
    if (owner_.load() == Self()) {
      ++depth_;
    } else {
      owner_.store(Self());
      depth_ = 1;
    }
  }

  pthread_mutex_t m_;
  std::atomic<long> owner_{0};  // pthread id of the holder, 0 when free
  int depth_ = 0;               // touched only by the holder
};

// A lock file taken with flock. The first byte records whether an owner holds it, so that a waiter
// that gets the lock after the owning process died can report it as abandoned.
class NamedMutex final : public Mutex {
 public:
  explicit NamedMutex(int fd) : fd_(fd) {}
  ~NamedMutex() override {
    if (owner_ == std::this_thread::get_id()) Release();
    ::close(fd_);
  }

  WaitResult Wait(uint32_t timeoutMs) override {
    {
      std::lock_guard lock(m_);
      if (owner_ == std::this_thread::get_id()) {
        ++depth_;
        return WaitResult::Signaled;
      }
    }
    if (timeoutMs == kInfinite) {
      while (::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) return WaitResult::Failed;
      }
    } else {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
      while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) return WaitResult::Failed;
        if (std::chrono::steady_clock::now() >= deadline) return WaitResult::Timeout;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
    char held = 0;
    bool abandoned = ::pread(fd_, &held, 1, 0) == 1 && held == '1';
    const char mark = '1';
    if (::pwrite(fd_, &mark, 1, 0) != 1) {
      // The mark only serves the abandonment report; the lock itself is held.
    }
    std::lock_guard lock(m_);
    owner_ = std::this_thread::get_id();
    depth_ = 1;
    return abandoned ? WaitResult::Abandoned : WaitResult::Signaled;
  }

  bool Release() override {
    {
      std::lock_guard lock(m_);
      if (owner_ != std::this_thread::get_id()) return false;
      if (--depth_ > 0) return true;
      owner_ = std::thread::id();
    }
    const char clear = '0';
    if (::pwrite(fd_, &clear, 1, 0) != 1) {
      // See Wait: a stale mark only makes the next owner warn.
    }
    return ::flock(fd_, LOCK_UN) == 0;
  }

 private:
  int fd_;
  std::mutex m_;
  std::thread::id owner_;  // guarded by m_
  int depth_ = 0;          // guarded by m_
};

}  // namespace

std::unique_ptr<Mutex> CreateMutex() { return std::make_unique<ThreadMutex>(); }

namespace {

struct LockFolderChoice {
  std::string path;     // ending in '/'; empty when none is usable
  std::string problem;  // why none is, when none is
};

// Every folder this environment offers for locks, best first, with what it is called in messages.
std::vector<std::string> LockFolderCandidates() {
  std::vector<std::string> candidates;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
    candidates.push_back(std::string(runtime) + "/zef");
  // The home is the user's alone, unlike the shared temporary folder, where another account can
  // make (and later remove) the folder first.
  if (const char* home = std::getenv("HOME"); home && *home == '/') {
    const std::string cache = std::string(home) + "/.cache";
    // Made owner-only when missing; an existing one keeps the modes its owner gave it. Should it
    // fail, the lock folder under it cannot be made either, and the next candidate is taken.
    ::mkdir(cache.c_str(), 0700);
    candidates.push_back(cache + "/zef");
  }
  candidates.push_back(TempFolder() + "zef-" + std::to_string(::getuid()));
  return candidates;
}

LockFolderChoice ChooseLockFolder() {
  const std::vector<std::string> candidates = LockFolderCandidates();
  std::string key;
  for (const std::string& c : candidates) key += c + '\n';
  static std::mutex m;
  static std::map<std::string, LockFolderChoice> chosen;  // guarded by m
  std::lock_guard lock(m);
  if (auto it = chosen.find(key); it != chosen.end()) return it->second;
  LockFolderChoice choice;
  for (const std::string& candidate : candidates) {
    const std::string refusal = OwnFolderRefusal(candidate);
    if (refusal.empty()) {
      choice.path = candidate + "/";
      choice.problem.clear();
      break;
    }
    std::fprintf(stderr, "zef: lock folder %s not used (%s)\n", candidate.c_str(), refusal.c_str());
    if (!choice.problem.empty()) choice.problem += "; ";
    choice.problem += candidate + ": " + refusal;
  }
  return chosen[key] = choice;
}

}  // namespace

std::string LockFolder() { return ChooseLockFolder().path; }

std::string LockFolderProblem() { return ChooseLockFolder().problem; }

std::vector<std::string> AllLockFolders() {
  std::vector<std::string> folders;
  for (const std::string& candidate : LockFolderCandidates())
    if (OwnFolderRefusal(candidate).empty()) folders.push_back(candidate + "/");
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  return folders;
}

std::unique_ptr<Mutex> OpenNamedMutex(const std::string& name) {
  if (name.empty() || name.size() > 200 || name.find('/') != std::string::npos || name == "." ||
      name == "..")
    return nullptr;
  const std::string folder = LockFolder();
  if (folder.empty()) return nullptr;
  std::string path = folder + name + ".lock";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  return std::make_unique<NamedMutex>(fd);
}

}  // namespace platform
