#include "engine/download_digests.h"

#include <algorithm>

DownloadDigests DigestsWithTheDownload(const ServerFileInfo& info, const std::vector<platform::DigestKind>& wanted,
                                       bool signatureRequired) {
  DownloadDigests digests;
  auto has = [&digests](platform::DigestKind kind) {
    return std::find(digests.kinds.begin(), digests.kinds.end(), kind) != digests.kinds.end();
  };
  if (!info.sha256.empty()) digests.kinds.push_back(platform::DigestKind::Sha256);
  for (platform::DigestKind kind : wanted)
    if (!has(kind)) digests.kinds.push_back(kind);
  // minisign signs the file's BLAKE2b-512 by default: computed with the download, that check reads
  // nothing more at the end.
  if (signatureRequired && !has(platform::DigestKind::Blake2b512)) {
    digests.kinds.push_back(platform::DigestKind::Blake2b512);
    digests.blake2bForSignature = true;
  }
  return digests;
}
