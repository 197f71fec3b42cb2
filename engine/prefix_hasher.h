#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/hash/sha256.h"
#include "platform/sync/thread.h"

// Digests of a whole file computed while it is still being downloaded: a background thread reads
// the file's complete prefix (every byte from the first on that is on the disk and counted) as it
// grows and feeds it to every digest asked for, so that when the last byte is in only the rest is
// read, from the page cache.
//
// Several digests share the one pass: the announced SHA-256 and, for a signature made over the
// file's BLAKE2b-512 (minisign's prehashed form), that one too.
class CPrefixHasher {
 public:
  // Reads up to `size` bytes at `offset`; the count read (less only at the end or on an error).
  using ReadAt = std::function<size_t(uint64_t offset, void* data, size_t size)>;
  // How many bytes from the file's first on are complete now, and how many times counted bytes
  // were dropped so far (a number that only grows). Called on the hasher's thread. When the number
  // of drops has changed, or the bytes fall below what was hashed, hashing starts over: a range
  // fetched again from its start may climb past the old count between two looks, and its first
  // bytes are then no longer those that were hashed. The drops must be read before the bytes, and
  // raised after the count is lowered, so that no look pairs an old number with a lowered count's
  // bytes.
  struct Prefix {
    uint64_t bytes = 0;
    uint64_t drops = 0;
  };
  using CompletePrefix = std::function<Prefix()>;

  // Starts the background thread at once.
  CPrefixHasher(std::vector<platform::DigestKind> kinds, ReadAt read, CompletePrefix complete);
  // Stops the background thread (waiting for its current read).
  ~CPrefixHasher();
  CPrefixHasher(const CPrefixHasher&) = delete;
  CPrefixHasher& operator=(const CPrefixHasher&) = delete;

  // A digest that turned out not to be needed while the rest is hashed; called from the hashing
  // threads.
  using Unneeded = std::function<bool(platform::DigestKind)>;

  // Stops the background thread and hashes the rest up to `size` for the digests of `kinds` (each
  // one of those given at the start; the others are dropped, and nothing more is read for them).
  // With several, each hashes the rest on a thread of its own: one digest cannot be split, but the
  // rest then costs the slowest digest's time rather than the sum, and on a busy machine two
  // threads get two shares of the processor. A digest that `unneeded` (may be empty) names stops
  // where it is and comes back empty. The digests in the order of `kinds`. None when a read fell
  // short, `stop` said so, or a kind was not given at the start.
  std::optional<std::vector<std::vector<uint8_t>>> Finish(uint64_t size, const std::vector<platform::DigestKind>& kinds,
                                                          const std::function<bool()>& stop,
                                                          const Unneeded& unneeded = {});
  // Every digest given at the start, in that order.
  std::optional<std::vector<std::vector<uint8_t>>> Finish(uint64_t size, const std::function<bool()>& stop);

  // Bytes hashed so far (for tests and the log).
  uint64_t Hashed() const;
  // After Finish: how many bytes had been hashed when the background thread first saw the whole
  // file (`size`) complete, or when Finish stopped it if it never did. The rest was read after the
  // last byte had arrived.
  uint64_t HashedBeforeComplete() const;

 private:
  struct State;
  // Hashes from the current position up to `upTo`; false on a short read or a stop.
  static bool HashUpTo(State& state, uint64_t upTo, const std::function<bool()>& stop);
  // Feeds bytes `from` up to `to` into `digests`, read through `buffer`; false on a short read or a
  // stop.
  static bool Feed(const ReadAt& read, const std::vector<platform::StreamDigest*>& digests, std::vector<char>& buffer,
                   uint64_t from, uint64_t to, const std::function<bool()>& stop);
  static void Run(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_;
  std::unique_ptr<platform::Thread> thread_;
};
