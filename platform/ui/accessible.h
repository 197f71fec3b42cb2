#pragma once

namespace platform::ui {

// What a window is to assistive technologies (screen readers, on-screen keyboards, test robots).
enum class AccessibleRole {
  None,  // not shown to them; its children still are
  Frame,
  Dialog,
  Alert,
  PushButton,
  CheckBox,
  RadioButton,
  Label,
  Link,
  ProgressBar,
};

// The value of a range control such as a progress bar.
struct AccessibleValue {
  double current = 0;
  double minimum = 0;
  double maximum = 0;
  friend bool operator==(const AccessibleValue&, const AccessibleValue&) = default;
};

}  // namespace platform::ui
