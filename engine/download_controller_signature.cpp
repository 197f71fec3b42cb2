/*
 * Decides whether a downloaded installer may be kept, from its signature check's outcome and a
 * replay guard that judges the signed time for the source address against signatureFloor_.
 * JudgeSignature only holds an accepted signing time; RecordSignatureTime, called after it, stores
 * that time.
 */
#include "engine/download_controller.h"

#include "engine/engine_globals.h"
#include "engine/installer_signature.h"
#include "engine/part_files.h"
#include "engine/signature_replay_guard.h"
#include "support/download_log.h"
#include "support/product_log.h"

bool CDownloadController::JudgeSignature(bool required, const CInstallerSignature::Outcome& checked) {
  // With no check required the file is kept, and only the product log notes it.
  if (!required) {
    WriteProductLog("%s was not checked against a signature: this build carries no key of the maker",
                    outputPath.c_str());
    return true;
  }
  // A copy, because a replay refusal below turns a verified outcome into a refused one.
  CInstallerSignature::Outcome outcome = checked;
  if (outcome.verified) {
    const CSignatureReplayGuard::Verdict replay =
        CSignatureReplayGuard(sourceAddress_, signatureFloor_).Judge(outcome.trustedComment);
    if (replay.accepted) {
      g_DownloadLog.Write("#####%s is signed by the maker (key %s, trusted comment \"%s\")", fileName_.c_str(),
                          outcome.keyId.c_str(), outcome.trustedComment.c_str());
      WriteProductLog("%s is signed by the maker (key %s)", outputPath.c_str(), outcome.keyId.c_str());
      if (!replay.note.empty()) {
        g_DownloadLog.Write("#####The signature of %s: %s", fileName_.c_str(), replay.note.c_str());
        WriteProductLog("The signature of %s: %s", outputPath.c_str(), replay.note.c_str());
      }
      // Held here, not stored yet: RecordSignatureTime stores it later.
      signatureTimeToRecord_ = replay.signedAt;
      return true;
    }
    // The maker's own bytes, but not the installer wanted here: keeping them only fails again.
    g_DownloadLog.Write("#####%s carries the maker's signature (key %s, trusted comment \"%s\")", fileName_.c_str(),
                        outcome.keyId.c_str(), outcome.trustedComment.c_str());
    // The replay refusal becomes the failure, and fileRejected makes the data file go below.
    outcome.verified = false;
    outcome.failure = replay.refusal;
    outcome.fileRejected = true;
  }
  // A stopped check refuses the file without logging it or marking it as a signature refusal.
  if (outcome.stopped) return false;
  g_DownloadLog.Write("***%s is not signed by the maker: %s; nothing is kept under its name", outputPath.c_str(),
                      outcome.failure.c_str());
  WriteProductLog("***%s is not signed by the maker: %s", outputPath.c_str(), outcome.failure.c_str());
  signatureRefused_ = true;
  // The outcome's retry delay is kept for whoever decides when to try again.
  signatureRetryAfter_ = outcome.retryAfter;
  if (outcome.fileRejected) {
    // These bytes would only be refused again: the next attempt fetches the file anew.
    g_DownloadLog.Write("***The data file of %s is removed", fileName_.c_str());
    CleanFolder(tempFolder_, kTransferLogName);
  }
  return false;
}

void CDownloadController::RecordSignatureTime() {
  // There is nothing to record unless an accepted signature left a time.
  if (!signatureTimeToRecord_) return;
  // A failure to record is only logged; it does not change whether the file is kept.
  if (CSignatureReplayGuard(sourceAddress_, signatureFloor_).Record(*signatureTimeToRecord_)) return;
  g_DownloadLog.Write("***Unable to record the time of %s's signature in the user's registry: a release signed "
                      "before it is not refused",
                      fileName_.c_str());
  WriteProductLog("***Unable to record the time of %s's signature in the user's registry: a release signed before "
                  "it is not refused",
                  outputPath.c_str());
}
