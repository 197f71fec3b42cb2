#pragma once

#include <optional>
#include <string>

namespace zeftest {

// A key pair made by the real minisign tool (no password), kept in a folder of the caller's. Tests
// and the demo sign with it, so signatures never come from our own code.
class MinisignKeyPair {
 public:
  // Makes the pair as <folder>/<name>.pub and <folder>/<name>.key; Made() says whether it worked.
  MinisignKeyPair(const std::string& folder, const std::string& name = "minisign");

  bool Made() const { return !publicKeyLine_.empty(); }
  // The base64 line of the public key file, as a maker puts it into the build.
  const std::string& PublicKeyLine() const { return publicKeyLine_; }
  const std::string& SecretKeyPath() const { return secretKeyPath_; }

  enum class Algorithm { Prehashed, Pure };
  // The .minisig text for the file at `path` (written beside it as <path>.minisig, as minisign
  // does); none when minisign failed. An empty `trustedComment` leaves minisign's own.
  std::optional<std::string> Sign(const std::string& path, Algorithm algorithm = Algorithm::Prehashed,
                                  const std::string& trustedComment = "") const;

 private:
  std::string secretKeyPath_;
  std::string publicKeyLine_;
};

// The .minisig text for the file at `path`, made by minisign with the secret key at `secretKeyPath`
// and written beside the file as <path>.minisig; none when minisign failed. An empty
// `trustedComment` leaves minisign's own.
std::optional<std::string> MinisignSign(const std::string& secretKeyPath, const std::string& path,
                                        MinisignKeyPair::Algorithm algorithm = MinisignKeyPair::Algorithm::Prehashed,
                                        const std::string& trustedComment = "");

// True when the minisign tool is installed.
bool MinisignInstalled();

}  // namespace zeftest
