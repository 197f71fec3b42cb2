/*
 * Loads one picture into a static control and shows it, either drawn once or played as a looping
 * GIF on a worker thread. Non-GIF data and GIFs with one graphic block become a still picture;
 * GIFs with two or more blocks are cut into frames. Either way, PrepareSurface sizes the window
 * and makes the surface bitmap that Paint copies to the screen. StartDisplay works only after a
 * successful load. All state the thread touches lives in a shared Animation whose surface is
 * guarded by surfaceMutex, and ClearPicture stops the thread before replacing that state.
 */
#include "controls/picture_ex_logo.h"

#include "controls/gif_walker.h"
#include "platform/ui/desktop.h"
#include "platform/ui/resources.h"

using namespace platform::ui;

namespace {

constexpr std::string_view kResourceType = "GIF";
// GIF disposal methods: 2 clears the frame's rectangle to the background and 3 puts back what was
// under it; other values leave the surface as drawn.
constexpr uint32_t kDisposeToBackground = 2;
constexpr uint32_t kDisposeToPrevious = 3;

// Copies a cx x cy block from (sx, sy) of one bitmap to (x, y) of another, used to save and
// restore the area under a disposal-3 frame.
void Blit(Bitmap& to, int x, int y, const Bitmap& from, int sx, int sy, int cx, int cy) {
  Dc target(&to);
  MemoryDc source;
  source.SelectBitmap(const_cast<Bitmap*>(&from));
  target.BitBlt(x, y, cx, cy, source, sx, sy, RasterOp::Copy);
}

}  // namespace

CPictureExLogo::CPictureExLogo() = default;

CPictureExLogo::~CPictureExLogo() { ClearPicture(); }

size_t CPictureExLogo::FrameCount() const { return anim_->frames ? anim_->frames->size() : 0; }

uint32_t CPictureExLogo::CurrentFrame() const { return anim_->currentFrame.load(); }

bool CPictureExLogo::IsAnimating() const { return thread_ && !thread_->Ended(); }

const std::vector<AnimationFrame>* CPictureExLogo::Frames() const { return anim_->frames.get(); }

// Locks because the animation thread may be drawing into the surface at the same moment.
Color CPictureExLogo::SurfacePixel(int x, int y) const {
  std::lock_guard lock(anim_->surfaceMutex);
  return anim_->surface.Valid() ? anim_->surface.GetPixel(x, y) : 0;
}

bool CPictureExLogo::LoadFromResource() {
  // On a dense screen the logo's 2x drawing, a still picture, keeps it as sharp as the skin.
  Desktop* desktop = Desktop::ForThisThread();
  // The 2x resource is tried only at a device scale of 2 or more, and only when it is not a GIF;
  // if it fails to load, the 1x resource below is used instead.
  if (desktop && desktop->GetBackend().DeviceScale() >= 2) {
    auto sharp = FindResource(std::string(kResourceType) + std::string(restype::Suffix2x), kResourceId);
    if (sharp && !GifWalker::IsGif(*sharp)) {
      ClearPicture();
      if (LoadStill(*sharp, 2)) return true;
    }
  }
  auto bytes = FindResource(kResourceType, kResourceId);
  if (!bytes || bytes->empty()) return false;
  return LoadFromMemory(*bytes);
}

bool CPictureExLogo::LoadFromMemory(std::span<const uint8_t> data) {
  ClearPicture();
  if (!GifWalker::IsGif(data)) return LoadStill(data);

  // Set before the block count so that LoadStill keeps the logical screen size read here: a 12x9
  // screen holding a 4x4 image stays 12x9.
  isGif_ = true;
  GifWalker walker(data);
  width_ = walker.ScreenWidth();
  height_ = walker.ScreenHeight();
  size_t blocks = walker.CountGraphicBlocks();
  // Zero blocks fails before any surface exists, so StartDisplay refuses afterwards.
  if (blocks == 0) return false;
  if (blocks == 1) return LoadStill(data);  // decoded whole, at the logical screen size

  auto frames = std::make_shared<std::vector<AnimationFrame>>();
  walker.Rewind();
  while (auto cut = walker.CutNextFrame()) {
    auto picture = Picture::Decode(cut->stream);
    if (!picture) continue;  // an undecodable frame is dropped; the others play
    frames->push_back(AnimationFrame{std::move(*picture), cut->width, cut->height, cut->left, cut->top, cut->delay,
                                     cut->disposal});
  }
  if (frames->empty()) return false;
  anim_->frames = std::move(frames);
  return PrepareSurface(width_, height_);
}

