#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/download_digests.h"
#include "engine/download_target.h"
#include "engine/failure_notes.h"
#include "engine/installer_signature.h"
#include "engine/prefix_hasher.h"
#include "engine/work_sharer.h"
#include "http/request_budget.h"
#include "http/win_http_manager.h"
#include "platform/fs/data_file.h"
#include "platform/hash/sha256.h"

// Hands the finished file over: it digests the file while it downloads, and once every byte is
// counted checks the size, the digest the server announced and the maker's signature, then puts
// the data file under the installer's name and records where it went. Nothing unverified ever
// appears under that name. Used on Download's thread only (the controller's gate held).
class CInstallerPublisher {
 public:
  struct Settings {
    HttpManagerSettings http;  // the signature's fetch is made with them
    // Free bytes of the file system that holds a folder, asked before a copy to another file
    // system; none: unknown (the copy goes ahead).
    std::function<std::optional<uint64_t>(const std::string& folder)> freeSpace;
  };

  CInstallerPublisher(const DownloadTarget& target, CFailureNotes& notes, std::function<bool()> stopRequested);

  Settings settings;  // set before the first check

  // Starts digesting the complete prefix of `file` in the background (as `sharer` counts it) when
  // `digests` names any.
  void StartDigest(DownloadDigests digests, std::shared_ptr<platform::DataFile> file,
                   std::shared_ptr<CWorkSharer> sharer);
  // Every piece has counted its whole range and the data file has the file's size.
  static bool VerifyDownloader(const platform::DataFile* file, const std::vector<CWorkSharer::PieceCount>& counts,
                               uint64_t fullSize);
  // Finishing: VerifyDownloader, the checks of the whole file (`announcedSha256`: none when empty),
  // then the data file goes under the output name (a rename; a kernel copy to a hidden name first
  // where the destination is on another file system).
  bool JoinParts(const std::shared_ptr<platform::DataFile>& file, const std::vector<CWorkSharer::PieceCount>& counts,
                 uint64_t fullSize, const std::vector<uint8_t>& announcedSha256);

  // After a JoinParts that succeeded: the file's digest of `kind` when it was computed.
  std::optional<std::vector<uint8_t>> FileDigest(platform::DigestKind kind) const;
  // The finished file was refused for its signature, with the wait its server asked for.
  bool SignatureRefused() const { return signatureRefused_; }
  std::optional<std::chrono::seconds> SignatureRetryAfter() const { return signatureRetryAfter_; }
  // The bytes were thrown away: the next attempt fetches the file anew.
  bool Discarded() const { return discarded_; }
  // The finished bytes themselves failed a check (the announced digest, or the signature over them).
  bool BytesRefused() const { return bytesRefused_; }
  void Reset();

 private:
  bool StopRequested() const { return stopRequested_ && stopRequested_(); }
  // The checks that must pass before the data file may appear under the output name, in this
  // order: it is on the disk (flushed), its SHA-256 is the server's when one was announced, and
  // with the maker's keys its signature verifies. The signature is fetched first, since its form
  // says which digest of the file is still needed; the rest of the reading (the digests' rest, a
  // signature over the whole file) then runs beside the flush, and only the verdicts wait for it.
  bool VerifyBeforePublish(const std::shared_ptr<platform::DataFile>& file, uint64_t fullSize,
                           const std::vector<uint8_t>& announcedSha256);
  // The signature's verdict: false, with the failed check logged, unless `outcome` verified and its
  // trusted comment is no replay (another installer's, or older than the release this user already
  // accepted); without keys it says so in the product log.
  bool JudgeSignature(bool required, const CInstallerSignature::Outcome& outcome);
  // Once the installer is in place: the accepted signature's time becomes the newest this user has
  // accepted for the product address, so an older release is refused from now on.
  void RecordSignatureTime();
  bool PublishDataFile(platform::DataFile& file, uint64_t fullSize);
  // False, with a log line saying how much is missing, when the output cannot fit.
  bool EnoughSpaceToJoin(uint64_t fullSize);
  // Notes where the installer is published and how to know it again (a failure only loses that).
  void RecordPublished(const std::string& identity);

  const DownloadTarget& target_;
  CFailureNotes& notes_;
  const std::function<bool()> stopRequested_;
  std::unique_ptr<CPrefixHasher> hasher_;
  DownloadDigests digests_;
  std::vector<std::pair<platform::DigestKind, std::vector<uint8_t>>> fileDigests_;
  bool signatureRefused_ = false;
  std::optional<std::chrono::seconds> signatureRetryAfter_;
  // The time the accepted signature names, recorded once the installer is published.
  std::optional<int64_t> signatureTimeToRecord_;
  bool discarded_ = false;
  bool bytesRefused_ = false;
};
