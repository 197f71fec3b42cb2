#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace platform {

class Thread;

// How a later copy of the program reaches the one that holds the single-instance lock: a socket of
// the user's own in the private lock folder, on which the first copy listens for "come forward".
// The request may carry the later copy's activation token: the proof of the user's action that
// lets the window system give the first copy's window the focus.
class InstanceChannel {
 public:
  // Listens under `name` (replacing a socket that a copy before this one left behind); onRequest runs
  // on the channel's own thread once per request, with the request's token (empty when none).
  InstanceChannel(const std::string& name, std::function<void(const std::string& token)> onRequest);
  // Stops listening and removes the socket; waits for the channel's thread.
  ~InstanceChannel();
  InstanceChannel(const InstanceChannel&) = delete;
  InstanceChannel& operator=(const InstanceChannel&) = delete;

  bool Listening() const { return fd_ >= 0; }

  // Asks the copy listening under `name` to come forward; true once it has taken the request. A
  // token longer than kMaxToken or with spaces or control characters is not sent.
  static bool RequestForward(const std::string& name, const std::string& token = {});

  static constexpr size_t kMaxToken = 256;

 private:
  void Serve();

  const std::function<void(const std::string&)> onRequest_;
  std::string path_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::unique_ptr<Thread> thread_;
};

}  // namespace platform