bool CPictureExLogo::LoadStill(std::span<const uint8_t> data, int scale) {
  auto picture = Picture::Decode(data);
  if (!picture) return false;
  if (!isGif_) {
    // The decoded extent in pixels divided by scale gives the logical size, so a 92-pixel 2x
    // drawing becomes 46 x 46.
    width_ = Picture::HimetricToPixels(picture->HimetricWidth()) / scale;
    height_ = Picture::HimetricToPixels(picture->HimetricHeight()) / scale;
  }
  still_ = std::move(*picture);
  return PrepareSurface(width_, height_, scale);
}

bool CPictureExLogo::PrepareSurface(int width, int height, int scale) {
  // The window takes the picture's size before that size is checked, so a created window is
  // resized even when the load then fails.
  if (IsCreated()) SetWindowPos(0, 0, width, height, swp::NoMove | swp::NoZOrder);
  if (width <= 0 || height <= 0) return false;
  Bitmap surface(width, height, scale);
  if (!surface.Valid()) return false;
  // Until StartDisplay draws, the surface shows the menu colour; the button-face colour stored
  // below is used only for disposal-2 clears and the wrap-around clear.
  Dc(&surface).FillSolidRect({0, 0, width, height}, GetSysColor(SysColor::Menu));
  {
    std::lock_guard lock(anim_->surfaceMutex);
    anim_->surface = std::move(surface);
  }
  anim_->background = GetSysColor(SysColor::ButtonFace);
  initialised_ = true;
  return true;
}

bool CPictureExLogo::StartDisplay() {
  if (!initialised_) return false;
  if (isGif_ && FrameCount() > 1) {
    // A second call while a thread object exists starts nothing.
    if (thread_) return false;
    anim_->desktop = GetDesktop();
    anim_->windowHandle = Handle();
    // The handle is stored before the thread runs, so a stop always finds it.
    thread_ = std::make_unique<platform::Thread>([a = anim_] { AnimationThread(a); }, platform::Thread::Start::Suspended);
    thread_->Resume();
    return false;
  }
  if (!still_) return false;
  bool rendered;
  {
    std::lock_guard lock(anim_->surfaceMutex);
    Dc dc(&anim_->surface);
    rendered = still_->Render(dc, 0, 0, width_, height_);
  }
  if (rendered) Invalidate(false);
  return rendered;
}

bool CPictureExLogo::RenderFrame(Animation& a, const AnimationFrame& f) {
  const Picture& p = f.picture;
  Dc dc(&a.surface);
  const Bitmap& surface = a.surface;
  // The decoder composes a frame stream onto its logical screen; take the frame's own rectangle
  // out of such a picture. Any other picture is scaled into the rectangle.
  if (p.Width() == surface.Width() && p.Height() == surface.Height() && f.width > 0 && f.height > 0) {
    // Example: for a 4x4 frame at (4,4) on an 8x8 screen, the whole image is drawn at (-4,-4) into
    // a 4x4 bitmap, so its pixels 4..7 land at 0..3, and that piece is drawn back at (4,4).
    Bitmap part = Bitmap::WithAlpha(f.width, f.height);
    Dc(&part).DrawBitmap(p.Image(), -f.left, -f.top);
    dc.DrawBitmap(part, f.left, f.top);
    return true;
  }
  return p.Render(dc, f.left, f.top, f.width, f.height);
}

// Runs with surfaceMutex held. A saved block is used once and then dropped.
void CPictureExLogo::DisposeFrame(Animation& a, const AnimationFrame& f) {
  if (f.disposal == kDisposeToBackground) {
    Dc(&a.surface).FillSolidRect(Rect::FromSize(f.left, f.top, f.width, f.height), a.background);
  } else if (f.disposal == kDisposeToPrevious && a.saved) {
    Blit(a.surface, f.left, f.top, *a.saved, 0, 0, a.saved->Width(), a.saved->Height());
    a.saved.reset();
  }
}

