#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/range_end.h"
#include "http/transfer_activity.h"
#include "http/failure_reason.h"
#include "http/http_manager_settings.h"
#include "http/request_budget.h"
#include "platform/fs/file_failure.h"
#include "platform/fs/space_allowance.h"
#include "platform/net/request.h"
#include "platform/net/session.h"
#include "support/sync_helpers.h"

namespace platform {
class DataFile;
}

// One HTTP conversation with the product server: a URL cracked into host and path, a session (through
// the user's proxy when one is set), a connection to the host on port 80, and the current request.
// Used by one thread at a time; only bytesDownloaded is touched by others, under progressMutex.
// Every wait polls the owner's stop predicate and ends within a quarter second of it turning true.
class CWinHttpManager {
 public:
  static constexpr size_t kHostNameCapacity = 260;    // characters, terminator included
  static constexpr size_t kObjectPathCapacity = 100;  // characters, terminator included
  static constexpr size_t kHeaderCapacity = 260;      // characters of a queried header text
  static constexpr uint16_t kServerPort = 80;
  static constexpr uint16_t kSecureServerPort = 443;  // https addresses without a port of their own
  static const char* const kUserAgent;
  using LowSpeedLimit = HttpLowSpeedLimit;
  // The media types of the checking request's Accept header, in the order they are sent.
  static const std::vector<std::string>& AcceptTypes();

  // A manager ready for use: its progressMutex made, the settings in place (they may still be
  // changed before Initialize).
  explicit CWinHttpManager(const HttpManagerSettings& settings);
  // With nothing but a stop predicate (empty: the manager never stops early).
  explicit CWinHttpManager(platform::net::AbortPredicate stopRequested = {})
      : CWinHttpManager(HttpManagerSettings{std::move(stopRequested), nullptr, {}, nullptr, nullptr}) {}
  // Closes the handles, then progressMutex.
  ~CWinHttpManager();
  CWinHttpManager(const CWinHttpManager&) = delete;
  CWinHttpManager& operator=(const CWinHttpManager&) = delete;

  // Cracks the URL and, unless a session is held already, opens one and connects to the host.
  bool Initialize(const std::string& url);
  // Closes the request, and the session and connection unless they are borrowed.
  void CloseHandles();
  // Ends the current request once its answer is read: its connection goes back to the session,
  // idle for the next request made there, instead of staying held with the answer's buffer.
  void EndRequest() {
    request.reset();
    holdsCopy_ = false;
  }
  // Takes another manager's session and connection for this one's requests; they are never closed
  // here. The lender's handles stay valid for as long as any borrower holds them.
  void BorrowHandles(const platform::net::SessionHandle& lentSession,
                     const platform::net::ConnectionHandle& lentConnection);

  // Internal steps of Initialize.
  bool CrackUrl(const std::string& url);
  // The proxy stored in the user's settings (or http_proxy) first, else the one the desktop's
  // settings choose for `url`; false when neither names one, and the session goes direct.
  bool OpenSessionWithProxy(const std::string& url);
  bool OpenSessionWithStoredProxy();
  bool OpenSessionWithDesktopProxy(const std::string& url);

  // Sends the checking request for `path` (or objectPath when null) unless a request is open; true
  // when its final status is 100 to 399. The check asks for the first byte only.
  bool CheckUrl(const char* path);
  // The file's size from the check's answer: the Content-Range length of a 206, the Content-Length
  // of a 200; none for other answers. `sizeText` receives the header text it was read from.
  std::optional<int64_t> CheckedFileSize(std::string& sizeText);
  // The check's answer says the server serves byte ranges: a 206, and no "Accept-Ranges: none".
  bool CheckServesRanges();
  // The check was answered with the file (a 200 or 206).
  bool CheckAnswered() const;
  // The check was answered with a web page (a network's sign-in page, a proxy's error page): labelled
  // as one, and its first bytes are markup. Where its one byte cannot tell, the first bytes are asked
  // for on a request of their own; where that fails too, each range is judged by its own bytes.
  bool CheckAnsweredWithWebPage();
  // The response header `name` as text in `value` (empty when absent or longer than
  // kHeaderCapacity). Runs the check first when no request is open. False when there is nothing to
  // query.
  bool QueryHeader(std::string_view name, std::string& value);
  // Sends the open request for bytes from..to (inclusive) and receives the response.
  bool SetByteRange(int64_t from, int64_t to);
  // Writes the body into `file` chunk by chunk from position `at` on. bytesDownloaded counts only
  // bytes on the disk: it grows at checkpoints (see kCheckpointBytes; also before a pause and when
  // the body ends however it ends), each a flush of the file. A failed flush counts nothing and
  // ends the body. The loop is a suspension point: a paused thread reads and writes nothing until
  // resumed.
  void ReadToFile(platform::DataFile& file, uint64_t at = 0);
  // Fetches bytes from..to into a file of their own: an existing file is continued at
  // bytesDownloaded, a missing one is written from its start. See the overload below.
  bool DownloadRange(const std::string& partFilePath, int64_t from, int64_t to);
  // Fetches bytes from..to into `file`, the body's first byte at position `at` (the file of the
  // whole download: `at` is `from`). A connection the server closed while the thread was paused is
  // reopened from the byte reached. Callers judge the outcome by bytesDownloaded; the result is
  // always false.
  bool DownloadRange(platform::DataFile& file, uint64_t at, int64_t from, int64_t to);
  // The end of the running range: another thread may hold and lower it while the body flows (the
  // writer claims every chunk from it first and stops at a lowered end). It also tells how far the
  // writer has got and at what rate lately.
  CRangeEnd& RangeEnd() { return rangeEnd_; }
  const CRangeEnd& RangeEnd() const { return rangeEnd_; }
  // Bytes of the range written into the file, flushed or not: bytesDownloaded plus what waits for
  // the next checkpoint. Any thread.
  uint64_t WrittenCount() const { return written_.load(std::memory_order_acquire); }

