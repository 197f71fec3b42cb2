/*
 * Checks a finished download and publishes it under the installer's name. StartDigest starts a
 * background prefix hasher while pieces arrive. JoinParts first checks the piece counts and the
 * file size. VerifyBeforePublish then flushes the file, finishes the digests and fetches and
 * verifies the signature on parallel threads, compares the announced SHA-256, and JudgeSignature
 * applies the replay guard. PublishDataFile renames the file, or copies it to another file system,
 * and only after that does RecordSignatureTime store the signature's time. Failures go into the
 * shared CFailureNotes and into flags read through the accessors; Reset clears those flags for the
 * next attempt.
 */
#include "engine/installer_publisher.h"

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "engine/disk_full_text.h"
#include "engine/engine_globals.h"
#include "engine/part_files.h"
#include "engine/published_record.h"
#include "engine/segment_joiner.h"
#include "engine/signature_replay_guard.h"
#include "platform/fs/durable_rename.h"
#include "platform/sync/thread.h"
#include "support/download_log.h"
#include "support/product_log.h"

namespace {

// The installer is an ordinary file of the user's: readable by others, as any download is.
constexpr unsigned kOutputMode = 0644;
// Noted as a lasting reason, so a passing reason such as a lost connection cannot outrank it
// later.
constexpr const char* kDigestMismatchText = "The download did not match what the server announced";

}  // namespace

// The target and the notes are held by reference, so both must outlive the publisher.
CInstallerPublisher::CInstallerPublisher(const DownloadTarget& target, CFailureNotes& notes,
                                         std::function<bool()> stopRequested)
    : target_(target), notes_(notes), stopRequested_(std::move(stopRequested)) {}

// Clears only what one attempt leaves behind; settings stay. Resetting hasher_ destroys any hasher
// that is still running.
void CInstallerPublisher::Reset() {
  hasher_.reset();
  digests_ = DownloadDigests{};
  fileDigests_.clear();
  signatureRefused_ = false;
  signatureRetryAfter_.reset();
  signatureTimeToRecord_.reset();
  discarded_ = false;
  bytesRefused_ = false;
}

void CInstallerPublisher::StartDigest(DownloadDigests digests, std::shared_ptr<platform::DataFile> file,
                                      std::shared_ptr<CWorkSharer> sharer) {
  // Any earlier hasher is destroyed before the new digests replace the old kinds.
  hasher_.reset();
  fileDigests_.clear();
  digests_ = std::move(digests);
  // With no kinds or no file there is no hasher, and VerifyBeforePublish then works with an empty
  // digest list.
  if (digests_.kinds.empty() || !file) return;
  // The hasher's thread holds the data file and the piece table, never the publisher.
  hasher_ = std::make_unique<CPrefixHasher>(
      digests_.kinds, [file](uint64_t offset, void* data, size_t size) { return file->ReadAt(offset, data, size); },
      [sharer] {
        // The drop count is read before the complete prefix, and both reach the hasher together as
        // one Prefix.
        const uint64_t drops = sharer->CountDrops();
        return CPrefixHasher::Prefix{sharer->CompletePrefix(), drops};
      });
}

// Requires the file's size to equal fullSize, every piece to have counted exactly what it was
// assigned, and the counts to add up to fullSize. Example: 21 bytes in pieces of 10 and 11 passes.
// Counts of 11 and 10 against those assignments also sum to 21, but the per-piece test refuses
// them. A file whose Size is unknown never equals fullSize.
bool CInstallerPublisher::VerifyDownloader(const platform::DataFile* file,
                                           const std::vector<CWorkSharer::PieceCount>& counts, uint64_t fullSize) {
  if (!file || file->Size() != std::optional<uint64_t>(fullSize)) return false;
  uint64_t sum = 0;
  for (const CWorkSharer::PieceCount& piece : counts) {
    sum += piece.counted;
    if (piece.counted != piece.assigned) return false;
  }
  return sum == fullSize;
}

