/*
 * Fetches the minisign signature kept beside the installer's address and verifies it with the
 * build's keys. Every failure is turned into an Outcome carrying a text, a stop flag, a retry
 * wait, and whether the file's bytes themselves were rejected. Check runs FetchSignature then
 * Verify in sequence. The two steps are also public, so a caller can run the fetch on a thread of
 * its own and verify separately.
 */
#include "engine/installer_signature.h"

#include "support/download_log.h"

namespace ms = platform::minisign;

// required_ follows the key lines as given; a line that does not parse is logged and skipped, but
// still counts toward requiring a signature.
CInstallerSignature::CInstallerSignature(const std::vector<std::string>& keys) : required_(!keys.empty()) {
  for (const std::string& line : keys) {
    if (std::optional<ms::PublicKey> key = ms::ParsePublicKey(line)) keys_.push_back(*key);
    else g_DownloadLog.Write("***Signing key \"%s\" is not a minisign public key; it is left out", line.c_str());
  }
}

CInstallerSignature::Outcome CInstallerSignature::Check(const std::string& sourceAddress, const std::string& path,
                                                        const Fetch& fetch,
                                                        const std::optional<platform::minisign::Prehash>& prehash) const {
  Fetched fetched = FetchSignature(sourceAddress, fetch);
  // A failed fetch returns its refusal without verifying anything.
  if (!fetched.signature) return fetched.refusal;
  return Verify(*fetched.signature, path, fetch.stopRequested, prehash);
}

CInstallerSignature::Fetched CInstallerSignature::FetchSignature(const std::string& sourceAddress,
                                                                 const Fetch& fetch) const {
  Fetched fetched;
  Outcome& outcome = fetched.refusal;
  // Each failure returns a copy of fetched with its text set, keeping whatever stopped or
  // retryAfter was set before.
  auto fail = [&fetched](std::string why) {
    fetched.refusal.failure = std::move(why);
    return fetched;
  };
  const std::string address = sourceAddress + kSignatureSuffix;
  CWinHttpManager http(fetch);
  if (!http.Initialize(address)) return fail("its signature address " + address + " cannot be used");

  std::string text;
  uint32_t status = 0;
  // The response is held to kMaxSignatureBytes; a longer one ends as TooLarge.
  switch (http.FetchSmallFile(kMaxSignatureBytes, text, status)) {
    case CWinHttpManager::SmallFileEnd::Fetched:
      break;
    case CWinHttpManager::SmallFileEnd::NotServed:
      // Only a response that was not served carries the server's retry wait.
      outcome.retryAfter = http.RetryAfter();
      return fail("the signature " + address + " was answered with status " + std::to_string(status));
    case CWinHttpManager::SmallFileEnd::TooLarge:
      return fail("the signature " + address + " is longer than " + std::to_string(kMaxSignatureBytes) + " bytes");
    case CWinHttpManager::SmallFileEnd::Failed:
      return fail("the signature " + address + " could not be fetched");
    case CWinHttpManager::SmallFileEnd::Stopped:
      outcome.stopped = true;
      return fail("the signature's check was stopped");
  }

  std::string why;
  // On a malformed signature, why receives the parser's reason, which is added to the refusal.
  fetched.signature = ms::ParseSignature(text, &why);
  if (!fetched.signature) return fail("the signature " + address + " is malformed: " + why);
  return fetched;
}

CInstallerSignature::Outcome CInstallerSignature::Verify(const ms::Signature& signature, const std::string& path,
                                                         const platform::net::AbortPredicate& stopRequested,
                                                         const std::optional<ms::Prehash>& prehash) const {
  Outcome outcome;
  auto fail = [&outcome](std::string why) {
    outcome.failure = std::move(why);
    return outcome;
  };
  // With no parsed keys nothing can verify, so the refusal comes without reading the file.
  if (keys_.empty()) return fail("the build carries no usable key");

  platform::FileFailure readFailure;
  const ms::Verdict verdict = ms::Verify(signature, keys_, path, stopRequested, prehash, &readFailure);
  // fileRejected is set only when the file itself is at fault, whether unreadable or with a wrong
  // signature. An unknown key or a bad comment signature leaves the bytes unblamed.
  switch (verdict) {
    case ms::Verdict::Verified:
      outcome.verified = true;
      outcome.keyId = ms::KeyIdText(signature.keyId);
      outcome.trustedComment = signature.trustedComment;
      return outcome;
    case ms::Verdict::UnknownKey:
      return fail("the signature was made with key " + ms::KeyIdText(signature.keyId) + ", which is not the maker's");
    case ms::Verdict::CommentSignatureWrong:
    case ms::Verdict::CryptoUnavailable:
      return fail(ms::VerdictText(verdict));
    case ms::Verdict::FileUnreadable:
      outcome.fileRejected = true;
      return fail(std::string(ms::VerdictText(verdict)) + " (" + readFailure.reason + ")");
    case ms::Verdict::FileSignatureWrong:
      outcome.fileRejected = true;
      return fail(std::string(ms::VerdictText(verdict)) + " (" +
                  (signature.algorithm == ms::Algorithm::Pure ? "Ed" : "ED") + " signature, key " +
                  ms::KeyIdText(signature.keyId) + ")");
    case ms::Verdict::Stopped:
      outcome.stopped = true;
      return fail(ms::VerdictText(verdict));
  }
  // Any verdict not listed above still becomes a failure with its text.
  return fail(ms::VerdictText(verdict));
}
