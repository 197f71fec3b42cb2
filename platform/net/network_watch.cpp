#include "platform/net/network_watch.h"

#include <gio/gio.h>

#include "platform/dbus/private_bus.h"

namespace platform::net {

struct NetworkWatch::Loop {
  Loop() : context(g_main_context_new()) {}
  ~Loop() { g_main_context_unref(context); }
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  GMainContext* const context;
};

NetworkWatch::NetworkWatch(std::function<void(const std::string&)> onFailure)
    : onFailure_(std::move(onFailure)), loop_(std::make_unique<Loop>()), thread_([this] { Run(); }) {}

NetworkWatch::~NetworkWatch() {
  quit_.store(true);
  g_main_context_wakeup(loop_->context);
  thread_.join();
}

bool NetworkWatch::Available() const {
  std::lock_guard lock(m_);
  return available_;
}

std::optional<NetworkWatch::Clock::time_point> NetworkWatch::LastReturn() const {
  std::lock_guard lock(m_);
  return lastReturn_;
}

bool NetworkWatch::WaitForReturn(Clock::time_point since, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_);
  return changed_.wait_for(lock, timeout, [&] { return lastReturn_ && *lastReturn_ >= since; });
}

bool NetworkWatch::WaitUntilAvailable(bool available, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_);
  return changed_.wait_for(lock, timeout, [&] { return answered_ && available_ == available; });
}

bool NetworkWatch::Metered() const {
  std::lock_guard lock(m_);
  return metered_;
}

bool NetworkWatch::WaitUntilMetered(bool metered, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_);
  return changed_.wait_for(lock, timeout, [&] { return meteredAnswered_ && metered_ == metered; });
}

void NetworkWatch::SetMeteredListener(std::function<void(bool metered)> listener) {
  std::lock_guard calls(listenerMutex_);
  meteredListener_ = std::move(listener);
  std::optional<bool> metered;
  {
    std::lock_guard lock(m_);
    if (meteredAnswered_) metered = metered_;
  }
  if (meteredListener_ && metered) meteredListener_(*metered);
}

void NetworkWatch::MeteredChanged(bool metered) {
  // The listener lock is taken first and held through the call: a listener set meanwhile hears this
  // answer either at once or here, never a staler one after it.
  std::lock_guard calls(listenerMutex_);
  {
    std::lock_guard lock(m_);
    if (meteredAnswered_ && metered_ == metered) return;
    meteredAnswered_ = true;
    metered_ = metered;
  }
  changed_.notify_all();
  if (meteredListener_) meteredListener_(metered);
}

void NetworkWatch::Changed(bool available) {
  {
    std::lock_guard lock(m_);
    // Only a change from unavailable counts as a return: the monitor also speaks when a route comes
    // or goes while the network stays up, and that brings nothing back.
    if (answered_ && available && !available_) lastReturn_ = Clock::now();
    answered_ = true;
    available_ = available;
  }
  changed_.notify_all();
}

void NetworkWatch::Run() {
  // GIO's default monitor tells its changes on the main context of the thread that first asked for
  // it, which may be any thread of the process and is not ours to run. It is asked only for its kind
  // (netlink, the network manager's, the portal's); the watch makes one of that kind of its own
  // under the context that this thread runs, and drops it when the watch ends.
  GNetworkMonitor* shared = g_network_monitor_get_default();  // owned by GIO for the process
  g_main_context_push_thread_default(loop_->context);
  GError* raw = nullptr;
  std::unique_ptr<GNetworkMonitor, dbus::ObjectUnref> monitor(
      static_cast<GNetworkMonitor*>(g_initable_new(G_OBJECT_TYPE(shared), nullptr, &raw, nullptr)));
  const dbus::ErrorPtr error(raw);
  if (!monitor) {
    g_main_context_pop_thread_default(loop_->context);
    if (onFailure_) onFailure_("no network monitor: " + dbus::Reason(error));
    Changed(true);
    MeteredChanged(false);
    return;
  }
  // Told on this thread, which runs the context the monitor was made under.
  const gulong handler = g_signal_connect(
      monitor.get(), "network-changed", G_CALLBACK(+[](GNetworkMonitor*, gboolean available, gpointer self) {
        static_cast<NetworkWatch*>(self)->Changed(available != FALSE);
      }),
      this);
  // The desktop's own mark (the network manager's, or the portal's); monitors that cannot tell say
  // unmetered.
  const gulong meteredHandler = g_signal_connect(
      monitor.get(), "notify::network-metered", G_CALLBACK(+[](GObject* source, GParamSpec*, gpointer self) {
        static_cast<NetworkWatch*>(self)->MeteredChanged(
            g_network_monitor_get_network_metered(G_NETWORK_MONITOR(source)) != FALSE);
      }),
      this);
  Changed(g_network_monitor_get_network_available(monitor.get()) != FALSE);
  MeteredChanged(g_network_monitor_get_network_metered(monitor.get()) != FALSE);
  while (!quit_.load()) g_main_context_iteration(loop_->context, TRUE);
  g_signal_handler_disconnect(monitor.get(), meteredHandler);
  g_signal_handler_disconnect(monitor.get(), handler);
  monitor.reset();
  g_main_context_pop_thread_default(loop_->context);
}

}  // namespace platform::net
