#pragma once

#include <cstdint>
#include <initializer_list>

namespace zeftest {

// Installs on the calling thread, and on the threads it starts afterwards, a filter that answers
// every call of `calls` (system call numbers) with `action` (a SECCOMP_RET_ value) and lets every
// other call through; other threads are untouched. `flags` go to seccomp (e.g. for a listener).
// What seccomp returned (0, or the listener's descriptor), or -1 when the system refuses.
long FilterSystemCalls(std::initializer_list<int> calls, uint32_t action, unsigned flags = 0);

}  // namespace zeftest
