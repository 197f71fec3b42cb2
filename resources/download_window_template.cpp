#include "resources/download_window_template.h"

#include "platform/ui/constants.h"

using namespace platform::ui;

const DialogTemplate& DownloadWindowTemplate() {
  static const DialogTemplate tmpl = [] {
    DialogTemplate t;
    t.cx = 376;
    t.cy = 218;
    // A popup without caption or border, visible from creation at the top-left corner.
    t.style = style::Popup | style::Visible | style::DialogSetFont | style::DialogFixedSys;
    t.exStyle = exstyle::AppWindow;
    t.fontFace = "MS Shell Dlg";
    t.fontPoints = 8;
    auto item = [&](ControlKind kind, int id, int x, int y, int cx, int cy, uint32_t s, uint32_t ex,
                    const char* text = "", int image = 0) {
      DialogItem i;
      i.kind = kind;
      i.id = id;
      i.x = x, i.y = y, i.cx = cx, i.cy = cy;
      i.style = s;
      i.exStyle = ex;
      i.text = text;
      i.imageId = image;
      t.items.push_back(i);
    };
    const uint32_t label = style::StaticLeft;
    item(ControlKind::Static, 1011, 0, 0, 23, 18, style::StaticBitmap, 0, "", 133);
    item(ControlKind::Static, 1012, 25, 0, 3, 18, style::StaticBitmap, 0, "", 136);
    item(ControlKind::Static, 1018, 372, 0, 4, 18, style::StaticBitmap, 0, "", 134);
    item(ControlKind::Static, 1014, 24, 4, 207, 11, label, exstyle::Transparent);
    item(ControlKind::Static, 1000, 31, 34, 31, 36, label, 0);
    item(ControlKind::Static, 1016, 78, 41, 254, 15, label, exstyle::Transparent);
    item(ControlKind::Static, 1022, 32, 82, 319, 14, label, 0);
    item(ControlKind::ProgressBar, 1027, 31, 98, 319, 11, 0, 0);
    item(ControlKind::Static, 1024, 31, 117, 93, 17, label, 0);
    item(ControlKind::Static, 1031, 124, 117, 220, 12, label, 0);
    item(ControlKind::Static, 1025, 31, 131, 94, 16, label, 0);
    item(ControlKind::Static, 1032, 124, 130, 220, 12, label, 0);
    item(ControlKind::Static, 1026, 31, 145, 89, 11, label, 0);
    item(ControlKind::Static, 1033, 124, 145, 221, 11, label, 0);
    item(ControlKind::Static, 1023, 31, 160, 89, 16, label, 0);
    item(ControlKind::Static, 1030, 123, 160, 221, 20, label, 0);
    item(ControlKind::Button, 1001, 232, 186, 50, 14, style::ButtonDefPush | style::TabStop, 0, "Pause");
    item(ControlKind::Button, 2, 296, 186, 50, 14, style::ButtonPush | style::TabStop, 0, "Cancel");
    item(ControlKind::Button, 1006, 325, 3, 12, 12, style::ButtonOwnerDraw, exstyle::Transparent);
    item(ControlKind::Button, 1002, 355, 3, 12, 12, style::ButtonOwnerDraw, exstyle::Transparent);
    return t;
  }();
  return tmpl;
}
