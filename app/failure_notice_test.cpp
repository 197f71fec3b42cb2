/*
 * Checks name substitution for a full path, a bare name, an empty path and a name holding the
 * placeholder, and that the link address follows the bitness flag.
 */
#include "app/failure_notice.h"

#include <gtest/gtest.h>

#include "app/product_urls.h"

namespace {

TEST(FailureNotice, NamesTheProgramFile) {
  std::string text = FailureNoticeMessage("/home/user/Downloads/QuorvelSetup");
  // Pins the template's length, so any change to its wording shows up here.
  EXPECT_EQ(std::string(kFailureNoticeText).size(), 224u);
  EXPECT_NE(text.find("\nfirewall is blocking QuorvelSetup from accessing the\ninternet.\n"), std::string::npos);
  EXPECT_EQ(text.find("[exe]"), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
}

TEST(FailureNotice, PathsWithoutAFolderOrWithout) {
  EXPECT_NE(FailureNoticeMessage("ZefDownloadManager").find("blocking ZefDownloadManager from"), std::string::npos);
  // An empty path leaves only the two spaces that surrounded the placeholder.
  EXPECT_NE(FailureNoticeMessage("").find("blocking  from"), std::string::npos);
  // A name that itself holds the placeholder is not expanded again.
  EXPECT_NE(FailureNoticeMessage("/x/[exe]").find("blocking [exe] from"), std::string::npos);
}

TEST(FailureNotice, LinkFollowsTheBitness) {
  EXPECT_EQ(FailureLinkAddress(true), ProductUrlX64);
  EXPECT_EQ(FailureLinkAddress(false), ProductUrlX86);
}

}  // namespace