void CPictureExLogo::AnimationThread(const std::shared_ptr<Animation>& a) {
  try {
    const std::vector<AnimationFrame>& frames = *a->frames;
    auto invalidate = [&] {
      if (a->desktop && a->windowHandle) a->desktop->PostTask(a->windowHandle, [](Window& w) { w.Invalidate(false); });
    };
    {
      // A frame left on display by an earlier stop is disposed of first.
      std::lock_guard lock(a->surfaceMutex);
      // After a stop, the shown frame's disposal is still pending because the loop breaks before
      // disposing, so it is done here before the same index is drawn again.
      DisposeFrame(*a, frames[a->currentFrame.load() % frames.size()]);
    }
    while (!a->exitRequested.load()) {
      const AnimationFrame& f = frames[a->currentFrame.load() % frames.size()];
      bool rendered;
      {
        std::lock_guard lock(a->surfaceMutex);
        // Disposal 3 needs what lies under the frame, so that block is copied before the frame
        // covers it.
        if (f.disposal == kDisposeToPrevious && f.width > 0 && f.height > 0) {
          Bitmap saved(f.width, f.height);
          Blit(saved, 0, 0, a->surface, f.left, f.top, f.width, f.height);
          a->saved = std::move(saved);
        }
        rendered = RenderFrame(*a, f);
      }
      if (rendered) invalidate();
      if (a->exitRequested.load()) break;
      // StopAnimation's event ends this wait early; the check after it skips the disposal so the
      // stopped frame stays on the surface.
      a->exitEvent.Wait(f.WaitMs());
      if (a->exitRequested.load()) break;
      {
        std::lock_guard lock(a->surfaceMutex);
        DisposeFrame(*a, f);
        uint32_t next = a->currentFrame.load() + 1;
        // With two frames, the index after frame 1 is 2, so it wraps to 0 and the whole surface is
        // cleared first; otherwise frame 1's pixels would remain under frame 0.
        if (next >= frames.size()) {
          next = 0;
          Dc(&a->surface).FillSolidRect({0, 0, a->surface.Width(), a->surface.Height()}, a->background);
        }
        a->currentFrame.store(next);
      }
    }
  } catch (...) {
    // The thread ends quietly; the picture keeps what was drawn.
  }
}

void CPictureExLogo::StopAnimation() {
  // Setting the event wakes the thread from its frame delay, so even a 10-second delay does not
  // hold up the stop.
  anim_->exitRequested.store(true);
  anim_->exitEvent.Set();
  if (thread_) {
    bool ended = thread_->Join(kStopWaitMs);
    thread_.reset();
    if (!ended) {
      // The thread keeps the old state (and its exit signal); the control goes on with a copy.
      auto fresh = std::make_shared<Animation>();
      fresh->frames = anim_->frames;
      {
        std::lock_guard lock(anim_->surfaceMutex);
        fresh->surface = anim_->surface.Clone();
      }
      fresh->background = anim_->background;
      fresh->currentFrame.store(anim_->currentFrame.load());
      anim_ = std::move(fresh);
      return;
    }
  }
  // Cleared only when no thread still uses this state, so the next StartDisplay runs.
  anim_->exitEvent.Reset();
  anim_->exitRequested.store(false);
}

void CPictureExLogo::ClearPicture() {
  StopAnimation();
  still_.reset();
  anim_ = std::make_shared<Animation>();
  width_ = height_ = 0;
  isGif_ = false;
  initialised_ = false;
}

void CPictureExLogo::Paint(Dc& dc) {
  std::lock_guard lock(anim_->surfaceMutex);
  if (!anim_->surface.Valid()) return;
  MemoryDc source;
  source.SelectBitmap(&anim_->surface);
  dc.BitBlt(0, 0, width_, height_, source, 0, 0, RasterOp::Copy);
}

intptr_t CPictureExLogo::WindowProc(Message& m) {
  switch (m.id) {
    case msg::EraseBackground:
      // Nothing is erased; the surface copy covers the resized client area.
      return 1;
    case msg::Destroy:
      // Stops the thread while the window still exists, before the base class handles its
      // destruction.
      StopAnimation();
      return StaticControl::WindowProc(m);
    default:
      return StaticControl::WindowProc(m);
  }
}
