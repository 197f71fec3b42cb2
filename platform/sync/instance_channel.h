#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace platform {

class Thread;

// How a later copy of the program reaches the one that holds the single-instance lock: a socket of
// the user's own in the private lock folder, on which the first copy listens for "come forward".
class InstanceChannel {
 public:
  // Listens under `name` (replacing a socket that a copy before this one left behind); onRequest runs
  // on the channel's own thread once per request.
  InstanceChannel(const std::string& name, std::function<void()> onRequest);
  // Stops listening and removes the socket; waits for the channel's thread.
  ~InstanceChannel();
  InstanceChannel(const InstanceChannel&) = delete;
  InstanceChannel& operator=(const InstanceChannel&) = delete;

  bool Listening() const { return fd_ >= 0; }

  // Asks the copy listening under `name` to come forward; true once it has taken the request.
  static bool RequestForward(const std::string& name);

 private:
  void Serve();

  const std::function<void()> onRequest_;
  std::string path_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::unique_ptr<Thread> thread_;
};

}  // namespace platform
