#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http/request_budget.h"
#include "http/win_http_manager.h"
#include "platform/signature/minisign.h"

// The maker's detached signature over a downloaded installer: fetched from <address>.minisig and
// checked against the keys the program carries, before the file may take its final name.
class CInstallerSignature {
 public:
  static constexpr const char* kSignatureSuffix = ".minisig";
  // No signature the maker writes comes near this; a larger answer is not one.
  static constexpr size_t kMaxSignatureBytes = 4096;
  // The statistics line when a download is refused for its signature.
  static constexpr const char* kNotSignedText = "Not signed by the maker";

  // `keys`: base64 lines of minisign public keys. A line that is no key is logged and left out; it
  // still makes the check required, so a build with a damaged key refuses rather than opens.
  explicit CInstallerSignature(const std::vector<std::string>& keys);

  // The build carries keys: nothing is kept without a verified signature.
  bool Required() const { return required_; }

  struct Outcome {
    bool verified = false;
    // Which check failed, for the logs; empty when verified.
    std::string failure;
    // The file's bytes are not the signed ones (or could not be read): keeping them only fails again.
    bool fileRejected = false;
    // The stop predicate ended the check: no verdict on the signature.
    bool stopped = false;
    // The signature's request was refused (503, 429) with this wait.
    std::optional<std::chrono::seconds> retryAfter;
    // Of a verified signature: the key that made it and its trusted comment, for the logs.
    std::string keyId;
    std::string trustedComment;
  };

  // How the signature is fetched: the manager's session goes through the user's proxy like every
  // request of the download.
  // The download's settings: its stop, its request budget and its low-speed limit.
  using Fetch = HttpManagerSettings;

  // Fetches the signature of `sourceAddress` and checks the file at `path` against it. `prehash`:
  // the file's BLAKE2b-512 when the caller has it already; otherwise the file is read here.
  Outcome Check(const std::string& sourceAddress, const std::string& path, const Fetch& fetch,
                const std::optional<platform::minisign::Prehash>& prehash = std::nullopt) const;

  // The two halves of Check, for a caller that learns the signature's algorithm before it has read
  // the file to the end (and so which digest of the file it needs).
  struct Fetched {
    std::optional<platform::minisign::Signature> signature;
    Outcome refusal;  // why there is no signature to check, when there is none
  };
  Fetched FetchSignature(const std::string& sourceAddress, const Fetch& fetch) const;
  // Checks the file at `path` against a fetched signature; `stopRequested` may be empty.
  Outcome Verify(const platform::minisign::Signature& signature, const std::string& path,
                 const platform::net::AbortPredicate& stopRequested,
                 const std::optional<platform::minisign::Prehash>& prehash = std::nullopt) const;

 private:
  std::vector<platform::minisign::PublicKey> keys_;
  bool required_ = false;
};
