// Draws the program's bitmaps, icons and logo in the skin's blue palette.
// Build and run through resources/draw_resources.sh; the outputs are committed beside this file.
//
// Every picture is drawn from simple shapes (rounded rectangles, circles, polygons, thick lines),
// each pixel covered by 4 x 4 samples for smooth edges. The skin's bitmaps are drawn twice: at 1x
// into art/ and at 2x (twice the pixels each way, for high-density screens) into art/2x/. Shapes are
// given in 1x pixels; a canvas at scale 2 samples them twice as finely. Outlines that follow the
// pixel grid stay whole 1x pixels wide, so the button mask at 2x is the 1x mask doubled and the
// window's hit-testing is the same at both scales. Bitmaps are 24-bit BMP, icons 32-bit ICO,
// the logo a PPM that the script turns into JPEG.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Rgb {
  double r = 0, g = 0, b = 0;
};

constexpr Rgb kDeepBlue{26, 52, 137};     // title text
constexpr Rgb kBorderBlue{62, 93, 189};   // frame border
constexpr Rgb kFillBlue{159, 182, 250};   // window body
constexpr Rgb kMidBlue{92, 124, 214};
constexpr Rgb kDarkBlue{44, 74, 170};
constexpr Rgb kPaleBlue{232, 239, 255};
constexpr Rgb kLightBlue{186, 204, 250};
constexpr Rgb kWhite{255, 255, 255};

