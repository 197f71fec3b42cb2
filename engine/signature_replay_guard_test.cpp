/*
 * Tests the field reader, the installer name, span texts, a table of verdicts against one recorded
 * time, and how recorded times are kept and replaced. Each registry test opens a ScopedTempHome
 * before its first read or write.
 */
#include "engine/signature_replay_guard.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/registry/registry.h"
#include "tests/temp_home.h"

namespace {

namespace reg = platform::registry;

// Its last segment, "Quorvel.exe", is the name that each file field in the verdict table must
// match.
constexpr const char* kUrl = "http://download.quorvel.example/Quorvel.exe";
constexpr int64_t kDay = 86400;

TEST(TrustedCommentTest, TheTimeAndFileAreReadFromTabOrBlankSeparatedFields) {
  struct Case {
    const char* comment;
    std::optional<std::string> timestamp;
    std::optional<std::string> file;
  };
  // The cases cover the default form, a reordered form with an unrelated field, mixed and padded
  // separators, no fields, look-alike prefixes, repeated fields where the first wins, and empty
  // values.
  const Case cases[] = {
      {"timestamp:1717000000\tfile:Quorvel.exe\thashed", "1717000000", "Quorvel.exe"},
      {"timestamp:1717000000\tfile:Quorvel.exe", "1717000000", "Quorvel.exe"},
      {"file:Quorvel.exe version:1.2 timestamp:1717000000", "1717000000", "Quorvel.exe"},
      {"  \t file:Quorvel.exe \t\t timestamp:7  ", "7", "Quorvel.exe"},
      {"release 1.2 of Quorvel", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"myfile:Other.exe pretimestamp:9 FILE:Other.exe", std::nullopt, std::nullopt},
      {"file:Quorvel.exe file:Other.exe timestamp:1 timestamp:2", "1", "Quorvel.exe"},
      {"timestamp: file:", "", ""},
  };
  for (const Case& c : cases) {
    // Labels each failure with the comment that produced it.
    SCOPED_TRACE(c.comment);
    const TrustedCommentFields fields = ReadTrustedComment(c.comment);
    EXPECT_EQ(fields.timestamp, c.timestamp);
    EXPECT_EQ(fields.file, c.file);
  }
}

TEST(SignatureReplayGuardTest, TheInstallerNameIsTheLastSegmentOfTheAddress) {
  EXPECT_EQ(CSignatureReplayGuard::InstallerName(kUrl), "Quorvel.exe");
  EXPECT_EQ(CSignatureReplayGuard::InstallerName("https://h.example:8443/a/b/Quorvelx64.exe?via=mirror#x"),
            "Quorvelx64.exe");
  // A bare host, with or without a trailing slash, has no last segment and gives an empty name.
  EXPECT_EQ(CSignatureReplayGuard::InstallerName("http://h.example"), "");
  EXPECT_EQ(CSignatureReplayGuard::InstallerName("http://h.example/"), "");
}

TEST(SignatureReplayGuardTest, SpansAreNamedInTheirLargestWholeUnit) {
  EXPECT_EQ(CSignatureReplayGuard::SpanText(30 * kDay), "30 days");
  EXPECT_EQ(CSignatureReplayGuard::SpanText(kDay + 3600), "1 day");
  // 7259 seconds drops its 59 extra seconds and is named in hours.
  EXPECT_EQ(CSignatureReplayGuard::SpanText(2 * 3600 + 59), "2 hours");
  EXPECT_EQ(CSignatureReplayGuard::SpanText(60), "1 minute");
  EXPECT_EQ(CSignatureReplayGuard::SpanText(1), "1 second");
  EXPECT_EQ(CSignatureReplayGuard::SpanText(59), "59 seconds");
}

TEST(SignatureReplayGuardTest, EachCommentIsJudgedAgainstTheNewestAcceptedTimeAndTheFloor) {
  ScopedTempHome home;
  const int64_t newest = 1717000000;
  // Every case below is judged against this stored time, because each guard uses the same address.
  ASSERT_TRUE(CSignatureReplayGuard(kUrl, 0).Record(newest));
  const std::string at = std::to_string(newest);
  struct Case {
    std::string comment;
    int64_t floor = 0;
    std::string refusal{};             // empty: accepted
    std::optional<int64_t> signedAt{};  // of an accepted one
    std::string note{};
  };
  // The floor cases: a signature at newest+10 under a floor of newest+100 is 90 seconds early,
  // shown as "1 minute"; at the floor exactly it is accepted.
  const Case cases[] = {
      {"timestamp:" + at + "\tfile:Quorvel.exe\thashed", 0, "", newest},
      {"timestamp:" + std::to_string(newest + 1) + "\tfile:Quorvel.exe", 0, "", newest + 1},
      {"timestamp:" + std::to_string(newest - 30 * kDay) + "\tfile:Quorvel.exe\thashed", 0,
       "signed 30 days before the release already installed"},
      {"timestamp:" + std::to_string(newest - 1) + " file:Quorvel.exe", 0,
       "signed 1 second before the release already installed"},
      {"timestamp:" + at + "\tfile:OtherProduct.exe\thashed", 0, "signed for OtherProduct.exe"},
      {"timestamp:" + at + "\tfile:quorvel.exe", 0, "signed for quorvel.exe"},
      {"file:Quorvel.exe timestamp:-5", 0, "its trusted comment's time \"-5\" is not in seconds"},
      {"file:Quorvel.exe timestamp:1717000000.5", 0, "its trusted comment's time \"1717000000.5\" is not in seconds"},
      {"timestamp:99999999999999999999 file:Quorvel.exe", 0,
       "its trusted comment's time \"99999999999999999999\" is not in seconds"},
      {"release 1.2", 0, "", std::nullopt, "its trusted comment carries no time or file name, so no replay protection applies"},
      {"file:Quorvel.exe version:1.2", 0, "", std::nullopt,
       "its trusted comment carries no time, so an older release is not refused"},
      {"timestamp:" + at, 0, "", newest,
       "its trusted comment carries no file name, so another product's installer is not refused"},
      {"timestamp:" + std::to_string(newest + 10) + "\tfile:Quorvel.exe", newest + 100,
       "signed 1 minute before the oldest release this build accepts"},
      {"timestamp:" + std::to_string(newest + 100) + "\tfile:Quorvel.exe", newest + 100, "", newest + 100},
      {"release 1.2", newest, "its trusted comment carries no time, and this build accepts none signed before its oldest release"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment + " floor " + std::to_string(c.floor));
    // A fresh guard for each case carries that case's floor; none of them writes the registry.
    const CSignatureReplayGuard::Verdict verdict = CSignatureReplayGuard(kUrl, c.floor).Judge(c.comment);
    EXPECT_EQ(verdict.accepted, c.refusal.empty());
    EXPECT_EQ(verdict.refusal, c.refusal);
    EXPECT_EQ(verdict.signedAt, c.signedAt);
    // The note is checked on refused cases too, where it must stay empty.
    EXPECT_EQ(verdict.note, c.note);
  }
  // Judging records nothing: only a published installer raises the time.
  EXPECT_EQ(CSignatureReplayGuard(kUrl, 0).Newest(), newest);
}

TEST(SignatureReplayGuardTest, TheRecordedTimeIsKeptPerAddressInTheUsersRegistryAndNeverLowered) {
  ScopedTempHome home;
  constexpr const char* kOtherUrl = "http://download.quorvel.example/Quorvelx64.exe";
  EXPECT_EQ(CSignatureReplayGuard(kUrl, 0).Newest(), std::nullopt);
  ASSERT_TRUE(CSignatureReplayGuard(kUrl, 0).Record(2000));
  // A lower time still reports success, because nothing needed to be written.
  ASSERT_TRUE(CSignatureReplayGuard(kUrl, 0).Record(1000));
  EXPECT_EQ(CSignatureReplayGuard(kUrl, 0).Newest(), 2000) << "a lower time leaves the newest in place";
  ASSERT_TRUE(CSignatureReplayGuard(kUrl, 0).Record(3000));
  EXPECT_EQ(CSignatureReplayGuard(kUrl, 0).Newest(), 3000);
  // A different path is a different value name, so its time is separate.
  EXPECT_EQ(CSignatureReplayGuard(kOtherUrl, 0).Newest(), std::nullopt) << "each address has its own";
  EXPECT_EQ(reg::Read(reg::Root::CurrentUser, CSignatureReplayGuard::kAcceptedKey, kUrl),
            reg::Value::String("3000"))
      << "a value a person can read in the registry file";

  // A value that is no time (edited by hand) is replaced by the next accepted one.
  ASSERT_EQ(reg::Write(reg::Root::CurrentUser, CSignatureReplayGuard::kAcceptedKey, kUrl, reg::Value::String("soon")),
            reg::WriteResult::Written);
  // "soon" is no time, so Newest gives none, and Record(1500) then writes because no newer time
  // stands in its way.
  EXPECT_EQ(CSignatureReplayGuard(kUrl, 0).Newest(), std::nullopt);
  ASSERT_TRUE(CSignatureReplayGuard(kUrl, 0).Record(1500));
  EXPECT_EQ(CSignatureReplayGuard(kUrl, 0).Newest(), 1500);
}

}  // namespace
