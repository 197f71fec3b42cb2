/*
 * Checks DigestsWithTheDownload against a table: each case sets whether a SHA-256 is announced,
 * the wanted kinds and whether a signature is required, then expects the exact ordered kinds and
 * the blake2bForSignature flag.
 */
#include "engine/download_digests.h"

#include <gtest/gtest.h>

namespace {

using platform::DigestKind;

TEST(DownloadDigestsTest, TheAnnouncedDigestFirstEachKindOnceAndTheSignaturesOwnMarked) {
  struct Case {
    const char* name;
    bool announced;
    std::vector<DigestKind> wanted;
    bool signatureRequired;
    std::vector<DigestKind> kinds;
    bool blake2bForSignature;
  };
  // In "wanted before announced", the announced Sha256 is pushed before the wanted loop runs, so
  // it comes first and the wanted Sha256 is skipped as a duplicate.
  const Case cases[] = {
      {"nothing", false, {}, false, {}, false},
      {"announced", true, {}, false, {DigestKind::Sha256}, false},
      {"announced and wanted again", true, {DigestKind::Sha256}, false, {DigestKind::Sha256}, false},
      {"wanted before announced", true, {DigestKind::Blake2b512, DigestKind::Sha256}, false,
       {DigestKind::Sha256, DigestKind::Blake2b512}, false},
      {"signature alone", false, {}, true, {DigestKind::Blake2b512}, true},
      {"signature and announced", true, {}, true, {DigestKind::Sha256, DigestKind::Blake2b512}, true},
      // Wanted anyway: the digest is not dropped when the signature turns out not to need it.
      {"signature with BLAKE2b wanted", false, {DigestKind::Blake2b512}, true, {DigestKind::Blake2b512}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerFileInfo info;
    // Only a non-empty digest matters to the function, so any 32 bytes serve.
    if (c.announced) info.sha256.assign(32, 0xab);
    const DownloadDigests digests = DigestsWithTheDownload(info, c.wanted, c.signatureRequired);
    EXPECT_EQ(digests.kinds, c.kinds);
    EXPECT_EQ(digests.blake2bForSignature, c.blake2bForSignature);
  }
}

}  // namespace