  // How FetchSmallFile ended.
  enum class SmallFileEnd {
    Fetched,         // the final answer was 200 and `body` holds all of it
    NotServed,       // the final answer was another status; `status` says which
    TooLarge,        // the body is longer than the limit; nothing more is read
    Failed,          // no answer, or the body broke off
    Stopped,         // the stop predicate turned true
  };
  // GET of objectPath (no range, no Accept list), drawing on the request budget like every request,
  // redirects followed; reads at most `limit` bytes of the body into `body`. A 503 or 429 answer's
  // Retry-After is noted as for the file's own requests.
  SmallFileEnd FetchSmallFile(size_t limit, std::string& body, uint32_t& status);

  // A ranged request was answered with the whole file of another version (or length): the file
  // changed on the server since its validator was recorded. Nothing of that answer was written.
  bool SawChangedFile() const { return sawChangedFile_.load(); }
  // A ranged request was answered by a copy of the file's own length with another validator: another
  // machine behind the same name, or a new version of the same size. Nothing of it was written.
  bool SawOtherCopy() const { return sawOtherCopy_.load(); }
  // The first such answer is kept open and unread (its transfer pauses): the one stream that follows
  // takes it over instead of asking again. Owner thread only.
  bool HoldsCopy() const { return holdsCopy_; }
  // Takes over the copy `holder` holds (on the same connection, which this manager must have
  // borrowed); the next DownloadRange writes it from byte 0. False when `holder` holds none.
  bool TakeHeldCopy(CWinHttpManager& holder);
  // Called on the owner thread when a one-stream download writes a whole copy from byte 0 that
  // carries another validator (ETag and Last-Modified as usable, either may be empty): the record
  // of the bytes on disk must name it from now on. May be empty.
  std::function<void(const std::string& etag, const std::string& lastModified)> onNewCopy;

  // bytesDownloaded under progressMutex.
  uint64_t BytesDownloaded() const;
  void SetBytesDownloaded(uint64_t count);
  // How many times SetBytesDownloaded lowered the count (counted bytes dropped, to be written again).
  // Raised after the lowered count is in place: read before BytesDownloaded, an unchanged number
  // means no count seen since was lowered under it. Any thread.
  uint64_t CountDrops() const { return countDrops_.load(std::memory_order_acquire); }

