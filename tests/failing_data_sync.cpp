/*
 * Installs a seccomp filter that makes fdatasync fail with the given errno, masked to the filter's
 * data bits.
 */
#include "tests/failing_data_sync.h"

#include <linux/seccomp.h>
#include <sys/syscall.h>

#include "tests/seccomp_filter.h"

namespace zeftest {

bool FailDataSyncsOnThisThread(int error) {
  return FilterSystemCalls({__NR_fdatasync}, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)) == 0;
}

}  // namespace zeftest
