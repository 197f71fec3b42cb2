/*
 * Reads the machine field from uname and checks names against a fixed list of 64-bit
 * architectures.
 */
#include "platform/sysinfo/machine.h"

#include <sys/utsname.h>

namespace platform {

std::optional<std::string> KernelMachine() {
  utsname name{};
  // A failed call or an empty field gives nullopt.
  if (::uname(&name) != 0 || !name.machine[0]) return std::nullopt;
  return std::string(name.machine);
}

bool IsMachine64Bit(std::string_view machine) {
  constexpr std::string_view k64[] = {"x86_64", "amd64",   "aarch64", "aarch64_be", "arm64",       "ppc64", "ppc64le",
                                      "s390x",  "riscv64", "mips64",  "sparc64",    "loongarch64", "alpha", "ia64"};
  for (std::string_view m : k64) {
    // The match is exact, so case and blanks count: "x86_64 " is false.
    if (machine == m) return true;
  }
  return false;
}

}  // namespace platform
