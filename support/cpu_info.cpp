/*
 * Asks the platform for the kernel's machine name and returns 1 when it names a 64-bit machine,
 * otherwise 0.
 */
#include "support/cpu_info.h"

#include "platform/sysinfo/machine.h"
#include "support/product_log.h"

int32_t CCPUInfo::isOS64bit() {
  try {
    std::optional<std::string> machine = platform::KernelMachine();
    if (!machine) return 0;
    return platform::IsMachine64Bit(*machine) ? 1 : 0;
  } catch (...) {
    WriteProductLog("Exception caught in CCPUInfo::isOS64bit");
    return 0;
  }
}
