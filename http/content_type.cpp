#include "http/content_type.h"

#include "platform/text/ascii.h"

bool IsWebPage(std::string_view contentType) {
  const std::string_view type = platform::text::TrimBlanks(contentType.substr(0, contentType.find(';')));
  return platform::text::EqualsNoCase(type, "text/html") || platform::text::EqualsNoCase(type, "application/xhtml+xml");
}
