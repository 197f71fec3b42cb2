#pragma once

#include <atomic>
#include <cstdint>

// Segment count of the download in progress.
extern std::atomic<uint32_t> g_NoOfParts;
// Process-wide abort counter: any non-zero value means every engine and HTTP loop stops now.
extern std::atomic<int32_t> g_StopDownload;

// True while g_StopDownload is raised: the stop predicate the engine hands to its HTTP managers.
bool StopDownloadRequested();