bool CInstallerPublisher::JoinParts(const std::shared_ptr<platform::DataFile>& file,
                                    const std::vector<CWorkSharer::PieceCount>& counts, uint64_t fullSize,
                                    const std::vector<uint8_t>& announcedSha256) {
  // The counts are checked before anything is read, so an incomplete download leaves its data file
  // untouched.
  if (!VerifyDownloader(file.get(), counts, fullSize)) {
    g_DownloadLog.Write("VerifyDownloader returns fails. Not match size for all temp download parts!");
    return false;
  }
  // Short-circuits: the file is published only after every check has passed.
  if (!VerifyBeforePublish(file, fullSize, announcedSha256) || !PublishDataFile(*file, fullSize)) return false;
  // Runs only once the installer is in place, so a publish that fails never raises the signature
  // floor.
  RecordSignatureTime();
  return true;
}

// Linear search over the digests kept by VerifyBeforePublish. It returns nullopt for a kind that
// was never computed, or for a BLAKE2b-512 that was dropped because the signature did not need it.
std::optional<std::vector<uint8_t>> CInstallerPublisher::FileDigest(platform::DigestKind kind) const {
  for (const auto& [k, digest] : fileDigests_)
    if (k == kind) return digest;
  return std::nullopt;
}

bool CInstallerPublisher::VerifyBeforePublish(const std::shared_ptr<platform::DataFile>& file, uint64_t fullSize,
                                              const std::vector<uint8_t>& announcedSha256) {
  namespace ms = platform::minisign;
  // Required whenever the target lists any key line, even if none of the lines parses; Verify then
  // refuses with "no usable key".
  const CInstallerSignature signature(target_.signingKeys);
  // A copy of the stop predicate, shared by the fetch thread, the hasher and Verify.
  const std::function<bool()> stop = stopRequested_;

  // The rest of the reading, side by side: the flush; each digest's rest, on threads of their own;
  // and the signature's fetch, whose form says whether the BLAKE2b-512 is needed at all (an `ED`
  // signature is checked against it below; an `Ed` one is checked over the whole file at once on
  // the fetch's thread, since libcrypto takes that message in one piece).
  bool flushed = false;
  platform::FileFailure flushFailure;
  // flushed and flushFailure are written on this thread and read only after the Join below.
  platform::Thread flusher([&] { flushed = file->Flush(&flushFailure); });
  std::optional<CInstallerSignature::Fetched> fetched;
  std::optional<CInstallerSignature::Outcome> wholeFileOutcome;
  // Atomic because the fetch thread sets it while the hasher's unneeded predicate may read it
  // during Finish.
  std::atomic<bool> prehashUnneeded{false};
  std::unique_ptr<platform::Thread> signatureWork;
  if (signature.Required()) {
    // The fetch uses the HTTP settings plus this attempt's stop predicate.
    CInstallerSignature::Fetch fetch = settings.http;
    fetch.stopRequested = stop;
    // Captures the locals by reference. No return happens before both Joins, so these locals
    // outlive the thread.
    signatureWork = std::make_unique<platform::Thread>([&, fetch, address = target_.sourceAddress] {
      fetched = signature.FetchSignature(address, fetch);
      const ms::Signature* got = fetched->signature ? &*fetched->signature : nullptr;
      // Prehashed (ED): leaves prehashUnneeded false, so the hasher still finishes BLAKE2b-512 for
      // the check below.
      if (got && got->algorithm == ms::Algorithm::Prehashed) return;
      // Without a signature, or with a pure Ed one, the BLAKE2b-512 serves nothing. A pure
      // signature is verified over the whole file right here.
      prehashUnneeded = true;
      if (got) wholeFileOutcome = signature.Verify(*got, file->Path(), stop);
    });
  }
  const bool dropsPrehash = digests_.blake2bForSignature;
  // The hasher may skip BLAKE2b-512 only when that digest was asked for the signature's sake and
  // the fetch has shown it is not needed.
  const CPrefixHasher::Unneeded unneeded = [&prehashUnneeded, dropsPrehash](platform::DigestKind kind) {
    return dropsPrehash && kind == platform::DigestKind::Blake2b512 && prehashUnneeded.load();
  };
  std::optional<std::vector<std::vector<uint8_t>>> digests;
  if (hasher_) {
    // Returns nullopt when reading fails or a stop is requested.
    digests = hasher_->Finish(fullSize, digests_.kinds, stop, unneeded);
    g_DownloadLog.Write("#####%llu of %llu bytes of %s were digested while the download ran",
                        static_cast<unsigned long long>(hasher_->HashedBeforeComplete()),
                        static_cast<unsigned long long>(fullSize), target_.fileName.c_str());
  } else {
    // Without a hasher, an empty but present list, so the missing digests are not taken for a read
    // failure.
    digests.emplace();
  }
  // Both threads are joined before any of their results is read.
  flusher.Join(platform::kInfinite);
  if (signatureWork) signatureWork->Join(platform::kInfinite);
  // A stopped fetch ends the check quietly, with no note and no refusal.
  if (fetched && fetched->refusal.stopped) return false;
  const ms::Signature* fetchedSignature = fetched && fetched->signature ? &*fetched->signature : nullptr;
  const bool prehashed = fetchedSignature && fetchedSignature->algorithm == ms::Algorithm::Prehashed;

  // A failed flush is noted as a write failure together with the full size.
  if (!flushed) {
    g_DownloadLog.Write("***Unable to flush the data file %s: %s", file->Path().c_str(), flushFailure.reason.c_str());
    notes_.NoteWriteFailure(file->Path(), flushFailure, fullSize);
    return false;
  }
  // A read failure is logged only when no stop was requested.
  if (!digests) {
    if (!StopRequested())
      g_DownloadLog.Write("***Unable to read the data file %s to check its digest", file->Path().c_str());
    return false;
  }
  // The i-th digest belongs to the i-th kind. A BLAKE2b-512 that is used only for the signature is
  // kept only when the signature is prehashed, since the hasher may otherwise have skipped it.
  for (size_t i = 0; i < digests->size(); ++i) {
    const bool dropped =
        digests_.kinds[i] == platform::DigestKind::Blake2b512 && digests_.blake2bForSignature && !prehashed;
    if (!dropped) fileDigests_.emplace_back(digests_.kinds[i], (*digests)[i]);
  }
  if (!announcedSha256.empty()) {
    // SHA-256 comes first among the kinds whenever a digest was announced; without it nothing
    // shows the bytes are the announced ones.
    const bool computed = !fileDigests_.empty() && fileDigests_.front().first == platform::DigestKind::Sha256;
    // If SHA-256 was not computed, actual stays empty and can never equal a non-empty announced
    // digest, so the file is refused.
    const std::vector<uint8_t> actual = computed ? fileDigests_.front().second : std::vector<uint8_t>{};
    if (announcedSha256 != actual) {
      // The data file holds bad bytes: keeping them would only publish them again.
      g_DownloadLog.Write(
          "***SHA-256 of %s does not match the server's digest: expected %s, joined %s; the parts are removed",
          target_.outputPath.c_str(), platform::HexOf(announcedSha256.data(), announcedSha256.size()).c_str(),
          platform::HexOf(actual.data(), actual.size()).c_str());
      // Empties the temporary folder except the transfer log; the test shows the data file and the
      // resume state both go.
      CleanFolder(target_.tempFolder, kTransferLogFileName);
      discarded_ = true;
      // Marked as discarded and as refused bytes, with a lasting note, so the next attempt fetches
      // the file anew.
      bytesRefused_ = true;
      notes_.Note({kDigestMismatchText, true});
      return false;
    }
  }

  // The default Outcome is unverified. When no signature is required it reaches JudgeSignature,
  // which accepts the file without using it.
  CInstallerSignature::Outcome outcome;
  if (!fetchedSignature) {
    // A fetch that produced no signature passes on its refusal, including any retry wait.
    if (fetched) outcome = fetched->refusal;
  } else if (!prehashed) {
    // Pure Ed: the verdict was already reached on the fetch thread.
    outcome = *wholeFileOutcome;
  } else {
    std::optional<ms::Prehash> prehash;
    for (const auto& [kind, digest] : fileDigests_)
      if (kind == platform::DigestKind::Blake2b512 && digest.size() == ms::Prehash{}.size()) {
        prehash.emplace();
        std::copy(digest.begin(), digest.end(), prehash->begin());
        g_DownloadLog.Write("#####The ED signature of %s is checked against the BLAKE2b-512 computed with the download",
                            target_.fileName.c_str());
      }
    outcome = signature.Verify(*fetchedSignature, file->Path(), stop, prehash);
  }
  return JudgeSignature(signature.Required(), outcome);
}

