#pragma once

#include "engine/server_file_info.h"

// The joined file is checked as a whole before it is handed over: against the digest the server
// announced. Only then may ranges fetched at different times be combined without a strong validator,
// since nothing else would tell bytes of two versions of the file apart.
bool WholeFileWillBeChecked(const ServerFileInfo& info);
