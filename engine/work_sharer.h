#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/profile/profile.h"

class CDownloadContext;

// The pieces of one download and the handing over of work between its workers. The plan's n
// ranges come first (index i at position i); a worker whose range is done takes a piece that waits
// for one (left by an earlier run), or cuts the far part off the running range with the most left
// when that is worth a new request. A cut is made in this order, under the table's lock:
//   1. the old range's end is held at the cut, which is refused when its writer has claimed a byte
//      past it (so every byte it wrote or is writing stays below the cut);
//   2. the new piece, the old range's lowered end and "EXTRAPARTS" are saved in one durable write
//      of the resume state (when that fails the hold is lifted and nothing changes);
//   3. the old range's end is lowered to the cut: its writer stops there and closes its connection;
//   4. the new piece enters the table with nothing counted, and the taker fetches it on its own
//      (now idle) connection: never more connections than the plan's ranges.
// Shared with the workers; never reaches the controller.
class CWorkSharer {
 public:
  // A worker waiting in Take looks again this often while no transfer ends.
  static constexpr std::chrono::milliseconds kLookInterval{250};

  explicit CWorkSharer(std::chrono::milliseconds lookInterval = kLookInterval) : lookInterval_(lookInterval) {}

  // Before the workers start: every piece of the plan, the n ranges first. Extra pieces that are
  // not complete wait for the first worker done with its own, and are handed out in file order. An
  // empty state path saves nothing.
  void Plan(std::vector<std::shared_ptr<CDownloadContext>> pieces, uint32_t count, std::string statePath,
            std::string section);
  // Forgets every piece.
  void Reset();

  // For a worker whose piece `done` is complete: the next piece it fetches, or null when none is
  // left worth taking. Waits (pausable) while a running range may still become worth cutting,
  // looking again at every transfer's end and at least every look interval; null at once when
  // `stop` says so.
  std::shared_ptr<CDownloadContext> Take(const CDownloadContext& done, const std::function<bool()>& stop);
  // A worker's transfer is over, however it went. Waiting workers look again at once: when it was
  // the last one running they are done, and the download must not wait for their next look.
  void TransferEnded();

  // A range was answered by a whole copy that another machine holds: the download goes on as one
  // stream from it. Every running range is ended a little past the byte it reached (its writer
  // then closes its connection) and no piece is handed out any more. False when this was done
  // before (another copy is held already).
  bool EndEveryRange();
  // Every piece so far, in index order.
  std::vector<std::shared_ptr<CDownloadContext>> Pieces() const;
  // Counted and assigned bytes of every piece, read together, so that a cut in between never
  // shows a range done whose far part is missing.
  struct PieceCount {
    int64_t start = 0;
    uint64_t counted = 0;
    uint64_t assigned = 0;
    uint64_t written = 0;  // counted or still waiting for its flush: what has arrived

  };
  std::vector<PieceCount> Counts() const;
  // Bytes from the file's first on that are all counted.
  uint64_t CompletePrefix() const;
  // How many times any piece's counted bytes were dropped; read it before CompletePrefix so that a
  // drop in between is never missed.
  uint64_t CountDrops() const;

 private:
  // A cut of the running range with the most left, or the reason there is none.
  enum class Attempt { Cut, Again, Wait, None };
  Attempt TryCut(const CDownloadContext& done, std::shared_ptr<CDownloadContext>& piece);  // with m_

  mutable std::mutex m_;
  std::vector<std::shared_ptr<CDownloadContext>> pieces_;  // guarded by m_
  std::vector<uint32_t> waiting_;                          // guarded by m_; indexes of pieces no worker has
  uint32_t count_ = 0;                                     // guarded by m_
  std::string statePath_;                                  // guarded by m_
  std::string section_;                                    // guarded by m_
  bool saveFailed_ = false;                                // guarded by m_; no more cuts then
  bool ended_ = false;                                     // guarded by m_; EndEveryRange was called
  uint64_t transfersEnded_ = 0;                            // guarded by m_
  std::condition_variable transferEnded_;                  // with m_
  const std::chrono::milliseconds lookInterval_;
};
