#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/file_contents.h"
#include "tests/wait_until.h"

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
  if (!zeftest::WaitUntil([&] { return std::filesystem::exists(path + ".args"); }, timeout)) return std::nullopt;
  std::string text = zeftest::ReadFile(path + ".args");
  std::vector<std::string> args;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\0', pos);
    args.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return args;
}
