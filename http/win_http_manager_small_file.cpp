/*
 * Fetches a small file with one GET of objectPath over the connection the manager already holds,
 * once the stop predicate and the request budget allow it. The status and the Content-Encoding
 * decide whether the body is read at all. The body is then read in 1 KiB pieces, never more than
 * one byte past the limit, so a body of exactly the limit is told apart from a longer one.
 */
#include "http/win_http_manager.h"

#include <algorithm>

#include "platform/text/ascii.h"
#include "support/download_log.h"

namespace net = platform::net;

CWinHttpManager::SmallFileEnd CWinHttpManager::FetchSmallFile(size_t limit, std::string& body, uint32_t& status) {
  body.clear();
  status = 0;
  // An earlier request is dropped first, so the handle below belongs to this fetch alone.
  request.reset();
  // A stop seen before the budget wait or during it reports Stopped, and nothing is sent.
  if (StopRequested() || !DrawOnBudget()) return SmallFileEnd::Stopped;
  if (connection) request = net::OpenRequest(connection, objectPath, {});
  if (!request) return SmallFileEnd::Failed;
  if (!request->Send() || !request->ReceiveResponse()) {
    // An aborted send counts as a stop, not as a failure, and nothing is logged.
    if (request->LastError() == net::Error::Aborted) return SmallFileEnd::Stopped;
    LogRefusedRequest();
    g_DownloadLog.Write("***No answer from %s:%s ", hostName.c_str(), objectPath.c_str());
    return SmallFileEnd::Failed;
  }
  // Noted before the status is judged, so RetryAfter reports a 503's wait even though the result
  // is NotServed.
  NoteServerAnswer();
  status = request->StatusCode().value_or(0);
  if (status != 200) return SmallFileEnd::NotServed;
  // Nothing decodes a body here: an encoded one is not the file's bytes.
  const std::string encoding(platform::text::TrimBlanks(request->Header("Content-Encoding").value_or("")));
  if (!encoding.empty() && !platform::text::EqualsNoCase(encoding, "identity")) {
    g_DownloadLog.Write("***%s:%s came encoded (%s), not as the file's bytes ", hostName.c_str(), objectPath.c_str(),
                        encoding.c_str());
    return SmallFileEnd::Failed;
  }
  char buffer[1024];
  for (;;) {
    if (StopRequested()) return SmallFileEnd::Stopped;
    // One byte past the limit is enough to know the body is too long.
    const size_t want = std::min(sizeof buffer, limit + 1 - body.size());
    std::optional<size_t> received = request->Read(buffer, want);
    if (!received) {
      if (request->LastError() == net::Error::Aborted) return SmallFileEnd::Stopped;
      g_DownloadLog.Write("WinHttpReadData Unable to read from Host:%s:%s", hostName.c_str(), objectPath.c_str());
      return SmallFileEnd::Failed;
    }
    if (*received == 0) return SmallFileEnd::Fetched;
    body.append(buffer, *received);
    // Only the first limit bytes are kept, and the request is dropped so the rest of the body is
    // never read.
    if (body.size() > limit) {
      body.resize(limit);
      request.reset();
      return SmallFileEnd::TooLarge;
    }
  }
}
