/*
 * Draws shapes, images and text in software onto an RGBA bitmap. Callers give layout units, which
 * are multiplied by scale_ to reach device pixels; the _px variants take device pixels directly.
 * Each shape works out how much of a pixel it covers, from a signed distance, from sample points
 * or from a font's coverage, and passes that to blend, which clips to the bitmap and composites.
 * Later calls are laid over earlier ones, so call order is stacking order. Without a font, text
 * falls back to glyphs made of dots.
 */
#include "art/image.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "art/font.h"
#include "art/glyphs.h"

namespace pf::art {

namespace {

int ifloor(float v) { return static_cast<int>(std::floor(v)); }
int iceil(float v) { return static_cast<int>(std::ceil(v)); }
float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// Signed distance to a rounded rectangle.
float round_rect_distance(float px, float py, float x, float y, float w, float h, float r) {
  // qx and qy measure how far the point lies beyond the rectangle of the corner circles' centres.
  // In a 10 by 10 box with r 2 the centre gives -3 for both, so the result is -3 - 2 = -5:
  // negative inside, zero on the edge, positive outside.
  float cx = x + w / 2, cy = y + h / 2;
  float qx = std::fabs(px - cx) - (w / 2 - r);
  float qy = std::fabs(py - cy) - (h / 2 - r);
  float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
  return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

int device_size(int layout, float scale) {
  // A small scale could round a side to zero, so a canvas is at least one pixel each way.
  return std::max(1, static_cast<int>(std::lround(static_cast<float>(layout) * scale)));
}

}  // namespace

std::uint64_t checksum(const Image& img) {
  std::uint64_t h = 1469598103934665603ull;
  auto add = [&](std::uint8_t b) {
    h ^= b;
    h *= 1099511628211ull;
  };
  // The size goes in ahead of the pixels, so images with the same bytes but different shapes are
  // told apart. Shifting takes the low byte first whatever the machine's byte order.
  for (int v : {img.w, img.h})
    for (int k = 0; k < 4; ++k) add(static_cast<std::uint8_t>((static_cast<unsigned>(v) >> (8 * k)) & 0xFF));
  for (std::uint8_t b : img.rgba) add(b);
  return h;
}

Canvas::Canvas(int w, int h, float scale) : scale_(scale > 0 ? scale : 1.0f) {
  img_.w = device_size(std::max(1, w), scale_);
  img_.h = device_size(std::max(1, h), scale_);
  // All zero is fully transparent, so what is never drawn on stays see-through.
  img_.rgba.assign(static_cast<std::size_t>(img_.w) * static_cast<std::size_t>(img_.h) * 4, 0);
}

void Canvas::blend(int x, int y, Color8 c, float cover) {
  if (x < 0 || y < 0 || x >= img_.w || y >= img_.h) return;
  // Callers may pass coverage below 0 or above 1; it is clamped here, and a result of zero leaves
  // the pixel untouched.
  float a = clamp01(cover) * static_cast<float>(c.a) / 255.0f;
  if (a <= 0) return;
  std::uint8_t* px = img_.rgba.data() +
                     (static_cast<std::size_t>(y) * static_cast<std::size_t>(img_.w) + static_cast<std::size_t>(x)) * 4;
  float da = static_cast<float>(px[3]) / 255.0f;
  // Source-over with colour stored unmultiplied, hence the division by oa in mix. Half-opaque
  // white on an empty pixel stays pure white with alpha 128 and does not turn grey.
  float oa = a + da * (1 - a);
  auto mix = [&](float src, float dst) { return oa <= 0 ? 0.0f : (src * a + dst * da * (1 - a)) / oa; };
  auto to8 = [](float v) { return static_cast<std::uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f)); };
  px[0] = to8(mix(c.r, px[0]));
  px[1] = to8(mix(c.g, px[1]));
  px[2] = to8(mix(c.b, px[2]));
  px[3] = to8(oa * 255);
}

