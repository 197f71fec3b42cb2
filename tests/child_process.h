#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zeftest {

// Runs fn in a forked child process that exits with fn's result; returns the child's pid (or -1).
int ForkChild(const std::function<int()>& fn);
// Starts the program with the arguments (the program's path is argument 0) and the current
// environment; returns the child's pid (or -1). Unlike ForkChild, safe in a multi-threaded process
// under every sanitizer.
int SpawnProgram(const std::string& path, const std::vector<std::string>& args);
// Waits for the child; its exit code, or -1 when it did not exit normally.
int WaitChild(int pid);
// Ends the child at once, as a crash or a kill would.
void KillChild(int pid);
// Stops the child where it is (SIGSTOP), as a job-control stop would; true when signalled.
bool HoldChild(int pid);
// Lets a held child go on (SIGCONT); true when signalled.
bool ContinueChild(int pid);

}  // namespace zeftest
