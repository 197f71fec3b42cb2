#include "engine/download_context.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/work_sharer.h"

namespace {

// A piece cut off a range runs under the same settings and the same terms as the range it came
// from: a plan that may not continue a broken body (nothing tells two versions apart) must not
// start doing so on the piece.
TEST(DownloadContext, APieceKeepsTheDownloadsSettingsAndThePlansTerms) {
  HttpManagerSettings settings;
  settings.requestBudget = std::make_shared<CRequestBudget>();
  settings.lowSpeedLimit = {7, std::chrono::milliseconds(1234)};
  settings.activity = std::make_shared<CTransferActivity>();
  CStopToken stop;
  CDownloadContext job(stop, settings);
  job.segmentCount = 3;
  job.http.ifRange = "\"v1\"";
  job.http.announcedSize = 4096;
  for (const bool mayContinue : {false, true}) {
    job.http.mayContinueRange = mayContinue;
    const std::shared_ptr<CDownloadContext> piece = job.NewPiece(5);
    EXPECT_EQ(piece->segmentIndex, 5u);
    EXPECT_EQ(piece->segmentCount, 3u);
    EXPECT_EQ(piece->http.mayContinueRange, mayContinue);
    EXPECT_EQ(piece->http.ifRange, "\"v1\"");
    EXPECT_EQ(piece->http.announcedSize, 4096);
    EXPECT_EQ(piece->http.requestBudget, settings.requestBudget);
    EXPECT_EQ(piece->http.lowSpeedLimit.bytes, 7u);
    EXPECT_EQ(piece->http.lowSpeedLimit.window, std::chrono::milliseconds(1234));
    EXPECT_EQ(piece->http.activity, settings.activity);
    EXPECT_TRUE(piece->http.progressMutex);
  }
}

}  // namespace
