/*
 * Builds the message box's dialog template once, on the first call, and returns that same object
 * on every later call. The layout is in dialog units on a 265 by 104 surface. Three bitmap statics
 * form a title strip along the top, with an empty transparent text control laid over it. A wide
 * text control holds the body, and two push buttons sit near the bottom.
 */
#include "resources/message_box_template.h"

#include "platform/ui/constants.h"
#include "resources/resource_ids.h"

using namespace platform::ui;

const DialogTemplate& MessageBoxTemplate() {
  static const DialogTemplate tmpl = [] {
    DialogTemplate t;
    t.cx = 265;
    t.cy = 104;
    // A borderless pop-up with a system menu and no caption bar; not visible until shown.
    t.style = style::Popup | style::SysMenu | style::DialogSetFont;
    t.fontFace = "MS Shell Dlg";
    t.fontPoints = 8;
    t.Add(ControlKind::Static, 1014, 16, 36, 238, 48, style::StaticLeftNoWordWrap | style::StaticNoPrefix,
          exstyle::Transparent, "Static");
    t.Add(ControlKind::Static, 1012, 0, 0, 23, 18, style::StaticBitmap, 0, "", resource_id::kTitleLeft);
    t.Add(ControlKind::Static, 1015, 132, 0, 3, 18, style::StaticBitmap, 0, "", resource_id::kTitleMiddle);
    t.Add(ControlKind::Static, 9024, 22, 4, 207, 11, style::StaticLeft, exstyle::Transparent, "");
    t.Add(ControlKind::Static, 1018, 233, 0, 5, 18, style::StaticBitmap, 0, "", resource_id::kTitleRight);
    t.Add(ControlKind::Button, 6, 122, 77, 48, 14, style::ButtonPush | style::TabStop, 0, "Yes");
    t.Add(ControlKind::Static, 1004, 79, 78, 35, 8, style::StaticLeft, 0, "Static");
    t.Add(ControlKind::Button, 1, 186, 77, 50, 14, style::ButtonPush | style::TabStop, 0, "No");
    return t;
  }();
  return tmpl;
}
