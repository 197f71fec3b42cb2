#pragma once

#include <optional>
#include <string>

namespace zeftest {

// A throw-away certificate authority and a server certificate it signed, made with the openssl
// command in `folder` (ending in '/'), valid for a day.
struct TestCertificates {
  std::string caFile;           // the authority's certificate: what a client is told to trust
  std::string certificateFile;  // the server's certificate, for `hostName` only
  std::string keyFile;          // the server's private key
};

// None when openssl is missing or fails; `failure` then says why.
std::optional<TestCertificates> MakeTestCertificates(const std::string& folder, const std::string& hostName,
                                                     std::string& failure);

}  // namespace zeftest
