#pragma once

#include <cstdint>
#include <string>
#include <utility>

// Why a download attempt got no installer, in words for the window's statistics line.
//
// The one way such a reason reaches the user:
// - Where a failure is found it is noted with its text: CWinHttpManager::NoteFailure for what the
//   server or the connection did, CDownloadController::NoteFailure for the engine's own findings
//   (the disk, the digest, and any later check of the finished file).
// - While the attempt runs, the controller's progress tick shows the strongest reason noted so far
//   in place of the byte figures (IGUIInterface::UpdateReason), so a stalled attempt says why.
// - When the attempt ends, the controller hands that reason to the session driver in its
//   SessionReport; the driver writes it to the product log and keeps it on the statistics line
//   through the wait before the next attempt ("Connecting..." shows only while nothing answered).
// - A lasting reason counts toward the retry limit even when the server answers the connectivity
//   check, so after the limit the program ends through the failure notice instead of downloading
//   again for ever; a reason that asks for room waits for it on this machine before the server is
//   asked again.
// A new kind of failure needs only a text, whether it is lasting, and a NoteFailure call.
struct FailureReason {
  FailureReason() = default;
  FailureReason(std::string text, bool lasting) : text(std::move(text)), lasting(lasting) {}

  std::string text;      // one line a user understands; empty: no reason known
  bool lasting = false;  // waiting does not cure it: the server refuses the file, the download did not match
  // A full disk: the next attempt waits until the file system of roomFolder has roomBytes free.
  std::string roomFolder;
  uint64_t roomBytes = 0;

  bool Known() const { return !text.empty(); }
  // A lasting reason outranks a passing one; among equals the one noted first stands.
  bool Outranks(const FailureReason& held) const { return Known() && (!held.Known() || (lasting && !held.lasting)); }
  bool operator==(const FailureReason&) const = default;
};

// The reason for a final HTTP status that refuses the file (4xx, 5xx); none for other statuses and
// for 416, which says only that the file is shorter than the range asked for. 4xx other than 408 and
// 429 are lasting: the same request will be refused again.
FailureReason StatusFailure(uint32_t status);
// The server's certificate was refused (not trusted, or not for this host): lasting.
FailureReason CertificateFailure();
// No secure connection could be set up with the server: lasting.
FailureReason SecureChannelFailure();
// The server's redirects go round in circles, or lead to an address of a protocol that is not
// followed (plain HTTP from HTTPS, or neither): lasting.
FailureReason RedirectLoopFailure();
FailureReason RedirectRefusedFailure();
// A web page came in place of the file (a network's sign-in page): not lasting, since signing in
// cures it.
FailureReason WebPageFailure();
