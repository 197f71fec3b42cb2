#pragma once

#include <atomic>
#include <cstdint>

// Segment count of the download in progress.
extern std::atomic<uint32_t> g_NoOfParts;
// Process-wide abort counter: any non-zero value means every engine and HTTP loop stops now. The
// engine reads it only through each download's CStopToken.
extern std::atomic<int32_t> g_StopDownload;
