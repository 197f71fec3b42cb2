#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "http/range_end.h"

// A worker's side of a piece, as the table of pieces sees it. The worker owns its transfer and its
// counts: the table reads them, and holds or lowers the end of its running range only through the
// range end's handshake with the writer.
class IPieceWorker {
 public:
  virtual ~IPieceWorker() = default;

  // The end of the worker's running range, and how far and how fast its writer has got.
  virtual CRangeEnd& RangeEnd() = 0;
  virtual const CRangeEnd& RangeEnd() const = 0;
  // The piece's bytes on the disk, from its start.
  virtual uint64_t CountedBytes() const = 0;
  // The piece's bytes written into the data file, flushed or not.
  virtual uint64_t WrittenBytes() const = 0;
  // How many times the counted bytes were lowered (see CWinHttpManager::CountDrops).
  virtual uint64_t CountDrops() const = 0;
  // False once the worker's attempt is abandoned: checked under the state's write lock before a save.
  virtual bool MaySaveState() const = 0;
  // A worker for piece `index` of the table, with this worker's settings and signals, its requests
  // on this worker's (now idle) connection. Its range is the table's row.
  virtual std::shared_ptr<IPieceWorker> MakePiece(uint32_t index) const = 0;
};

// The table of pieces of one download and the handing over of work between its workers. The
// plan's n ranges come first (index i at row i); a worker whose range is done takes a piece that
// waits for one (left by an earlier run), or cuts the far part off the running range with the most
// left when that is worth a new request. A cut is made in this order, under the table's lock:
//   1. the old range's end is held at the cut, which is refused when its writer has claimed a byte
//      past it (so every byte it wrote or is writing stays below the cut);
//   2. the new piece, the old range's lowered end and "EXTRAPARTS" are saved in one durable write
//      of the resume state (when that fails the hold is lifted and nothing changes);
//   3. the old range's end is lowered to the cut: its writer stops there and closes its connection;
//   4. the new piece enters the table with nothing counted, and the taker fetches it on its own
//      (now idle) connection: never more connections than the plan's ranges.
// Only the table writes its rows; the workers report their counts when asked. Shared with the
// workers; never reaches the controller.
class CWorkSharer {
 public:
  // A worker waiting in Take looks again this often while no transfer ends.
  static constexpr std::chrono::milliseconds kLookInterval{250};

  // A row of the table: a byte range of the file and the worker that fetches it.
  struct Piece {
    int64_t start = 0;      // first byte in the file
    uint64_t assigned = 0;  // bytes from `start` on; lowered when the far part is cut off
    bool complete = false;  // whole on the disk before the workers started: never fetched
    std::shared_ptr<IPieceWorker> worker;

    int64_t Last() const { return start + static_cast<int64_t>(assigned) - 1; }
  };

  explicit CWorkSharer(std::chrono::milliseconds lookInterval = kLookInterval) : lookInterval_(lookInterval) {}

  // Before the workers start: every piece of the plan, the n ranges first. Extra pieces that are
  // not complete wait for the first worker done with its own, and are handed out in file order. An
  // empty state path saves nothing.
  void Plan(std::vector<Piece> pieces, uint32_t count, std::string statePath, std::string section);
  // Forgets every piece.
  void Reset();

  // Row `index` as it stands (a cut may lower its end right after); a row with no worker and
  // nothing assigned when there is no such row.
  Piece At(uint32_t index) const;
  // Every byte of row `index` is counted.
  bool Done(uint32_t index) const;

  // For a worker whose piece `done` is complete: the next piece it fetches, or null when none is
  // left worth taking. Waits (pausable) while a running range may still become worth cutting,
  // looking again at every transfer's end and at least every look interval; null at once when
  // `stop` says so.
  std::shared_ptr<IPieceWorker> Take(const IPieceWorker& done, const std::function<bool()>& stop);
  // A worker's transfer is over, however it went. Waiting workers look again at once: when it was
  // the last one running they are done, and the download must not wait for their next look.
  void TransferEnded();

  // A range was answered by a whole copy that another machine holds: the download goes on as one
  // stream from it. Every running range is ended a little past the byte it reached (its writer
  // then closes its connection) and no piece is handed out any more. False when this was done
  // before (another copy is held already).
  bool EndEveryRange();
  // The worker of every piece so far, in index order.
  std::vector<std::shared_ptr<IPieceWorker>> Workers() const;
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
  Attempt TryCut(const IPieceWorker& done, std::shared_ptr<IPieceWorker>& piece);  // with m_

  mutable std::mutex m_;
  std::vector<Piece> pieces_;          // guarded by m_; row i is piece i
  std::vector<uint32_t> waiting_;      // guarded by m_; indexes of pieces no worker has
  uint32_t count_ = 0;                 // guarded by m_
  std::string statePath_;              // guarded by m_
  std::string section_;                // guarded by m_
  bool saveFailed_ = false;            // guarded by m_; no more cuts then
  bool ended_ = false;                 // guarded by m_; EndEveryRange was called
  uint64_t transfersEnded_ = 0;        // guarded by m_
  std::condition_variable transferEnded_;  // with m_
  const std::chrono::milliseconds lookInterval_;
};
