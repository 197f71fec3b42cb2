/*
 * Turns HTTP statuses and connection failures into FailureReason values: a user-facing text and
 * whether waiting can cure it. StatusFailure names common refusals one by one, then falls back on
 * the 4xx and 5xx ranges. Any other status yields an empty reason, which Known() reports as none.
 */
#include "http/failure_reason.h"

namespace {

constexpr uint32_t kRequestTimeout = 408;
constexpr uint32_t kTooManyRequests = 429;
constexpr uint32_t kServiceUnavailable = 503;
constexpr uint32_t kRangeNotSatisfiable = 416;

// Appends the code in brackets, so 404 gives " (404)".
std::string Status(uint32_t status) { return " (" + std::to_string(status) + ")"; }

}  // namespace

FailureReason StatusFailure(uint32_t status) {
  switch (status) {
    case kRangeNotSatisfiable:
      // Says only that the file is shorter than the range: its length decides what that means.
      return {};
    case 401:
      return {"The server asks for a password" + Status(status), true};
    case 403:
      return {"The server refuses to give out the installer" + Status(status), true};
    case 404:
      return {"The installer is not on the server" + Status(status), true};
    case 407:
      return {"The proxy asks for a password" + Status(status), true};
    case 410:
      return {"The installer is no longer on the server" + Status(status), true};
    case kRequestTimeout:
    case kTooManyRequests:
    case kServiceUnavailable:
      return {"The server is busy" + Status(status) + "; trying again later", false};
  }
  // Reached only by 4xx codes not named above, since 408 and 429 have already returned as passing.
  // For example, 418 gives "The server refuses the download (418)", lasting.
  if (status >= 400 && status < 500) return {"The server refuses the download" + Status(status), true};
  if (status >= 500 && status < 600) return {"The server has a fault" + Status(status) + "; trying again later", false};
  // Statuses below 400, or from 600 up, are no refusal.
  return {};
}

FailureReason CertificateFailure() { return {"The server's certificate is not trusted", true}; }

FailureReason SecureChannelFailure() { return {"No secure connection to the server could be made", true}; }

FailureReason RedirectLoopFailure() { return {"The server sends the download round in circles (too many redirects)", true}; }

FailureReason RedirectRefusedFailure() {
  return {"The server sends the download to an address that is not followed (another protocol)", true};
}

FailureReason WebPageFailure() {
  return {"The network answered with a web page instead of the installer (a sign-in page?)", false};
}
