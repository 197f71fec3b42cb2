#include "app/session_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/session_driver.h"
#include "app/session_link.h"
#include "app/session_test_fakes.h"
#include "tests/temp_home.h"

namespace {

TEST(SessionSystem, RealFoldersArePreparedUnderTheHome) {
  ScopedTempHome home;
  std::filesystem::create_directories(home.Home() + "/Desktop");
  FakeWindow window;
  auto controller = std::make_shared<FakeController>();
  CSessionDriver driver(std::make_shared<CSessionLink>(&window), controller, [] { return std::string(); },
                        std::make_shared<CSessionSystem>(), true);
  bool fellBack = true;
  DownloadRequest r = driver.BuildRequest(fellBack);
  EXPECT_EQ(r.tempFolder, home.Home() + "/.local/share/Tarnvale/ZefDownloadTemp/");
  EXPECT_TRUE(std::filesystem::is_directory(r.tempFolder));
  EXPECT_EQ(r.destFolder, home.Home() + "/Desktop/");
  EXPECT_FALSE(fellBack);

  std::filesystem::remove(home.Home() + "/Desktop");
  r = driver.BuildRequest(fellBack);
  EXPECT_TRUE(fellBack);
  EXPECT_EQ(r.destFolder, r.tempFolder);
}

}  // namespace
