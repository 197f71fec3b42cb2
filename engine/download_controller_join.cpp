/*
 * Finishes one download attempt. It checks that each piece counted its whole range, then runs
 * three things side by side: the flush, the rest of the digests computed during the transfer, and
 * the signature fetch. It then compares the announced SHA-256, judges the signature, and puts the
 * data file under the output name, by rename or, across file systems, by copy. Each failure goes
 * through NoteFailure, which keeps only the strongest reason, and CurrentFailure also weighs each
 * job's server and write failures. Before the file moves, RecordPublished saves the output path
 * and the file's identity, which PublishedBefore later reads on resume.
 */
#include "engine/download_controller.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <vector>

#include "engine/disk_full_text.h"
#include "engine/engine_globals.h"
#include "engine/installer_signature.h"
#include "engine/part_files.h"
#include "engine/published_record.h"
#include "engine/segment_joiner.h"
#include "platform/fs/durable_rename.h"
#include "platform/hash/sha256.h"

namespace {

// The installer is an ordinary file of the user's: readable by others, as any download is.
constexpr unsigned kOutputMode = 0644;

}  // namespace

// False when there is no data file, its size differs from fullSize_, or any piece counted other
// than its assigned bytes. Example: pieces of 600 and 400 for a 1000-byte file, both whole, sum to
// 1000 and pass; a piece at 399 of 400 fails at once.
bool CDownloadController::VerifyDownloader() {
  if (!dataFile_ || dataFile_->Size() != std::optional<uint64_t>(fullSize_)) return false;
  uint64_t sum = 0;
  for (const CWorkSharer::PieceCount& piece : sharer_->Counts()) {
    sum += piece.counted;
    if (piece.counted != piece.assigned) return false;
  }
  return sum == fullSize_;
}

namespace {

constexpr const char* kDigestMismatchText = "The download did not match what the server announced";

}  // namespace

// The current reason is replaced only when the new one outranks it, so a later, weaker note is
// dropped.
void CDownloadController::NoteFailure(const FailureReason& reason) {
  if (reason.Outranks(failure_)) failure_ = reason;
}

void CDownloadController::NoteNoRoom(uint64_t missing) {
  // Folder and missing byte count go with the text, so the report can say where room is needed and
  // how much.
  FailureReason full(DiskFullText(tempFolder_, missing), false);
  full.roomFolder = tempFolder_;
  full.roomBytes = missing;
  NoteFailure(full);
}

void CDownloadController::NoteWriteFailure(const std::string& path, const platform::FileFailure& failure) {
  // The whole file size is passed as the bytes still to write; CurrentFailure passes only what the
  // jobs have not yet written.
  NoteFailure(WriteFailureReason(path, failure, fullSize_));
}

FailureReason CDownloadController::CurrentFailure() const {
  FailureReason strongest = failure_;
  uint64_t onDisk = 0;
  // JobAt returns null past the last job, which ends the loop. The remainder clamps at zero:
  // fullSize_ 1000 with jobs at 300 and 200 gives 500.
  for (size_t i = 0; std::shared_ptr<CDownloadContext> job = JobAt(i); ++i) onDisk += job->BytesDownloaded();
  const uint64_t stillToWrite = fullSize_ > onDisk ? fullSize_ - onDisk : 0;
  // failure_ itself is left unchanged: the jobs' reasons only compete with it in the returned
  // copy.
  for (size_t i = 0; std::shared_ptr<CDownloadContext> job = JobAt(i); ++i) {
    if (FailureReason answered = job->http.Failure(); answered.Outranks(strongest)) strongest = answered;
    if (std::optional<CWinHttpManager::PartFileFailure> failed = job->http.WriteFailure()) {
      FailureReason written = WriteFailureReason(failed->path, failed->failure, stillToWrite);
      if (written.Outranks(strongest)) strongest = written;
    }
  }
  return strongest;
}

bool CDownloadController::FitsOnTheDisks() {
  if (!diskSize) return true;
  // Keeps everything up to and including the last slash; with no slash, rfind's npos plus one
  // wraps to 0 and the folder is empty.
  const std::string destination = outputPath.substr(0, outputPath.rfind('/') + 1);
  for (const std::string& folder : {tempFolder_, destination}) {
    const std::optional<uint64_t> disk = diskSize(folder);
    // Compares each disk's total size, not its free space. An unknown size passes, and so does a
    // disk at least as large as the file. Example: a 5 GB file against a 4 GB disk fails.
    if (!disk || *disk >= fullSize_) continue;
    g_DownloadLog.Write("***%s of %llu bytes cannot fit on the disk of %s, which holds %llu bytes", fileName_.c_str(),
                        static_cast<unsigned long long>(fullSize_), folder.c_str(),
                        static_cast<unsigned long long>(*disk));
    NoteFailure(TooLargeForDiskReason(fileName_, fullSize_, folder, *disk));
    return false;
  }
  return true;
}