// Without required keys the file passes, with a product-log line. Otherwise a verified signature
// must also pass the replay guard, and anything else becomes a logged refusal.
bool CInstallerPublisher::JudgeSignature(bool required, const CInstallerSignature::Outcome& checked) {
  if (!required) {
    WriteProductLog("%s was not checked against a signature: this build carries no key of the maker",
                    target_.outputPath.c_str());
    return true;
  }
  CInstallerSignature::Outcome outcome = checked;
  if (outcome.verified) {
    // The guard judges the trusted comment against the source address and the signature floor.
    const CSignatureReplayGuard::Verdict replay =
        CSignatureReplayGuard(target_.sourceAddress, target_.signatureFloor).Judge(outcome.trustedComment);
    if (replay.accepted) {
      g_DownloadLog.Write("#####%s is signed by the maker (key %s, trusted comment \"%s\")", target_.fileName.c_str(),
                          outcome.keyId.c_str(), outcome.trustedComment.c_str());
      WriteProductLog("%s is signed by the maker (key %s)", target_.outputPath.c_str(), outcome.keyId.c_str());
      if (!replay.note.empty()) {
        g_DownloadLog.Write("#####The signature of %s: %s", target_.fileName.c_str(), replay.note.c_str());
        WriteProductLog("The signature of %s: %s", target_.outputPath.c_str(), replay.note.c_str());
      }
      // Kept for RecordSignatureTime, which stores it only after publishing succeeds.
      signatureTimeToRecord_ = replay.signedAt;
      return true;
    }
    // The maker's own bytes, but not the installer wanted here: keeping them only fails again.
    g_DownloadLog.Write("#####%s carries the maker's signature (key %s, trusted comment \"%s\")",
                        target_.fileName.c_str(), outcome.keyId.c_str(), outcome.trustedComment.c_str());
    // A replay is turned into a refusal of the file, with the guard's reason as its text.
    outcome.verified = false;
    outcome.failure = replay.refusal;
    outcome.fileRejected = true;
  }
  // A stop gives false without a log line and without setting signatureRefused_.
  if (outcome.stopped) return false;
  g_DownloadLog.Write("***%s is not signed by the maker: %s; nothing is kept under its name",
                      target_.outputPath.c_str(), outcome.failure.c_str());
  WriteProductLog("***%s is not signed by the maker: %s", target_.outputPath.c_str(), outcome.failure.c_str());
  signatureRefused_ = true;
  // The server's wait, if any, is passed on through SignatureRetryAfter.
  signatureRetryAfter_ = outcome.retryAfter;
  if (outcome.fileRejected) {
    // These bytes would only be refused again: the next attempt fetches the file anew.
    g_DownloadLog.Write("***The data file of %s is removed", target_.fileName.c_str());
    CleanFolder(target_.tempFolder, kTransferLogFileName);
    // A replay is the maker's whole file, only not the one wanted here: no mix to fetch again.
    bytesRefused_ = !checked.verified;
  }
  return false;
}

