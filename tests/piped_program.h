#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace zeftest {

// A program started with pipes on its standard input and output, in the current environment.
// Destroying it kills the program if it still runs.
class PipedProgram {
 public:
  // args[0] is the program, found on PATH when it holds no '/'.
  explicit PipedProgram(const std::vector<std::string>& args);
  ~PipedProgram();
  PipedProgram(const PipedProgram&) = delete;
  PipedProgram& operator=(const PipedProgram&) = delete;

  bool Started() const { return pid_ > 0; }
  int Pid() const { return pid_; }
  // The next line of its output (without the line feed), or nothing when none came in time.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
  // Everything it has written so far and not yet read by ReadLine.
  std::string DrainOutput();
  // Writes `line` and a line feed to its input; false when that fails.
  bool WriteLine(const std::string& line);
  void CloseInput();
  // Its exit code once it has ended within the time (-1 when killed by a signal).
  std::optional<int> WaitFor(std::chrono::milliseconds timeout);
  void Kill();

 private:
  void Pump(std::chrono::milliseconds timeout);

  int pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
  std::optional<int> exit_;
};

// Runs a program to its end (bounded) and returns its standard output; nothing when it failed to
// start, timed out or exited non-zero.
std::optional<std::string> RunForOutput(const std::vector<std::string>& args,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(30));

// True when an executable of that name is on PATH.
bool OnPath(const std::string& program);

}  // namespace zeftest