bool CDownloadController::EnoughSpaceToJoin() {
  // Only a copy to another file system needs room: the data file stays until the copy is whole.
  const std::string folder = outputPath.substr(0, outputPath.rfind('/') + 1);
  // No freeSpace function, or an unknown answer, lets the join go ahead. Example: fullSize_ 1000
  // with 700 free gives 300 missing.
  const std::optional<uint64_t> free = freeSpace ? freeSpace(folder) : std::nullopt;
  if (!free || *free >= fullSize_) return true;
  const uint64_t missing = fullSize_ - *free;
  g_DownloadLog.Write("***Not enough free space to join %s: %llu bytes needed, %llu free, %llu bytes missing",
                      outputPath.c_str(), static_cast<unsigned long long>(fullSize_), static_cast<unsigned long long>(*free),
                      static_cast<unsigned long long>(missing));
  FailureReason full(DiskFullText(folder, missing), false);
  full.roomFolder = folder;
  full.roomBytes = fullSize_;
  NoteFailure(full);
  return false;
}

CDownloadController::DownloadDigests CDownloadController::DigestsWithTheDownload() const {
  DownloadDigests digests;
  // Adds a kind only once, in order of first request. An announced SHA-256 therefore always comes
  // first, which VerifyBeforePublish relies on when it reads fileDigests_.front().
  auto want = [&digests](platform::DigestKind kind) {
    if (std::find(digests.kinds.begin(), digests.kinds.end(), kind) == digests.kinds.end())
      digests.kinds.push_back(kind);
  };
  if (!serverFileInfo_.sha256.empty()) want(platform::DigestKind::Sha256);
  for (platform::DigestKind kind : wantedDigests) want(kind);
  // minisign signs the file's BLAKE2b-512 by default: computed with the download, that check reads
  // nothing more at the end.
  const auto& kinds = digests.kinds;
  // The flag is set only when BLAKE2b-512 was added for the signature alone. Once the signature's
  // form is known, it decides whether that digest is kept.
  if (!signingKeys_.empty() && std::find(kinds.begin(), kinds.end(), platform::DigestKind::Blake2b512) == kinds.end()) {
    want(platform::DigestKind::Blake2b512);
    digests.blake2bForSignature = true;
  }
  return digests;
}

void CDownloadController::StartHasher() {
  // Any earlier hasher and digests go first. No hasher is made when no kind is wanted or there is
  // no data file.
  hasher_.reset();
  fileDigests_.clear();
  DownloadDigests digests = DigestsWithTheDownload();
  hasherKinds_ = std::move(digests.kinds);
  blake2bForSignature_ = digests.blake2bForSignature;
  if (hasherKinds_.empty() || !dataFile_) return;
  // The hasher's thread holds the data file and the piece table, never the controller.
  std::shared_ptr<platform::DataFile> file = dataFile_;
  std::shared_ptr<CWorkSharer> sharer = sharer_;
  // The read callback reads the data file at an offset. The prefix callback reports how far the
  // file is complete from byte 0, along with the sharer's drop count.
  hasher_ = std::make_unique<CPrefixHasher>(
      hasherKinds_, [file](uint64_t offset, void* data, size_t size) { return file->ReadAt(offset, data, size); },
      [sharer] {
        const uint64_t drops = sharer->CountDrops();
        return CPrefixHasher::Prefix{sharer->CompletePrefix(), drops};
      });
}

std::optional<std::vector<uint8_t>> CDownloadController::FileDigest(platform::DigestKind kind) const {
  // Takes m_ because Download's thread fills fileDigests_. The first entry of the kind wins.
  std::lock_guard lock(m_);
  for (const auto& [k, digest] : fileDigests_)
    if (k == kind) return digest;
  return std::nullopt;
}