  std::string hostName;    // host of the last URL, any port text included; owner thread only
  std::string objectPath;  // path and query of the last URL; owner thread only
  uint64_t bytesDownloaded = 0;  // bytes in the current part file; guarded by progressMutex
  // The download is one segment: a 200 with the whole file is written from byte 0. Otherwise such
  // an answer writes nothing and raises RangesIgnored. Set by the owner before DownloadRange.
  bool wholeFileAccepted = false;
  // A ranged request was answered 200 with the whole file while the download had several segments.
  bool RangesIgnored() const { return rangesIgnored_.load(); }
  // Called on the owner thread with the new bytesDownloaded right after a checkpoint counted bytes
  // that reached the disk (and with 0 when a restart from byte 0 emptied the part file); may be empty.
  std::function<void(uint64_t bytesDownloaded)> onCheckpoint;
  // A flush every chunk costs a disk round trip every few KiB, and the save of the resume state that
  // follows each checkpoint two more: a checkpoint comes every kCheckpointBytes or kCheckpointInterval
  // of a flowing transfer, and once the server has been quiet for kQuietBeforeCheckpoint.
  static constexpr size_t kCheckpointBytes = 16 * 1024 * 1024;
  static constexpr std::chrono::milliseconds kCheckpointInterval{1000};
  static constexpr std::chrono::milliseconds kQuietBeforeCheckpoint{100};
  // Every request waits for room in it first; may be null. Set by the owner before use.
  std::shared_ptr<CRequestBudget> requestBudget;
  // Set by the owner before Initialize: it goes into the session, so borrowers share the lender's.
  LowSpeedLimit lowSpeedLimit;
  // The wait that the last 503 or 429 answer asked for, if it said.
  std::optional<std::chrono::seconds> RetryAfter() const;
  // Body bytes written to part files by this manager.
  uint64_t BytesWritten() const { return bytesWritten_.load(); }
  // The file of this transfer (its part file, its resume state) last failed to open, write or
  // flush, and why; none when none did.
  struct PartFileFailure {
    std::string path;
    platform::FileFailure failure;
  };
  std::optional<PartFileFailure> WriteFailure() const;
  // Keeps why a file of this transfer could not be opened or written, for the owner's report.
  void NoteWriteFailure(const std::string& path, const platform::FileFailure& failure);
  // Keeps why the server's answers gave nothing usable (a refusing status, a certificate not
  // trusted), for the owner's report: a lasting reason outranks a passing one, else the first stands.
  void NoteFailure(const FailureReason& reason);
  // What NoteFailure kept; not Known() when nothing was noted.
  FailureReason Failure() const;
  // The part file's writes also draw on it; null: only the file system limits them. Set by the
  // owner before DownloadRange.
  std::shared_ptr<platform::SpaceAllowance> partFileSpace;
  platform::net::SessionHandle session;        // owner thread only
  platform::net::ConnectionHandle connection;  // to hostName, port 80; owner thread only
  platform::net::RequestHandle request;        // the current request; owner thread only
  bool sharedHandles = false;  // session and connection are borrowed; owner thread only
  bool secure = false;         // the last URL was https; owner thread only
  SyncHandle progressMutex;    // made with the manager (null when that failed, which is logged)
  // Set by the owner before DownloadRange: the If-Range value of every ranged request (empty: none)
  // and the file size the check announced (a 200 of exactly this length is the whole file; 0: unknown).
  std::string ifRange;
  int64_t announcedSize = 0;
  // Every connection of the download notes its arrivals here, so that one silent while the others
  // receive is known; null: a silent connection is given up only under the low-speed limit. Set by
  // the owner before DownloadRange.
  std::shared_ptr<CTransferActivity> activity;
  // A connection that has received nothing for this long, while another connection of the download
  // received meanwhile or while it is the last range still receiving of several, is given up and its
  // range asked again on a fresh one.
  static constexpr std::chrono::milliseconds kSilenceLimit{4000};
  // Once its bytes have come kRhythmArrivals times, a connection is given up sooner: after
  // kSilenceGapFactor times the longest gap between its arrivals so far, never before kSilenceFloor.
  // A steady stream that stops is dead long before 4 s; one that comes in bursts keeps its pauses.
  static constexpr std::chrono::milliseconds kSilenceFloor{1000};
  static constexpr int kSilenceGapFactor = 6;
  static constexpr uint32_t kRhythmArrivals = 4;
  // A range whose connection drops, goes silent or ends early is asked again from the byte reached,
  // at once; after a try that brought fewer than kProgressPerTry bytes (a barren try) the next waits
  // a pause that doubles from kFirstRetryPause. After kBarrenTriesAllowed barren tries in a row the
  // range is given up for this attempt: the server or the network is not delivering.
  static constexpr uint32_t kBarrenTriesAllowed = 5;
  static constexpr uint64_t kProgressPerTry = 64 * 1024;
  static constexpr std::chrono::milliseconds kFirstRetryPause{100};
  // Set by the owner before DownloadRange: a body cut short may be continued by a new request from
  // the byte reached. False when nothing (no validator, no check of the whole file) would show that
  // the later bytes belong to the same version as the earlier ones: the transfer then ends there.
  bool mayContinueRange = true;

 private:
  bool StopRequested() const;
  // Logs and notes a request that failed for a reason the next attempt meets again: the server's
  // certificate or TLS set-up was refused, or its redirects loop or lead where they may not.
  void LogRefusedRequest();
  // Logs a body given up under the low-speed limit.
  void LogTooSlow();
  enum class ReadEnd { EndOfBody, Stopped, ConnectionLost, TooSlow, Silent, RangeFull, WriteFailed };
  // How a wait for the next body bytes ended.
  enum class Arrival { Bytes, Look, Silent };
  // OtherCopy: a whole copy of the file's size with another validator, left unread.
  enum class RangeAnswer { Range, WholeFile, OtherCopy, Refused };
  enum class BodyKind {
    WebPage,
    File,
    Short,    // the body ended as blanks or the start of a tag: too short to be a page
    Unknown,  // the body failed before it told
  };