// Nothing is recorded unless a signature was accepted; a failure to record is only logged, in both
// logs.
void CInstallerPublisher::RecordSignatureTime() {
  if (!signatureTimeToRecord_) return;
  if (CSignatureReplayGuard(target_.sourceAddress, target_.signatureFloor).Record(*signatureTimeToRecord_)) return;
  g_DownloadLog.Write("***Unable to record the time of %s's signature in the user's registry: a release signed "
                      "before it is not refused",
                      target_.fileName.c_str());
  WriteProductLog("***Unable to record the time of %s's signature in the user's registry: a release signed before "
                  "it is not refused",
                  target_.outputPath.c_str());
}

bool CInstallerPublisher::PublishDataFile(platform::DataFile& file, uint64_t fullSize) {
  const std::string& from = file.Path();
  const std::string& outputPath = target_.outputPath;
  platform::FileFailure why;
  // The mode is set before the rename, so the file appears under its name already readable by
  // others.
  if (!file.SetMode(kOutputMode, &why)) {
    g_DownloadLog.Write("***Unable to make %s readable: %s", from.c_str(), why.reason.c_str());
    notes_.NoteWriteFailure(from, why, fullSize);
    return false;
  }
  // A rename keeps the file's identity: recorded first, it names the installer once in place.
  RecordPublished(file.Identity());
  bool otherFileSystem = false;
  // Returns true at once when the rename succeeds; otherFileSystem tells a cross-device failure
  // apart from any other.
  if (platform::RenameDurably(from, outputPath, &otherFileSystem)) return true;
  if (!otherFileSystem) {
    g_DownloadLog.Write("***Unable to move %s to %s", from.c_str(), outputPath.c_str());
    // A failed same-file-system rename gets a fixed, generic reason, noted against the output
    // path.
    notes_.NoteWriteFailure(outputPath, platform::FileFailure{"it could not be renamed into place", false}, fullSize);
    return false;
  }

  // Another file system: the kernel copies the data file to a hidden name beside the output,
  // flushes it and renames it into place.
  if (!EnoughSpaceToJoin(fullSize)) return false;
  uint64_t joined = 0;
  // The whole data file is joined as a single present part of the full size.
  std::vector<PartToJoin> whole(1);
  whole[0].present = true;
  whole[0].path = from;
  whole[0].assignedSize = fullSize;
  // The join checks StopRequested as it copies; joined receives the bytes written.
  switch (JoinPartFiles(whole, outputPath, fullSize, [this] { return StopRequested(); }, joined, nullptr, &why)) {
    case JoinOutcome::Joined:
      // The data file has served its purpose; the state that describes it goes with the folder.
      RecordPublished(platform::FileIdentityAt(outputPath));
      platform::RemoveEntry(from);
      return true;
    case JoinOutcome::CannotCreateOutput:
      g_DownloadLog.Write("***Unable to create the output file %s: %s", outputPath.c_str(), why.reason.c_str());
      notes_.NoteWriteFailure(outputPath, why, fullSize);
      return false;
    // These four ends are only logged; nothing is added to the notes.
    case JoinOutcome::PartUnusable:
      g_DownloadLog.Write("***The data file changed while copying into %s; nothing was kept", outputPath.c_str());
      return false;
    case JoinOutcome::Stopped:
      g_DownloadLog.Write("***Joining into %s stopped; nothing was kept", outputPath.c_str());
      return false;
    case JoinOutcome::WriteFailed:
      g_DownloadLog.Write("***Unable to write the output file %s: %s; nothing was kept", outputPath.c_str(),
                          why.reason.c_str());
      notes_.NoteWriteFailure(outputPath, why, fullSize);
      return false;
    case JoinOutcome::DigestMismatch:
      return false;
    case JoinOutcome::WrongSize: {
      std::error_code ec;
      // The resume state file is removed, with any error swallowed by ec.
      std::filesystem::remove(target_.resumeStatePath, ec);
      g_DownloadLog.Write("*** File Size not Matching/MD5 Failed:%lld:%lld", static_cast<long long>(joined),
                          static_cast<long long>(fullSize));
      return false;
    }
  }
  // Reached only for a JoinOutcome value not listed above.
  return false;
}

