#include "tests/child_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zeftest {

int ForkChild(const std::function<int()>& fn) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int code = 1;
    try {
      code = fn();
    } catch (...) {
    }
    ::_exit(code);
  }
  return pid;
}

int WaitChild(int pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void KillChild(int pid) { ::kill(pid, SIGKILL); }

}  // namespace zeftest