bool CDownloadController::VerifyBeforePublish() {
  namespace ms = platform::minisign;
  const CInstallerSignature signature(signingKeys_);
  // Either the process-wide stop counter or this controller's own stop flag ends the flush-side
  // reads and the fetch.
  const std::function<bool()> stop = [stopped = stopped_] { return g_StopDownload.load() != 0 || stopped->load(); };

  // The rest of the reading, side by side: the flush; each digest's rest, on threads of their own;
  // and the signature's fetch, whose form says whether the BLAKE2b-512 is needed at all (an `ED`
  // signature is checked against it below; an `Ed` one is checked over the whole file at once on
  // the fetch's thread, since libcrypto takes that message in one piece).
  const std::shared_ptr<platform::DataFile> file = dataFile_;
  bool flushed = false;
  platform::FileFailure flushFailure;
  // The flusher writes flushed and flushFailure by reference; its join below comes before either
  // is read.
  platform::Thread flusher([&] { flushed = file->Flush(&flushFailure); });
  std::optional<CInstallerSignature::Fetched> fetched;
  std::optional<CInstallerSignature::Outcome> wholeFileOutcome;
  std::atomic<bool> prehashUnneeded{false};
  std::unique_ptr<platform::Thread> signatureWork;
  if (signature.Required()) {
    CInstallerSignature::Fetch fetch;
    fetch.requestBudget = requestBudget;
    fetch.lowSpeedLimit = lowSpeedLimit;
    fetch.stopRequested = stop;
    // The fetch settings are copied in and everything else is captured by reference.
    // prehashUnneeded is raised when there is no signature or it is not prehashed, so the hasher
    // may skip a BLAKE2b-512 added only for it.
    signatureWork = std::make_unique<platform::Thread>([&, fetch, address = sourceAddress_] {
      fetched = signature.FetchSignature(address, fetch);
      const ms::Signature* got = fetched->signature ? &*fetched->signature : nullptr;
      if (got && got->algorithm == ms::Algorithm::Prehashed) return;
      prehashUnneeded = true;
      if (got) wholeFileOutcome = signature.Verify(*got, file->Path(), stop);
    });
  }
  const bool dropsPrehash = blake2bForSignature_;
  // Only lets the hasher drop BLAKE2b-512, and only when it was added for the signature and the
  // fetch has found it unneeded.
  const CPrefixHasher::Unneeded unneeded = [&prehashUnneeded, dropsPrehash](platform::DigestKind kind) {
    return dropsPrehash && kind == platform::DigestKind::Blake2b512 && prehashUnneeded.load();
  };
  std::optional<std::vector<std::vector<uint8_t>>> digests;
  if (hasher_) {
    digests = hasher_->Finish(fullSize_, hasherKinds_, stop, unneeded);
    g_DownloadLog.Write("#####%llu of %llu bytes of %s were digested while the download ran",
                        static_cast<unsigned long long>(hasher_->HashedBeforeComplete()),
                        static_cast<unsigned long long>(fullSize_), fileName_.c_str());
  } else {
    // Without a hasher the digest list is empty, so no digest is recorded below.
    digests.emplace();
  }
  flusher.Join(platform::kInfinite);
  if (signatureWork) signatureWork->Join(platform::kInfinite);
  // A fetch ended by a stop fails quietly: no failure is noted.
  if (fetched && fetched->refusal.stopped) return false;
  const ms::Signature* fetchedSignature = fetched && fetched->signature ? &*fetched->signature : nullptr;
  const bool prehashed = fetchedSignature && fetchedSignature->algorithm == ms::Algorithm::Prehashed;

  if (!flushed) {
    g_DownloadLog.Write("***Unable to flush the data file %s: %s", file->Path().c_str(), flushFailure.reason.c_str());
    NoteWriteFailure(file->Path(), flushFailure);
    return false;
  }
  if (!digests) {
    if (!StopRequested())
      g_DownloadLog.Write("***Unable to read the data file %s to check its digest", file->Path().c_str());
    return false;
  }
  for (size_t i = 0; i < digests->size(); ++i) {
    // Example: with SHA-256 and a signature-only BLAKE2b-512, an Ed or missing signature keeps
    // just SHA-256, while an ED signature keeps both.
    const bool dropped = hasherKinds_[i] == platform::DigestKind::Blake2b512 && blake2bForSignature_ && !prehashed;
    if (!dropped) fileDigests_.emplace_back(hasherKinds_[i], (*digests)[i]);
  }
  const std::vector<uint8_t>& expected = serverFileInfo_.sha256;
  if (!expected.empty()) {
    // SHA-256 comes first among the kinds whenever a digest was announced.
    const std::vector<uint8_t>& actual = fileDigests_.front().second;
    if (expected != actual) {
      // The data file holds bad bytes: keeping them would only publish them again.
      g_DownloadLog.Write(
          "***SHA-256 of %s does not match the server's digest: expected %s, joined %s; the parts are removed",
          outputPath.c_str(), platform::HexOf(expected.data(), expected.size()).c_str(),
          platform::HexOf(actual.data(), actual.size()).c_str());
      // Everything in the temporary folder but the transfer log goes. discarded_ keeps LastSession
      // from counting these bytes as progress.
      CleanFolder(tempFolder_, kTransferLogName);
      discarded_ = true;
      NoteFailure({kDigestMismatchText, true});
      return false;
    }
  }

  CInstallerSignature::Outcome outcome;
  // With no signature, the outcome is the fetch's refusal, or stays default when no fetch ran
  // because none was required.
  if (!fetchedSignature) {
    if (fetched) outcome = fetched->refusal;
  } else if (!prehashed) {
    outcome = *wholeFileOutcome;
  } else {
    std::optional<ms::Prehash> prehash;
    for (const auto& [kind, digest] : fileDigests_)
      if (kind == platform::DigestKind::Blake2b512 && digest.size() == ms::Prehash{}.size()) {
        prehash.emplace();
        std::copy(digest.begin(), digest.end(), prehash->begin());
        g_DownloadLog.Write("#####The ED signature of %s is checked against the BLAKE2b-512 computed with the download",
                            fileName_.c_str());
      }
    outcome = signature.Verify(*fetchedSignature, file->Path(), stop, prehash);
  }
  // JudgeSignature turns the outcome into the final verdict, depending on whether a signature is
  // required.
  return JudgeSignature(signature.Required(), outcome);
}

