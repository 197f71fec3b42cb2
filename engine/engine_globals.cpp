/*
 * Defines the process-wide segment count and abort counter, both starting at zero.
 */
#include "engine/engine_globals.h"

std::atomic<uint32_t> g_NoOfParts{0};
std::atomic<int32_t> g_StopDownload{0};
