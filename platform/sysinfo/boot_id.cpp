/*
 * Reads the kernel's boot id file and strips trailing newlines and spaces; a failed read gives "".
 */
#include "platform/sysinfo/boot_id.h"

#include "platform/fs/atomic_file.h"

namespace platform {

std::string BootId() {
  std::string text;
  if (ReadWholeFile("/proc/sys/kernel/random/boot_id", text) != FileReadResult::Read) return "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace platform
