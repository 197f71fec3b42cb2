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
  bool failed = false;
  std::vector<char> buffer;

  void StartOver() {
    digests.clear();
    for (platform::DigestKind kind : kinds) digests.push_back(std::make_unique<platform::StreamDigest>(kind));
    hashed = 0;
    failed = false;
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
    const uint64_t complete = state->complete();
    if (complete < state->hashed) state->StartOver();
    if (complete > state->hashed && !HashUpTo(*state, complete, stop)) {
      // A short read here is left to Finish, which reads the rest again; a stop just ends.
      if (stop()) return;
      state->failed = true;
      return;
    }
    std::unique_lock lock(state->m);
    if (state->wake.wait_for(lock, kPoll, [&] { return state->stopping; })) return;
  }
}

std::optional<std::vector<std::vector<uint8_t>>> CPrefixHasher::Finish(uint64_t size,
                                                                        const std::function<bool()>& stop) {
  {
    std::lock_guard lock(state_->m);
    state_->stopping = true;
  }
  state_->wake.notify_all();
  thread_->Join(platform::kInfinite);
  State& state = *state_;
  // What the background thread hashed is kept unless it ran past the file or met a short read.
  if (state.failed || state.hashed > size) state.StartOver();
  if (!HashUpTo(state, size, stop)) return std::nullopt;
  std::vector<std::vector<uint8_t>> digests;
  for (const auto& digest : state.digests) digests.push_back(digest->Finish());
  return digests;
}
