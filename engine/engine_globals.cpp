#include "engine/engine_globals.h"

std::atomic<uint32_t> g_NoOfParts{0};
std::atomic<int32_t> g_StopDownload{0};

bool StopDownloadRequested() { return g_StopDownload.load(std::memory_order_relaxed) != 0; }