// Unknown free space, or no freeSpace callback, counts as enough room.
bool CInstallerPublisher::EnoughSpaceToJoin(uint64_t fullSize) {
  // Only a copy to another file system needs room: the data file stays until the copy is whole.
  const std::string folder = target_.outputPath.substr(0, target_.outputPath.rfind('/') + 1);
  const std::optional<uint64_t> free = settings.freeSpace ? settings.freeSpace(folder) : std::nullopt;
  if (!free || *free >= fullSize) return true;
  // Example: 5096 bytes needed with 1000 free leaves 4096 missing. The text names the missing
  // bytes, while roomBytes holds the full 5096.
  const uint64_t missing = fullSize - *free;
  g_DownloadLog.Write("***Not enough free space to join %s: %llu bytes needed, %llu free, %llu bytes missing",
                      target_.outputPath.c_str(), static_cast<unsigned long long>(fullSize),
                      static_cast<unsigned long long>(*free), static_cast<unsigned long long>(missing));
  // A passing reason, so a lasting one noted later still outranks it.
  FailureReason full(DiskFullText(folder, missing), false);
  full.roomFolder = folder;
  full.roomBytes = fullSize;
  notes_.Note(full);
  return false;
}

// The record file is named from the temporary folder and the file name; a failure to save it is
// only logged.
void CInstallerPublisher::RecordPublished(const std::string& identity) {
  const std::string path = PublishedRecordName(target_.tempFolder, target_.fileName);
  if (!SavePublishedRecord(path, PublishedRecord{target_.outputPath, identity}))
    g_DownloadLog.Write("***Unable to write %s: a stop before the temporary folder is emptied means downloading %s again",
                        path.c_str(), target_.fileName.c_str());
}
