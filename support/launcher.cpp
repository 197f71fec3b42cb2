/*
 * Starts a browser on an address. It reads a browser command from the ClassesRoot registry store,
 * reduces it to a program path, and hands that program and the address to ExecuteProgram, which
 * starts a process through the platform shell. Failures are written to the product log instead of
 * being reported: both entry points return true on every path, including after a caught exception.
 */
#include "support/launcher.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/shell/shell.h"
#include "support/product_log.h"
#include "support/registry.h"

namespace {

constexpr const char* kBrowserCommandKey = "http\\Shell\\open\\command";
constexpr const char* kFallbackBrowserCommandKey = "Applications\\iexplore.exe\\shell\\open\\command";
constexpr uint32_t kWaitForProgramMs = 120000;
constexpr auto kHiddenRunTime = std::chrono::milliseconds(4000);

std::string ReadBrowserCommand(const char* key) {
  std::string command;
  // Get clears the text on failure, so a missing key or value gives an empty command.
  CRegistry().Get(key, "", command, CRegistry::Root::ClassesRoot);
  return command;
}

// A program to start must be a file: the 4-character cut of a command without ".exe" names a
// system folder here ("/usr", "/opt"), which would open a file manager instead of a browser.
bool IsStartableFile(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::exists(path, ec) && !std::filesystem::is_directory(path, ec);
}

}  // namespace

std::string ReduceBrowserCommand(const std::string& command) {
  std::string text = command;
  std::transform(text.begin(), text.end(), text.begin(), [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  size_t exe = text.find(".exe");
  // The one character kept past ".exe" is usually the closing quote, which is stripped below. For
  // example, "/usr/bin/firefox %u" has no ".exe" and cuts to "/usr".
  text = text.substr(0, exe == std::string::npos ? 4 : exe + 5);
  constexpr const char* kWhiteSpace = " \t\r\n\v\f";
  text.erase(text.find_last_not_of(kWhiteSpace) + 1);  // npos + 1 is 0: all white space goes
  text.erase(0, std::min(text.find_first_not_of(kWhiteSpace), text.size()));
  text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
  return text;
}

bool OpenUrlInBrowser(const std::string& address, int32_t show) try {
  std::string program = ReduceBrowserCommand(ReadBrowserCommand(kBrowserCommandKey));
  // The fallback entry is used without checking that its program exists; only an empty reduction
  // falls through to the address.
  if (!IsStartableFile(program)) program = ReduceBrowserCommand(ReadBrowserCommand(kFallbackBrowserCommandKey));
  if (program.empty()) program = address;
  ExecuteProgram(program, address, false, show);
  return true;
} catch (...) {
  WriteProductLog("Exception caught in OpenUrlInBrowser");
  return true;
}

bool ExecuteProgram(const std::string& program, const std::string& parameters, bool wait, int32_t show) try {
  std::vector<std::string> args;
  // The parameters go to the program as one argument and are never split at spaces.
  if (!parameters.empty()) args.push_back(parameters);
  std::optional<platform::shell::Process> process =
      platform::shell::Start(program, args, show ? platform::shell::Show::Normal : platform::shell::Show::Hidden);
  if (!process) {
    WriteProductLog("ExecuteProgram could not start %s", program.c_str());
    return true;
  }
  if (wait) process->Wait(kWaitForProgramMs);
  // A hidden start is always ended after 4 seconds, even after a wait of up to 2 minutes.
  if (!show) {
    std::this_thread::sleep_for(kHiddenRunTime);
    process->Terminate();
  }
  return true;
} catch (...) {
  WriteProductLog("Exception caught in ExecuteProgram");
  return true;
}
