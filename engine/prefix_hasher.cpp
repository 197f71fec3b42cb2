#include "engine/prefix_hasher.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace {

// Large reads keep the system calls few; the file is read once, from the page cache.
constexpr size_t kReadSize = 1u << 20;
// How often the background thread looks whether the prefix has grown.
constexpr auto kPoll = std::chrono::milliseconds(100);

}  // namespace

struct CPrefixHasher::State {
  std::vector<platform::DigestKind> kinds;
  ReadAt read;
  CompletePrefix complete;
  std::mutex m;
  std::condition_variable wake;  // with m
  bool stopping = false;         // guarded by m
  // The digests and the position are the background thread's until it has ended, then Finish's.
  std::vector<std::unique_ptr<platform::StreamDigest>> digests;
  std::atomic<uint64_t> hashed{0};
  uint64_t drops = 0;  // the drops seen when the hashed bytes were counted
  bool failed = false;
  std::vector<char> buffer;
  // The largest complete prefix a look found since the last start, and the bytes hashed then.
  uint64_t prefixSeen = 0;
  uint64_t hashedWhenSeen = 0;
  uint64_t hashedBeforeComplete = 0;  // set by Finish

  void StartOver() {
    digests.clear();
    for (platform::DigestKind kind : kinds) digests.push_back(std::make_unique<platform::StreamDigest>(kind));
    hashed = 0;
    failed = false;
    prefixSeen = 0;
    hashedWhenSeen = 0;
  }
  bool Stopping() {
    std::lock_guard lock(m);
    return stopping;
  }
};

CPrefixHasher::CPrefixHasher(std::vector<platform::DigestKind> kinds, ReadAt read, CompletePrefix complete)
    : state_(std::make_shared<State>()) {
  state_->kinds = std::move(kinds);
  state_->read = std::move(read);
  state_->complete = std::move(complete);
  state_->StartOver();
  std::shared_ptr<State> state = state_;
  thread_ = std::make_unique<platform::Thread>([state] { Run(state); });
}

CPrefixHasher::~CPrefixHasher() {
  {
    std::lock_guard lock(state_->m);
    state_->stopping = true;
  }
  state_->wake.notify_all();
  thread_->Join(platform::kInfinite);
}

uint64_t CPrefixHasher::Hashed() const { return state_->hashed.load(); }

uint64_t CPrefixHasher::HashedBeforeComplete() const { return state_->hashedBeforeComplete; }

bool CPrefixHasher::HashUpTo(State& state, uint64_t upTo, const std::function<bool()>& stop) {
  if (state.buffer.empty()) state.buffer.resize(kReadSize);
  while (state.hashed < upTo) {
    if (stop && stop()) return false;
    const uint64_t at = state.hashed;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kReadSize, upTo - at));
    const size_t got = state.read(at, state.buffer.data(), want);
    for (const auto& digest : state.digests) digest->Update(state.buffer.data(), got);
    state.hashed = at + got;
    if (got < want) return false;
  }
  return true;
}

void CPrefixHasher::Run(const std::shared_ptr<State>& state) {
  const std::function<bool()> stop = [&state] { return state->Stopping(); };
  while (!state->failed) {
    const Prefix complete = state->complete();
    if (complete.drops != state->drops || complete.bytes < state->hashed) {
      state->StartOver();
      state->drops = complete.drops;
    }
    if (complete.bytes > state->prefixSeen) {
      state->prefixSeen = complete.bytes;
      state->hashedWhenSeen = state->hashed;
    }
    if (complete.bytes > state->hashed && !HashUpTo(*state, complete.bytes, stop)) {
      // A short read here is left to Finish, which reads the rest again; a stop just ends.
      if (stop()) return;
      state->failed = true;
      return;
    }
    std::unique_lock lock(state->m);
    if (state->wake.wait_for(lock, kPoll, [&] { return state->stopping; })) return;
  }
}

bool CPrefixHasher::Feed(const ReadAt& read, const std::vector<platform::StreamDigest*>& digests,
                         std::vector<char>& buffer, uint64_t from, uint64_t to, const std::function<bool()>& stop) {
  if (buffer.empty()) buffer.resize(kReadSize);
  for (uint64_t at = from; at < to;) {
    if (stop && stop()) return false;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kReadSize, to - at));
    const size_t got = read(at, buffer.data(), want);
    for (platform::StreamDigest* digest : digests) digest->Update(buffer.data(), got);
    at += got;
    if (got < want) return false;
  }
  return true;
}

std::optional<std::vector<std::vector<uint8_t>>> CPrefixHasher::Finish(uint64_t size,
                                                                        const std::function<bool()>& stop) {
  return Finish(size, state_->kinds, stop);
}

std::optional<std::vector<std::vector<uint8_t>>> CPrefixHasher::Finish(uint64_t size,
                                                                        const std::vector<platform::DigestKind>& kinds,
                                                                        const std::function<bool()>& stop,
                                                                        const Unneeded& unneeded) {
  {
    std::lock_guard lock(state_->m);
    state_->stopping = true;
  }
  state_->wake.notify_all();
  thread_->Join(platform::kInfinite);
  State& state = *state_;
  // What the background thread hashed is kept unless it ran past the file, met a short read, or
  // counted bytes were dropped since its last look.
  if (state.failed || state.hashed > size || state.complete().drops != state.drops) state.StartOver();
  state.hashedBeforeComplete =
      state.prefixSeen >= size ? std::min(state.hashedWhenSeen, state.hashed.load()) : state.hashed.load();
  std::vector<platform::StreamDigest*> lanes;
  for (platform::DigestKind kind : kinds) {
    const auto found = std::find(state.kinds.begin(), state.kinds.end(), kind);
    if (found == state.kinds.end()) return std::nullopt;
    lanes.push_back(state.digests[static_cast<size_t>(found - state.kinds.begin())].get());
  }
  const uint64_t from = state.hashed;
  // The first digest's rest is hashed here, every other one's beside it on a thread of its own.
  enum : char { kFailed, kDone, kDropped };
  std::vector<char> end(lanes.size(), kFailed);
  std::vector<std::vector<char>> buffers(lanes.size());
  auto hashRest = [&](size_t i) {
    const platform::DigestKind kind = kinds[i];
    bool dropped = false;
    const std::function<bool()> laneStop = [&] {
      if (stop && stop()) return true;
      dropped = unneeded && unneeded(kind);
      return dropped;
    };
    if (Feed(state.read, {lanes[i]}, buffers[i], from, size, laneStop)) end[i] = kDone;
    else if (dropped) end[i] = kDropped;
  };
  std::vector<std::unique_ptr<platform::Thread>> beside;
  for (size_t i = 1; i < lanes.size(); ++i)
    beside.push_back(std::make_unique<platform::Thread>([&hashRest, i] { hashRest(i); }));
  if (!lanes.empty()) hashRest(0);
  for (const auto& thread : beside) thread->Join(platform::kInfinite);
  // Every digest but a dropped one has gone past the position: none of them can be finished again.
  state.failed = true;
  if (std::find(end.begin(), end.end(), kFailed) != end.end()) return std::nullopt;
  std::vector<std::vector<uint8_t>> digests;
  for (size_t i = 0; i < lanes.size(); ++i) digests.push_back(end[i] == kDone ? lanes[i]->Finish() : std::vector<uint8_t>{});
  return digests;
}
