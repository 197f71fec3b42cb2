#include "engine/whole_file_check.h"

bool WholeFileWillBeChecked(const ServerFileInfo& info) { return !info.sha256.empty(); }
