#include "support/product_info.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/temp_home.h"

namespace reg = platform::registry;
namespace fs = std::filesystem;

namespace {

class ProductInfoTest : public ::testing::Test {
 protected:
  // A program file at <root>/<folders>/zefdm, created unless `create` is false.
  std::string Program(const std::string& folders, bool create = true) {
    std::string path = home_.Root() + "/" + folders + "/zefdm";
    if (create) {
      fs::create_directories(fs::path(path).parent_path());
      std::ofstream(path) << "program";
    }
    return path;
  }
  std::string Marker(int index) const {
    std::string marker = CProductInfo::kProducts[static_cast<size_t>(index)].folderMarker;
    return marker.substr(1, marker.size() - 2);
  }
  // Installs product `index`: its "AppFolder" names `folder`, created when `create` is set.
  void Install(int index, const std::string& folder, bool create = true) {
    if (create) fs::create_directories(folder);
    std::string key = std::string("SOFTWARE\\") + CProductInfo::kProducts[static_cast<size_t>(index)].registryKey;
    ASSERT_EQ(reg::Write(reg::Root::LocalMachine, key, "AppFolder", reg::Value::String(folder)), reg::WriteResult::Written);
  }
  ScopedTempHome home_;
};

TEST_F(ProductInfoTest, AFolderMarkerInTheProgramPathDecides) {
  for (int index : {0, 1, 2, 3, 4, 5, 6, 8}) {
    EXPECT_EQ(CProductInfo(Program("Programs/" + Marker(index) + "/bin")).DetectProduct(), index) << index;
  }
  // Several markers: the path-test order picks (4 is tested before 3, 0 before 2).
  EXPECT_EQ(CProductInfo(Program(Marker(3) + "/" + Marker(4))).DetectProduct(), 4);
  EXPECT_EQ(CProductInfo(Program(Marker(2) + "/" + Marker(0))).DetectProduct(), 0);
  // The marker is a whole folder name, matched with its case.
  EXPECT_EQ(CProductInfo(Program(Marker(2) + "X")).DetectProduct(), CProductInfo::kNoProduct);
  std::string lower = Marker(2);
  lower[0] = 't';
  EXPECT_EQ(CProductInfo(Program(lower)).DetectProduct(), CProductInfo::kNoProduct);
  // A program file that is not there counts as no product.
  EXPECT_EQ(CProductInfo(Program("gone/" + Marker(2), false)).DetectProduct(), CProductInfo::kNoProduct);
  EXPECT_EQ(CProductInfo(Program("plain/bin")).DetectProduct(), CProductInfo::kNoProduct);
  // A path marker wins without any registry probe.
  Install(0, home_.Root() + "/atlas/");
  EXPECT_EQ(CProductInfo(Program(Marker(2))).DetectProduct(), 2);
  EXPECT_EQ(CProductInfo(Program("plain/bin")).DetectProduct(), CProductInfo::kNoProduct);
}

TEST_F(ProductInfoTest, TheProbingProductAsksTheRegistryInItsOrder) {
  std::string program = Program("Programs/" + Marker(7));
  EXPECT_EQ(CProductInfo(program).DetectProduct(), 7);
  EXPECT_EQ(CProductInfo(Program("gone/" + Marker(7), false)).DetectProduct(), CProductInfo::kNoProduct);

  struct Case {
    std::vector<int> installed;  // products whose folder exists
    std::vector<int> dangling;   // products whose "AppFolder" names a missing folder
    int expected;
  } cases[] = {
      {{3}, {}, 3},
      {{3, 5, 8}, {}, 3},
      {{8, 5}, {}, 5},
      {{8}, {0, 1, 3}, 8},
      {{1, 0}, {}, 0},
      {{2, 4}, {}, 7},  // not probed
      {{}, {0, 1, 3, 5, 8}, 7},
  };
  int round = 0;
  for (const Case& c : cases) {
    ScopedTempHome home;  // a fresh machine store per case
    for (int index : c.installed) Install(index, home.Root() + "/p" + std::to_string(index) + "/");
    for (int index : c.dangling) Install(index, home.Root() + "/missing" + std::to_string(index) + "/", false);
    EXPECT_EQ(CProductInfo(program).DetectProduct(), c.expected) << "case " << round;
    ++round;
  }
}

TEST_F(ProductInfoTest, ProductAppFolder) {
  std::string program = Program("plain");
  CProductInfo info(program);
  EXPECT_EQ(info.GetProductAppFolder(CProductInfo::kNoProduct), "-");
  EXPECT_EQ(info.GetProductAppFolder(10), "");
  EXPECT_EQ(info.GetProductAppFolder(-1), "");
  EXPECT_EQ(info.GetProductAppFolder(3), "");
  Install(3, home_.Root() + "/drift/", false);
  EXPECT_EQ(info.GetProductAppFolder(3), home_.Root() + "/drift/");
  EXPECT_EQ(info.GetProductAppFolder(6), "");
  // 9 asks for detection first.
  EXPECT_EQ(CProductInfo(Program(Marker(3))).GetProductAppFolder(CProductInfo::kNoProduct), home_.Root() + "/drift/");
}

TEST_F(ProductInfoTest, SettingsFileUnderTheProductFolderElseBesideTheProgram) {
  const std::string settings = std::string("setting/") + "CurrentSettings.ini";
  CProductInfo quiet(Program("plain/bin"));
  auto settingsPath = [](CProductInfo& info, std::string& debugger) {
    ::testing::internal::CaptureStderr();
    std::string path = info.GetSettingsFilePath();
    debugger = ::testing::internal::GetCapturedStderr();
    return path;
  };
  std::string debugger;
  // A normal run prints nothing; the lines appear under the debug setting.
  EXPECT_EQ(settingsPath(quiet, debugger), home_.Root() + "/plain/bin/" + settings);
  EXPECT_EQ(debugger, "");
  home_.Set("ZEF_DEBUG", "1");

  // No product: the relative "-" candidate, then the program's own folder (whose file need not exist).
  std::string plain = Program("plain/bin");
  CProductInfo none(plain);
  EXPECT_EQ(settingsPath(none, debugger), home_.Root() + "/plain/bin/" + settings);
  EXPECT_EQ(debugger, "GetProductAppFolderPath Path: -" + settings + "\nGetProdInstallPath Path: " + home_.Root() +
                          "/plain/bin/" + settings + "\n");

  // A detected product whose folder holds the file.
  std::string atlas = home_.Root() + "/opt/atlas/";
  Install(0, atlas);
  CProductInfo product(Program(Marker(0)));
  std::string productDir = home_.Root() + "/" + Marker(0) + "/";
  EXPECT_EQ(settingsPath(product, debugger), productDir + settings);  // no file under atlas yet
  fs::create_directories(atlas + "setting");
  std::ofstream(atlas + settings) << "[Settings]\nPRODUCTNUM=41\n";
  EXPECT_EQ(settingsPath(product, debugger), atlas + settings);
  EXPECT_EQ(debugger, "GetProductAppFolderPath Path: " + atlas + settings + "\n");
  EXPECT_EQ(CProductInfo::ReadProductNumber(atlas + settings), 41);

  // A folder value without its trailing '/' glues "setting" to it; the program's folder is used.
  Install(0, home_.Root() + "/opt/atlas");
  EXPECT_EQ(settingsPath(product, debugger), productDir + settings);
  EXPECT_NE(debugger.find("GetProductAppFolderPath Path: " + home_.Root() + "/opt/atlassetting/CurrentSettings.ini\n"),
            std::string::npos);

  std::ofstream(home_.Root() + "/nonum.ini") << "[Settings]\nOTHER=3\n";
  EXPECT_EQ(CProductInfo::ReadProductNumber(home_.Root() + "/nonum.ini"), 0);
  EXPECT_EQ(CProductInfo::ReadProductNumber(home_.Root() + "/absent.ini"), 0);
}

}  // namespace
