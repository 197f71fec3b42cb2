// The desktop's proxy settings (GNOME's, in dconf on a private session bus) decide how the manager
// goes out when the user's own settings and the environment name no proxy. GIO picks its proxy
// resolver and reads these settings once per process, so each case must run in a process of its
// own (as ctest runs them); a case that finds the resolver asked already in this process skips.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "http/server_probe.h"
#include "http/win_http_manager.h"
#include "platform/registry/registry.h"
#include "support/download_log.h"
#include "support/sync_helpers.h"
#include "tests/file_contents.h"
#include "tests/http_test_server.h"
#include "tests/piped_program.h"
#include "tests/session_bus.h"
#include "tests/temp_home.h"
#include "tests/tinyproxy.h"

namespace {

using zeftest::HttpTestServer;

std::atomic<bool> resolverAsked{false};

// Plain-HTTP addresses are fetched from port 80, where nothing listens here: a direct request is
// refused, and only tinyproxy (handing it on to the test server) gets it through.
constexpr const char* kFileUrl = "http://127.0.0.1/Quorvel.exe";

std::string Body(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 31 + i / 251) & 0xFF);
  return s;
}

class DesktopProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (resolverAsked.exchange(true)) GTEST_SKIP() << "the desktop's settings are read once per process";
    if (!zeftest::OnPath("gsettings") || !zeftest::OnPath("dbus-daemon")) GTEST_SKIP() << "gsettings or dbus-daemon missing";
    // A GNOME session whose settings live in this test's home; no proxy variable says anything.
    home_.Set("XDG_CURRENT_DESKTOP", "GNOME");
    home_.Set("XDG_RUNTIME_DIR", home_.Root() + "/run");
    home_.Set("GSETTINGS_BACKEND", "dconf");
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) home_.Set(name, std::nullopt);
    std::filesystem::create_directories(home_.Root() + "/run");
    std::filesystem::permissions(home_.Root() + "/run", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    bus_ = std::make_unique<zeftest::SessionBus>(home_.Root() + "/bus", zeftest::SessionBus::Services::Installed);
    ASSERT_TRUE(bus_->Started());
    // Only gsettings talks to the bus: GIO ends a process whose session bus goes away, as this one
    // does at the end of the test. Without a bus this process reads the settings from dconf's file.
    home_.Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home_.Root() + "/no-bus");
    g_DownloadLog.Close();
    g_DownloadLog.Open((home_.Root() + "/download.log").c_str());
    server_.SetFile("/Quorvel.exe", file_, "\"v1\"");
    server_.SetFile("/", "root");
  }
  void TearDown() override { g_DownloadLog.Close(); }

  // A key of org.gnome.system.proxy (`part` ".http" for its HTTP part), written as the desktop's
  // settings panel would: gsettings returns once dconf has stored it.
  void SetProxySetting(const std::string& part, const std::string& key, const std::string& value) {
    ASSERT_TRUE(zeftest::RunForOutput({"env", "DBUS_SESSION_BUS_ADDRESS=" + bus_->Address(), "gsettings", "set",
                                       "org.gnome.system.proxy" + part, key, value}))
        << key;
  }

  // The whole file through a manager, as a segment fetches it; true when it arrived whole.
  bool Download() {
    CWinHttpManager manager;
    manager.progressMutex = CreateSyncMutex(nullptr);
    if (!manager.Initialize(kFileUrl) || !manager.CheckUrl(nullptr)) return false;
    manager.CloseHandles();
    CWinHttpManager segment;
    segment.progressMutex = CreateSyncMutex(nullptr);
    const std::string part = home_.Root() + "/Quorvel.part";
    if (!segment.Initialize(kFileUrl)) return false;
    segment.DownloadRange(part, 0, static_cast<int64_t>(file_.size()) - 1);
    return zeftest::ReadFile(part) == file_;
  }

  // Requests that reached the server through tinyproxy, and those that came straight.
  std::pair<size_t, size_t> ViaProxyAndDirect() const {
    size_t proxied = 0, direct = 0;
    for (const auto& request : server_.Requests()) {
      const std::optional<std::string> via = request.Header("Via");
      (via && via->find("tinyproxy") != std::string::npos ? proxied : direct)++;
    }
    return {proxied, direct};
  }

  ScopedTempHome home_;
  std::unique_ptr<zeftest::SessionBus> bus_;
  HttpTestServer server_;
  const std::string file_ = Body(300 * 1024);
};

