/*
 * Checks the folder lookups against a temporary home from ScopedTempHome. Variables are changed
 * through its Set, and files are made under its folders between calls, because each lookup reads
 * the environment and the disk afresh. Each test walks the fallbacks in turn: defaults under
 * $HOME, then user-dirs.dirs entries, then XDG variables, then relative or unset values.
 */
#include "platform/fs/user_folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/temp_home.h"

namespace {

TEST(SpecialFolders, FollowTheXdgSettingsAndFailWithoutAHome) {
  ScopedTempHome home;
  EXPECT_EQ(platform::ConfigHomeFolder(), home.Home() + "/.config");
  EXPECT_EQ(platform::LocalAppDataFolder(), home.Home() + "/.local/share");
  // LocalAppDataFolder made the folder itself.
  EXPECT_TRUE(std::filesystem::is_directory(home.Home() + "/.local/share"));

  // No desktop folder yet: the lookup fails, so callers fall back.
  EXPECT_FALSE(platform::DesktopFolder());
  std::filesystem::create_directories(home.Home() + "/Desktop");
  EXPECT_EQ(platform::DesktopFolder(), home.Home() + "/Desktop");

  std::filesystem::create_directories(home.ConfigHome());
  std::ofstream(home.ConfigHome() + "/user-dirs.dirs") << "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n";
  // Desktop exists, yet the result is empty: a folder named in user-dirs.dirs that is missing is
  // not replaced by $HOME/Desktop.
  EXPECT_FALSE(platform::DesktopFolder());
  std::filesystem::create_directories(home.Home() + "/Schreibtisch");
  EXPECT_EQ(platform::DesktopFolder(), home.Home() + "/Schreibtisch");
  // The stream truncates the file; the trailing slash of the absolute value is stripped in the
  // result.
  std::ofstream(home.ConfigHome() + "/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"" << home.Root() << "/elsewhere/\"\n";
  std::filesystem::create_directories(home.Root() + "/elsewhere");
  EXPECT_EQ(platform::DesktopFolder(), home.Root() + "/elsewhere");

  home.Set("XDG_CONFIG_HOME", home.Root() + "/cfg");
  home.Set("XDG_DATA_HOME", home.Root() + "/data/");
  EXPECT_EQ(platform::ConfigHomeFolder(), home.Root() + "/cfg");
  EXPECT_EQ(platform::LocalAppDataFolder(), home.Root() + "/data");
  // No user-dirs.dirs exists under the new config folder, so the desktop goes back to
  // $HOME/Desktop.
  EXPECT_EQ(platform::DesktopFolder(), home.Home() + "/Desktop");

  // The relative value is ignored and HOME is unset, so no lookup has anything to build on.
  home.Set("XDG_CONFIG_HOME", "relative/cfg");
  home.Set("XDG_DATA_HOME", std::nullopt);
  home.Set("HOME", std::nullopt);
  EXPECT_FALSE(platform::ConfigHomeFolder());
  EXPECT_FALSE(platform::LocalAppDataFolder());
  EXPECT_FALSE(platform::DesktopFolder());

  // A local data folder that cannot be created fails too.
  home.Set("XDG_DATA_HOME", "/proc/zef-cannot-exist");
  EXPECT_FALSE(platform::LocalAppDataFolder());
}

TEST(SpecialFolders, DownloadFolderFromUserDirsElseDownloadsWhenItExists) {
  ScopedTempHome home;
  EXPECT_FALSE(platform::DownloadFolder());
  std::filesystem::create_directories(home.Home() + "/Downloads");
  EXPECT_EQ(platform::DownloadFolder(), home.Home() + "/Downloads");

  std::filesystem::create_directories(home.ConfigHome());
  std::ofstream(home.ConfigHome() + "/user-dirs.dirs")
      << "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_DOWNLOAD_DIR=\"$HOME/T\xc3\xa9l\xc3\xa9" "chargements\"\n";
  // The named folder does not exist yet, and Downloads is not used in its place.
  EXPECT_FALSE(platform::DownloadFolder());
  std::filesystem::create_directories(home.Home() + "/T\xc3\xa9l\xc3\xa9" "chargements");
  EXPECT_EQ(platform::DownloadFolder(), home.Home() + "/T\xc3\xa9l\xc3\xa9" "chargements");
  // The desktop entry names a folder that was never made.
  EXPECT_FALSE(platform::DesktopFolder());
}

TEST(SpecialFolders, TempFolderEndsWithASlash) {
  ScopedTempHome home;
  home.Set("TMPDIR", home.Root() + "/t");
  EXPECT_EQ(platform::TempFolder(), home.Root() + "/t/");
  // A relative TMPDIR is ignored just like an unset one.
  home.Set("TMPDIR", "relative");
  EXPECT_EQ(platform::TempFolder(), "/tmp/");
  home.Set("TMPDIR", std::nullopt);
  EXPECT_EQ(platform::TempFolder(), "/tmp/");
}

}  // namespace
