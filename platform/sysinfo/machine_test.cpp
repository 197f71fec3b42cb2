#include "platform/sysinfo/machine.h"

#include <gtest/gtest.h>

namespace {

TEST(KernelMachine, ClassifiesMachineTypes) {
  for (const char* m : {"x86_64", "aarch64", "ppc64le", "s390x", "riscv64", "loongarch64"}) EXPECT_TRUE(platform::IsMachine64Bit(m)) << m;
  for (const char* m : {"i386", "i686", "armv7l", "armv6l", "ppc", "s390", "mips", "", "x86_64 "}) EXPECT_FALSE(platform::IsMachine64Bit(m)) << m;
}

TEST(KernelMachine, AGuestOfThisBuildImpliesTheAnswer) {
  std::optional<std::string> machine = platform::KernelMachine();
  ASSERT_TRUE(machine);
  // A 64-bit process can only run on a 64-bit kernel; a 32-bit one could run on either.
  if (sizeof(void*) == 8) {
    EXPECT_TRUE(platform::IsMachine64Bit(*machine)) << *machine;
  }
}

}  // namespace
