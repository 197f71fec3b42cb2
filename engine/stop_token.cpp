/*
 * Reports a stop when this token's shared flag is set or the process-wide abort counter is
 * nonzero.
 */
#include "engine/stop_token.h"

#include "engine/engine_globals.h"

bool CStopToken::Raised() const {
  return raised_->load() || g_StopDownload.load(std::memory_order_relaxed) != 0;
}
