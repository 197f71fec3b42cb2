#pragma once

#include "engine/server_file_info.h"

// The finished file is checked as a whole before it is handed over: against the digest the server
// announced, or against the maker's signature when the build carries the maker's keys
// (`signatureRequired`). Only then may ranges fetched at different times be combined without a
// strong validator, since nothing else would tell bytes of two versions of the file apart.
bool WholeFileWillBeChecked(const ServerFileInfo& info, bool signatureRequired);
