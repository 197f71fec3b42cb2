/*
 * Runs test code or programs in child processes, with fork or posix_spawn, reaps them with
 * waitpid, and ends, stops or resumes them with signals.
 */
#include "tests/child_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zeftest {

int ForkChild(const std::function<int()>& fn) {
  pid_t pid = ::fork();
  if (pid == 0) {
    // An escaping exception leaves code 1, so a throwing fn reads as failure; _exit skips atexit
    // handlers and stream flushes in the child.
    int code = 1;
    try {
      code = fn();
    } catch (...) {
    }
    ::_exit(code);
  }
  return pid;
}

int SpawnProgram(const std::string& path, const std::vector<std::string>& args) {
  std::vector<std::string> all{path};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into `all`, which must stay alive until posix_spawn has returned.
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

int WaitChild(int pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  // A child ended by a signal yields -1, like a failed waitpid.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void KillChild(int pid) { ::kill(pid, SIGKILL); }

bool HoldChild(int pid) { return ::kill(pid, SIGSTOP) == 0; }

bool ContinueChild(int pid) { return ::kill(pid, SIGCONT) == 0; }

}  // namespace zeftest
