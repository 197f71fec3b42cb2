/*
 * Lets tests act as the fixed second account by running /bin/sh under setpriv with that uid and
 * gid and no supplementary groups. OtherAccountUnavailable checks both things this needs: running
 * as root and an executable setpriv. MakeSharedFolder prepares a folder that account can reach.
 */
#include "tests/other_account.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "tests/child_process.h"

namespace zeftest {

namespace {

constexpr const char* kSetpriv = "/usr/bin/setpriv";

std::vector<std::string> AsOther(const std::string& script) {
  const std::string id = std::to_string(kOtherAccountId);
  return {"--reuid=" + id, "--regid=" + id, "--clear-groups", "/bin/sh", "-c", script};
}

}  // namespace

unsigned OwnAccountId() { return ::geteuid(); }

std::string OtherAccountUnavailable() {
  if (::geteuid() != 0) return "acting as a second local account needs root (CI runs the suite as root)";
  if (::access(kSetpriv, X_OK) != 0) return "setpriv (util-linux) is not installed";
  return "";
}

int RunAsOtherAccount(const std::string& script) {
  const int pid = StartAsOtherAccount(script);
  // A failed spawn gives -1 without waiting.
  return pid > 0 ? WaitChild(pid) : -1;
}

int StartAsOtherAccount(const std::string& script) { return SpawnProgram(kSetpriv, AsOther(script)); }

std::string MakeSharedFolder(const std::string& parent) {
  namespace fs = std::filesystem;
  // Every folder above must let the other account through.
  for (fs::path p = fs::path(parent).parent_path(); p != p.root_path(); p = p.parent_path()) {
    struct stat st {};
    // Only the search bits for group and others (0011) are added, so read and write rights stay as
    // they were; paths that stat cannot read are skipped, and the loop stops before the root.
    if (::stat(p.c_str(), &st) == 0) ::chmod(p.c_str(), (st.st_mode & 07777) | 0011);
  }
  const std::string shared = parent + "shared/";
  fs::create_directories(shared);
  ::chmod(shared.c_str(), 01777);
  return shared;
}

}  // namespace zeftest
