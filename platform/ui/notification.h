#pragma once

#include <string>

namespace platform::ui {

// A desktop notification as the program words it.
struct DesktopNotification {
  std::string appName;  // the program's name as people know it
  std::string summary;
  std::string body;
};

}  // namespace platform::ui
