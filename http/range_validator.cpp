/*
 * Decides which validator a ranged download sends as If-Range, and reads the validators of a 200
 * or 206 answer against it. IfRangeValidator picks the value from a file's ETag and Last-Modified,
 * and DateIsStrongValidator says whether the date may stand in. The three answer checks tell an
 * entity tag from a date by its leading quote. An empty validator turns off every version
 * comparison, which leaves only the length check of a whole answer.
 */
#include "http/range_validator.h"

#include "http/content_length.h"
#include "http/http_date.h"

namespace {

// Matches the prefix at position 0 only, because rfind starting from 0 cannot look any further
// back.
bool IsWeakETag(const std::string& etag) { return etag.rfind("W/", 0) == 0; }

// An entity tag is quoted; the validators are told apart by that (a date never starts with a quote).
bool IsQuoted(const std::string& etag) { return etag.size() >= 2 && etag.front() == '"' && etag.back() == '"'; }

// Seconds from Last-Modified to the answer's Date: a gap of exactly 60 makes the date strong, and
// a gap of 59 does not.
constexpr int64_t kStrongDateMarginSeconds = 60;

}  // namespace

std::string IfRangeValidator(const std::string& etag, const std::string& lastModified) {
  if (IsWeakETag(etag)) return std::string();
  // Anything unquoted, such as abc123 or a lone quote of size 1, falls through to the date, which
  // may itself be empty.
  return IsQuoted(etag) ? etag : lastModified;
}

bool DateIsStrongValidator(const std::string& lastModified, const std::string& date) {
  const std::optional<int64_t> modified = ParseHttpDate(lastModified);
  const std::optional<int64_t> answered = ParseHttpDate(date);
  return modified && answered && *answered - *modified >= kStrongDateMarginSeconds;
}

bool WholeAnswerIsChangedFile(const std::string& validator, const std::optional<std::string>& etag,
                              const std::optional<std::string>& lastModified,
                              const std::optional<std::string>& contentLength, int64_t announcedSize) {
  if (contentLength && announcedSize > 0) {
    std::optional<int64_t> length = ParseContentLength(*contentLength);
    // A Content-Length that does not parse counts as a change just as a different length does.
    if (!length || *length != announcedSize) return true;
  }
  if (validator.empty()) return false;
  // An entity tag is quoted; a date never starts with a quote.
  if (validator.front() == '"') return etag.value_or("") != validator;
  return lastModified.value_or("") != validator;
}

bool RangeAnswerIsOtherVersion(const std::string& validator, const std::optional<std::string>& etag,
                               const std::optional<std::string>& lastModified) {
  if (validator.empty()) return false;
  // A validator with a leading quote is matched against the ETag, and any other validator against
  // Last-Modified.
  const std::optional<std::string>& label = validator.front() == '"' ? etag : lastModified;
  // A missing label tells nothing, so it is no sign of another version.
  return label && *label != validator;
}

bool RangeAnswerLacksTheTag(const std::string& validator, const std::optional<std::string>& etag) {
  return !validator.empty() && validator.front() == '"' && !etag;
}
