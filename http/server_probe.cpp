#include "http/server_probe.h"

#include <string_view>

#include "http/win_http_manager.h"
#include "support/sync_helpers.h"
#include "support/text_limits.h"

namespace {

constexpr std::string_view kProductServerRootUrl = ZEF_PRODUCT_SERVER_ROOT_URL;
constexpr size_t kRootUrlCapacity = 260;
static_assert(kProductServerRootUrl.size() < kRootUrlCapacity, "ProductServerRootUrl must fit 259 characters");

}  // namespace

bool IsServerReachable(std::atomic<int32_t>& stopSignal) {
  // CreateSyncMutex logs a failure to the product log; the probe goes on without the mutex.
  SyncHandle mutex = CreateSyncMutex(nullptr);
  CWinHttpManager manager([&stopSignal] { return stopSignal.load(std::memory_order_relaxed) != 0; });
  manager.progressMutex = std::move(mutex);
  stopSignal = 0;
  bool reachable = manager.Initialize(std::string(kProductServerRootUrl)) && manager.CheckUrl(nullptr);
  manager.CloseHandles();
  return reachable;
}
