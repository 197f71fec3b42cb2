/*
 * Runs a child with posix_spawnp, its stdin and stdout tied to two pipes whose parent ends become
 * in_ and out_. Pump reads output into buffer_, from which ReadLine splits lines and DrainOutput
 * takes the rest. WaitFor reaps the child with WNOHANG while pumping, and Kill reaps it after
 * SIGKILL; exit_ caches the result so the pid is reaped once. RunForOutput combines these for
 * one-shot commands.
 */
#include "tests/piped_program.h"

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>
#include <utility>

extern char** environ;

namespace zeftest {

PipedProgram::PipedProgram(const std::vector<std::string>& args) {
  int inPipe[2], outPipe[2];
  // O_CLOEXEC keeps the parent's ends out of the child; the dup2 copies on 0 and 1 do not carry
  // the flag, so the child keeps those.
  if (args.empty() || ::pipe2(inPipe, O_CLOEXEC) != 0) return;
  if (::pipe2(outPipe, O_CLOEXEC) != 0) {
    ::close(inPipe[0]);
    ::close(inPipe[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // When the spawn fails the pipes still exist but pid_ stays -1, so Started() is false.
  if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
  ::close(inPipe[0]);
  ::close(outPipe[1]);
  in_ = inPipe[1];
  out_ = outPipe[0];
}

PipedProgram::~PipedProgram() {
  Kill();
  CloseInput();
  if (out_ >= 0) ::close(out_);
}

void PipedProgram::Pump(std::chrono::milliseconds timeout) {
  if (out_ < 0) return;
  pollfd p{out_, POLLIN, 0};
  if (::poll(&p, 1, int(timeout.count())) <= 0) return;
  char chunk[4096];
  ssize_t n = ::read(out_, chunk, sizeof chunk);
  // End of file or an error closes out_, which tells ReadLine and DrainOutput that no more output
  // will come.
  if (n > 0) buffer_.append(chunk, size_t(n));
  else {
    ::close(out_);
    out_ = -1;
  }
}

std::optional<std::string> PipedProgram::ReadLine(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    size_t nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || out_ < 0) return std::nullopt;
    // For example, a 250 ms timeout with no output polls for 100, 100 and about 50 ms, then
    // returns nothing.
    Pump(std::min(left, std::chrono::milliseconds(100)));
  }
}

std::string PipedProgram::DrainOutput() {
  while (out_ >= 0) {
    size_t before = buffer_.size();
    Pump(std::chrono::milliseconds(0));
    // Stops once nothing is readable right away, so later output is not included.
    if (buffer_.size() == before) break;
  }
  return std::exchange(buffer_, {});
}

bool PipedProgram::WriteLine(const std::string& line) {
  if (in_ < 0) return false;
  const std::string text = line + "\n";
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(in_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void PipedProgram::CloseInput() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

std::optional<int> PipedProgram::WaitFor(std::chrono::milliseconds timeout) {
  if (exit_ || pid_ <= 0) return exit_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return exit_;
    }
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    // Keep the pipe drained so a chatty program never blocks on it.
    if (out_ >= 0) Pump(std::chrono::milliseconds(20));
    else std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void PipedProgram::Kill() {
  if (pid_ > 0 && !exit_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    exit_ = -1;
  }
}

std::optional<std::string> RunForOutput(const std::vector<std::string>& args, std::chrono::milliseconds timeout) {
  PipedProgram program(args);
  if (!program.Started()) return std::nullopt;
  // Closing input first lets a program that reads stdin see end of file instead of running into
  // the timeout.
  program.CloseInput();
  std::optional<int> code = program.WaitFor(timeout);
  std::string out = program.DrainOutput();
  if (!code || *code != 0) return std::nullopt;
  return out;
}

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // The <= also tries the segment after a trailing colon; for "/usr/bin:" the checks are
  // "/usr/bin/prog", then "/prog".
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    if (::access((p.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace zeftest
