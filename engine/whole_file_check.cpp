/*
 * True when an announced digest or required signature checks the file.
 */
#include "engine/whole_file_check.h"

bool WholeFileWillBeChecked(const ServerFileInfo& info, bool signatureRequired) {
  return !info.sha256.empty() || signatureRequired;
}
