#pragma once

#include <functional>

namespace zeftest {

// Runs fn in a forked child process that exits with fn's result; returns the child's pid (or -1).
int ForkChild(const std::function<int()>& fn);
// Waits for the child; its exit code, or -1 when it did not exit normally.
int WaitChild(int pid);
// Ends the child at once, as a crash or a kill would.
void KillChild(int pid);

}  // namespace zeftest
