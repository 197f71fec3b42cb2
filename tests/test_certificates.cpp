/*
 * Builds a throw-away certificate authority and a server certificate by running one openssl shell
 * script in the given folder, and reports the captured output when it fails.
 */
#include "tests/test_certificates.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zeftest {

std::optional<TestCertificates> MakeTestCertificates(const std::string& folder, const std::string& hostName,
                                                     std::string& failure) {
  if (std::system("command -v openssl >/dev/null 2>&1") != 0) {
    failure = "openssl is not installed (scripts/deps.sh installs it)";
    return std::nullopt;
  }
  TestCertificates made{folder + "ca.crt", folder + "server.crt", folder + "server.key"};
  // This extension file makes hostName the server certificate's subject alternative name and marks
  // the certificate as not an authority.
  std::ofstream(folder + "server.ext") << "subjectAltName=DNS:" << hostName << "\n"
                                       << "basicConstraints=CA:FALSE\n";
  const std::string log = folder + "openssl.log";
  // Each key is an unencrypted prime256v1 elliptic-curve key.
  const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  const std::string script =
      "cd '" + folder + "' && " +
      "openssl req -x509" + ec + " -keyout ca.key -out ca.crt -days 1 -subj '/CN=Zef test authority' && " +
      "openssl req" + ec + " -keyout server.key -out server.csr -subj '/CN=" + hostName + "' && " +
      "openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt -days 1 " +
      "-extfile server.ext";
  // The script's output goes to openssl.log so that a failure can quote it, and && stops the
  // script at the first step that fails.
  if (std::system(("(" + script + ") >'" + log + "' 2>&1").c_str()) != 0) {
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    failure = "openssl failed: " + text.str();
    return std::nullopt;
  }
  return made;
}

}  // namespace zeftest
