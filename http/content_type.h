#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

// The Content-Type `contentType` (parameters and blanks allowed) names a web page. Only a label:
// a misconfigured server labels its installer so, and a web page is known by its bytes as well.
bool IsWebPage(std::string_view contentType);

// What the first bytes of a body say about it.
enum class BodyStart {
  Markup,    // a byte-order mark and blanks at most, then an opening tag of a page or of XML
  NotMarkup,
  NeedMore,  // nothing but a byte-order mark and blanks yet, or only the start of such a tag
};
BodyStart ReadBodyStart(std::string_view firstBytes);

// How many first bytes of an answer labelled as a web page are read at most to judge it.
inline constexpr size_t kBodyStartBytes = 1024;

// An answer labelled as a web page (IsWebPage) is one when its first bytes are markup; none while
// they cannot tell and more may come. `bodyEnded`: no more will. A body that ends as blanks or the
// start of a tag is too short to be a page; kBodyStartBytes of blanks are text, never an installer.
std::optional<bool> BodyIsWebPage(std::string_view firstBytes, bool bodyEnded);