void Canvas::image(const Image& src, float x, float y, float w, float h, int sx, int sy, int sw, int sh) {
  if (src.w <= 0 || src.h <= 0) return;
  if (sw <= 0 || sh <= 0) sx = 0, sy = 0, sw = src.w, sh = src.h;
  // The box is rounded outwards to whole pixels, so tiles that meet at a fraction of a pixel
  // overlap instead of leaving a gap.
  const int x0 = ifloor(x * scale_), y0 = ifloor(y * scale_);
  const int x1 = iceil((x + w) * scale_), y1 = iceil((y + h) * scale_);
  if (x1 <= x0 || y1 <= y0) return;
  for (int py = std::max(0, y0); py < std::min(img_.h, y1); ++py) {
    // Nearest source row: with 4 rows stretched over 8 pixels, pixel 5 reads row 5 * 4 / 8 = 2.
    // Counting from y0, even when the top is cut off by the canvas, keeps the picture from
    // sliding.
    int ty = std::clamp(sy + (py - y0) * sh / (y1 - y0), 0, src.h - 1);
    for (int px = std::max(0, x0); px < std::min(img_.w, x1); ++px) {
      int tx = std::clamp(sx + (px - x0) * sw / (x1 - x0), 0, src.w - 1);
      const std::uint8_t* q = src.pixel(tx, ty);
      if (q[3]) blend(px, py, {q[0], q[1], q[2], q[3]}, 1);
    }
  }
}

void Canvas::fill(Color8 c) {
  // This blends, so a translucent colour tints what is already there and does not replace it.
  for (int y = 0; y < img_.h; ++y)
    for (int x = 0; x < img_.w; ++x) blend(x, y, c, 1);
}

void Canvas::round_rect(float x, float y, float w, float h, float r, Color8 c) { round_rect_v(x, y, w, h, r, c, c); }

void Canvas::round_rect_v(float x, float y, float w, float h, float r, Color8 top, Color8 bottom) {
  const float s = scale_;
  round_rect_px(x * s, y * s, w * s, h * s, r * s, top, bottom);
}

void Canvas::round_rect_px(float x, float y, float w, float h, float r, Color8 top, Color8 bottom) {
  // A radius over half the shorter side would break the distance formula. A 20 by 10 box asked for
  // 18 gets 5, which makes its ends half circles.
  r = std::min({r, w / 2, h / 2});
  for (int py = std::max(0, ifloor(y)); py < std::min(img_.h, iceil(y + h)); ++py) {
    float t = h <= 0 ? 0 : clamp01((static_cast<float>(py) + 0.5f - y) / h);
    auto lerp = [t](std::uint8_t a, std::uint8_t b) {
      // b - a is computed as int, so a falling gradient works: 200 to 100 at t 0.25 gives 175.
      return static_cast<std::uint8_t>(static_cast<float>(a) + static_cast<float>(b - a) * t);
    };
    Color8 c{lerp(top.r, bottom.r), lerp(top.g, bottom.g), lerp(top.b, bottom.b), lerp(top.a, bottom.a)};
    for (int px = std::max(0, ifloor(x)); px < std::min(img_.w, iceil(x + w)); ++px) {
      float d = round_rect_distance(static_cast<float>(px) + 0.5f, static_cast<float>(py) + 0.5f, x, y, w, h, r);
      // Turns distance into a one-pixel soft edge: full from half a pixel inside, half on the edge
      // itself, none from half a pixel outside.
      blend(px, py, c, 0.5f - d);
    }
  }
}

void Canvas::frame(float x, float y, float w, float h, float r, float thick, Color8 c) {
  const float s = scale_;
  x *= s, y *= s, w *= s, h *= s, r *= s, thick *= s;
  r = std::min({r, w / 2, h / 2});
  for (int py = std::max(0, ifloor(y)); py < std::min(img_.h, iceil(y + h)); ++py)
    for (int px = std::max(0, ifloor(x)); px < std::min(img_.w, iceil(x + w)); ++px) {
      // With thick 3, a pixel at d = -3 gets min(3.5, 0.5), half coverage on the inner edge, and
      // one at d = -4 gets none.
      float d = round_rect_distance(static_cast<float>(px) + 0.5f, static_cast<float>(py) + 0.5f, x, y, w, h, r);
      // Inside the band between the outer edge and thick pixels within.
      blend(px, py, c, std::min(0.5f - d, 0.5f + d + thick));
    }
}

void Canvas::ellipse(float cx, float cy, float rx, float ry, Color8 c) {
  ellipse_px(cx * scale_, cy * scale_, rx * scale_, ry * scale_, c);
}

