#include "tests/seccomp_filter.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <vector>

namespace zeftest {

namespace {

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
#error "no seccomp architecture constant for this machine"
#endif

}  // namespace

long FilterSystemCalls(std::initializer_list<int> calls, uint32_t action, unsigned flags) {
  // Another architecture's calls pass; then one test per listed call, each jumping to the action
  // placed right after the last test.
  std::vector<sock_filter> code = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  const size_t count = calls.size();
  size_t i = 0;
  for (int call : calls) {
    const auto toAction = static_cast<unsigned char>(count - i - 1);
    const unsigned char toAllow = i + 1 == count ? 1 : 0;
    code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(call), toAction, toAllow));
    ++i;
  }
  code.push_back(BPF_STMT(BPF_RET | BPF_K, action));
  code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  sock_fprog program{static_cast<unsigned short>(code.size()), code.data()};
  // Without the flag only a privileged thread may install a filter.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -1;
  // No SECCOMP_FILTER_FLAG_TSYNC: the filter stays with this thread and its later children.
  const long result = ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, flags, &program);
  return result < 0 ? -1 : result;
}

}  // namespace zeftest
