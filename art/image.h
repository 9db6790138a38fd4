// Plain pictures: RGBA buffers that any shell can upload (an SDL texture, a
// canvas ImageData), and the few anti-aliased shapes the game's art is made
// of. A canvas is laid out in layout pixels and painted at a scale (device
// pixels per layout pixel), so the same drawing is sharp on any screen.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace pf::art {

struct Color8 {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// Straight (not premultiplied) alpha, rows top to bottom, bytes R, G, B, A.
struct Image {
  int w = 0, h = 0;
  std::vector<std::uint8_t> rgba;
  const std::uint8_t* pixel(int x, int y) const { return rgba.data() + (static_cast<std::size_t>(y) * w + x) * 4; }
};

// FNV-1a of the size and the pixels: the same picture gives the same number
// on every build.
std::uint64_t checksum(const Image& img);

struct Point {
  float x, y;
};

class Font;

class Canvas {
public:
  // w x h layout pixels at `scale` device pixels each; starts fully clear.
  Canvas(int w, int h, float scale = 1.0f);
  int width() const { return img_.w; }
  int height() const { return img_.h; }
  float scale() const { return scale_; }
  const Image& image() const { return img_; }
  Image release() { return std::move(img_); }

  // Every shape below is in layout pixels.
  void fill(Color8 c);
  void round_rect(float x, float y, float w, float h, float r, Color8 c);
  void round_rect_v(float x, float y, float w, float h, float r, Color8 top, Color8 bottom);
  void frame(float x, float y, float w, float h, float r, float thick, Color8 c);
  void ellipse(float cx, float cy, float rx, float ry, Color8 c);
  void line(float x0, float y0, float x1, float y1, float thick, Color8 c);
  void polygon(const std::vector<Point>& pts, Color8 c);
  // Text centred on (cx, cy) at an em size of px, shrunk to fit max_w (0: no
  // limit); without a font it is drawn in dot-matrix glyphs.
  void text(const Font* font, std::string_view utf8, float cx, float cy, int px, Color8 c, float max_w = 0);
  // The em size text() draws the text at: px, shrunk until it fits max_w.
  static int fitted_px(const Font* font, std::string_view utf8, int px, float max_w);
  // Another picture (painted at this canvas's scale) drawn into the box
  // (x, y, w, h) in layout pixels, from its part (sx, sy, sw, sh) in its own
  // pixels (sw 0: the whole picture), by the nearest pixel.
  void image(const Image& src, float x, float y, float w, float h, int sx = 0, int sy = 0, int sw = 0, int sh = 0);
  // Text drawn in dot-matrix glyphs, centred; dot is the pitch of the dots.
  void dot_text(std::string_view s, float cx, float cy, float dot, Color8 c);

private:
  void blend(int x, int y, Color8 c, float cover);
  // The shapes in device pixels.
  void round_rect_px(float x, float y, float w, float h, float r, Color8 top, Color8 bottom);
  void ellipse_px(float cx, float cy, float rx, float ry, Color8 c);
  Image img_;
  float scale_;
};

}  // namespace pf::art
