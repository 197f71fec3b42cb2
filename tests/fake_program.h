#pragma once


#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// A shell script standing in for another program (a browser, xdg-open): it records its arguments,
// NUL-separated, in <path>.args, then runs `tail` (for example "sleep 30").
inline void WriteFakeProgram(const std::string& path, const std::string& tail = "") {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" << path << ".args.tmp'\nmv '" << path << ".args.tmp' '" << path
                      << ".args'\n" << tail << "\n";
  std::filesystem::permissions(path, std::filesystem::perms(0755));
}

// The arguments the fake program at `path` was started with, waiting up to `timeout` for it to run.
inline std::optional<std::vector<std::string>> RecordedArguments(const std::string& path,
                                                                 std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!std::filesystem::exists(path + ".args")) {
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream in(path + ".args", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  std::vector<std::string> args;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\0', pos);
    args.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return args;
}