  // Whether the answer of `answer`, labelled as a web page, is one by its first bytes. Takes none
  // of them from the body.
  BodyKind JudgeLabelledBody(platform::net::Request& answer);
  // Asks for the file's first kBodyStartBytes on a request of its own and judges them; Unknown
  // unless they come labelled as a web page.
  BodyKind JudgeFirstBytes();

  // Judges the answer to a ranged request: the range asked for, the whole file (a server that
  // ignores ranges), or anything else, refused with a log line. Nothing is written when refused.
  RangeAnswer JudgeRangeAnswer(int64_t from);
  // Waits for body bytes while the connection may still be silent: Look when a pause or a stop
  // wants the read loop's attention, Silent when the connection is given up.
  Arrival WaitForArrival();
  // How long this connection may stay silent while the others receive (see kSilenceLimit).
  std::chrono::milliseconds SilenceLimit() const;
  // Waits `pause` unless a stop comes first (then false); a pause of the window holds it too.
  bool PauseBeforeRetry(std::chrono::milliseconds pause);
  // Asks again for next..last of a range whose answer broke off, until one is accepted; false when
  // the range is given up: a lasting refusal, another version, a stop, or too many barren tries.
  bool ReopenRange(int64_t next, int64_t last, uint32_t& barrenTries);
  // A whole copy is written from byte 0: its validator becomes the one every later request carries.
  void AdoptCopyValidator();
  // Writes the body of an accepted answer to a request for from..to into `file` from `at` on.
  bool ReceiveRange(platform::DataFile& file, uint64_t at, int64_t from, int64_t to, RangeAnswer answer);
  // A new request for bytes from..to, sent and answered.
  RangeAnswer OpenRange(int64_t from, int64_t to);
  // ReceiveBody, then a last checkpoint: WriteFailed when that fails.
  ReadEnd ReadBody(platform::DataFile& file);
  ReadEnd ReceiveBody(platform::DataFile& file);
  // Flushes the part file and adds the bytes written since the last checkpoint to bytesDownloaded;
  // false, counting nothing, when the flush fails.
  bool Checkpoint(platform::DataFile& file);

  // Waits for the request budget; false on a stop.
  bool DrawOnBudget();
  // Notes what a refusing answer (503, 429) asks for, with a log line.
  void NoteServerAnswer();

  std::atomic<bool> rangesIgnored_{false};
  std::atomic<int64_t> retryAfterSeconds_{-1};  // -1: none asked
  std::atomic<uint64_t> bytesWritten_{0};
  // The thread was held at a suspension point during the current body; owner thread only.
  bool heldDuringBody_ = false;
  size_t unflushed_ = 0;  // written since the last checkpoint; owner thread only
  bool flushFailed_ = false;  // a flush of the current body failed; owner thread only
  std::chrono::steady_clock::time_point lastCheckpoint_;  // or the start of the body; owner thread only

  bool inRange_ = false;  // a ranged transfer runs; owner thread only
  bool holdsCopy_ = false;         // `request` is an unread whole copy; owner thread only
  bool quietBreaks_ = false;       // the range has broken off before: later breaks go untold; owner thread only
  bool heldCopyHandedIn_ = false;  // `request` is a copy taken over from another manager; owner thread only
  CTransferActivity::Clock::time_point lastArrival_;  // body bytes last came, or the body began; owner thread only
  bool reopening_ = false;                             // a broken-off range is asked again; owner thread only
  bool bodyArrived_ = false;                           // this body brought bytes; owner thread only
  uint32_t arrivals_ = 0;                              // of this range or read; owner thread only
  CTransferActivity::Clock::duration longestGap_{};    // between two arrivals of one body; owner thread only
  int64_t askedLast_ = -1;  // the last byte the request asked for; owner thread only
  CRangeEnd::Clock::time_point rangeAskedAt_;  // when the range was asked for; owner thread only
  CRangeEnd rangeEnd_;  // has its own lock
  uint64_t writeAt_ = 0;  // the file position of the next body byte; owner thread only
  platform::FileFailure writeFailed_;  // why the last write or flush failed; owner thread only
  // bytesDownloaded plus unflushed_, published after each write for the owner's frequent saves.
  std::atomic<uint64_t> written_{0};
  std::atomic<uint64_t> countDrops_{0};
  const platform::net::AbortPredicate stopRequested_;  // thread-safe by its contract
  std::atomic<bool> sawChangedFile_{false};
  std::atomic<bool> sawOtherCopy_{false};
  mutable std::mutex failureMutex_;
  std::optional<PartFileFailure> writeFailure_;  // guarded by failureMutex_
  FailureReason failure_;                        // guarded by failureMutex_
};