TEST_F(DesktopProxyTest, ManualProxyOfTheDesktopCarriesTheDownloadAndBothChecks) {
  zeftest::LoopbackTinyproxy proxy(home_.Root() + "/tinyproxy", "127.0.0.1", server_.Port());
  if (!proxy.Started()) GTEST_SKIP() << "tinyproxy missing";
  SetProxySetting("", "mode", "manual");
  SetProxySetting(".http", "host", "127.0.0.1");
  SetProxySetting(".http", "port", std::to_string(proxy.Port()));
  // GNOME sends loopback addresses direct by default; this test's server is one.
  SetProxySetting("", "ignore-hosts", "[]");

  ASSERT_TRUE(Download()) << zeftest::ReadFile(home_.Root() + "/download.log");
  std::atomic<int32_t> stop{0};
  EXPECT_TRUE(IsServerReachable(stop, kFileUrl));
  auto [proxied, direct] = ViaProxyAndDirect();
  EXPECT_GE(proxied, 3u) << "the check, the download and the connectivity check";
  EXPECT_EQ(direct, 0u);
  EXPECT_FALSE(server_.RequestsFor("/").empty()) << "the connectivity check asked the root";
}

TEST_F(DesktopProxyTest, ModeNoneGoesDirect) {
  zeftest::LoopbackTinyproxy proxy(home_.Root() + "/tinyproxy", "127.0.0.1", server_.Port());
  if (!proxy.Started()) GTEST_SKIP() << "tinyproxy missing";
  // A proxy is still filled in, as a user who switched it off leaves it.
  SetProxySetting(".http", "host", "127.0.0.1");
  SetProxySetting(".http", "port", std::to_string(proxy.Port()));
  SetProxySetting("", "ignore-hosts", "[]");
  SetProxySetting("", "mode", "none");

  CWinHttpManager manager;
  manager.progressMutex = CreateSyncMutex(nullptr);
  ASSERT_TRUE(manager.Initialize(kFileUrl));
  EXPECT_EQ(manager.session->Options().access, platform::net::ProxyAccess::Direct);
  EXPECT_FALSE(manager.CheckUrl(nullptr)) << "port 80 of loopback refuses";
  EXPECT_TRUE(server_.Requests().empty()) << "nothing went through tinyproxy";
}

TEST_F(DesktopProxyTest, TheUsersOwnProxySettingComesBeforeTheDesktops) {
  zeftest::LoopbackTinyproxy proxy(home_.Root() + "/tinyproxy", "127.0.0.1", server_.Port());
  if (!proxy.Started()) GTEST_SKIP() << "tinyproxy missing";
  SetProxySetting("", "mode", "manual");
  SetProxySetting(".http", "host", "127.0.0.1");
  SetProxySetting(".http", "port", std::to_string(proxy.Port()));
  SetProxySetting("", "ignore-hosts", "[]");
  // The user's own setting names the server itself, which serves absolute-form requests as a proxy.
  using platform::registry::Root;
  using platform::registry::Value;
  const char* key = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
  ASSERT_EQ(platform::registry::Write(Root::CurrentUser, key, "ProxyEnable", Value::Number(1)),
            platform::registry::WriteResult::Written);
  ASSERT_EQ(platform::registry::Write(Root::CurrentUser, key, "ProxyServer", Value::String(server_.ProxyText())),
            platform::registry::WriteResult::Written);

  ASSERT_TRUE(Download()) << zeftest::ReadFile(home_.Root() + "/download.log");
  auto [proxied, direct] = ViaProxyAndDirect();
  EXPECT_EQ(proxied, 0u);
  for (const auto& request : server_.Requests()) EXPECT_TRUE(request.absoluteForm) << request.target;
}

}  // namespace
