#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A verified signature proves only that the maker once signed these bytes. Someone who answers the
// product address can still serve an older release, or another product's installer, with its own
// genuine signature. The trusted comment (covered by the signature) says when and for which file the
// maker signed: minisign's default is "timestamp:<seconds>\tfile:<name>\thashed". This guard refuses a
// signature made for another file, or made before the newest one this user already accepted for the
// same address (or before the build's floor). Only the signatures' own times are compared, so a wrong
// clock changes nothing.

// The two fields of a trusted comment that matter here, as written; fields are separated by tabs or
// blanks and any other field is ignored. The first of a repeated field counts.
struct TrustedCommentFields {
  std::optional<std::string> timestamp;
  std::optional<std::string> file;
};
TrustedCommentFields ReadTrustedComment(std::string_view comment);

class CSignatureReplayGuard {
 public:
  // Where the newest accepted signature time of each product address is kept: the user's registry,
  // one string value (decimal seconds) named for the address.
  static constexpr const char* kAcceptedKey = "Software\\Tarnvale\\Zef Download Manager\\Accepted signatures";

  // `floor`: seconds since the epoch; signatures older are refused. 0: the build sets none.
  CSignatureReplayGuard(std::string productAddress, int64_t floor);

  struct Verdict {
    bool accepted = false;
    std::string refusal;              // which check refused it, for the logs
    std::optional<int64_t> signedAt;  // of an accepted signature: recorded once the installer is in place
    std::string note;                 // the protection the comment does not give, for the logs; empty: full
  };
  // Judges the trusted comment of a signature that verified against the maker's key.
  Verdict Judge(std::string_view trustedComment) const;

  // Raises the recorded newest time of the address to `signedAt`; a lower one leaves it as it is.
  // False when the registry could not be written.
  bool Record(int64_t signedAt) const;
  // The newest time recorded for the address; none when none is (or the value is no time).
  std::optional<int64_t> Newest() const;

  // The installer's file name: the last segment of the address's path.
  static std::string InstallerName(std::string_view address);
  // "30 days", "1 hour", "12 seconds": the larger whole unit of a positive span.
  static std::string SpanText(int64_t seconds);

 private:
  std::string address_;
  int64_t floor_ = 0;
};
