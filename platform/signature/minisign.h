#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs/file_failure.h"

// Detached signatures in minisign's format, checked with Ed25519 (OpenSSL's libcrypto).
namespace platform::minisign {

using KeyId = std::array<uint8_t, 8>;
using Ed25519Key = std::array<uint8_t, 32>;
using Ed25519Signature = std::array<uint8_t, 64>;
// The file's BLAKE2b-512, which an "ED" signature signs.
using Prehash = std::array<uint8_t, 64>;

// A public key: the base64 line of a minisign.pub ("Ed", the key id, the Ed25519 key).
struct PublicKey {
  KeyId id{};
  Ed25519Key key{};
};

// The key from the base64 line of a minisign.pub (blanks around it are ignored); none when the
// text is not one.
std::optional<PublicKey> ParsePublicKey(std::string_view line);

// The key id as minisign prints it: 16 upper-case hexadecimal digits.
std::string KeyIdText(const KeyId& id);

enum class Algorithm {
  Pure,       // "Ed": Ed25519 over the file's bytes
  Prehashed,  // "ED": Ed25519 over the file's BLAKE2b-512
};

// A .minisig file: untrusted comment, signature line, trusted comment, global signature.
struct Signature {
  Algorithm algorithm = Algorithm::Prehashed;
  KeyId keyId{};
  Ed25519Signature fileSignature{};
  std::string trustedComment;  // the text after "trusted comment: ", without the line end
  Ed25519Signature globalSignature{};  // over fileSignature followed by trustedComment
};

// Reads a .minisig file's text; none when it is not one, with `why` saying which part is wrong.
std::optional<Signature> ParseSignature(std::string_view text, std::string* why = nullptr);

enum class Verdict {
  Verified,               // made by one of the keys over exactly this file, comment included
  UnknownKey,             // made by a key that is not one of the keys given
  CommentSignatureWrong,  // the trusted comment (or the signature it covers) was changed
  FileSignatureWrong,     // the file is not the one that was signed
  FileUnreadable,         // the file could not be read
  Stopped,                // the stop predicate turned true while the file was read
  CryptoUnavailable,      // the library could not run the check
};

// What the verdict means, for a log line ("the file is not the one that was signed").
const char* VerdictText(Verdict verdict);

// Checks `signature` over the file at `path` against `keys`. A Pure signature needs the whole file
// in one piece: it is mapped, never read onto the heap, and that check cannot stop part-way. A
// Prehashed one takes `prehash` when the caller has the file's BLAKE2b-512 already, and otherwise
// hashes the file, polling `stopRequested` (may be empty) between pieces. `readFailure`, when
// given, says why the file could not be read.
Verdict Verify(const Signature& signature, const std::vector<PublicKey>& keys, const std::string& path,
               const std::function<bool()>& stopRequested,
               const std::optional<Prehash>& prehash = std::nullopt,
               FileFailure* readFailure = nullptr);

// The BLAKE2b-512 of the file at `path`, polling `stopRequested` between pieces; none when it could
// not be read (`readFailure` says why), was stopped, or the library failed.
std::optional<Prehash> Blake2b512OfFile(const std::string& path, const std::function<bool()>& stopRequested,
                                        FileFailure* readFailure = nullptr);

}  // namespace platform::minisign
