#include "tests/session_bus.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/piped_program.h"

namespace zeftest {

namespace {

constexpr const char* kAddressVariable = "DBUS_SESSION_BUS_ADDRESS";

// Anyone may own and call anything; only with the standard service directories is anything of the
// machine's started.
std::string BusConfig(const std::string& folder, SessionBus::Services services) {
  // unix:dir= makes the daemon create its socket inside folder, so the bus leaves nothing outside
  // it.
  return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig>\n"
         "  <type>session</type>\n"
         "  <listen>unix:dir=" + folder + "</listen>\n"
         "  <auth>EXTERNAL</auth>\n" +
         std::string(services == SessionBus::Services::Installed ? "  <standard_session_servicedirs/>\n" : "") +
         "  <policy context=\"default\">\n"
         "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
         "    <allow eavesdrop=\"true\"/>\n"
         "    <allow own=\"*\"/>\n"
         "  </policy>\n"
         "</busconfig>\n";
}

}  // namespace

SessionBus::SessionBus(const std::string& folder, Services services) {
  if (const char* old = std::getenv(kAddressVariable)) oldAddress_ = old;
  std::filesystem::create_directories(folder);
  const std::string config = folder + "/session.conf";
  std::ofstream(config) << BusConfig(folder, services);
  daemon_ = std::make_unique<PipedProgram>(
      std::vector<std::string>{"dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"});
  if (!daemon_->Started()) return;
  // --print-address=1 writes the address to the daemon's stdout, which is this pipe; a missing or
  // empty line within 30 s leaves address_ empty and Started() false.
  std::optional<std::string> line = daemon_->ReadLine(std::chrono::seconds(30));
  if (!line || line->empty()) return;
  address_ = *line;
  ::setenv(kAddressVariable, address_.c_str(), 1);
}

SessionBus::~SessionBus() {
  // The daemon is killed first; when no variable existed before, it is removed rather than left
  // naming the dead bus.
  daemon_.reset();
  if (oldAddress_) ::setenv(kAddressVariable, oldAddress_->c_str(), 1);
  else ::unsetenv(kAddressVariable);
}

StandInFileManager::StandInFileManager(const std::string& recordPath) : recordPath_(recordPath) {
  program_ = std::make_unique<PipedProgram>(
      std::vector<std::string>{"/usr/bin/python3", ZEF_TESTS_SOURCE_DIR "/fake_file_manager.py", recordPath});
  if (!program_->Started()) return;
  std::optional<std::string> line = program_->ReadLine(std::chrono::seconds(30));
  ready_ = line && *line == "ready";
}

StandInFileManager::~StandInFileManager() = default;

std::optional<std::vector<std::string>> StandInFileManager::ShownItems(std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // This waits only for the file to exist; the lines it holds at that moment are returned, so
  // items written afterwards are not included.
  while (!std::filesystem::exists(recordPath_)) {
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream in(recordPath_);
  std::vector<std::string> items;
  for (std::string line; std::getline(in, line);) items.push_back(line);
  return items;
}

StandInLogind::StandInLogind(const std::string& recordPath, bool refuse) : recordPath_(recordPath) {
  std::vector<std::string> args{"/usr/bin/python3", ZEF_TESTS_SOURCE_DIR "/fake_login1.py", recordPath};
  if (refuse) args.push_back("refuse");
  program_ = std::make_unique<PipedProgram>(args);
  if (!program_->Started()) return;
  std::optional<std::string> line = program_->ReadLine(std::chrono::seconds(30));
  ready_ = line && *line == "ready";
}

StandInLogind::~StandInLogind() = default;

// No waiting here: a missing record file gives an empty list.
std::vector<std::string> StandInLogind::Calls() const {
  std::ifstream in(recordPath_);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

StandInNetworkManager::StandInNetworkManager(uint32_t metered) {
  program_ = std::make_unique<PipedProgram>(std::vector<std::string>{
      "/usr/bin/python3", ZEF_TESTS_SOURCE_DIR "/fake_network_manager.py", std::to_string(metered)});
  if (!program_->Started()) return;
  std::optional<std::string> line = program_->ReadLine(std::chrono::seconds(30));
  ready_ = line && *line == "ready";
}

StandInNetworkManager::~StandInNetworkManager() = default;

bool StandInNetworkManager::SetMetered(uint32_t metered) {
  const std::string command = "metered " + std::to_string(metered);
  if (!program_->WriteLine(command)) return false;
  std::optional<std::string> echo = program_->ReadLine(std::chrono::seconds(30));
  // Success needs the script to echo the exact command back, so a true result follows the script's
  // reply and not just the write.
  return echo && *echo == command;
}

}  // namespace zeftest
