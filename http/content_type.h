#pragma once

#include <string_view>

// The Content-Type `contentType` (parameters and blanks allowed) names a web page. A web page is
// never the installer: a network that sends every address to its sign-in page, or a proxy's error
// page, answers with one.
bool IsWebPage(std::string_view contentType);
