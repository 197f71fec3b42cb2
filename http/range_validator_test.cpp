/*
 * Table-driven tests pin down the validator rules: which value goes into If-Range, and how far a
 * Last-Modified date must lie before the answer's Date. They also check how a 200 or 206 answer's
 * headers are read against the recorded validator and size.
 */
#include "http/range_validator.h"

#include <gtest/gtest.h>

namespace {

constexpr const char* kDate = "Sat, 12 Dec 2026 10:00:00 GMT";

TEST(RangeValidator, StrongTagFirstThenTheDateOnlyWithoutAnyTag) {
  struct Case {
    const char* etag;
    const char* date;
    const char* expected;
  };
  // The lone quote has size 1, so IsQuoted rejects it and the date is used; an unquoted tag with
  // no date yields empty.
  for (const Case& c : {Case{"\"v1\"", kDate, "\"v1\""}, Case{"\"v1\"", "", "\"v1\""},
                        Case{"W/\"v1\"", kDate, ""}, Case{"W/\"v1\"", "", ""}, Case{"", kDate, kDate},
                        Case{"", "", ""}, Case{"abc123", kDate, kDate}, Case{"abc123", "", ""}, Case{"\"", kDate, kDate}})
    EXPECT_EQ(IfRangeValidator(c.etag, c.date), c.expected) << c.etag << " / " << c.date;
}

TEST(RangeValidator, ADateNamesAVersionOnlyAMinuteBeforeTheAnswer) {
  struct Case {
    const char* date;      // of the answer
    bool strong;
  };
  // Relative to kDate, one minute later is the first strong case. Fifty-nine seconds later and the
  // same instant are not, and an answer dated before the file fails because the difference is
  // negative.
  for (const Case& c : {Case{"Sat, 12 Dec 2026 10:01:00 GMT", true}, Case{"Sat, 12 Dec 2026 11:00:00 GMT", true},
                        Case{"Sat, 12 Dec 2026 10:00:59 GMT", false}, Case{kDate, false},
                        Case{"Sat, 12 Dec 2026 09:59:00 GMT", false}, Case{"", false}, Case{"soon", false}})
    EXPECT_EQ(DateIsStrongValidator(kDate, c.date), c.strong) << c.date;
  // An unparsable Last-Modified fails however late the answer is.
  EXPECT_FALSE(DateIsStrongValidator("yesterday", "Sat, 12 Dec 2026 11:00:00 GMT"));
  EXPECT_FALSE(DateIsStrongValidator("", "Sat, 12 Dec 2026 11:00:00 GMT"));
}

TEST(RangeValidator, AWholeAnswerIsAChangedFileWhenItsVersionOrLengthDiffers) {
  const std::optional<std::string> none;
  // Same version, same length: the server only ignores ranges.
  EXPECT_FALSE(WholeAnswerIsChangedFile("\"v1\"", "\"v1\"", none, "100", 100));
  // A date validator is compared with Last-Modified, not with the ETag.
  EXPECT_FALSE(WholeAnswerIsChangedFile(kDate, none, kDate, "100", 100));
  EXPECT_FALSE(WholeAnswerIsChangedFile("", none, none, "100", 100));
  EXPECT_FALSE(WholeAnswerIsChangedFile("\"v1\"", "\"v1\"", none, none, 100));
  // An announcedSize of 0 skips the length check, and an empty validator skips the version check,
  // so nothing counts as changed.
  EXPECT_FALSE(WholeAnswerIsChangedFile("", none, none, "100", 0)) << "no size announced";
  // Another version, or none where one was recorded.
  EXPECT_TRUE(WholeAnswerIsChangedFile("\"v1\"", "\"v2\"", none, "100", 100));
  // The validator is a tag but the answer has none: value_or gives an empty string, which differs
  // from it.
  EXPECT_TRUE(WholeAnswerIsChangedFile("\"v1\"", none, kDate, "100", 100));
  EXPECT_TRUE(WholeAnswerIsChangedFile(kDate, none, "Sun, 13 Dec 2026 10:00:00 GMT", "100", 100));
  EXPECT_TRUE(WholeAnswerIsChangedFile(kDate, "\"v1\"", none, "100", 100));
  // Another length, with or without a validator.
  EXPECT_TRUE(WholeAnswerIsChangedFile("\"v1\"", "\"v1\"", none, "101", 100));
  EXPECT_TRUE(WholeAnswerIsChangedFile("", none, none, "99", 100));
  // A Content-Length that does not parse counts as another length.
  EXPECT_TRUE(WholeAnswerIsChangedFile("", none, none, "x", 100));
}

TEST(RangeValidator, ARangeLabelledWithAnotherVersionIsAnotherVersion) {
  const std::optional<std::string> none;
  EXPECT_FALSE(RangeAnswerIsOtherVersion("\"v1\"", "\"v1\"", none));
  EXPECT_FALSE(RangeAnswerIsOtherVersion("\"v1\"", none, kDate)) << "no tag: nothing to tell";
  // With a date validator only Last-Modified is compared, so a different ETag is ignored.
  EXPECT_FALSE(RangeAnswerIsOtherVersion(kDate, "\"v2\"", kDate));
  EXPECT_FALSE(RangeAnswerIsOtherVersion("", "\"v2\"", kDate)) << "nothing recorded";
  EXPECT_TRUE(RangeAnswerIsOtherVersion("\"v1\"", "\"v2\"", none));
  EXPECT_TRUE(RangeAnswerIsOtherVersion(kDate, none, "Sun, 13 Dec 2026 10:00:00 GMT"));
  EXPECT_TRUE(RangeAnswerLacksTheTag("\"v1\"", none));
  EXPECT_FALSE(RangeAnswerLacksTheTag("\"v1\"", "\"v1\""));
  // Only a quoted validator needs an ETag on the range.
  EXPECT_FALSE(RangeAnswerLacksTheTag(kDate, none)) << "dates need not come with a range";
  EXPECT_FALSE(RangeAnswerLacksTheTag("", none));
}

}  // namespace
