#pragma once

#include <string>

namespace zeftest {

// A second local account for tests of what another user on the machine can do: the account
// "nobody" (uid and gid 65534), entered through setpriv, which needs root (as CI runs the suite).

inline constexpr unsigned kOtherAccountId = 65534;

// The account this process runs as (the names of private replacement folders carry it).
unsigned OwnAccountId();
// Why the account cannot be acted as here; empty when it can. Tests skip with this text.
std::string OtherAccountUnavailable();
// Runs `script` with /bin/sh as the other account; its exit code (-1 when it did not exit).
int RunAsOtherAccount(const std::string& script);
// Starts `script` as the other account without waiting; its pid for KillChild and WaitChild.
int StartAsOtherAccount(const std::string& script);
// Makes "<parent>shared/" (parent ending in '/'): a folder every account may write to, sticky like
// /tmp, reachable by the other account. Returns it, ending in '/'.
std::string MakeSharedFolder(const std::string& parent);

}  // namespace zeftest
