#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zeftest {

class PipedProgram;

// A private D-Bus session bus: DBUS_SESSION_BUS_ADDRESS points at it while it lives. Its
// configuration and socket go into `folder`. With Services::Installed the services installed on the
// machine (the accessibility bus, for one) start on it on demand, in the environment of its start;
// by default none does.
class SessionBus {
 public:
  enum class Services { None, Installed };
  explicit SessionBus(const std::string& folder, Services services = Services::None);
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  bool Started() const { return !address_.empty(); }
  const std::string& Address() const { return address_; }

 private:
  std::unique_ptr<PipedProgram> daemon_;
  std::string address_;
  std::optional<std::string> oldAddress_;
};

// The stand-in file manager (tests/fake_file_manager.py) on the current session bus: it owns
// org.freedesktop.FileManager1 and records the items of each ShowItems call in `recordPath`.
class StandInFileManager {
 public:
  explicit StandInFileManager(const std::string& recordPath);
  ~StandInFileManager();
  StandInFileManager(const StandInFileManager&) = delete;
  StandInFileManager& operator=(const StandInFileManager&) = delete;

  // False when it could not start or take the name (python3-gi missing, no bus).
  bool Ready() const { return ready_; }
  // The addresses of the last ShowItems call, waiting up to `timeout` for one.
  std::optional<std::vector<std::string>> ShownItems(std::chrono::milliseconds timeout) const;

 private:
  std::unique_ptr<PipedProgram> program_;
  std::string recordPath_;
  bool ready_ = false;
};

// The stand-in logind (tests/fake_login1.py) on the system bus that DBUS_SYSTEM_BUS_ADDRESS names (point
// it at a SessionBus first): it answers Inhibit with a descriptor and records, one a line in
// `recordPath`, each call ("inhibit WHAT|WHO|WHY|MODE") and each lock whose descriptor every holder
// has closed ("released"). With `refuse` every call is refused.
class StandInLogind {
 public:
  explicit StandInLogind(const std::string& recordPath, bool refuse = false);
  ~StandInLogind();
  StandInLogind(const StandInLogind&) = delete;
  StandInLogind& operator=(const StandInLogind&) = delete;

  bool Ready() const { return ready_; }
  // The recorded lines so far.
  std::vector<std::string> Calls() const;

 private:
  std::unique_ptr<PipedProgram> program_;
  std::string recordPath_;
  bool ready_ = false;
};

// The stand-in NetworkManager (tests/fake_network_manager.py) on the system bus that
// DBUS_SYSTEM_BUS_ADDRESS names: connected to the internet, with NetworkManager's Metered value
// (0 unknown, 1 yes, 2 no, 3 guess-yes, 4 guess-no) as the test sets it. GIO's own monitor reads it
// when GIO_USE_NETWORK_MONITOR is "networkmanager".
class StandInNetworkManager {
 public:
  static constexpr uint32_t kMeteredYes = 1;
  static constexpr uint32_t kMeteredNo = 2;

  explicit StandInNetworkManager(uint32_t metered = kMeteredNo);
  ~StandInNetworkManager();
  StandInNetworkManager(const StandInNetworkManager&) = delete;
  StandInNetworkManager& operator=(const StandInNetworkManager&) = delete;

  bool Ready() const { return ready_; }
  // Changes Metered and returns once the change has been sent on the bus.
  bool SetMetered(uint32_t metered);

 private:
  std::unique_ptr<PipedProgram> program_;
  bool ready_ = false;
};

}  // namespace zeftest
