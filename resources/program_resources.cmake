# zef_embed_program_resources(<executable>): compiles the program's bitmaps, icons and logo into an
# executable (the program itself, or a test that needs the real skin), with the skin's 2x drawings
# for high-density screens. Include this file where used.
# The ids and files are those of resource_id::kShipped (resource_ids.h); resources_test keeps the two equal.
set(ZEF_RESOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/art)

function(zef_embed_program_resources target)
  set(a ${ZEF_RESOURCE_DIR})
  zef_embed_resources(${target}
    ICON 128 ${a}/app_128.ico
    GIF 129 ${a}/logo_129.jpg
    BITMAP 130 ${a}/button_normal_130.bmp
    BITMAP 131 ${a}/button_focus_131.bmp
    BITMAP 132 ${a}/button_pressed_132.bmp
    BITMAP 133 ${a}/title_left_133.bmp
    BITMAP 134 ${a}/title_right_134.bmp
    BITMAP 135 ${a}/button_mask_135.bmp
    BITMAP 136 ${a}/title_middle_136.bmp
    BITMAP 137 ${a}/close_137.bmp
    BITMAP 138 ${a}/close_pressed_138.bmp
    BITMAP 139 ${a}/minimize_139.bmp
    BITMAP 140 ${a}/minimize_pressed_140.bmp
    ICON 153 ${a}/tray_153.ico
    ICON 154 ${a}/tray_154.ico
    BITMAP@2X 130 ${a}/2x/button_normal_130.bmp
    BITMAP@2X 131 ${a}/2x/button_focus_131.bmp
    BITMAP@2X 132 ${a}/2x/button_pressed_132.bmp
    BITMAP@2X 133 ${a}/2x/title_left_133.bmp
    BITMAP@2X 134 ${a}/2x/title_right_134.bmp
    BITMAP@2X 135 ${a}/2x/button_mask_135.bmp
    BITMAP@2X 136 ${a}/2x/title_middle_136.bmp
    BITMAP@2X 137 ${a}/2x/close_137.bmp
    BITMAP@2X 138 ${a}/2x/close_pressed_138.bmp
    BITMAP@2X 139 ${a}/2x/minimize_139.bmp
    BITMAP@2X 140 ${a}/2x/minimize_pressed_140.bmp
    GIF@2X 129 ${a}/2x/logo_129.jpg)
endfunction()
