#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "platform/ui/desktop.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/window.h"

// A headless desktop on the test's thread, with helpers to make windows and drive the mouse.
class UiTest : public ::testing::Test {
 protected:
  // `scale` is the screen's: 2 for a high-density one.
  explicit UiTest(int scale = 1) : desktop_(platform::ui::MakeHeadlessDesktop({0, 0, 1280, 800}, scale)) {}

  // A visible top-level window whose client area is width x height at (x, y) on the screen.
  void MakeTop(platform::ui::Window& w, int width, int height, int x = 100, int y = 100) {
    platform::ui::CreateParams p;
    p.rect = platform::ui::Rect::FromSize(x, y, width, height);
    p.style = platform::ui::style::Popup | platform::ui::style::Visible;
    ASSERT_TRUE(w.CreateTopLevel(*desktop_, nullptr, p));
  }
  void MakeChild(platform::ui::Window& parent, platform::ui::Window& w, int id, platform::ui::Rect r,
                 uint32_t style = 0, const std::string& text = {}) {
    platform::ui::CreateParams p;
    p.id = id;
    p.rect = r;
    p.style = platform::ui::style::Child | platform::ui::style::Visible | style;
    p.text = text;
    ASSERT_TRUE(w.CreateChild(parent, p));
  }

  void Mouse(platform::ui::MouseInput::Kind kind, platform::ui::Point screen) {
    platform::ui::MouseInput in;
    in.kind = kind;
    in.button = kind == platform::ui::MouseInput::Kind::Move ? platform::ui::MouseButton::None
                                                             : platform::ui::MouseButton::Left;
    in.screen = screen;
    desktop_->InjectMouse(in);
    desktop_->RunUntilIdle();
  }
  void MoveTo(platform::ui::Point p) { Mouse(platform::ui::MouseInput::Kind::Move, p); }
  void Press(platform::ui::Point p) { Mouse(platform::ui::MouseInput::Kind::Press, p); }
  void Release(platform::ui::Point p) { Mouse(platform::ui::MouseInput::Kind::Release, p); }
  void Key(int vk, bool down = true) {
    platform::ui::KeyInput k;
    k.vk = vk;
    k.down = down;
    desktop_->InjectKey(k);
    desktop_->RunUntilIdle();
  }

  // Runs the loop until done() holds, for at most 20 seconds.
  bool RunUntil(const std::function<bool()>& done) {
    return desktop_->RunUntil(done, std::chrono::milliseconds(20000));
  }

  // The painted pixel of a top-level window's client area.
  platform::ui::Color Pixel(platform::ui::Window& top, int x, int y) {
    desktop_->RunUntilIdle();
    const platform::ui::Bitmap* b = desktop_->BackingBitmap(top);
    return b ? b->GetPixel(x, y) : 0xDEADBEEF;
  }

  std::unique_ptr<platform::ui::Desktop> desktop_;
};
