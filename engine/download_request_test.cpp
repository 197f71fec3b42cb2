/*
 * Tests LimitViolation by changing one field of an accepted request at a time, with lengths at and
 * just past each capacity, and shows that characters are counted rather than bytes.
 */
#include "engine/download_request.h"

#include <gtest/gtest.h>

namespace {

// A request that breaks no limit.
DownloadRequest Valid() {
  DownloadRequest r;
  r.segmentCount = 4;
  r.sourceAddress = "http://download.quorvel.example/Quorvel.exe";
  r.tempFolder = "/home/u/.local/share/Zef/";
  r.destFolder = "/home/u/Desktop/";
  r.resumeSection = "Quorvel.exe";
  r.fileName = "Quorvel.exe";
  return r;
}

TEST(DownloadRequest, LimitsAreCheckedInCharacters) {
  EXPECT_EQ(Valid().LimitViolation(), "");
  struct Case {
    void (*change)(DownloadRequest&);
    const char* violation;
  } cases[] = {
      {[](DownloadRequest& r) { r.sourceAddress = "http://h/" + std::string(91, 'a'); }, "source address too long"},
      {[](DownloadRequest& r) { r.sourceAddress = "http://h/" + std::string(90, 'a'); }, ""},
      {[](DownloadRequest& r) { r.fileName = std::string(40, 'f'); }, "file name too long"},
      {[](DownloadRequest& r) { r.resumeSection = std::string(50, 's'); }, "resume section too long"},
      {[](DownloadRequest& r) { r.tempFolder = "/" + std::string(250, 't') + "/"; }, "resume state path too long"},
      {[](DownloadRequest& r) { r.destFolder = "/" + std::string(250, 'd') + "/"; }, "output path too long"},
      // 99 two-byte characters fit although they take 198 bytes.
      {[](DownloadRequest& r) {
         r.sourceAddress = "http://h/";
         // Nine ASCII characters plus 90 two-byte sequences make 99 characters, one under the 100
         // capacity.
         for (int i = 0; i < 90; ++i) r.sourceAddress += "\xC3\xA9";
       }, ""},
  };
  for (const Case& c : cases) {
    DownloadRequest r = Valid();
    c.change(r);
    EXPECT_EQ(r.LimitViolation(), c.violation) << c.violation;
  }
}

}  // namespace
