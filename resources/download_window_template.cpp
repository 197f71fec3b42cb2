/*
 * Builds the download window's template once and returns the same object on every call. It holds
 * the window's size, styles and dialog font, followed by the controls in the order they are added.
 */
#include "resources/download_window_template.h"

#include "platform/ui/constants.h"
#include "resources/resource_ids.h"

using namespace platform::ui;

const DialogTemplate& DownloadWindowTemplate() {
  // A function-local static is initialised by the lambda on the first call only, and that
  // initialisation is thread-safe in C++11.
  static const DialogTemplate tmpl = [] {
    DialogTemplate t;
    t.cx = 376;
    t.cy = 218;
    // A popup without caption or border, visible from creation at the top-left corner.
    t.style = style::Popup | style::Visible | style::DialogSetFont | style::DialogFixedSys;
    t.exStyle = exstyle::AppWindow;
    t.fontFace = "MS Shell Dlg";
    t.fontPoints = 8;
    // Every text label shares the left-aligned static style.
    const uint32_t label = style::StaticLeft;
    // The three title statics are bitmap statics with empty text, each naming its bitmap by
    // resource id.
    t.Add(ControlKind::Static, 1011, 0, 0, 23, 18, style::StaticBitmap, 0, "", resource_id::kTitleLeft);
    t.Add(ControlKind::Static, 1012, 25, 0, 3, 18, style::StaticBitmap, 0, "", resource_id::kTitleMiddle);
    t.Add(ControlKind::Static, 1018, 372, 0, 4, 18, style::StaticBitmap, 0, "", resource_id::kTitleRight);
    t.Add(ControlKind::Static, 1014, 24, 4, 207, 11, label, exstyle::Transparent);
    t.Add(ControlKind::Static, 1000, 31, 34, 31, 36, label, 0);
    t.Add(ControlKind::Static, 1016, 78, 41, 254, 15, label, exstyle::Transparent);
    t.Add(ControlKind::Static, 1022, 32, 82, 319, 14, label, 0);
    t.Add(ControlKind::ProgressBar, 1027, 31, 98, 319, 11, 0, 0);
    t.Add(ControlKind::Static, 1024, 31, 117, 93, 17, label, 0);
    t.Add(ControlKind::Static, 1031, 124, 117, 220, 12, label, 0);
    t.Add(ControlKind::Static, 1025, 31, 131, 94, 16, label, 0);
    t.Add(ControlKind::Static, 1032, 124, 130, 220, 12, label, 0);
    t.Add(ControlKind::Static, 1026, 31, 145, 89, 11, label, 0);
    t.Add(ControlKind::Static, 1033, 124, 145, 221, 11, label, 0);
    t.Add(ControlKind::Static, 1023, 31, 160, 89, 16, label, 0);
    t.Add(ControlKind::Static, 1030, 123, 160, 221, 20, label, 0);
    // Pause is the default push button; Cancel uses id 2.
    t.Add(ControlKind::Button, 1001, 232, 186, 50, 14, style::ButtonDefPush | style::TabStop, 0, "Pause");
    t.Add(ControlKind::Button, 2, 296, 186, 50, 14, style::ButtonPush | style::TabStop, 0, "Cancel");
    // Two owner-drawn tab-stop buttons with transparent extended style and no text.
    t.Add(ControlKind::Button, 1006, 325, 3, 12, 12, style::ButtonOwnerDraw | style::TabStop, exstyle::Transparent);
    t.Add(ControlKind::Button, 1002, 355, 3, 12, 12, style::ButtonOwnerDraw | style::TabStop, exstyle::Transparent);
    return t;
  }();
  return tmpl;
}
