// libFuzzer target: the settings file reader over arbitrary file contents.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "controls/skin_colors.h"
#include "platform/sync/thread.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The path is built once per process, so each run overwrites the same file. The process id keeps
  // fuzzing processes that run side by side apart.
  static const std::string path = "/tmp/zef-skin-fuzz-" + std::to_string(platform::CurrentProcessId()) + ".ini";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  SkinColors colors = SkinColors::Read(path);
  (void)colors;
  return 0;
}
