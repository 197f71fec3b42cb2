#pragma once

namespace platform::net {

// Why a network operation failed. The numbers are stable, so logs may print them.
enum class Error : int {
  None = 0,
  InvalidArgument = 1,   // bad handle, header text, host name or proxy text
  WrongState = 2,        // e.g. reading before the response was received
  Aborted = 3,           // the owner's abort predicate turned true
  Timeout = 4,           // connect, send or receive time-out
  NameNotResolved = 5,   // the host or proxy name does not resolve
  CannotConnect = 6,     // no TCP connection to the host or proxy
  ConnectionLost = 7,    // the peer closed or reset the connection early
  InvalidResponse = 8,   // not a well-formed HTTP response
  TooManyRedirects = 9,
  Internal = 10,         // the client library failed for another reason
  CertificateRejected = 11,  // the server's certificate did not verify, or is not for this host name
  SecureChannelFailed = 12,  // no TLS connection could be set up with the server
  TooSlow = 13,              // the body brought less than the low-speed limit asks for, or the head never ended
  RedirectRefused = 14,      // a redirect to an address of a protocol the request may not use
};

const char* ErrorName(Error error);

}  // namespace platform::net
