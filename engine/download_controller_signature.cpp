#include "engine/download_controller.h"

#include "engine/engine_globals.h"
#include "engine/installer_signature.h"
#include "engine/part_files.h"
#include "support/download_log.h"
#include "support/product_log.h"

bool CDownloadController::JudgeSignature(bool required, const CInstallerSignature::Outcome& outcome) {
  if (!required) {
    WriteProductLog("%s was not checked against a signature: this build carries no key of the maker",
                    outputPath.c_str());
    return true;
  }
  if (outcome.verified) {
    g_DownloadLog.Write("#####%s is signed by the maker (key %s, trusted comment \"%s\")", fileName_.c_str(),
                        outcome.keyId.c_str(), outcome.trustedComment.c_str());
    WriteProductLog("%s is signed by the maker (key %s)", outputPath.c_str(), outcome.keyId.c_str());
    return true;
  }
  if (outcome.stopped) return false;
  g_DownloadLog.Write("***%s is not signed by the maker: %s; nothing is kept under its name", outputPath.c_str(),
                      outcome.failure.c_str());
  WriteProductLog("***%s is not signed by the maker: %s", outputPath.c_str(), outcome.failure.c_str());
  signatureRefused_ = true;
  signatureRetryAfter_ = outcome.retryAfter;
  if (outcome.fileRejected) {
    // These bytes would only be refused again: the next attempt fetches the file anew.
    g_DownloadLog.Write("***The data file of %s is removed", fileName_.c_str());
    CleanFolder(tempFolder_, kTransferLogName);
  }
  return false;
}