void Canvas::ellipse_px(float cx, float cy, float rx, float ry, Color8 c) {
  if (rx <= 0 || ry <= 0) return;
  float m = std::min(rx, ry);
  for (int py = std::max(0, ifloor(cy - ry)); py < std::min(img_.h, iceil(cy + ry)); ++py)
    for (int px = std::max(0, ifloor(cx - rx)); px < std::min(img_.w, iceil(cx + rx)); ++px) {
      float dx = (static_cast<float>(px) + 0.5f - cx) / rx, dy = (static_cast<float>(py) + 0.5f - cy) / ry;
      // Exact for a circle; for other ellipses the smaller radius makes it an approximate distance
      // in pixels.
      float d = (std::sqrt(dx * dx + dy * dy) - 1) * m;
      blend(px, py, c, 0.5f - d);
    }
}

void Canvas::line(float x0, float y0, float x1, float y1, float thick, Color8 c) {
  const float s = scale_;
  x0 *= s, y0 *= s, x1 *= s, y1 *= s, thick *= s;
  float r = thick / 2;
  float minx = std::min(x0, x1) - r, maxx = std::max(x0, x1) + r, miny = std::min(y0, y1) - r,
        maxy = std::max(y0, y1) + r;
  float vx = x1 - x0, vy = y1 - y0, len2 = vx * vx + vy * vy;
  for (int py = std::max(0, ifloor(miny)); py < std::min(img_.h, iceil(maxy)); ++py)
    for (int px = std::max(0, ifloor(minx)); px < std::min(img_.w, iceil(maxx)); ++px) {
      float qx = static_cast<float>(px) + 0.5f - x0, qy = static_cast<float>(py) + 0.5f - y0;
      // The nearest point on the segment, held between its ends, which gives round caps reaching
      // half the thickness beyond them. A line of no length becomes a dot without dividing by
      // zero.
      float t = len2 <= 0 ? 0 : clamp01((qx * vx + qy * vy) / len2);
      float dx = qx - t * vx, dy = qy - t * vy;
      blend(px, py, c, 0.5f - (std::sqrt(dx * dx + dy * dy) - r));
    }
}

void Canvas::polygon(const std::vector<Point>& layout_pts, Color8 c) {
  if (layout_pts.size() < 3) return;
  std::vector<Point> pts = layout_pts;
  for (auto& p : pts) p.x *= scale_, p.y *= scale_;
  float miny = pts[0].y, maxy = pts[0].y, minx = pts[0].x, maxx = pts[0].x;
  for (const auto& p : pts) {
    miny = std::min(miny, p.y), maxy = std::max(maxy, p.y), minx = std::min(minx, p.x), maxx = std::max(maxx, p.x);
  }
  auto inside = [&](float x, float y) {
    bool in = false;
    for (std::size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
      const auto &a = pts[i], &b = pts[j];
      // Even-odd rule: each edge crossed to the right of the point flips the answer. Comparing
      // with > on both ends counts a shared vertex once and keeps horizontal edges away from the
      // division.
      if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
  };
  for (int py = std::max(0, ifloor(miny)); py < std::min(img_.h, iceil(maxy)); ++py)
    for (int px = std::max(0, ifloor(minx)); px < std::min(img_.w, iceil(maxx)); ++px) {
      // Nine sample points per pixel soften the edges; 6 of 9 inside gives coverage 0.67.
      int n = 0;
      for (int sy = 0; sy < 3; ++sy)
        for (int sx = 0; sx < 3; ++sx)
          n += inside(static_cast<float>(px) + (static_cast<float>(sx) + 0.5f) / 3,
                      static_cast<float>(py) + (static_cast<float>(sy) + 0.5f) / 3);
      if (n) blend(px, py, c, static_cast<float>(n) / 9.0f);
    }
}

void Canvas::dot_text(std::string_view s, float cx, float cy, float dot, Color8 c) {
  // One glyph per byte; the pound, dollar and euro signs by their UTF-8 forms.
  std::vector<const Glyph*> glyphs;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Unsigned, since a signed char would never equal 0xC2 and tolower must not be given a
    // negative value.
    unsigned char ch = static_cast<unsigned char>(s[i]);
    std::string key;
    if (ch == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xA3) key = "pound", ++i;
    else if (ch == 0xE2 && i + 2 < s.size()) key = "euro", i += 2;
    else if (ch == '$') key = "dollar";
    else if (ch == ' ') key = "none";
    else if (ch == '.') key = "dot";
    else if (ch == ',') key = "comma";
    else if (ch == '-') key = "minus";
    else if (ch == '!') key = "exclamation";
    else if (ch == '?') key = "question";
    else if (ch == '+') key = "plus";
    else if (ch == '*') key = "star";
    else if (ch == '=') key = "equals";
    else if (ch == '/') key = "forwardslash";
    else if (ch == '\'') key = "dash";
    else if (ch == '>') key = "right";
    else if (ch == '<') key = "left";
    else if (ch == '_') key = "underscore";
    else key = std::string(1, static_cast<char>(std::tolower(ch)));
    const Glyph* g = find_glyph(key);
    // An unknown character shows as a question mark. That glyph has to exist, because the drawing
    // loop dereferences each pointer.
    glyphs.push_back(g ? g : find_glyph("question"));
  }
  // Each glyph takes 5 columns and a gap of one, less the gap after the last: 4 glyphs at dot 5
  // are 115 wide.
  float w = static_cast<float>(glyphs.size()) * 6 * dot - dot;
  float x0 = cx - w / 2, y0 = cy - 3.5f * dot;
  // Each row is a bit mask whose 0x10 bit is the leftmost of the five columns.
  for (std::size_t k = 0; k < glyphs.size(); ++k)
    for (int row = 0; row < 7; ++row)
      for (int col = 0; col < 5; ++col)
        if ((*glyphs[k])[static_cast<std::size_t>(row)] & (0x10 >> col))
          ellipse(x0 + (static_cast<float>(k) * 6 + static_cast<float>(col) + 0.5f) * dot,
                  y0 + (static_cast<float>(row) + 0.5f) * dot, dot * 0.45f, dot * 0.45f, c);
}

