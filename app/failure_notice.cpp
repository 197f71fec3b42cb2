/*
 * Builds the failure notice by putting the program's file name in place of each placeholder, and
 * picks the link's installer address by bitness.
 */
#include "app/failure_notice.h"

#include "app/product_urls.h"

std::string FailureNoticeMessage(const std::string& programPath) {
  size_t slash = programPath.rfind('/');
  std::string name = slash == std::string::npos ? programPath : programPath.substr(slash + 1);
  std::string text = kFailureNoticeText;
  const std::string placeholder = "[exe]";
  // The search restarts past the inserted name, so a name that contains "[exe]" is not expanded
  // again.
  for (size_t pos = text.find(placeholder); pos != std::string::npos; pos = text.find(placeholder, pos + name.size())) {
    text.replace(pos, placeholder.size(), name);
  }
  return text;
}

std::string FailureLinkAddress(bool is64bit) { return std::string(is64bit ? ProductUrlX64 : ProductUrlX86); }
