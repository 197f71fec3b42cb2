#include "app/open_failure_notice.h"

#include "support/text_limits.h"

std::string OpenFailureMessage(const std::string& installerPath) {
  std::string text = kOpenFailureText;
  std::string_view rest = installerPath;
  for (;;) {
    std::string line = CopyBounded(rest, kPathLineChars + 1);
    if (line.size() == rest.size()) break;
    // Cut after the last '/' of the line, or at the limit when the line holds none.
    size_t slash = line.rfind('/');
    size_t cut = slash != std::string::npos && slash > 0 ? slash + 1 : line.size();
    text.append(rest.substr(0, cut)).append("\n");
    rest.remove_prefix(cut);
  }
  return text.append(rest);
}
