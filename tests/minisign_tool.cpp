/*
 * Drives the external minisign tool through RunForOutput. The key pair constructor deletes any old
 * files, has minisign generate an unprotected pair, and keeps the secret key path and the public
 * key's second line only when both steps succeed. Sign refuses until that has happened and
 * otherwise hands the stored path to MinisignSign, which writes <path>.minisig and reads it back.
 */
#include "tests/minisign_tool.h"

#include <filesystem>
#include <sstream>
#include <vector>

#include "tests/file_contents.h"
#include "tests/piped_program.h"

namespace zeftest {

MinisignKeyPair::MinisignKeyPair(const std::string& folder, const std::string& name) {
  const std::string base = (std::filesystem::path(folder) / name).string();
  std::error_code ec;
  // Errors go into ec, so a missing file is fine; clearing old files first means a stale .pub can
  // never be read back as if this run had made it.
  std::filesystem::remove(base + ".pub", ec);
  std::filesystem::remove(base + ".key", ec);
  if (!RunForOutput({"minisign", "-G", "-W", "-p", base + ".pub", "-s", base + ".key"})) return;
  // minisign.pub: an untrusted comment line, then the key's base64 line.
  std::istringstream lines(ReadFile(base + ".pub"));
  std::string line;
  std::getline(lines, line);
  // Both fields stay empty on any failure, and Made() tests publicKeyLine_, so they are set only
  // here, together.
  if (!std::getline(lines, line) || line.empty()) return;
  secretKeyPath_ = base + ".key";
  publicKeyLine_ = line;
}

std::optional<std::string> MinisignKeyPair::Sign(const std::string& path, Algorithm algorithm,
                                                 const std::string& trustedComment) const {
  if (!Made()) return std::nullopt;
  return MinisignSign(secretKeyPath_, path, algorithm, trustedComment);
}

std::optional<std::string> MinisignSign(const std::string& secretKeyPath, const std::string& path,
                                        MinisignKeyPair::Algorithm algorithm, const std::string& trustedComment) {
  const std::string signaturePath = path + ".minisig";
  std::vector<std::string> args = {"minisign", "-S", "-s", secretKeyPath, "-m", path, "-x", signaturePath};
  if (algorithm == MinisignKeyPair::Algorithm::Pure) args.push_back("-l");
  if (!trustedComment.empty()) {
    args.push_back("-t");
    args.push_back(trustedComment);
  }
  if (!RunForOutput(args)) return std::nullopt;
  return ReadFile(signaturePath);
}

bool MinisignInstalled() { return OnPath("minisign"); }

}  // namespace zeftest