Rgb Mix(Rgb a, Rgb b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

using Shape = std::function<bool(double x, double y)>;

// Pixels of a picture of w x h 1x pixels, at a scale: (w * scale) x (h * scale) pixels.
class Canvas {
 public:
  Canvas(int w, int h, Rgb fill = {}, double alpha = 1, int scale = 1)
      : w_(w * scale), h_(h * scale), scale_(scale), px_(size_t(w_) * h_), a_(size_t(w_) * h_, alpha) {
    std::fill(px_.begin(), px_.end(), fill);
  }
  int W() const { return w_; }
  int H() const { return h_; }
  int Scale() const { return scale_; }
  // The 1x pixel a pixel of this canvas lies in, and the 1x coordinate of its centre.
  int Unit(int v) const { return v / scale_; }
  double Centre(int v) const { return (v + 0.5) / scale_; }
  Rgb& At(int x, int y) { return px_[size_t(y) * w_ + x]; }
  double& Alpha(int x, int y) { return a_[size_t(y) * w_ + x]; }

  // Paints a shape with a colour that may vary per pixel, blending by the covered share of the pixel.
  // The colour is asked for at the pixel's centre, in 1x coordinates.
  void Paint(const Shape& inside, const std::function<Rgb(double x, double y)>& color) {
    for (int y = 0; y < h_; ++y) {
      for (int x = 0; x < w_; ++x) {
        int hits = 0;
        for (int sy = 0; sy < 4; ++sy)
          for (int sx = 0; sx < 4; ++sx)
            if (inside((x + (sx + 0.5) / 4) / scale_, (y + (sy + 0.5) / 4) / scale_)) ++hits;
        if (hits == 0) continue;
        double cover = hits / 16.0;
        Rgb c = color(Centre(x), Centre(y));
        At(x, y) = Mix(At(x, y), c, cover);
        double& a = Alpha(x, y);
        a = a + (1 - a) * cover;
      }
    }
  }
  void Paint(const Shape& inside, Rgb color) {
    Paint(inside, [color](double, double) { return color; });
  }

 private:
  int w_, h_, scale_;
  std::vector<Rgb> px_;
  std::vector<double> a_;
};

// --- Shapes (coordinates in pixels, (0, 0) the top-left corner of the top-left pixel) ---

Shape RoundRect(double l, double t, double r, double b, double radius) {
  return [=](double x, double y) {
    if (x < l || x > r || y < t || y > b) return false;
    double cx = std::clamp(x, l + radius, r - radius);
    double cy = std::clamp(y, t + radius, b - radius);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
  };
}

Shape Circle(double cx, double cy, double radius) {
  return [=](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius; };
}

Shape Ring(double cx, double cy, double outer, double inner) {
  return [=](double x, double y) {
    double d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
    return d <= outer * outer && d >= inner * inner;
  };
}

Shape Line(double x0, double y0, double x1, double y1, double width) {
  return [=](double x, double y) {
    double dx = x1 - x0, dy = y1 - y0;
    double t = std::clamp(((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    double px = x0 + t * dx - x, py = y0 + t * dy - y;
    return px * px + py * py <= width * width / 4;
  };
}

Shape Polygon(std::vector<std::pair<double, double>> pts) {
  return [pts](double x, double y) {
    bool in = false;
    for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
      auto [xi, yi] = pts[i];
      auto [xj, yj] = pts[j];
      if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
    }
    return in;
  };
}

// A download arrow: a shaft and a head pointing down, centred on cx, from top to bottom.
Shape DownArrow(double cx, double top, double bottom, double shaft, double head) {
  double neck = top + (bottom - top) * 0.45;
  return Polygon({{cx - shaft / 2, top},
                  {cx + shaft / 2, top},
                  {cx + shaft / 2, neck},
                  {cx + head / 2, neck},
                  {cx, bottom},
                  {cx - head / 2, neck},
                  {cx - shaft / 2, neck}});
}

std::function<Rgb(double, double)> Vertical(Rgb top, Rgb bottom, double y0, double y1) {
  return [=](double, double y) { return Mix(top, bottom, (y - y0) / (y1 - y0)); };
}

// --- Writers ---

bool WriteBmp(const std::string& path, Canvas& c) {
  int stride = (c.W() * 3 + 3) & ~3;
  uint32_t dataSize = uint32_t(stride) * c.H();
  std::vector<uint8_t> out(54 + dataSize, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
  };
  out[0] = 'B';
  out[1] = 'M';
  put32(2, uint32_t(out.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(c.W()));
  put32(22, uint32_t(c.H()));
  out[26] = 1;
  out[28] = 24;
  put32(34, dataSize);
  put32(38, 3780);  // 96 dots per inch
  put32(42, 3780);
  for (int y = 0; y < c.H(); ++y) {
    uint8_t* row = &out[54 + size_t(c.H() - 1 - y) * stride];
    for (int x = 0; x < c.W(); ++x) {
      Rgb p = c.At(x, y);
      row[x * 3 + 0] = uint8_t(std::lround(p.b));
      row[x * 3 + 1] = uint8_t(std::lround(p.g));
      row[x * 3 + 2] = uint8_t(std::lround(p.r));
    }
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  return std::fclose(f) == 0 && ok;
}

// An icon file with one 32-bit image (with its AND mask) per canvas.
bool WriteIco(const std::string& path, std::vector<Canvas*> images) {
  std::vector<uint8_t> out;
  auto put16 = [&](uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
  };
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
  };
  std::vector<std::vector<uint8_t>> bodies;
  for (Canvas* c : images) {
    std::vector<uint8_t> b;
    auto b32 = [&](uint32_t v) {
      for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    int maskStride = ((c->W() + 31) / 32) * 4;
    b32(40);
    b32(uint32_t(c->W()));
    b32(uint32_t(c->H() * 2));
    b.push_back(1), b.push_back(0);   // planes
    b.push_back(32), b.push_back(0);  // bits per pixel
    b32(0);
    b32(uint32_t(c->W() * c->H() * 4 + maskStride * c->H()));
    b32(0), b32(0), b32(0), b32(0);
    for (int y = c->H() - 1; y >= 0; --y) {
      for (int x = 0; x < c->W(); ++x) {
        Rgb p = c->At(x, y);
        b.push_back(uint8_t(std::lround(p.b)));
        b.push_back(uint8_t(std::lround(p.g)));
        b.push_back(uint8_t(std::lround(p.r)));
        b.push_back(uint8_t(std::lround(c->Alpha(x, y) * 255)));
      }
    }
    for (int y = c->H() - 1; y >= 0; --y) {
      std::vector<uint8_t> row(size_t(maskStride), 0);
      for (int x = 0; x < c->W(); ++x)
        if (c->Alpha(x, y) < 0.5) row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
      b.insert(b.end(), row.begin(), row.end());
    }
    bodies.push_back(std::move(b));
  }
  put16(0);
  put16(1);
  put16(uint16_t(images.size()));
  uint32_t offset = 6 + 16 * uint32_t(images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    out.push_back(uint8_t(images[i]->W() % 256));
    out.push_back(uint8_t(images[i]->H() % 256));
    out.push_back(0);
    out.push_back(0);
    put16(1);
    put16(32);
    put32(uint32_t(bodies[i].size()));
    put32(offset);
    offset += uint32_t(bodies[i].size());
  }
  for (auto& b : bodies) out.insert(out.end(), b.begin(), b.end());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  return std::fclose(f) == 0 && ok;
}

// Netpbm: RGB as PPM, which the script has ImageMagick encode as JPEG for the logo; RGBA as PAM,
// which it encodes as PNG for the icon theme.
bool WriteNetpbm(const std::string& path, Canvas& c, bool alpha) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  if (alpha) std::fprintf(f, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", c.W(), c.H());
  else std::fprintf(f, "P6\n%d %d\n255\n", c.W(), c.H());
  for (int y = 0; y < c.H(); ++y)
    for (int x = 0; x < c.W(); ++x) {
      Rgb p = c.At(x, y);
      std::fputc(int(std::lround(p.r)), f);
      std::fputc(int(std::lround(p.g)), f);
      std::fputc(int(std::lround(p.b)), f);
      if (alpha) std::fputc(int(std::lround(std::clamp(c.Alpha(x, y), 0.0, 1.0) * 255)), f);
    }
  return std::fclose(f) == 0;
}

// --- The pictures ---

constexpr int kButtonW = 84, kButtonH = 21;

// The button's corners: three, two and one pixels cut at both ends of the top and bottom three rows.
bool InButtonShape(int x, int y) {
  int row = std::min(y, kButtonH - 1 - y);
  int cut = row < 3 ? 3 - row : 0;
  return x >= cut && x < kButtonW - cut;
}

// A button face: a vertical gradient on the shape, a one-pixel outline along its edge, an inner
// highlight one pixel inside, and an optional second outline (the focus ring).
Canvas ButtonFace(Rgb top, Rgb bottom, Rgb outline, Rgb highlight, bool focusRing, int scale) {
  Canvas c(kButtonW, kButtonH, kWhite, 1, scale);
  for (int dy = 0; dy < c.H(); ++dy) {
    for (int dx = 0; dx < c.W(); ++dx) {
      const int x = c.Unit(dx), y = c.Unit(dy);
      if (!InButtonShape(x, y)) continue;
      bool edge = !InButtonShape(x - 1, y) || !InButtonShape(x + 1, y) || !InButtonShape(x, y - 1) ||
                  !InButtonShape(x, y + 1) || x == 0 || y == 0 || x == kButtonW - 1 || y == kButtonH - 1;
      Rgb fill = Mix(top, bottom, c.Centre(dy) / kButtonH);
      Rgb& px = c.At(dx, dy);
      if (edge) {
        px = outline;
      } else if (focusRing && (x == 1 || y == 1 || x == kButtonW - 2 || y == kButtonH - 2 ||
                               !InButtonShape(x - 2, y) || !InButtonShape(x + 2, y))) {
        px = Mix(outline, fill, 0.35);
      } else if (y == 1 || (y == 2 && !focusRing)) {
        px = Mix(fill, highlight, 0.6);
      } else {
        px = fill;
      }
    }
  }
  return c;
}

Canvas ButtonMask(int scale) {
  Canvas c(kButtonW, kButtonH, kWhite, 1, scale);
  for (int y = 0; y < c.H(); ++y)
    for (int x = 0; x < c.W(); ++x)
      if (InButtonShape(c.Unit(x), c.Unit(y))) c.At(x, y) = Rgb{0, 0, 0};
  return c;
}

constexpr int kTitleH = 29;

// The title bar's colour at a height (1x coordinate of a pixel's centre).
Rgb TitleRow(double y) {
  if (y >= kTitleH - 1) return kBorderBlue;
  return Mix(kPaleBlue, Rgb{166, 189, 248}, y / (kTitleH - 1));
}

Canvas TitleStrip(int w, int scale) {
  Canvas c(w, kTitleH, {}, 1, scale);
  for (int y = 0; y < c.H(); ++y)
    for (int x = 0; x < c.W(); ++x) c.At(x, y) = TitleRow(c.Centre(y));
  return c;
}

Canvas TitleLeftCap(int scale) {
  Canvas c = TitleStrip(35, scale);
  for (int y = 0; y < c.H(); ++y)
    for (int x = 0; x < scale; ++x) c.At(x, y) = kBorderBlue;
  // The emblem: a blue disc with a white download arrow, left of the caption text.
  c.Paint(Circle(15, 14, 9.5), Vertical(kMidBlue, kDeepBlue, 4.5, 23.5));
  c.Paint(Ring(15, 14, 9.5, 8.5), kDeepBlue);
  c.Paint(DownArrow(15, 8, 19, 3.2, 8.5), kWhite);
  c.Paint(Line(10, 20.6, 20, 20.6, 1.4), kWhite);
  return c;
}

Canvas TitleRightCap(int scale) {
  Canvas c = TitleStrip(8, scale);
  for (int y = 0; y < c.H(); ++y) {
    for (int x = 6 * scale; x < c.W(); ++x) {
      c.At(x, y) = c.Unit(x) == 7 ? kBorderBlue : Mix(TitleRow(c.Centre(y)), kBorderBlue, 0.4);
    }
  }
  return c;
}

// A caption button drawn on the title bar it sits on (5 pixels below the bar's top).
Canvas CaptionButton(bool pressed, bool close, int scale) {
  constexpr int kSize = 19, kTop = 5;
  Canvas c(kSize, kSize, {}, 1, scale);
  for (int y = 0; y < c.H(); ++y)
    for (int x = 0; x < c.W(); ++x) c.At(x, y) = TitleRow(c.Centre(y) + kTop);
  Rgb top = pressed ? kDarkBlue : kWhite;
  Rgb bottom = pressed ? kMidBlue : kLightBlue;
  Rgb glyph = pressed ? kWhite : kDeepBlue;
  c.Paint(RoundRect(0, 0, kSize, kSize, 3.5), kBorderBlue);
  c.Paint(RoundRect(1, 1, kSize - 1, kSize - 1, 2.5), Vertical(top, bottom, 1, kSize - 1));
  double shift = pressed ? 0.5 : 0;
  if (close) {
    c.Paint(Line(6 + shift, 6 + shift, 13 + shift, 13 + shift, 2.2), glyph);
    c.Paint(Line(13 + shift, 6 + shift, 6 + shift, 13 + shift, 2.2), glyph);
  } else {
    c.Paint(Line(5.5 + shift, 13 + shift, 13.5 + shift, 13 + shift, 2.4), glyph);
  }
  return c;
}

// The program's icon at any size: a blue rounded square with a white arrow into a tray.
// arrowOffset moves the arrow down by that share of the size (the tray animation's second frame).
Canvas AppIcon(int size, double arrowOffset) {
  Canvas c(size, size, kWhite, 0);
  double s = size / 16.0;
  c.Paint(RoundRect(0.5 * s, 0.5 * s, 15.5 * s, 15.5 * s, 3 * s), kDeepBlue);
  c.Paint(RoundRect(1.3 * s, 1.3 * s, 14.7 * s, 14.7 * s, 2.3 * s), Vertical(kBorderBlue, kDarkBlue, 1.3 * s, 14.7 * s));
  double dy = arrowOffset * size;
  c.Paint(DownArrow(8 * s, 2.6 * s + dy, 10.2 * s + dy, 2.6 * s, 7.6 * s), kWhite);
  c.Paint(Polygon({{3.2 * s, 10 * s}, {4.6 * s, 10 * s}, {4.6 * s, 11.8 * s}, {11.4 * s, 11.8 * s},
                   {11.4 * s, 10 * s}, {12.8 * s, 10 * s}, {12.8 * s, 13.2 * s}, {3.2 * s, 13.2 * s}}),
          kFillBlue);
  return c;
}

// The product logo: a "Q" ring with a download arrow through its tail, on white.
Canvas Logo(int scale) {
  Canvas c(46, 46, kWhite, 1, scale);
  c.Paint(Circle(23, 23, 21.5), Vertical(kMidBlue, kDeepBlue, 1.5, 44.5));
  c.Paint(Circle(23, 23, 20), Vertical(Rgb{120, 150, 232}, kDarkBlue, 3, 43));
  c.Paint(Ring(21.5, 21, 11.5, 7.5), kWhite);
  c.Paint(Line(26.5, 26, 33.5, 33, 4.2), kWhite);
  c.Paint(DownArrow(21.5, 14.5, 27.5, 3, 8), kPaleBlue);
  c.Paint(Ring(23, 23, 21.5, 20.6), kBorderBlue);
  return c;
}

}  // namespace

// Sizes of the icon theme's fixed-size folders that desktops look in.
constexpr int kThemeIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : ".";
  // The icon theme's pictures, as app_<size>.pam, when a second folder is given.
  std::string iconDir = argc > 2 ? argv[2] : "";
  auto bmp = [&](const char* name, Canvas c) {
    if (!WriteBmp(dir + "/" + name, c)) {
      std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), name);
      return false;
    }
    return true;
  };
  bool ok = true;
  for (int scale : {1, 2}) {
    const std::string sub = scale == 1 ? "" : "2x/";
    ok &= bmp((sub + "button_normal_130.bmp").c_str(), ButtonFace(kWhite, kLightBlue, kBorderBlue, kWhite, false, scale));
    ok &= bmp((sub + "button_focus_131.bmp").c_str(), ButtonFace(kWhite, kLightBlue, kDeepBlue, kWhite, true, scale));
    ok &= bmp((sub + "button_pressed_132.bmp").c_str(),
              ButtonFace(kMidBlue, kDarkBlue, kDeepBlue, kLightBlue, false, scale));
    ok &= bmp((sub + "button_mask_135.bmp").c_str(), ButtonMask(scale));
    ok &= bmp((sub + "title_left_133.bmp").c_str(), TitleLeftCap(scale));
    ok &= bmp((sub + "title_right_134.bmp").c_str(), TitleRightCap(scale));
    ok &= bmp((sub + "title_middle_136.bmp").c_str(), TitleStrip(5, scale));
    ok &= bmp((sub + "close_137.bmp").c_str(), CaptionButton(false, true, scale));
    ok &= bmp((sub + "close_pressed_138.bmp").c_str(), CaptionButton(true, true, scale));
    ok &= bmp((sub + "minimize_139.bmp").c_str(), CaptionButton(false, false, scale));
    ok &= bmp((sub + "minimize_pressed_140.bmp").c_str(), CaptionButton(true, false, scale));
  }

  Canvas i48 = AppIcon(48, 0), i32 = AppIcon(32, 0), i16 = AppIcon(16, 0);
  ok &= WriteIco(dir + "/app_128.ico", {&i48, &i32, &i16});
  Canvas t0 = AppIcon(16, -0.06), t1 = AppIcon(16, 0.06);
  ok &= WriteIco(dir + "/tray_153.ico", {&t0});
  ok &= WriteIco(dir + "/tray_154.ico", {&t1});

  if (!iconDir.empty()) {
    for (int size : kThemeIconSizes) {
      Canvas icon = AppIcon(size, 0);
      ok &= WriteNetpbm(iconDir + "/app_" + std::to_string(size) + ".pam", icon, true);
    }
  }

  for (int scale : {1, 2}) {
    Canvas logo = Logo(scale);
    ok &= WriteNetpbm(dir + (scale == 1 ? "" : "/2x") + "/logo_129.ppm", logo, false);
  }
  return ok ? 0 : 1;
}
