#pragma once

#include <vector>

#include "engine/server_file_info.h"
#include "platform/hash/sha256.h"

// The digests of the whole file computed while it downloads: the announced SHA-256 first, the
// wanted ones, and with the maker's keys the BLAKE2b-512 a prehashed signature signs
// (`blake2bForSignature`: added for that alone). None: nothing digests the file on the way.
struct DownloadDigests {
  std::vector<platform::DigestKind> kinds;
  bool blake2bForSignature = false;
};
DownloadDigests DigestsWithTheDownload(const ServerFileInfo& info, const std::vector<platform::DigestKind>& wanted,
                                       bool signatureRequired);
