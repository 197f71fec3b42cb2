/*
 * Takes and gives up logind's idle-sleep block lock on a worker thread, so Hold only changes flags
 * under m_ and signals changed_. Run waits until the lock is wanted, not refused and not held,
 * then calls Acquire with the mutex dropped. With the answer it does one of three things: it
 * stores the descriptor in fd_, it marks a refusal and reports it, or it closes a descriptor that
 * came back after the wish was withdrawn. Releasing means closing fd_; Hold(false) does it, and so
 * does the destructor once the thread has joined.
 */
#include "platform/session/sleep_inhibitor.h"

#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <memory>

#include "platform/dbus/private_bus.h"

namespace platform::session {

namespace {

constexpr const char* kLogindName = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kManagerInterface = "org.freedesktop.login1.Manager";
constexpr const char* kWhat = "idle:sleep";
constexpr const char* kMode = "block";

using dbus::ErrorPtr;
using dbus::ObjectUnref;
using dbus::Reason;
using dbus::VariantUnref;

}  // namespace

SleepInhibitor::SleepInhibitor(std::string who, std::string why, std::function<void(const std::string&)> onFailure)
    : who_(std::move(who)), why_(std::move(why)), onFailure_(std::move(onFailure)), thread_([this] { Run(); }) {}

// quit_ is set before the join so the wait predicate lets Run return; Release comes after the join
// so the thread cannot store a new descriptor after it.
SleepInhibitor::~SleepInhibitor() {
  {
    std::lock_guard lock(m_);
    quit_ = true;
    wanted_ = false;
  }
  changed_.notify_all();
  thread_.join();
  Release();
}

void SleepInhibitor::Hold(bool wanted) {
  {
    std::lock_guard lock(m_);
    // A repeated Hold(true) returns here, so a held or refused lock is not asked for a second
    // time.
    if (wanted_ == wanted) return;
    wanted_ = wanted;
    if (!wanted) {
      // Clearing refused_ is what lets the next Hold(true) ask logind again after a refusal.
      refused_ = false;
      Release();
    }
  }
  changed_.notify_all();
}

void SleepInhibitor::Release() {
  const int fd = fd_.exchange(-1);
  if (fd >= 0) ::close(fd);
}

void SleepInhibitor::Run() {
  std::unique_lock lock(m_);
  for (;;) {
    changed_.wait(lock, [this] { return quit_ || (wanted_ && !refused_ && fd_.load() < 0); });
    if (quit_) return;
    // The bus call may take up to kCallTimeoutMs, so m_ is dropped and Hold never waits on it.
    lock.unlock();
    std::string failure;
    const int fd = Acquire(failure);
    lock.lock();
    if (fd < 0) {
      refused_ = true;
      if (onFailure_) {
        // The callback runs without m_, so it may call Hold itself without deadlocking.
        lock.unlock();
        onFailure_(failure);
        lock.lock();
      }
    } else if (wanted_ && !quit_) {
      fd_.store(fd);
    } else {
      ::close(fd);  // released while the bus was answering
    }
  }
}

int SleepInhibitor::Acquire(std::string& failure) const {
  const dbus::BusPtr bus = dbus::OpenPrivateBus(G_BUS_TYPE_SYSTEM, failure);
  if (!bus) return -1;
  GUnixFDList* rawFds = nullptr;
  GError* raw = nullptr;
  std::unique_ptr<GVariant, VariantUnref> reply(g_dbus_connection_call_with_unix_fd_list_sync(
      bus.get(), kLogindName, kLogindPath, kManagerInterface, "Inhibit",
      g_variant_new("(ssss)", kWhat, who_.c_str(), why_.c_str(), kMode), G_VARIANT_TYPE("(h)"),
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &rawFds, nullptr, &raw));
  std::unique_ptr<GUnixFDList, ObjectUnref> fds(rawFds);
  ErrorPtr error(raw);
  // The lock lives in the returned descriptor, not in the connection, so the connection is closed
  // at once.
  g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
  if (!reply) {
    failure = "logind refused the lock: " + Reason(error);
    return -1;
  }
  gint32 index = -1;
  g_variant_get(reply.get(), "(h)", &index);
  // The reply's handle is an index into the attached descriptor list and is checked against its
  // length before use.
  if (!fds || index < 0 || index >= g_unix_fd_list_get_length(fds.get())) {
    failure = "logind answered without a descriptor";
    return -1;
  }
  raw = nullptr;
  const int fd = g_unix_fd_list_get(fds.get(), index, &raw);  // a duplicate of ours to close
  error.reset(raw);
  if (fd < 0) failure = "the lock's descriptor could not be taken: " + Reason(error);
  return fd;
}

}  // namespace platform::session
