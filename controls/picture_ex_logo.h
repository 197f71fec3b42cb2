#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "platform/sync/event.h"
#include "platform/sync/thread.h"
#include "platform/ui/bitmap.h"
#include "platform/ui/picture.h"
#include "platform/ui/static_control.h"
#include "resources/resource_ids.h"

// One displayed GIF frame: its decoded stream and where, how long and how it shows.
struct AnimationFrame {
  platform::ui::Picture picture;
  int width = 0;
  int height = 0;
  int left = 0;
  int top = 0;
  uint32_t delay = 0;     // hundredths of a second
  uint32_t disposal = 0;  // 0 to 7

  // How long the frame stays: delay x 10 ms, or 100 ms for delays under 5 (and frames without one).
  uint32_t WaitMs() const { return delay < 5 ? 100 : delay * 10; }
};

// A label showing one picture of the program's resources: a GIF of two or more frames plays as an
// endless animation on a worker thread; any other picture, and a single-frame GIF, shows still.
class CPictureExLogo : public platform::ui::StaticControl {
 public:
  static constexpr int kResourceId = resource_id::kLogoPicture;
  static constexpr uint32_t kStopWaitMs = 5000;

  CPictureExLogo();
  ~CPictureExLogo() override;

  // The logo is decoration: the product's name is in the labels beside it.
  platform::ui::AccessibleRole GetAccessibleRole() const override { return platform::ui::AccessibleRole::None; }

  // Loads picture resource kResourceId of type "GIF"; true when a picture is ready to display.
  bool LoadFromResource();
  // Loads a picture from bytes the caller keeps; any earlier picture is cleared first.
  bool LoadFromMemory(std::span<const uint8_t> data);
  // Starts the animation, or renders the still picture; true only when a still picture was rendered.
  bool StartDisplay();
  // Ends the animation thread (waiting at most kStopWaitMs); the current frame is kept.
  void StopAnimation();
  // Stops and releases everything a load created.
  void ClearPicture();

  intptr_t WindowProc(platform::ui::Message& m) override;

  // State for the owner and tests.
  platform::ui::Size PictureSize() const { return {width_, height_}; }
  bool IsGif() const { return isGif_; }
  bool IsInitialised() const { return initialised_; }
  bool HasStillPicture() const { return still_.has_value(); }
  size_t FrameCount() const;
  uint32_t CurrentFrame() const;
  bool IsAnimating() const;
  // A pixel of the drawing surface (0 when there is none).
  platform::ui::Color SurfacePixel(int x, int y) const;
  const std::vector<AnimationFrame>* Frames() const;

 protected:
  void Paint(platform::ui::Dc& dc) override;

 private:
  // Everything the animation thread touches. The thread holds its own reference, so a thread that
  // outlives its stop bound still draws into live memory.
  struct Animation {
    std::shared_ptr<const std::vector<AnimationFrame>> frames;
    std::mutex surfaceMutex;
    platform::ui::Bitmap surface;               // guarded by surfaceMutex
    std::optional<platform::ui::Bitmap> saved;  // under a disposal-3 frame; guarded by surfaceMutex
    platform::ui::Color background = 0;
    std::atomic<uint32_t> currentFrame{0};
    std::atomic<bool> exitRequested{false};
    platform::Event exitEvent{true};
    platform::ui::Desktop* desktop = nullptr;
    uint32_t windowHandle = 0;
  };

  bool PrepareSurface(int width, int height, int scale = 1);
  // A still picture drawn for screens of `scale`: its logical size is its pixels divided by it.
  bool LoadStill(std::span<const uint8_t> data, int scale = 1);
  static void AnimationThread(const std::shared_ptr<Animation>& a);
  static void DisposeFrame(Animation& a, const AnimationFrame& f);
  static bool RenderFrame(Animation& a, const AnimationFrame& f);

  int width_ = 0;
  int height_ = 0;
  bool isGif_ = false;
  bool initialised_ = false;
  std::optional<platform::ui::Picture> still_;
  std::shared_ptr<Animation> anim_ = std::make_shared<Animation>();
  std::unique_ptr<platform::Thread> thread_;
};
