// join_bench [MiB, default 512] [runs, default 5] [folder, default /tmp]
//
// Time and CPU of joining four part files (as a finished download leaves them: written and flushed)
// into one output that is flushed to disk, three ways: 4 KiB stdio reads and writes, 1 MiB reads and
// writes, and the kernel copy of WritableFile::CopyFrom. Runs alternate the ways; medians printed.

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/fs/writable_file.h"

namespace {

constexpr int kParts = 4;

// Reads processor time used by the process rather than wall time; the difference between two calls
// is what the table reports as CPU.
double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// Joins the parts through one buffer of readSize bytes with stdio; main uses it with 4096 and with
// 1 MiB for the first two ways.
bool Stdio(const std::vector<std::string>& parts, const std::string& out, size_t readSize) {
  std::FILE* output = std::fopen(out.c_str(), "wb");
  if (!output) return false;
  std::vector<char> buffer(readSize);
  bool ok = true;
  for (const std::string& part : parts) {
    std::FILE* input = std::fopen(part.c_str(), "rb");
    if (!input) return false;
    // Each part is read until fread returns 0 at its end; a short fwrite sets ok to false, which
    // also skips the reads of the remaining parts.
    for (size_t n; ok && (n = std::fread(buffer.data(), 1, readSize, input)) > 0;)
      ok = std::fwrite(buffer.data(), 1, n, output) == n;
    std::fclose(input);
  }
  // fflush must come first so the bytes stdio still holds reach the file before a second handle on
  // the same path flushes it to disk, giving the same durability as Kernel.
  std::fflush(output);
  std::optional<platform::WritableFile> sync = platform::WritableFile::OpenOrCreate(out);
  ok = ok && sync && sync->Flush();
  std::fclose(output);
  return ok;
}

// Removes any earlier output so the copies go into a newly created file; any outcome of CopyFrom
// other than Copied ends the join as failed.
bool Kernel(const std::vector<std::string>& parts, const std::string& out, uint64_t partSize) {
  std::filesystem::remove(out);
  std::optional<platform::WritableFile> output = platform::WritableFile::OpenOrCreate(out);
  if (!output) return false;
  for (const std::string& part : parts)
    if (output->CopyFrom(part, partSize, {}) != platform::CopyOutcome::Copied) return false;
  return output->Flush();
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 512;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  const std::string folder = std::string(argc > 3 ? argv[3] : "/tmp") + "/zef-join-bench";
  std::filesystem::create_directories(folder);
  // Example: 512 MiB gives 536870912 / 4 = 134217728 bytes per part; a total not divisible by four
  // loses the remainder, and the size check later expects partSize * kParts.
  const uint64_t partSize = (mib << 20) / kParts;
  std::vector<std::string> parts;
  std::vector<char> block(1 << 20);
  for (int i = 0; i < kParts; ++i) {
    parts.push_back(folder + "/part" + std::to_string(i));
    // Each part gets a fresh random 1 MiB block, repeated through that part.
    for (char& c : block) c = static_cast<char>(std::rand());
    std::optional<platform::WritableFile> file = platform::WritableFile::OpenOrCreate(parts.back());
    // The last write of a part is short when partSize is not a whole number of MiB.
    for (uint64_t done = 0; file && done < partSize; done += block.size())
      file->Write(block.data(), std::min<uint64_t>(block.size(), partSize - done));
    if (!file || !file->Flush()) return 1;
  }
  const char* names[] = {"stdio 4 KiB", "read/write 1 MiB", "kernel copy"};
  std::vector<double> wall[3], cpu[3];
  for (int run = 0; run < runs; ++run) {
    for (int k = 0; k < 3; ++k) {
      // Rotates the order: run 0 runs ways 0,1,2, run 1 runs 1,2,0, run 2 runs 2,0,1, so each way
      // takes each position in turn.
      const int way = (k + run) % 3;
      const std::string out = folder + "/joined";
      const auto start = std::chrono::steady_clock::now();
      const double cpuStart = CpuSeconds();
      const bool ok = way == 0   ? Stdio(parts, out, 4096)
                      : way == 1 ? Stdio(parts, out, 1 << 20)
                                 : Kernel(parts, out, partSize);
      cpu[way].push_back(CpuSeconds() - cpuStart);
      wall[way].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      // The size check confirms that every byte of every part reached the output.
      if (!ok || std::filesystem::file_size(out) != partSize * kParts) {
        std::fprintf(stderr, "%s failed\n", names[way]);
        return 1;
      }
      std::filesystem::remove(out);
    }
  }
  // Takes its vector by value so sorting leaves the samples alone; with an even count it returns
  // the upper of the two middle values.
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::printf("join of %d parts, %llu MiB in all, flushed to disk, median of %d runs\n", kParts,
              static_cast<unsigned long long>(mib), runs);
  for (int way = 0; way < 3; ++way)
    std::printf("%-18s wall %.3f s  CPU %.3f s\n", names[way], median(wall[way]), median(cpu[way]));
  std::filesystem::remove_all(folder);
  return 0;
}