// Shrinks by about a tenth at a time, 30, 27, 24, 21, until the text fits or the size is 6, where
// it may still be too wide. A max_w of zero or less means no limit.
int Canvas::fitted_px(const Font* font, std::string_view s, int px, float max_w) {
  int size = std::max(6, px);
  if (!font) return size;
  while (size > 6 && max_w > 0 && font->width(s, static_cast<float>(size)) > max_w) size = std::max(6, size * 9 / 10);
  return size;
}

void Canvas::text(const Font* font, std::string_view s, float cx, float cy, int px, Color8 c, float max_w) {
  if (s.empty()) return;
  if (!font) {
    float dot = static_cast<float>(px) / 8.0f;
    // Counts bytes, so a two-byte pound sign is taken as two glyphs; the estimate can be too wide
    // but not too narrow.
    float width = static_cast<float>(s.size()) * 6 * dot;
    if (max_w > 0 && width > max_w) dot *= max_w / width;
    dot_text(s, cx, cy, dot, c);
    return;
  }
  // The size is chosen in layout pixels, so a label breaks the same way at
  // every scale; the glyphs are then rasterised at the device size.
  const int size = fitted_px(font, s, px, max_w);
  const float dev = static_cast<float>(size) * scale_;
  const float w = font->width(s, dev), lh = font->line_height(dev);
  const float left = cx * scale_ - w / 2;
  // The fraction goes to render for sub-pixel placing across, while the baseline is rounded to a
  // whole pixel.
  const float whole = std::floor(left);
  const float baseline = std::round(cy * scale_ - lh / 2 + font->ascent(dev));
  Coverage cov = font->render(s, dev, left - whole);
  // cov.top is negative above the baseline: with the baseline at 40 and top -18, the first row
  // lands on 22.
  const int ox = static_cast<int>(whole) + cov.left, oy = static_cast<int>(baseline) + cov.top;
  for (int y = 0; y < cov.h; ++y)
    for (int x = 0; x < cov.w; ++x) {
      unsigned char a =
          cov.alpha[static_cast<std::size_t>(y) * static_cast<std::size_t>(cov.w) + static_cast<std::size_t>(x)];
      if (a) blend(ox + x, oy + y, c, static_cast<float>(a) / 255.0f);
    }
}

}  // namespace pf::art
