#pragma once

#include <string_view>

// The program's resource ids. A number names one resource of each type, so bitmap 138 and window
// template 138 are different resources.
namespace resource_id {

inline constexpr int kDownloadWindowTemplate = 102;
inline constexpr int kMessageBoxTemplate = 138;

inline constexpr int kAppIcon = 128;
inline constexpr int kLogoPicture = 129;  // of type "GIF", whatever its format
inline constexpr int kSkinButtonNormal = 130;
inline constexpr int kSkinButtonFocus = 131;
inline constexpr int kSkinButtonPressed = 132;
inline constexpr int kTitleLeft = 133;
inline constexpr int kTitleRight = 134;
inline constexpr int kSkinButtonMask = 135;
inline constexpr int kTitleMiddle = 136;
inline constexpr int kCloseButton = 137;
inline constexpr int kCloseButtonPressed = 138;
inline constexpr int kMinimizeButton = 139;
inline constexpr int kMinimizeButtonPressed = 140;
inline constexpr int kLinkCursor = 148;  // not shipped: the platform's default cursor shows instead
inline constexpr int kTrayIconFirst = 153;
inline constexpr int kTrayIconSecond = 154;

// A picture compiled into the program: its type, its id and its file under resources/art/.
struct ShippedResource {
  std::string_view type;
  int id;
  std::string_view file;
};

// Every picture the program ships; resources/program_resources.cmake embeds exactly these.
inline constexpr ShippedResource kShipped[] = {
    {"ICON", kAppIcon, "app_128.ico"},
    {"GIF", kLogoPicture, "logo_129.jpg"},
    {"BITMAP", kSkinButtonNormal, "button_normal_130.bmp"},
    {"BITMAP", kSkinButtonFocus, "button_focus_131.bmp"},
    {"BITMAP", kSkinButtonPressed, "button_pressed_132.bmp"},
    {"BITMAP", kTitleLeft, "title_left_133.bmp"},
    {"BITMAP", kTitleRight, "title_right_134.bmp"},
    {"BITMAP", kSkinButtonMask, "button_mask_135.bmp"},
    {"BITMAP", kTitleMiddle, "title_middle_136.bmp"},
    {"BITMAP", kCloseButton, "close_137.bmp"},
    {"BITMAP", kCloseButtonPressed, "close_pressed_138.bmp"},
    {"BITMAP", kMinimizeButton, "minimize_139.bmp"},
    {"BITMAP", kMinimizeButtonPressed, "minimize_pressed_140.bmp"},
    {"ICON", kTrayIconFirst, "tray_153.ico"},
    {"ICON", kTrayIconSecond, "tray_154.ico"},
    // The skin drawn at twice the resolution, for screens of scale 2.
    {"BITMAP@2X", kSkinButtonNormal, "2x/button_normal_130.bmp"},
    {"BITMAP@2X", kSkinButtonFocus, "2x/button_focus_131.bmp"},
    {"BITMAP@2X", kSkinButtonPressed, "2x/button_pressed_132.bmp"},
    {"BITMAP@2X", kTitleLeft, "2x/title_left_133.bmp"},
    {"BITMAP@2X", kTitleRight, "2x/title_right_134.bmp"},
    {"BITMAP@2X", kSkinButtonMask, "2x/button_mask_135.bmp"},
    {"BITMAP@2X", kTitleMiddle, "2x/title_middle_136.bmp"},
    {"BITMAP@2X", kCloseButton, "2x/close_137.bmp"},
    {"BITMAP@2X", kCloseButtonPressed, "2x/close_pressed_138.bmp"},
    {"BITMAP@2X", kMinimizeButton, "2x/minimize_139.bmp"},
    {"BITMAP@2X", kMinimizeButtonPressed, "2x/minimize_pressed_140.bmp"},
    {"GIF@2X", kLogoPicture, "2x/logo_129.jpg"},
};

}  // namespace resource_id
