#include <string_view>

#include "engine/engine_globals.h"
#include "http/win_http_manager.h"
#include "support/sync_helpers.h"
#include "support/text_limits.h"

namespace {

constexpr std::string_view kProductServerRootUrl = ZEF_PRODUCT_SERVER_ROOT_URL;
constexpr size_t kRootUrlCapacity = 260;
static_assert(kProductServerRootUrl.size() < kRootUrlCapacity, "ProductServerRootUrl must fit 259 characters");

}  // namespace

bool IsServerReachable() {
  // CreateSyncMutex logs a failure to the product log; the probe goes on without the mutex.
  SyncHandle mutex = CreateSyncMutex(nullptr);
  CWinHttpManager manager;
  manager.progressMutex = std::move(mutex);
  g_StopDownload = 0;
  bool reachable = manager.Initialize(std::string(kProductServerRootUrl)) && manager.CheckUrl(nullptr);
  manager.CloseHandles();
  return reachable;
}
