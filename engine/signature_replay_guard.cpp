/*
 * Splits a signature's trusted comment into its time and file fields, then judges them against the
 * installer's file name taken from the product address, the build's floor and the newest accepted
 * time kept in the user's registry under a value named for the address. Judge only reads the
 * registry; Record is the one writer, and it only ever raises the stored time. SpanText and
 * InstallerName build the refusal texts and the name that the file field is compared with.
 */
#include "engine/signature_replay_guard.h"

#include <charconv>

#include "platform/registry/registry.h"

namespace reg = platform::registry;

namespace {

constexpr std::string_view kSeparators = " \t";
constexpr std::string_view kTimestampField = "timestamp:";
constexpr std::string_view kFileField = "file:";

// Decimal seconds, digits only: a sign or a fraction is no time the maker's tool writes.
std::optional<int64_t> Seconds(std::string_view text) {
  // from_chars on an int64_t takes a leading minus, so the first character must be a digit; "-5"
  // is refused here rather than read as a negative time.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Trailing text such as ".5" leaves `end` short of the string's end, and a value past int64_t's
  // range, such as twenty digits, reports an error; either way there is no time.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

TrustedCommentFields ReadTrustedComment(std::string_view comment) {
  TrustedCommentFields fields;
  size_t start = comment.find_first_not_of(kSeparators);
  // Each pass takes one field, from the first non-separator to the next separator or to the end of
  // the comment; substr with npos takes the rest.
  while (start != std::string_view::npos) {
    const size_t end = comment.find_first_of(kSeparators, start);
    const std::string_view field = comment.substr(start, end == std::string_view::npos ? end : end - start);
    // Prefixes must match at the field's start and in the same case, so "myfile:" or "FILE:" never
    // count; `!fields.timestamp` keeps the first of a repeated field, and "timestamp:" alone gives
    // an empty value.
    if (field.starts_with(kTimestampField) && !fields.timestamp)
      fields.timestamp = std::string(field.substr(kTimestampField.size()));
    else if (field.starts_with(kFileField) && !fields.file)
      fields.file = std::string(field.substr(kFileField.size()));
    // Trailing separators make find_first_not_of return npos, which ends the loop as well.
    start = end == std::string_view::npos ? end : comment.find_first_not_of(kSeparators, end);
  }
  return fields;
}

CSignatureReplayGuard::CSignatureReplayGuard(std::string productAddress, int64_t floor)
    : address_(std::move(productAddress)), floor_(floor) {}

CSignatureReplayGuard::Verdict CSignatureReplayGuard::Judge(std::string_view trustedComment) const {
  Verdict verdict;
  // Returns a copy with only the refusal set, so `accepted` stays false on every refusal path.
  auto refuse = [&verdict](std::string why) {
    verdict.refusal = std::move(why);
    return verdict;
  };
  const TrustedCommentFields fields = ReadTrustedComment(trustedComment);
  // An exact, case-sensitive comparison: "quorvel.exe" does not match "Quorvel.exe".
  if (fields.file && *fields.file != InstallerName(address_)) return refuse("signed for " + *fields.file);

  if (fields.timestamp) {
    const std::optional<int64_t> signedAt = Seconds(*fields.timestamp);
    // A time that is present but unreadable refuses, rather than being treated as a comment with
    // no time.
    if (!signedAt) return refuse("its trusted comment's time \"" + *fields.timestamp + "\" is not in seconds");
    if (*signedAt < floor_)
      return refuse("signed " + SpanText(floor_ - *signedAt) + " before the oldest release this build accepts");
    // The registry is read on each call; an equal time passes, so the release already installed is
    // accepted again. With a newest of 1717000000, a signature at 1716999999 is refused as "1
    // second before".
    if (const std::optional<int64_t> newest = Newest(); newest && *signedAt < *newest)
      return refuse("signed " + SpanText(*newest - *signedAt) + " before the release already installed");
    verdict.signedAt = signedAt;
  } else if (floor_ > 0) {
    // The floor stands for every release before it; a signature that does not say when it was made
    // may be one of them.
    return refuse("its trusted comment carries no time, and this build accepts none signed before its oldest release");
  }

  // These notes leave the verdict accepted; they only say which check could not be made.
  if (!fields.timestamp && !fields.file)
    verdict.note = "its trusted comment carries no time or file name, so no replay protection applies";
  else if (!fields.timestamp)
    verdict.note = "its trusted comment carries no time, so an older release is not refused";
  else if (!fields.file)
    verdict.note = "its trusted comment carries no file name, so another product's installer is not refused";
  verdict.accepted = true;
  return verdict;
}

bool CSignatureReplayGuard::Record(int64_t signedAt) const {
  // An equal or higher stored time returns true without writing. A stored value that is no time
  // reads as none, so it is overwritten.
  if (const std::optional<int64_t> newest = Newest(); newest && *newest >= signedAt) return true;
  return reg::Write(reg::Root::CurrentUser, kAcceptedKey, address_, reg::Value::String(std::to_string(signedAt))) ==
         reg::WriteResult::Written;
}

std::optional<int64_t> CSignatureReplayGuard::Newest() const {
  const std::optional<reg::Value> value = reg::Read(reg::Root::CurrentUser, kAcceptedKey, address_);
  if (!value) return std::nullopt;
  const std::optional<std::string> text = value->AsString();
  return text ? Seconds(*text) : std::nullopt;
}

std::string CSignatureReplayGuard::InstallerName(std::string_view address) {
  const size_t scheme = address.find("://");
  if (scheme != std::string_view::npos) {
    address.remove_prefix(scheme + 3);
    const size_t path = address.find('/');
    // A host with no path leaves an empty address, so the name is empty.
    address = path == std::string_view::npos ? std::string_view() : address.substr(path);
  }
  address = address.substr(0, address.find_first_of("?#"));
  const size_t slash = address.rfind('/');
  return std::string(slash == std::string_view::npos ? address : address.substr(slash + 1));
}

std::string CSignatureReplayGuard::SpanText(int64_t seconds) {
  struct Unit {
    int64_t seconds;
    const char* name;
  };
  // The largest unit comes first and division truncates: 7259 seconds gives 2 hours, and 90000
  // seconds gives 1 day.
  constexpr Unit kUnits[] = {{86400, "day"}, {3600, "hour"}, {60, "minute"}, {1, "second"}};
  for (const Unit& unit : kUnits) {
    const int64_t count = seconds / unit.seconds;
    // The seconds unit always returns, so a span of 0 gives "0 seconds".
    if (count >= 1 || unit.seconds == 1)
      return std::to_string(count) + " " + unit.name + (count == 1 ? "" : "s");
  }
  return {};
}
