/*
 * Parses minisign public key lines and .minisig texts into fixed-size arrays, and checks them with
 * OpenSSL's Ed25519. ParseSignature walks the four lines in order with NextLine and stops with a
 * reason at the first part that does not fit. Verify first finds the key with the matching id,
 * then checks the global signature over the file signature plus the trusted comment, and only then
 * reads the file. For a Pure signature the file is mapped whole; for a Prehashed one it is hashed
 * with BLAKE2b-512 in pieces, unless the caller supplies the digest. The verify and hash helpers
 * return small result enums, which Verify maps onto a Verdict.
 */
#include "platform/signature/minisign.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/fs/mapped_file.h"
#include "platform/hash/sha256.h"
#include "platform/text/ascii.h"

namespace platform::minisign {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr size_t kAlgorithmSize = 2;
// A decoded public key line is 2 + 8 + 32 = 42 bytes.
constexpr size_t kPublicKeyBytes = kAlgorithmSize + sizeof(KeyId) + sizeof(Ed25519Key);
// A decoded signature line is 2 + 8 + 64 = 74 bytes, the figure named in ParseSignature's refusal
// text.
constexpr size_t kSignatureLineBytes = kAlgorithmSize + sizeof(KeyId) + sizeof(Ed25519Signature);
// Hashing polls the stop predicate after each piece of this size: a few milliseconds of work.
constexpr size_t kHashPiece = 8u << 20;

// Splits off the next line, without its line feed or a carriage return before it.
std::string_view NextLine(std::string_view& rest) {
  // When there is no line feed, end is npos, so the whole rest becomes the line and rest becomes
  // empty; later calls then return empty lines. Example: "a\r\nb" yields "a", then "b".
  const size_t end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// substr clamps at the end, so text shorter than the prefix simply compares unequal.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

template <size_t N>
void CopyBytes(const std::vector<uint8_t>& from, size_t offset, std::array<uint8_t, N>& to) {
  // Callers check the vector's size before copying; this function does no bounds check of its own.
  std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(offset), N, to.begin());
}

// These deleters free the OpenSSL objects on every return path of Ed25519Verify.
struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// Unavailable means OpenSSL could not set up the check; Invalid means the check ran and the
// signature did not match.
enum class Ed25519Result { Valid, Invalid, Unavailable };

// Ed25519 takes its message in one piece: OpenSSL's one-shot verification.
Ed25519Result Ed25519Verify(const Ed25519Key& key, const Ed25519Signature& signature, const uint8_t* message,
                            size_t size) {
  // The key is null when OpenSSL cannot build an Ed25519 key from the 32 bytes.
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  std::unique_ptr<EVP_MD_CTX, MdContextFree> context(EVP_MD_CTX_new());
  if (!pkey || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
    return Ed25519Result::Unavailable;
  // An empty message may come with a null data pointer, for example from an empty file. The
  // address of a real byte is passed instead, so OpenSSL always receives a valid address.
  static const uint8_t kNothing = 0;
  const int result =
      EVP_DigestVerify(context.get(), signature.data(), signature.size(), size ? message : &kNothing, size);
  // Any result other than 1, errors included, counts as Invalid.
  return result == 1 ? Ed25519Result::Valid : Ed25519Result::Invalid;
}

enum class HashEnd { Done, Unreadable, Stopped, Unavailable };

HashEnd HashFile(const std::string& path, const std::function<bool()>& stopRequested, Prehash& digest,
                 FileFailure* readFailure) {
  // MappedFile::Open fills readFailure, when it is given, with the reason the file could not be
  // opened.
  std::optional<MappedFile> file = MappedFile::Open(path, readFailure);
  if (!file) return HashEnd::Unreadable;
  StreamDigest hash(DigestKind::Blake2b512);
  const std::span<const uint8_t> bytes = file->Bytes();
  // The stop predicate is polled before each 8 MiB piece, so a stop takes effect within one piece.
  // An empty file skips the loop and still yields the digest of no bytes.
  for (size_t done = 0; done < bytes.size();) {
    if (stopRequested && stopRequested()) return HashEnd::Stopped;
    const size_t piece = std::min(kHashPiece, bytes.size() - done);
    hash.Update(bytes.data() + done, piece);
    done += piece;
  }
  const std::vector<uint8_t> result = hash.Finish();
  // A result of any other length means the hash backend failed, and digest is left unfilled.
  if (result.size() != digest.size()) return HashEnd::Unavailable;
  std::copy(result.begin(), result.end(), digest.begin());
  return HashEnd::Done;
}

}  // namespace

std::optional<PublicKey> ParsePublicKey(std::string_view line) {
  std::optional<std::vector<uint8_t>> bytes = DecodeBase64(text::TrimBlanks(line));
  // The first two decoded bytes must be 'E' and 'd'; keys for any other algorithm are refused.
  if (!bytes || bytes->size() != kPublicKeyBytes || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') return std::nullopt;
  PublicKey key;
  // After the algorithm bytes come the 8-byte id and then the 32-byte key.
  CopyBytes(*bytes, kAlgorithmSize, key.id);
  CopyBytes(*bytes, kAlgorithmSize + key.id.size(), key.key);
  return key;
}

std::string KeyIdText(const KeyId& id) {
  // minisign shows the id as a little-endian number.
  static const char* kDigits = "0123456789ABCDEF";
  std::string text;
  // Bytes are taken from last to first, each written as two upper-case digits. So an id stored as
  // 2F 9F EF 73 14 88 9B 3E prints as "3E9B881473EF9F2F".
  for (auto byte = id.rbegin(); byte != id.rend(); ++byte) {
    text += kDigits[*byte >> 4];
    text += kDigits[*byte & 15];
  }
  return text;
}

std::optional<Signature> ParseSignature(std::string_view text, std::string* why) {
  auto refuse = [why](const char* reason) -> std::optional<Signature> {
    if (why) *why = reason;
    return std::nullopt;
  };
  // A NUL anywhere is refused before any line is split.
  if (text.find('\0') != std::string_view::npos) return refuse("it holds a NUL byte");
  std::string_view rest = text;
  // Only the prefix is checked; the rest of the untrusted comment is neither checked nor kept.
  if (!StartsWith(NextLine(rest), kUntrustedPrefix)) return refuse("its first line is not an untrusted comment");

  std::optional<std::vector<uint8_t>> line = DecodeBase64(NextLine(rest));
  if (!line || line->size() != kSignatureLineBytes) return refuse("its signature line is not base64 of 74 bytes");
  Signature signature;
  // Case matters here: "Ed" with a lower-case d is Pure, and "ED" is Prehashed.
  if ((*line)[0] == 'E' && (*line)[1] == 'd') signature.algorithm = Algorithm::Pure;
  else if ((*line)[0] == 'E' && (*line)[1] == 'D') signature.algorithm = Algorithm::Prehashed;
  else return refuse("its signature algorithm is neither Ed nor ED");
  CopyBytes(*line, kAlgorithmSize, signature.keyId);
  CopyBytes(*line, kAlgorithmSize + signature.keyId.size(), signature.fileSignature);

  // NextLine drops a trailing carriage return, so a CRLF file yields the same comment text as an
  // LF one.
  const std::string_view trusted = NextLine(rest);
  if (!StartsWith(trusted, kTrustedPrefix)) return refuse("its third line is not a trusted comment");
  signature.trustedComment = std::string(trusted.substr(kTrustedPrefix.size()));

  std::optional<std::vector<uint8_t>> global = DecodeBase64(NextLine(rest));
  if (!global || global->size() != signature.globalSignature.size())
    return refuse("its global signature line is not base64 of 64 bytes");
  CopyBytes(*global, 0, signature.globalSignature);
  // Anything other than blanks after the fourth line, such as a fifth line, is refused.
  if (!text::TrimBlanks(rest).empty()) return refuse("more follows its global signature");
  return signature;
}

const char* VerdictText(Verdict verdict) {
  switch (verdict) {
    case Verdict::Verified:
      return "the signature verifies";
    case Verdict::UnknownKey:
      return "it was made with a key that is not the maker's";
    case Verdict::CommentSignatureWrong:
      return "its trusted comment does not verify";
    case Verdict::FileSignatureWrong:
      return "the file is not the one that was signed";
    case Verdict::FileUnreadable:
      return "the file could not be read";
    case Verdict::Stopped:
      return "the check was stopped";
    case Verdict::CryptoUnavailable:
      return "the cryptographic library could not check it";
  }
  // Reached only for a value that is none of the enumerators.
  return "";
}

std::optional<Prehash> Blake2b512OfFile(const std::string& path, const std::function<bool()>& stopRequested,
                                        FileFailure* readFailure) {
  Prehash digest{};
  // A stopped hash, an unreadable file and a failed hash all return nullopt; readFailure describes
  // only the unreadable case.
  if (HashFile(path, stopRequested, digest, readFailure) != HashEnd::Done) return std::nullopt;
  return digest;
}

Verdict Verify(const Signature& signature, const std::vector<PublicKey>& keys, const std::string& path,
               const std::function<bool()>& stopRequested, const std::optional<Prehash>& prehash,
               FileFailure* readFailure) {
  // Keys are matched by id alone. A key with the right id but different bytes fails at the global
  // signature below, as CommentSignatureWrong.
  const auto key = std::find_if(keys.begin(), keys.end(), [&](const PublicKey& k) { return k.id == signature.keyId; });
  if (key == keys.end()) return Verdict::UnknownKey;

  // The cheap check first: a changed comment is refused before the file is read.
  std::vector<uint8_t> global(signature.fileSignature.begin(), signature.fileSignature.end());
  // The global message is the 64 raw file-signature bytes followed by the comment text, without
  // the prefix or a line end.
  global.insert(global.end(), signature.trustedComment.begin(), signature.trustedComment.end());
  switch (Ed25519Verify(key->key, signature.globalSignature, global.data(), global.size())) {
    case Ed25519Result::Valid:
      break;
    case Ed25519Result::Invalid:
      return Verdict::CommentSignatureWrong;
    case Ed25519Result::Unavailable:
      return Verdict::CryptoUnavailable;
  }

  // Both branches below overwrite this starting value.
  Ed25519Result fileResult = Ed25519Result::Unavailable;
  if (signature.algorithm == Algorithm::Prehashed) {
    Prehash digest{};
    // The caller's digest is used as it is; the file at path is never opened, so it need not
    // exist.
    if (prehash) {
      digest = *prehash;
    } else {
      switch (HashFile(path, stopRequested, digest, readFailure)) {
        case HashEnd::Done:
          break;
        case HashEnd::Unreadable:
          return Verdict::FileUnreadable;
        case HashEnd::Stopped:
          return Verdict::Stopped;
        case HashEnd::Unavailable:
          return Verdict::CryptoUnavailable;
      }
    }
    fileResult = Ed25519Verify(key->key, signature.fileSignature, digest.data(), digest.size());
  } else {
    // The whole mapped file goes to OpenSSL in one call. stopRequested is polled once, after
    // mapping, and the verification itself cannot be stopped.
    std::optional<MappedFile> file = MappedFile::Open(path, readFailure);
    if (!file) return Verdict::FileUnreadable;
    if (stopRequested && stopRequested()) return Verdict::Stopped;
    fileResult = Ed25519Verify(key->key, signature.fileSignature, file->Bytes().data(), file->Bytes().size());
  }
  switch (fileResult) {
    case Ed25519Result::Valid:
      return Verdict::Verified;
    case Ed25519Result::Invalid:
      return Verdict::FileSignatureWrong;
    case Ed25519Result::Unavailable:
      return Verdict::CryptoUnavailable;
  }
  // Reached only for a value that is none of the enumerators.
  return Verdict::CryptoUnavailable;
}

}  // namespace platform::minisign
