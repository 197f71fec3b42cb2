#pragma once

#include <cstdint>

// Numbers of messages, styles and flags. They keep the original platform's values, because the
// program's own code posts and compares them by number (private messages above msg::User included).
namespace platform::ui {

using MessageId = uint32_t;

namespace msg {
inline constexpr MessageId Null = 0x0000;
inline constexpr MessageId Create = 0x0001;
inline constexpr MessageId Destroy = 0x0002;
inline constexpr MessageId Move = 0x0003;
inline constexpr MessageId Size = 0x0005;
inline constexpr MessageId SetFocus = 0x0007;
inline constexpr MessageId KillFocus = 0x0008;
inline constexpr MessageId Enable = 0x000A;
inline constexpr MessageId SetText = 0x000C;
inline constexpr MessageId GetText = 0x000D;
inline constexpr MessageId GetTextLength = 0x000E;
inline constexpr MessageId Paint = 0x000F;
inline constexpr MessageId Close = 0x0010;
inline constexpr MessageId EraseBackground = 0x0014;
inline constexpr MessageId ShowWindow = 0x0018;
inline constexpr MessageId SetCursor = 0x0020;
inline constexpr MessageId SetFont = 0x0030;
inline constexpr MessageId GetFont = 0x0031;
inline constexpr MessageId QueryDragIcon = 0x0037;
inline constexpr MessageId SetIcon = 0x0080;
inline constexpr MessageId NcHitTest = 0x0084;
inline constexpr MessageId KeyDown = 0x0100;
inline constexpr MessageId KeyUp = 0x0101;
inline constexpr MessageId InitDialog = 0x0110;
inline constexpr MessageId Command = 0x0111;
inline constexpr MessageId SysCommand = 0x0112;
inline constexpr MessageId Timer = 0x0113;
inline constexpr MessageId CtlColorButton = 0x0135;
inline constexpr MessageId CtlColorDialog = 0x0136;
inline constexpr MessageId CtlColorStatic = 0x0138;
inline constexpr MessageId MouseMove = 0x0200;
inline constexpr MessageId LButtonDown = 0x0201;
inline constexpr MessageId LButtonUp = 0x0202;
inline constexpr MessageId LButtonDblClk = 0x0203;
inline constexpr MessageId RButtonDown = 0x0204;
inline constexpr MessageId RButtonUp = 0x0205;
inline constexpr MessageId RButtonDblClk = 0x0206;
inline constexpr MessageId MButtonDown = 0x0207;
inline constexpr MessageId MButtonUp = 0x0208;
inline constexpr MessageId MButtonDblClk = 0x0209;
inline constexpr MessageId CaptureChanged = 0x0215;
inline constexpr MessageId MouseLeave = 0x02A3;
// The colour query reflected back to the control it concerns (the parent's default handling does it).
inline constexpr MessageId ReflectedCtlColor = 0xBC19;
// First private message number.
inline constexpr MessageId User = 0x0400;
// Sent to every top-level window when a tray host appears or goes; wParam is the new TrayHost.
// In the range the original platform gives to messages registered by name.
inline constexpr MessageId TrayHostChanged = 0xC0A1;

// Buttons.
inline constexpr MessageId ButtonGetCheck = 0x00F0;
inline constexpr MessageId ButtonSetCheck = 0x00F1;
inline constexpr MessageId ButtonGetState = 0x00F2;
inline constexpr MessageId ButtonSetState = 0x00F3;
inline constexpr MessageId ButtonClick = 0x00F5;

// Progress bars.
inline constexpr MessageId ProgressSetRange = 0x0401;
inline constexpr MessageId ProgressSetPos = 0x0402;
inline constexpr MessageId ProgressDeltaPos = 0x0403;
inline constexpr MessageId ProgressSetRange32 = 0x0406;
inline constexpr MessageId ProgressGetRange = 0x0407;
inline constexpr MessageId ProgressGetPos = 0x0408;
}  // namespace msg

// Notification codes carried in the high word of a command's first parameter.
namespace notify {
inline constexpr int ButtonClicked = 0;
}

// Command ids the dialog keyboard rules and the framework use.
namespace cmd {
inline constexpr int Ok = 1;
inline constexpr int Cancel = 2;
inline constexpr int Yes = 6;
inline constexpr int No = 7;
}  // namespace cmd

namespace style {
inline constexpr uint32_t Popup = 0x80000000;
inline constexpr uint32_t Child = 0x40000000;
inline constexpr uint32_t Minimize = 0x20000000;
inline constexpr uint32_t Visible = 0x10000000;
inline constexpr uint32_t Disabled = 0x08000000;
inline constexpr uint32_t Maximize = 0x01000000;
inline constexpr uint32_t Caption = 0x00C00000;
inline constexpr uint32_t Border = 0x00800000;
inline constexpr uint32_t SysMenu = 0x00080000;
inline constexpr uint32_t Group = 0x00020000;
inline constexpr uint32_t TabStop = 0x00010000;
// Dialog styles.
inline constexpr uint32_t DialogFixedSys = 0x0008;
inline constexpr uint32_t DialogSetFont = 0x0040;
inline constexpr uint32_t DialogModalFrame = 0x0080;
inline constexpr uint32_t DialogCenter = 0x0800;
// Static styles.
inline constexpr uint32_t StaticLeft = 0x0000;
inline constexpr uint32_t StaticCenter = 0x0001;
inline constexpr uint32_t StaticRight = 0x0002;
inline constexpr uint32_t StaticSimple = 0x000B;
inline constexpr uint32_t StaticLeftNoWordWrap = 0x000C;
inline constexpr uint32_t StaticBitmap = 0x000E;
inline constexpr uint32_t StaticTypeMask = 0x001F;
inline constexpr uint32_t StaticRealSizeControl = 0x0040;
inline constexpr uint32_t StaticNoPrefix = 0x0080;
inline constexpr uint32_t StaticNotify = 0x0100;
inline constexpr uint32_t StaticCenterImage = 0x0200;
inline constexpr uint32_t StaticEndEllipsis = 0x4000;
inline constexpr uint32_t StaticPathEllipsis = 0x8000;
// Button styles.
inline constexpr uint32_t ButtonPush = 0x0000;
inline constexpr uint32_t ButtonDefPush = 0x0001;
inline constexpr uint32_t ButtonCheckBox = 0x0002;
inline constexpr uint32_t ButtonAutoCheckBox = 0x0003;
inline constexpr uint32_t ButtonRadio = 0x0004;
inline constexpr uint32_t ButtonAutoRadio = 0x0009;
inline constexpr uint32_t ButtonOwnerDraw = 0x000B;
inline constexpr uint32_t ButtonTypeMask = 0x000F;
}  // namespace style

namespace exstyle {
inline constexpr uint32_t TopMost = 0x00000008;
inline constexpr uint32_t Transparent = 0x00000020;
inline constexpr uint32_t ToolWindow = 0x00000080;
inline constexpr uint32_t AppWindow = 0x00040000;
}  // namespace exstyle

// Hit-test answers.
namespace hit {
inline constexpr int Transparent = -1;
inline constexpr int Nowhere = 0;
inline constexpr int Client = 1;
inline constexpr int Caption = 2;
}  // namespace hit

// Draw-text format flags.
namespace dt {
inline constexpr uint32_t Left = 0x0000;
inline constexpr uint32_t Center = 0x0001;
inline constexpr uint32_t Right = 0x0002;
inline constexpr uint32_t VCenter = 0x0004;
inline constexpr uint32_t Bottom = 0x0008;
inline constexpr uint32_t WordBreak = 0x0010;
inline constexpr uint32_t SingleLine = 0x0020;
inline constexpr uint32_t NoClip = 0x0100;
inline constexpr uint32_t CalcRect = 0x0400;
inline constexpr uint32_t NoPrefix = 0x0800;
}  // namespace dt

// Owner-draw item state bits.
namespace ods {
inline constexpr uint32_t Selected = 0x0001;
inline constexpr uint32_t Disabled = 0x0004;
inline constexpr uint32_t Checked = 0x0008;
inline constexpr uint32_t Focus = 0x0010;
}  // namespace ods

// Button state bits (ButtonGetState).
namespace bst {
inline constexpr int Unchecked = 0;
inline constexpr int Checked = 1;
inline constexpr int Pushed = 4;
inline constexpr int Focus = 8;
}  // namespace bst

// Show commands.
enum class Show { Hide = 0, ShowNormal = 1, Show = 5, Minimize = 6, Restore = 9 };

// Mouse key-state flags in a mouse message's first parameter.
namespace mk {
inline constexpr uint32_t LButton = 0x01;
inline constexpr uint32_t RButton = 0x02;
inline constexpr uint32_t Shift = 0x04;
inline constexpr uint32_t Control = 0x08;
inline constexpr uint32_t MButton = 0x10;
}  // namespace mk

// Virtual key codes.
namespace vk {
inline constexpr int Back = 0x08;
inline constexpr int Tab = 0x09;
inline constexpr int Return = 0x0D;
inline constexpr int Shift = 0x10;
inline constexpr int Control = 0x11;
inline constexpr int Escape = 0x1B;
inline constexpr int Space = 0x20;
inline constexpr int Left = 0x25;
inline constexpr int Up = 0x26;
inline constexpr int Right = 0x27;
inline constexpr int Down = 0x28;
}  // namespace vk

// System colour indexes.
enum class SysColor {
  Menu = 4,
  Window = 5,
  WindowText = 8,
  Highlight = 13,
  HighlightText = 14,
  ButtonFace = 15,
  ButtonShadow = 16,
  GrayText = 17,
  ButtonText = 18,
  ButtonHighlight = 20,
  DarkShadow = 21,
  InfoText = 23,
  InfoBackground = 24,
};

}  // namespace platform::ui

namespace platform::ui {

// Mouse cursor shapes.
enum class Cursor { Arrow, Hand, Wait, IBeam, Cross };

// Window position flags.
namespace swp {
inline constexpr uint32_t NoSize = 0x0001;
inline constexpr uint32_t NoMove = 0x0002;
inline constexpr uint32_t NoZOrder = 0x0004;
inline constexpr uint32_t NoRedraw = 0x0008;
}  // namespace swp

}  // namespace platform::ui
