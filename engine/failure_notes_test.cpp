/*
 * Checks how CFailureNotes picks the reason it reports: a lasting reason outranks a passing one,
 * the first of equal strength stays, and Reset clears it. A no-room note is passing and keeps its
 * folder and byte count.
 */
#include "engine/failure_notes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A lasting reason outranks a passing one whenever it comes; among equals the first noted stands.
TEST(FailureNotesTest, TheStrongestReasonStands) {
  const FailureReason passing("Connection lost", false);
  const FailureReason passingLater("Server busy", false);
  const FailureReason lasting("Refused by the server", true);
  const FailureReason lastingLater("The download did not match", true);
  // Each case lists the reasons in the order they are noted and the one Strongest must return
  // afterwards.
  struct Case {
    const char* name;
    std::vector<FailureReason> noted;
    FailureReason strongest;
  };
  const Case cases[] = {
      {"none", {}, FailureReason{}},
      {"passing then lasting", {passing, lasting}, lasting},
      {"lasting then passing", {lasting, passing}, lasting},
      {"two passing: the first", {passing, passingLater}, passing},
      {"two lasting: the first", {lasting, lastingLater}, lasting},
      {"an unknown reason never replaces one", {passing, FailureReason{"", true}}, passing},
  };
  // A fresh CFailureNotes for every case, so no reason carries over from the previous case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFailureNotes notes;
    for (const FailureReason& reason : c.noted) notes.Note(reason);
    EXPECT_EQ(notes.Strongest(), c.strongest);
    // Reset must leave nothing behind: after it, Strongest is no longer Known, whatever was noted.
    notes.Reset();
    EXPECT_FALSE(notes.Strongest().Known());
  }
}

// NoteNoRoom produces a passing reason that still carries the folder and the bytes it was given.
TEST(FailureNotesTest, AFullDiskSaysWhereAndHowMuchRoomIsMissing) {
  CFailureNotes notes;
  notes.NoteNoRoom("/tmp/zef/", 4096);
  const FailureReason full = notes.Strongest();
  EXPECT_TRUE(full.Known());
  EXPECT_FALSE(full.lasting);
  EXPECT_EQ(full.roomFolder, "/tmp/zef/");
  EXPECT_EQ(full.roomBytes, 4096u);
  // Waiting for room does not outrank what waiting cannot cure.
  notes.Note({"Refused by the server", true});
  EXPECT_EQ(notes.Strongest().text, "Refused by the server");
}

}  // namespace