bool CDownloadController::PublishDataFile() {
  const std::string& from = dataFile_->Path();
  platform::FileFailure why;
  // The mode is set before the move, so the file is readable from the moment it appears under the
  // output name.
  if (!dataFile_->SetMode(kOutputMode, &why)) {
    g_DownloadLog.Write("***Unable to make %s readable: %s", from.c_str(), why.reason.c_str());
    NoteWriteFailure(from, why);
    return false;
  }
  // A rename keeps the file's identity: recorded first, it names the installer once in place.
  RecordPublished(dataFile_->Identity());
  bool otherFileSystem = false;
  // A rename within one file system finishes here. otherFileSystem tells a cross-device refusal
  // apart from any other failure.
  if (platform::RenameDurably(from, outputPath, &otherFileSystem)) return true;
  if (!otherFileSystem) {
    g_DownloadLog.Write("***Unable to move %s to %s", from.c_str(), outputPath.c_str());
    NoteWriteFailure(outputPath, platform::FileFailure{"it could not be renamed into place", false});
    return false;
  }

  // Another file system: the kernel copies the data file to a hidden name beside the output,
  // flushes it and renames it into place.
  if (!EnoughSpaceToJoin()) return false;
  uint64_t joined = 0;
  // The whole data file is handed to the joiner as one present part of fullSize_ bytes.
  std::vector<PartToJoin> whole(1);
  whole[0].present = true;
  whole[0].path = from;
  whole[0].assignedSize = fullSize_;
  switch (JoinPartFiles(whole, outputPath, fullSize_, [this] { return StopRequested(); }, joined, nullptr, &why)) {
    case JoinOutcome::Joined:
      // The data file has served its purpose; the state that describes it goes with the folder.
      RecordPublished(platform::FileIdentityAt(outputPath));
      platform::RemoveEntry(from);
      return true;
    case JoinOutcome::CannotCreateOutput:
      g_DownloadLog.Write("***Unable to create the output file %s: %s", outputPath.c_str(), why.reason.c_str());
      NoteWriteFailure(outputPath, why);
      return false;
    case JoinOutcome::PartUnusable:
      g_DownloadLog.Write("***The data file changed while copying into %s; nothing was kept", outputPath.c_str());
      return false;
    case JoinOutcome::Stopped:
      g_DownloadLog.Write("***Joining into %s stopped; nothing was kept", outputPath.c_str());
      return false;
    case JoinOutcome::WriteFailed:
      g_DownloadLog.Write("***Unable to write the output file %s: %s; nothing was kept", outputPath.c_str(),
                          why.reason.c_str());
      NoteWriteFailure(outputPath, why);
      return false;
    // Returns without a log line or a noted failure.
    case JoinOutcome::DigestMismatch:
      return false;
    case JoinOutcome::WrongSize: {
      std::error_code ec;
      // With the resume state gone, the next Start finds none and plans afresh.
      std::filesystem::remove(resumeStatePath_, ec);
      g_DownloadLog.Write("*** File Size not Matching/MD5 Failed:%lld:%lld", static_cast<long long>(joined),
                          static_cast<long long>(fullSize_));
      return false;
    }
  }
  return false;
}

void CDownloadController::RecordPublished(const std::string& identity) {
  const std::string path = PublishedRecordName(tempFolder_, fileName_);
  // A failed save is only logged; the publish goes on.
  if (!SavePublishedRecord(path, PublishedRecord{outputPath, identity}))
    g_DownloadLog.Write("***Unable to write %s: a stop before the temporary folder is emptied means downloading %s again",
                        path.c_str(), fileName_.c_str());
}

bool CDownloadController::JoinParts() {
  // The order matters: counts first, then digests and signature, and only then the move, so
  // nothing unverified reaches the output name.
  if (!VerifyDownloader()) {
    g_DownloadLog.Write("VerifyDownloader returns fails. Not match size for all temp download parts!");
    return false;
  }
  if (!VerifyBeforePublish() || !PublishDataFile()) return false;
  // Reached only once the file is in place.
  RecordSignatureTime();
  return true;
}
