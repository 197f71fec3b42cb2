#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The If-Range value for a file: its strong ETag; else, when it has no ETag at all (or one without
// the quotes of an entity tag, which a server cannot match and which would be taken for a date),
// its Last-Modified date; else none (empty). Servers compare If-Range strongly, so a weak ETag
// ("W/...") never goes into it, and a file with a weak ETag gets no date either: the tag says its
// bytes may change without a new one.
std::string IfRangeValidator(const std::string& etag, const std::string& lastModified);

// Whether a Last-Modified date tells versions of the file apart: only when the file had been left
// alone for a minute before the answer's own Date. A file replaced within the second of its date
// keeps that date, and a server clock that put the date after its answer cannot be trusted with
// it. Without a Date, or when either text is no date, it cannot be told.
bool DateIsStrongValidator(const std::string& lastModified, const std::string& date);

// What a 200 to a ranged request says about the file. `validator` is the If-Range value the request
// carried (empty when none); the 200's own ETag, Last-Modified and Content-Length texts as received.
// Changed: the validator names another version, or the length is not the announced size (when one
// was announced: above 0). Otherwise
// the server sends the same file whole (it ignores ranges).
bool WholeAnswerIsChangedFile(const std::string& validator, const std::optional<std::string>& etag,
                              const std::optional<std::string>& lastModified,
                              const std::optional<std::string>& contentLength, int64_t announcedSize);

// What a 206 to a ranged request says: its own ETag (or, when the validator is a date, its
// Last-Modified) names another version than `validator`. A server that ignores If-Range still
// labels the range with the file it was cut from; an answer without a date tells nothing.
bool RangeAnswerIsOtherVersion(const std::string& validator, const std::optional<std::string>& etag,
                               const std::optional<std::string>& lastModified);
// A 206 without an ETag, when the validator is one: a server sends the ETag with a range whenever
// it would with the whole file, so such an answer (from a mirror a redirect led to, say) cannot
// show which file it was cut from.
bool RangeAnswerLacksTheTag(const std::string& validator, const std::optional<std::string>& etag);
