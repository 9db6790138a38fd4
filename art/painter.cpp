/*
 * Turns a sprite name and a scale into a freshly painted RGBA picture. paint() looks the whole
 * name up in one table, built on first use, then tries the naming rules in a fixed order; the
 * first hit paints, and no hit gives nothing. stand_in() and lamp_lit() judge the same names, so
 * names, tables and rules must change together. The painting methods mostly make a Canvas in
 * layout pixels, draw from back to front and release its image. wrap() picks the size and lines
 * that text_box() draws and field_text_width() measures.
 */
#include "art/painter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>

#include "art/glyphs.h"
#include "rules/rules.h"

namespace pf::art {

namespace {

// Multiplies the colour and leaves alpha alone. A factor above 1 brightens, and the clamp keeps
// the result in a byte: 230 at 1.25 would be 287.5 and becomes 255.
Color8 dim(Color8 c, float k) {
  auto f = [k](std::uint8_t v) {
    return static_cast<std::uint8_t>(std::clamp(static_cast<float>(v) * k, 0.0f, 255.0f));
  };
  return {f(c.r), f(c.g), f(c.b), c.a};
}

constexpr Color8 kBlack{0, 0, 0, 255};
constexpr Color8 kWhite{255, 255, 255, 255};
constexpr Color8 kGold{255, 200, 40, 255};
constexpr Color8 kYellow{255, 235, 4, 255};

std::string currency_sign(std::string_view currency) {
  if (currency == "usd") return "$";
  if (currency == "eur") return "\xE2\x82\xAC";
  return "\xC2\xA3";
}

std::string money(std::string_view currency, double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return currency_sign(currency) + buf;
}

}  // namespace

// --- the pictures ---

Image Painter::placeholder(std::string_view name, float scale, int w, int h) const {
  Canvas c(w, h, scale);
  for (int y = 0; y < h; y += 8)
    for (int x = 0; x < w; x += 8)
      c.round_rect(static_cast<float>(x), static_cast<float>(y), 8, 8, 0,
                   ((x + y) / 8) % 2 ? Color8{255, 0, 255, 255} : Color8{20, 0, 20, 255});
  c.text(font_, "?", static_cast<float>(w) / 2, static_cast<float>(h) / 3, h / 3, kWhite);
  c.text(font_, name, static_cast<float>(w) / 2, static_cast<float>(h) * 0.72f, std::max(8, h / 6), kWhite,
         static_cast<float>(w) - 4);
  return c.release();
}

namespace {
// The display's set is the letters, digits and named symbols; the glyphs
// kept only for plain text have no cell sprite.
const Glyph* led_glyph(std::string_view suffix) {
  // Null here has two effects: led() paints a cell with no lit dots, and led_rule() refuses the
  // name, so that paint() goes on to the other rules.
  static constexpr std::string_view kTextOnly[] = {":", "(", ")", "%", "#", "euro"};
  for (auto t : kTextOnly)
    if (suffix == t) return nullptr;
  return find_glyph(suffix);
}
}  // namespace

Image Painter::led(std::string_view suffix, float scale) const {
  static const Glyph kDark{};
  const Glyph* g = led_glyph(suffix);
  if (!g) g = &kDark;
  // A cell of 5 x 7 dots; unlit dots glow faintly so the matrix shows.
  const int W = 26, H = 44;
  Canvas c(W, H, scale);
  c.fill({18, 6, 4, 255});
  // The first dot's centre lies half a pitch inside the margin. Columns run from 4.1 to 22.5
  // across the 26 and rows from 5.2 to 38.8 down the 44.
  const float dx = 4.6f, dy = 5.6f, x0 = 1.8f + dx / 2, y0 = 2.4f + dy / 2;
  for (int row = 0; row < 7; ++row)
    for (int col = 0; col < 5; ++col) {
      // Bit 0x10 is the leftmost column and 0x01 the rightmost, so a row of 0x11 lights only the
      // two outer dots.
      bool on = (*g)[static_cast<std::size_t>(row)] & (0x10 >> col);
      float cx = x0 + dx * static_cast<float>(col), cy = y0 + dy * static_cast<float>(row);
      if (on) {
        // The halo goes under the core. It stops 2.0 from the next column's centre, clear of that
        // dot's core of 1.9, so the painting order of the dots does not matter.
        c.ellipse(cx, cy, 2.6f, 2.6f, {255, 90, 20, 110});
        c.ellipse(cx, cy, 1.9f, 1.9f, {255, 150, 40, 255});
      } else {
        c.ellipse(cx, cy, 1.6f, 1.6f, {70, 22, 12, 255});
      }
    }
  return c.release();
}

// Draws one symbol into a box of the caller's canvas, so strips, pay tables and logos share the
// artwork. Sizes are fractions of the box's shorter side s, which keeps the proportions in any
// box. An unknown name draws nothing and reports nothing.
void Painter::symbol(Canvas& c, std::string_view name, std::string_view currency, float x, float y, float w,
                     float h) const {
  const float cx = x + w / 2, cy = y + h / 2, s = std::min(w, h);
  if (name == "bell") {
    Color8 body{250, 196, 30, 255}, edge{150, 100, 0, 255};
    c.ellipse(cx, cy + s * 0.34f, s * 0.1f, s * 0.08f, edge);
    std::vector<Point> p;
    // The outline goes down the right side and back up the left, one closed path of 42 points.
    // Both loops must use the same formula for half, or the bell turns lopsided. The sine rounds
    // the shoulder until t = 0.25, where it is about 1 and meets the constant 0.06 without a step.
    // The half width grows from 0.12 s to 0.44 s.
    for (int i = 0; i <= 20; ++i) {
      float t = static_cast<float>(i) / 20;
      float yy = cy - s * 0.32f + t * s * 0.6f;
      float half = s * (0.12f + 0.26f * t * t) + (t < 0.25f ? s * 0.06f * std::sin(t / 0.25f * 1.57f) : s * 0.06f);
      p.push_back({cx + half, yy});
    }
    for (int i = 20; i >= 0; --i) {
      float t = static_cast<float>(i) / 20;
      float yy = cy - s * 0.32f + t * s * 0.6f;
      float half = s * (0.12f + 0.26f * t * t) + (t < 0.25f ? s * 0.06f * std::sin(t / 0.25f * 1.57f) : s * 0.06f);
      p.push_back({cx - half, yy});
    }
    c.polygon(p, edge);
    for (auto& q : p) q.x = cx + (q.x - cx) * 0.9f, q.y = cy + (q.y - cy) * 0.92f - s * 0.01f;
    c.polygon(p, body);
    c.ellipse(cx - s * 0.08f, cy - s * 0.12f, s * 0.05f, s * 0.12f, {255, 245, 190, 200});
    c.ellipse(cx, cy - s * 0.36f, s * 0.05f, s * 0.05f, edge);
  } else if (name == "cherry") {
    Color8 stem{40, 120, 30, 255};
    c.line(cx - s * 0.18f, cy + s * 0.12f, cx + s * 0.05f, cy - s * 0.3f, s * 0.05f, stem);
    c.line(cx + s * 0.2f, cy + s * 0.16f, cx + s * 0.05f, cy - s * 0.3f, s * 0.05f, stem);
    c.ellipse(cx + s * 0.12f, cy - s * 0.3f, s * 0.14f, s * 0.06f, {60, 170, 40, 255});
    for (float ox : {-0.18f, 0.2f}) {
      float oy = ox < 0 ? 0.2f : 0.24f;
      c.ellipse(cx + s * ox, cy + s * oy, s * 0.17f, s * 0.16f, {120, 0, 10, 255});
      c.ellipse(cx + s * ox, cy + s * oy, s * 0.15f, s * 0.14f, {220, 20, 30, 255});
      c.ellipse(cx + s * (ox - 0.05f), cy + s * (oy - 0.05f), s * 0.04f, s * 0.03f, {255, 200, 200, 230});
    }
  } else if (name == "melon") {
    c.ellipse(cx, cy, s * 0.4f, s * 0.3f, {20, 90, 20, 255});
    c.ellipse(cx, cy, s * 0.37f, s * 0.27f, {80, 190, 60, 255});
    for (float k : {-0.24f, -0.08f, 0.08f, 0.24f}) c.ellipse(cx + s * k, cy, s * 0.035f, s * 0.25f, {30, 110, 30, 255});
    c.ellipse(cx - s * 0.12f, cy - s * 0.12f, s * 0.08f, s * 0.04f, {220, 255, 200, 160});
  } else if (name == "pound") {
    c.ellipse(cx, cy, s * 0.38f, s * 0.38f, {150, 100, 0, 255});
    c.ellipse(cx, cy, s * 0.34f, s * 0.34f, {250, 200, 40, 255});
    c.ellipse(cx, cy, s * 0.27f, s * 0.27f, {235, 175, 20, 255});
    c.text(font_, currency_sign(currency), cx, cy, static_cast<int>(s * 0.5f), {120, 70, 0, 255});
  } else if (name == "rseven" || name == "bseven") {
    Color8 col = name == "rseven" ? Color8{225, 20, 20, 255} : Color8{30, 70, 220, 255};
    int px = static_cast<int>(s * 0.9f);
    for (float ox : {-3.0f, 3.0f})
      for (float oy : {-3.0f, 3.0f}) c.text(font_, "7", cx + ox, cy + oy, px, kBlack);
    c.text(font_, "7", cx, cy, px, col);
  } else if (name == "rbar" || name == "gbar" || name == "ybar") {
    Color8 col = name == "rbar"   ? Color8{220, 30, 30, 255}
                 : name == "gbar" ? Color8{30, 160, 50, 255}
                                  : Color8{250, 200, 0, 255};
    float bw = s * 0.86f, bh = s * 0.4f;
    c.round_rect(cx - bw / 2, cy - bh / 2, bw, bh, s * 0.06f, kBlack);
    c.round_rect(cx - bw / 2 + 4, cy - bh / 2 + 4, bw - 8, bh - 8, s * 0.04f, col);
    c.text(font_, "BAR", cx, cy, static_cast<int>(bh * 0.62f), name == "ybar" ? kBlack : kWhite, bw - 12);
  } else if (name == "red" || name == "blue") {
    Color8 col = name == "red" ? Color8{230, 20, 20, 255} : Color8{30, 90, 240, 255};
    std::vector<Point> star;
    // Ten corners 36 degrees apart, starting straight up because y grows downwards. Even ones lie
    // at 0.4 s and odd ones at 0.17 s, which makes five points.
    for (int i = 0; i < 10; ++i) {
      float a = -1.5708f + static_cast<float>(i) * 0.6283f;
      float r = (i % 2 ? 0.17f : 0.4f) * s;
      star.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    c.polygon(star, kWhite);
    for (auto& q : star) q.x = cx + (q.x - cx) * 0.82f, q.y = cy + (q.y - cy) * 0.82f;
    c.polygon(star, col);
  }
}

Image Painter::strip(std::string_view currency, float scale) const {
  // 16 cells of 180 x 140, stop 1 at the top; the colour blocks behind
  // stops 8 to 10 (blue) and 14 to 16 (red).
  const int W = 180, H = 140;
  Canvas c(W, H * 16, scale);
  // The canvas is fixed at 16 cells while this loop runs to kStops, so a change to the number of
  // stops must change both. Cell k starts at k * 140, so stop 8 starts at 980.
  for (int k = 0; k < kStops; ++k) {
    // The rulebook's strip, stop 1 first, on its win-streak colour.
    const StripStop& stop = kStrip[static_cast<std::size_t>(k)];
    Color8 bg = stop.colour == "blue"  ? Color8{150, 190, 255, 255}
                : stop.colour == "red" ? Color8{255, 160, 150, 255}
                                       : Color8{252, 248, 236, 255};
    float y = static_cast<float>(k * H);
    c.round_rect_v(0, y, W, H, 0, bg, dim(bg, 0.9f));
    c.round_rect(0, y + H - 2, W, 2, 0, {200, 190, 170, 255});
    symbol(c, stop.symbol, currency, 10, y + 8, W - 20, H - 16);
  }
  return c.release();
}

Image Painter::paytable(std::string_view currency, float scale) const {
  const int W = 600, H = 800;
  Canvas c(W, H, scale);
  c.round_rect_v(0, 0, W, H, 30, {30, 20, 80, 250}, {10, 5, 40, 250});
  c.frame(0, 0, W, H, 30, 6, kGold);
  c.text(font_, "PAYTABLE", W / 2.0f, 50, 44, kGold);
  // The rulebook's paytable, line by line.
  float y = 100;
  // A row is 60 high with symbols of 54, and y + 27 is their middle, where the text is centred.
  // The tenth row starts at 640 and ends at 694, above the footer centred at 760.
  for (const PaytableLine& r : kPaytable) {
    symbol(c, r.shown[0], currency, 30, y, 58, 54);
    symbol(c, r.shown[1], currency, 92, y, 58, 54);
    symbol(c, r.shown[2], currency, 154, y, 58, 54);
    if (!r.caption.empty()) c.text(font_, r.caption, 320, y + 27, 24, kWhite);
    c.text(font_, money(currency, r.pays), 490, y + 27, 34, kYellow);
    y += 60;
  }
  c.text(font_, "Win line only. Coloured stops start a streak.", W / 2.0f, H - 40, 20, {200, 200, 255, 255}, W - 40);
  return c.release();
}

Image Painter::cash_lamp(int level, bool lit, float scale) const {
  // Clamping comes first because level - 1 indexes kLadder below: 0 or a negative level paints the
  // first step, and too high a one the last.
  level = std::clamp(level, 1, static_cast<int>(kLadder.size()));
  const int W = 126, H = 34;
  Canvas c(W, H, scale);
  Color8 top = lit ? Color8{255, 230, 110, 255} : Color8{80, 50, 20, 255};
  Color8 bottom = lit ? Color8{240, 150, 10, 255} : Color8{45, 25, 10, 255};
  // 11 is also the highest level cash_rule() lets through. The number is written out in both
  // places, so a ladder of another length needs both changed.
  if (level == 11) {
    top = lit ? Color8{255, 120, 120, 255} : Color8{80, 20, 20, 255};
    bottom = lit ? Color8{220, 20, 20, 255} : Color8{45, 10, 10, 255};
  }
  c.round_rect(0, 0, W, H, 8, {20, 10, 0, 255});
  c.round_rect_v(2, 2, W - 4, H - 4, 7, top, bottom);
  std::string label = money("gbp", kLadder[static_cast<std::size_t>(level - 1)]);
  c.text(font_, label, W / 2.0f, H / 2.0f, 22, lit ? Color8{60, 20, 0, 255} : Color8{120, 90, 60, 255}, W - 8);
  return c.release();
}

// The pale ring is inset by 2 and the face by 5, so 3 layout pixels of ring show on a lit button.
// An unlit one has no ring, a face at 0.32 of the base colour and a weaker gloss.
Image Painter::button(std::string_view label, Color8 base, bool lit, int w, int h, float scale) const {
  Canvas c(w, h, scale);
  const float W = static_cast<float>(w), H = static_cast<float>(h), r = std::min(W, H) * 0.18f;
  Color8 face = lit ? base : dim(base, 0.32f);
  c.round_rect(0, 0, W, H, r, {10, 10, 10, 255});
  if (lit) c.round_rect(2, 2, W - 4, H - 4, r, {255, 255, 230, 200});
  c.round_rect_v(5, 5, W - 10, H - 10, r * 0.85f, lit ? dim(face, 1.25f) : face, dim(face, 0.7f));
  c.round_rect(10, 8, W - 20, H * 0.3f, r * 0.6f, {255, 255, 255, static_cast<std::uint8_t>(lit ? 90 : 25)});
  Color8 ink = lit ? Color8{20, 10, 0, 255} : Color8{150, 150, 150, 255};
  // Long labels break onto two lines at their space, unless the button is
  // wide enough to hold them on one.
  std::string text(label);
  auto sp = text.find(' ');
  int px = static_cast<int>(std::min(H * 0.34f, W * 0.22f));
  // The length is in bytes and must pass 7, so LOOK UP stays on one line. The break is at the
  // first space: HOW TO PLAY on 240 x 100 becomes HOW over TO PLAY, while QUICK GAME on 400 x 110
  // is wide enough for one line.
  if (sp != std::string::npos && text.size() > 7 && W < H * 3) {
    c.text(font_, text.substr(0, sp), W / 2, H * 0.36f, px, ink, W - 16);
    c.text(font_, text.substr(sp + 1), W / 2, H * 0.66f, px, ink, W - 16);
  } else {
    c.text(font_, text, W / 2, H / 2, px, ink, W - 16);
  }
  return c.release();
}

Image Painter::panel(std::string_view title, const std::vector<std::string>& lines, int w, int h, float scale) const {
  Canvas c(w, h, scale);
  const float W = static_cast<float>(w), H = static_cast<float>(h);
  c.round_rect_v(0, 0, W, H, 28, {40, 30, 110, 250}, {15, 10, 50, 250});
  c.frame(0, 0, W, H, 28, 6, kGold);
  c.text(font_, title, W / 2, 56, 42, kGold, W - 40);
  // Line n is centred at 130 + 44 * (n - 1), so five lines reach 306. Only the width is fitted, so
  // the caller must pick an h that holds its lines.
  float y = 130;
  for (const auto& l : lines) {
    c.text(font_, l, W / 2, y, 28, kWhite, W - 40);
    y += 44;
  }
  return c.release();
}

Image Painter::nudge_panel(std::string_view lit_digits, float scale) const {
  const int W = 180, H = 70;
  Canvas c(W, H, scale);
  c.round_rect(0, 0, W, H, 10, {15, 15, 30, 255});
  c.text(font_, "NUDGES", W / 2.0f, 13, 15, {180, 180, 220, 255});
  for (int d = 1; d <= 4; ++d) {
    // lit_digits is read as a set of characters: order, repeats and characters other than 1 to 4
    // make no difference.
    bool on = lit_digits.find(static_cast<char>('0' + d)) != std::string_view::npos;
    float x = 8 + static_cast<float>(d - 1) * 42;
    c.round_rect_v(x, 26, 38, 38, 8, on ? Color8{120, 255, 120, 255} : Color8{20, 60, 20, 255},
                   on ? Color8{20, 180, 40, 255} : Color8{10, 35, 10, 255});
    c.text(font_, std::to_string(d), x + 19, 45, 26, on ? kBlack : Color8{60, 110, 60, 255});
  }
  return c.release();
}

namespace {

// The size is tested first; otherwise the subtraction would wrap round and substr() would throw
// for a string shorter than the suffix.
bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
std::string caption_of(std::string_view stem) {
  std::string out;
  // The cast is needed because toupper() is undefined for negative values, which bytes above 127
  // can be. how_to_play becomes HOW TO PLAY.
  for (char ch : stem) out += ch == '_' ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return out;
}

Image flat(int w, int h, Color8 c, float scale) {
  Canvas canvas(w, h, scale);
  if (c.a) canvas.fill(c);
  return canvas.release();
}

Image streak_glow(bool red, float scale) {
  // A glow behind a streak symbol: a coloured frame that fades inwards.
  const int W = 180, H = 140;
  Canvas c(W, H, scale);
  Color8 col = red ? Color8{255, 30, 20, 255} : Color8{40, 120, 255, 255};
  // Each ring is 3 thick and starts 3 further in than the last, so the six meet without gaps while
  // alpha falls from 200 to 50.
  for (int k = 0; k < 6; ++k) {
    Color8 ring = col;
    ring.a = static_cast<std::uint8_t>(200 - k * 30);
    c.frame(static_cast<float>(k * 3), static_cast<float>(k * 3), static_cast<float>(W - k * 6),
            static_cast<float>(H - k * 6), 14, 3, ring);
  }
  col.a = 40;
  c.round_rect(0, 0, W, H, 14, col);
  return c.release();
}

Image top_logo(const Painter& p, float scale) {
  const int W = 720, H = 110;
  Canvas c(W, H, scale);
  c.round_rect_v(0, 0, W, H, 0, {120, 0, 40, 255}, {40, 0, 20, 255});
  c.round_rect(0, H - 6, W, 6, 0, kGold);
  for (float ox : {-3.0f, 3.0f}) c.text(p.font(), "PUB FRUIT", W / 2.0f + ox, 52 + ox, 72, kBlack);
  c.text(p.font(), "PUB FRUIT", W / 2.0f, 52, 72, kGold);
  return c.release();
}

Image arrow(float scale) {
  const int W = 90, H = 60;
  Canvas c(W, H, scale);
  std::vector<Point> p = {{2, 30}, {36, 2}, {36, 18}, {88, 18}, {88, 42}, {36, 42}, {36, 58}};
  c.polygon(p, kBlack);
  for (auto& q : p) q.x = 46 + (q.x - 46) * 0.86f, q.y = 30 + (q.y - 30) * 0.8f;
  c.polygon(p, {255, 220, 0, 255});
  return c.release();
}

Image menu_logo(const Painter& p, float scale) {
  const int W = 400, H = 200;
  Canvas c(W, H, scale);
  c.round_rect_v(0, 0, W, H, 30, {150, 0, 50, 255}, {60, 0, 25, 255});
  c.frame(0, 0, W, H, 30, 6, kGold);
  for (int k = 0; k < 3; ++k)
    p.symbol(c, k == 1 ? "bell" : "rseven", "gbp", 40.0f + 110.0f * static_cast<float>(k), 14, 100, 90);
  c.text(p.font(), "PUB FRUIT", W / 2.0f, 150, 60, kGold, W - 30);
  return c.release();
}

// The installed app's icon, square; painted at any size by its scale.
Image app_icon(const Painter& p, float scale) {
  const int S = 512;
  Canvas c(S, S, scale);
  c.round_rect_v(0, 0, S, S, 0, {150, 0, 50, 255}, {50, 0, 25, 255});
  c.frame(24, 24, S - 48, S - 48, 60, 14, kGold);
  c.round_rect(70, 120, S - 140, 190, 24, {252, 248, 236, 255});
  for (int k = 0; k < 3; ++k)
    p.symbol(c, k == 1 ? "bell" : "rseven", "gbp", 80.0f + 120.0f * static_cast<float>(k), 130, 112, 170);
  c.text(p.font(), "PUB FRUIT", S / 2.0f, 400, 84, kGold, S - 90);
  return c.release();
}

Image lcd(float scale) {
  Canvas c(140, 80, scale);
  c.round_rect(0, 0, 140, 80, 10, {20, 20, 20, 255});
  c.round_rect_v(5, 5, 130, 70, 8, {150, 190, 120, 255}, {110, 150, 90, 255});
  return c.release();
}

Image statistics_background(const Painter& p, float scale) {
  Canvas c(720, 1280, scale);
  c.round_rect_v(0, 0, 720, 1280, 0, {70, 0, 30, 255}, {10, 0, 20, 255});
  c.text(p.font(), "STATISTICS", 360, 110, 64, kGold);
  c.round_rect(60, 165, 600, 4, 2, kGold);
  return c.release();
}

// Painted at the whole screen's size, so it is drawn without scaling; a
// plain vertical gradient, written row by row (a million pixels).
Image background(float scale) {
  // The Canvas is used only for its size in device pixels, so this picture gets the same
  // dimensions as others of 720 x 1280 at this scale. The loop then overwrites each byte.
  Image img = Canvas(720, 1280, scale).release();
  const Color8 top{70, 0, 30, 255}, bottom{10, 0, 20, 255};
  for (int y = 0; y < img.h; ++y) {
    // Sampling at the row's middle keeps t strictly between 0 and 1. The 0.5 added after mixing
    // rounds to the nearest value instead of cutting off.
    const float t = (static_cast<float>(y) + 0.5f) / static_cast<float>(img.h);
    auto mix = [t](std::uint8_t a, std::uint8_t b) {
      return static_cast<std::uint8_t>(static_cast<float>(a) + (static_cast<float>(b) - static_cast<float>(a)) * t +
                                       0.5f);
    };
    const std::uint8_t px[4] = {mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b), 255};
    std::uint8_t* row = img.rgba.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(img.w) * 4;
    for (int x = 0; x < img.w; ++x) std::copy(px, px + 4, row + static_cast<std::size_t>(x) * 4);
  }
  return img;
}

// The cabinet's lamp buttons, lit and dark.
struct Btn {
  // lit and dark are the sprite names of one lamp's two states. lamp_lit() reads the same rows,
  // since pairs such as start and start1 carry no suffix to tell them apart.
  std::string_view lit, dark, label;
  Color8 base;
  int w, h;
};
// Needs static storage: the paint functions kept in the sprite table hold references to these rows
// for as long as the program runs.
const Btn kButtons[] = {
    {"start", "start1", "START", {60, 230, 60, 255}, 220, 130},
    {"cancel", "cancel1", "CANCEL", {255, 70, 60, 255}, 220, 130},
    {"lookup", "lookup1", "LOOK UP", {80, 170, 255, 255}, 220, 130},
    {"holdbutton_light", "holdbutton_dark", "HOLD", {255, 210, 40, 255}, 180, 110},
    {"coin_light", "coin_dark", "TRANSFER", {255, 170, 30, 255}, 110, 110},
    {"on_active", "on_deactive", "ON", {60, 230, 60, 255}, 200, 90},
    {"off_active", "off_deactive", "OFF", {255, 70, 60, 255}, 200, 90},
    {"gbp_on", "gbp_off", "\xC2\xA3 GBP", {255, 210, 40, 255}, 160, 90},
    {"usd_on", "usd_off", "$ USD", {255, 210, 40, 255}, 160, 90},
    {"eur_on", "eur_off", "\xE2\x82\xAC EUR", {255, 210, 40, 255}, 160, 90},
    {"reset_light", "reset_dark", "RESET", {255, 70, 60, 255}, 240, 110},
    {"back_light", "back_dark", "BACK", {80, 170, 255, 255}, 240, 110},
    {"how_to_play_light", "how_to_play_dark", "HOW TO PLAY", {120, 200, 255, 255}, 240, 100},
    {"next_light", "next_dark", "NEXT", {120, 200, 255, 255}, 240, 100},
};

using Paint = std::function<Image(const Painter&, float scale)>;
using SpriteTable = std::map<std::string, Paint, std::less<>>;

// emplace() keeps the first entry for a name and silently drops a later one, so a repeated name
// never replaces an earlier picture.
void add(SpriteTable& t, std::string name, Paint paint) { t.emplace(std::move(name), std::move(paint)); }

// The cabinet's own pictures: strips, pay tables, layers, logos, backgrounds.
void add_pictures(SpriteTable& t) {
  auto add = [&t](std::string name, Paint paint) { art::add(t, std::move(name), std::move(paint)); };
  // cur is captured by value because the loop's string is gone before the picture is painted. The
  // names come out as MASTER_GBP and wins_gbp.
  for (std::string cur : {"gbp", "usd", "eur"}) {
    std::string upper = caption_of(cur);
    add("MASTER_" + upper, [cur](const Painter& p, float s) { return p.strip(cur, s); });
    add("wins_" + cur, [cur](const Painter& p, float s) { return p.paytable(cur, s); });
  }
  add("none", [](const Painter&, float s) { return flat(4, 4, {0, 0, 0, 0}, s); });
  add("mask_light", [](const Painter&, float s) { return flat(4, 4, {0, 0, 0, 0}, s); });
  add("mask_dark", [](const Painter&, float s) { return flat(4, 4, {0, 0, 0, 165}, s); });
  add("blackout", [](const Painter&, float s) { return flat(4, 4, {0, 0, 0, 190}, s); });
  add("inputfield", [](const Painter&, float s) { return flat(8, 8, {0, 0, 0, 0}, s); });
  add("red", [](const Painter&, float s) { return streak_glow(true, s); });
  add("blue", [](const Painter&, float s) { return streak_glow(false, s); });
  add("nudge_light", [](const Painter& p, float s) {
    return p.button("NUDGE NOW", {90, 230, 255, 255}, true, 180, 70, s);
  });
  add("nudge_dark", [](const Painter& p, float s) {
    return p.button("NUDGE NOW", {90, 230, 255, 255}, false, 180, 70, s);
  });
  add("top_logo", top_logo);
  add("menu_logo", menu_logo);
  add("app_icon", app_icon);
  add("arrow", [](const Painter&, float s) { return arrow(s); });
  add("lcd", [](const Painter&, float s) { return lcd(s); });
  add("statistics_background", statistics_background);
  for (const char* b : {"background", "menu_background", "weekly_background", "alltime_background"})
    add(b, [](const Painter&, float s) { return background(s); });
}

// The lamp buttons (lit and dark), the plain buttons and the developer's.
void add_buttons(SpriteTable& t) {
  auto add = [&t](std::string name, Paint paint) { art::add(t, std::move(name), std::move(paint)); };
  for (const Btn& b : kButtons)
    for (bool lit : {true, false})
      add(std::string(lit ? b.lit : b.dark),
          [&b, lit](const Painter& p, float s) { return p.button(b.label, b.base, lit, b.w, b.h, s); });

  // Plain buttons of the panels and the other screens, each painted at the
  // size it is laid out at, so its label is not squeezed or stretched.
  struct Plain {
    std::string_view name, label;
    Color8 base;
    int w, h;
  };
  // Static because the paint functions stored in the table refer to these rows after this function
  // has returned.
  static const Plain kPlain[] = {
      {"close", "CLOSE", {120, 190, 255, 255}, 200, 90},
      {"yes", "YES", {60, 230, 60, 255}, 180, 95},
      {"no", "NO", {255, 80, 70, 255}, 180, 95},
      {"play", "PLAY AGAIN", {60, 230, 60, 255}, 200, 100},
      {"start_challenge", "START", {60, 230, 60, 255}, 200, 100},
      {"leaderboard", "LEADER BOARD", {255, 210, 40, 255}, 200, 100},
      {"menu", "MENU", {120, 190, 255, 255}, 200, 100},
      {"menu_button", "MENU", {200, 160, 255, 255}, 100, 130},
      {"options_button", "OPTIONS", {200, 160, 255, 255}, 100, 130},
      {"paytable_button", "PAY TABLE", {200, 160, 255, 255}, 110, 110},
      {"quickgame", "QUICK GAME", {60, 230, 60, 255}, 400, 110},
      {"challenge", "CHALLENGE", {255, 170, 30, 255}, 400, 110},
      {"weekly", "WEEKLY", {120, 190, 255, 255}, 190, 110},
      {"alltime", "ALL TIME", {120, 190, 255, 255}, 190, 110},
      {"statistics", "STATISTICS", {200, 160, 255, 255}, 400, 110},
      {"website", "WEB", {180, 180, 200, 255}, 130, 110},
      {"facebook", "FACE BOOK", {90, 120, 220, 255}, 130, 110},
      {"twitter", "TWITTER", {90, 190, 240, 255}, 130, 110},
      {"moregames", "MORE GAMES", {180, 180, 200, 255}, 130, 110},
      {"review", "REVIEW", {255, 210, 40, 255}, 160, 90},
      {"submit", "SUBMIT", {60, 230, 60, 255}, 170, 100},
      {"claim", "CLAIM", {255, 210, 40, 255}, 170, 100},
      {"back_button", "BACK", {120, 190, 255, 255}, 300, 100},
  };
  for (const Plain& b : kPlain)
    add(std::string(b.name), [&b](const Painter& p, float s) { return p.button(b.label, b.base, true, b.w, b.h, s); });

  // The developer buttons.
  for (const char* n : {"auto", "debug", "debug2", "debug3", "debug4", "cheat"}) {
    std::string label = caption_of(n);
    add(n, [label](const Painter& p, float s) { return p.button(label, {180, 180, 200, 255}, true, 100, 60, s); });
  }
}

void add_panels(SpriteTable& t) {
  // The panels' frames at the size they are laid out, the title in the
  // top 100 layout pixels; all a panel says besides is laid out as
  // captions beside its buttons.
  struct PanelArt {
    std::string_view name, title;
    int w, h;
  };
  // Static for the same reason as the plain buttons. Without its row, panel_nointernet would fall
  // to panel_rule() and be titled NOINTERNET at 600 x 560.
  static const PanelArt kPanels[] = {
      {"panel_options", "OPTIONS", 600, 680},
      {"panel_menu", "LEAVE THE GAME?", 600, 560},
      {"panel_gameover", "GAME OVER", 600, 560},
      {"panel_leaderboard_start", "CHALLENGE", 600, 560},
      {"panel_leaderboard_end", "CHALLENGE OVER", 600, 560},
      {"panel_leaderboard_score", "NEW SCORE", 600, 560},
      {"panel_entername", "ENTER YOUR NAME", 600, 600},
      {"panel_nointernet", "NO INTERNET", 600, 400},
      {"panel_quitgame", "QUIT PUB FRUIT?", 600, 400},
      {"set_currency", "CHOOSE A CURRENCY", 600, 520},
      {"panel_how_to_play", "HOW TO PLAY", 640, 1000},
  };
  for (const PanelArt& pa : kPanels)
    add(t, std::string(pa.name), [&pa](const Painter& p, float s) { return p.panel(pa.title, {}, pa.w, pa.h, s); });
}

// Every sprite known by its whole name, built once.
const SpriteTable& sprite_table() {
  // Built on the first call, and C++ runs this initialisation once even with several threads. The
  // painter is an argument of each paint function and is not stored, so painters with different
  // fonts can share the table.
  static const SpriteTable table = [] {
    SpriteTable t;
    add_pictures(t);
    add_buttons(t);
    add_panels(t);
    return t;
  }();
  return table;
}

// Families of sprites named by a pattern, tried in order when the table has
// no entry for the whole name.
using Rule = std::optional<Image> (*)(const Painter&, std::string_view name, float scale);

// The glyph is looked up before painting because led() accepts an unknown suffix and paints it
// dark, which would hide that the name is wrong.
std::optional<Image> led_rule(const Painter& p, std::string_view name, float scale) {
  constexpr std::string_view prefix = "led_segments/led";
  if (!starts_with(name, prefix) || !led_glyph(name.substr(prefix.size()))) return std::nullopt;
  return p.led(name.substr(prefix.size()), scale);
}

std::optional<Image> cash_rule(const Painter& p, std::string_view name, float scale) {
  for (bool lit : {true, false}) {
    std::string_view prefix = lit ? "cash/cash_gbp/Light/cash" : "cash/cash_gbp/Dark/cash";
    if (!starts_with(name, prefix) || !ends_with(name, "gbp")) continue;
    // The prefix ends in cash, so it cannot overlap the gbp at the end and the length cannot go
    // below zero. cash/cash_gbp/Light/cash11gbp leaves 11.
    std::string_view num = name.substr(prefix.size(), name.size() - prefix.size() - 3);
    int level = 0;
    // A character that is not a digit sets 99, and a digit after it only makes the number larger,
    // so the range test below refuses the name.
    for (char ch : num) level = ch >= '0' && ch <= '9' ? level * 10 + (ch - '0') : 99;
    if (num.empty() || num.size() > 2 || level < 1 || level > 11) return std::nullopt;
    return p.cash_lamp(level, lit, scale);
  }
  return std::nullopt;
}

std::optional<Image> nudge_panel_rule(const Painter& p, std::string_view name, float scale) {
  if (!starts_with(name, "N_") || name.size() == 2) return std::nullopt;
  std::string_view digits = name.substr(2);
  for (char ch : digits)
    if (ch < '0' || ch > '4') return std::nullopt;
  // N_0 is the panel with no lamp lit, and N_13 has lamps 1 and 3 lit. A bare N_ was refused
  // above.
  return p.nudge_panel(digits == "0" ? "" : digits, scale);
}

// Names that follow the lamp conventions of the cabinet get a labelled
// button, so a new screen's buttons have faces before they have art.
std::optional<Image> lamp_suffix_rule(const Painter& p, std::string_view name, float scale) {
  // sound_on gives a lit button labelled SOUND. The order of the suffixes is free, since _deactive
  // does not end in _active.
  static const std::pair<std::string_view, bool> kSuffixes[] = {
      {"_light", true}, {"_dark", false}, {"_on", true}, {"_off", false}, {"_active", true}, {"_deactive", false}};
  for (const auto& [suffix, lit] : kSuffixes)
    if (ends_with(name, suffix) && name.size() > suffix.size())
      return p.button(caption_of(name.substr(0, name.size() - suffix.size())), {120, 200, 255, 255}, lit, 240, 100,
                      scale);
  return std::nullopt;
}

std::optional<Image> panel_rule(const Painter& p, std::string_view name, float scale) {
  if (!starts_with(name, "panel_") || name.size() <= 6) return std::nullopt;
  return p.panel(caption_of(name.substr(6)), {}, 600, 560, scale);
}

// The first rule that answers wins, so the exact patterns stand before the catch-alls.
// panel_sound_on becomes a button and not a panel, because lamp_suffix_rule comes before
// panel_rule.
constexpr Rule kRules[] = {led_rule, cash_rule, nudge_panel_rule, paint_guide, lamp_suffix_rule, panel_rule};
// The rules that make a stand-in for a picture the game has not drawn yet.
constexpr Rule kStandIns[] = {lamp_suffix_rule, panel_rule};

}  // namespace

// Tells whether paint() would answer with a generic face. It finds out by running the rules, and a
// match paints a whole picture that is thrown away, so it can cost as much as a paint. A name
// nothing knows also gives false.
bool Painter::stand_in(std::string_view name) const {
  if (sprite_table().count(name)) return false;
  for (Rule rule : kRules) {
    if (!rule(*this, name, 1.0f)) continue;
    return std::find(std::begin(kStandIns), std::end(kStandIns), rule) != std::end(kStandIns);
  }
  return false;
}

std::optional<Image> Painter::paint(std::string_view name, float scale) const {
  const auto& table = sprite_table();
  if (auto it = table.find(name); it != table.end()) return it->second(*this, scale);
  for (Rule rule : kRules)
    if (auto img = rule(*this, name, scale)) return img;
  return std::nullopt;
}

// Judges by the name alone, so mask_dark answers false though it is no button. An empty answer
// means the name has no lit or dark form, which is not the same as dark. The suffixes must match
// those of lamp_suffix_rule().
std::optional<bool> Painter::lamp_lit(std::string_view name) {
  for (const Btn& b : kButtons) {
    if (name == b.lit) return true;
    if (name == b.dark) return false;
  }
  for (auto [suffix, lit] : {std::pair<std::string_view, bool>{"_light", true},
                             {"_dark", false},
                             {"_on", true},
                             {"_off", false},
                             {"_active", true},
                             {"_deactive", false}})
    if (ends_with(name, suffix)) return lit;
  return std::nullopt;
}

// The names come out sorted, since the table is a map. Names that only a rule understands, such as
// N_13, are not among them.
std::vector<std::string> Painter::table_names() {
  std::vector<std::string> out;
  for (const auto& [name, paint] : sprite_table()) out.push_back(name);
  return out;
}

// Finds the first size tried at which the text fits the box, and its lines at that size. The text
// is cut into words once; the lines are rebuilt for each size.
Painter::Wrapped Painter::wrap(std::string_view text, float max_w, float max_h) const {
  // Words, with a newline as a break of its own.
  std::vector<std::string> words;
  std::string w;
  for (char ch : text) {
    if (ch == ' ' || ch == '\n') {
      // Runs of spaces vanish because only a non-empty word is kept. A newline becomes its own
      // word and cannot be mistaken for text, as no other word contains one.
      if (!w.empty()) words.push_back(w), w.clear();
      if (ch == '\n') words.emplace_back("\n");
    } else {
      w += ch;
    }
  }
  if (!w.empty()) words.push_back(w);
  // Without a font a character is taken as 0.75 em wide. Decoding first counts a pound sign as one
  // character, not two bytes.
  auto width = [&](const std::string& str, int px) {
    if (font_) return font_->width(str, static_cast<float>(px));
    return static_cast<float>(decode_utf8(str).size()) * static_cast<float>(px) * 0.75f;
  };
  Wrapped out;
  // Each step takes off about a tenth: 40, 36, 32, 28, 25 and so on. The start is at least 10, so
  // the body runs at least once and out is filled.
  for (int px = static_cast<int>(std::clamp(max_h * 0.62f, 10.0f, 40.0f)); px >= 10;
       px = std::min(px - 1, px * 9 / 10)) {
    out.px = px;
    out.lines.clear();
    std::string line;
    for (const auto& word : words) {
      // The line is pushed even when it is empty, so two newlines in a row leave a blank line.
      if (word == "\n") {
        out.lines.push_back(line), line.clear();
        continue;
      }
      std::string longer = line.empty() ? word : line + " " + word;
      // A word joins the line while it fits. One too wide by itself still takes an empty line, and
      // the width check below then turns this size down.
      if (!line.empty() && width(longer, px) > max_w) out.lines.push_back(line), line = word;
      else line = longer;
    }
    // Empty text gives one empty line, so the result always has a last line. A newline at the very
    // end adds none.
    if (!line.empty() || out.lines.empty()) out.lines.push_back(line);
    // The last line needs no gap under it, hence the allowance of 0.25 px. For two lines in a
    // height of 60, sizes 37, 33 and 29 fail and 26 passes: 65 against 66.5.
    bool fits =
        static_cast<float>(out.lines.size()) * static_cast<float>(px) * 1.25f <= max_h + static_cast<float>(px) * 0.25f;
    for (const auto& l : out.lines) fits = fits && width(l, px) <= max_w;
    if (fits) return out;
  }
  return out;  // the smallest size; a line still too long is shrunk when drawn
}

// Must break the text as text_box() does when boxed, so the 24 here has to match its inner width.
// Answers the width of the last line, capped because drawing shrinks it too, or 0 without a font.
float Painter::field_text_width(std::string_view text, int w, int h) const {
  Wrapped lines = wrap(text, static_cast<float>(w) - 24, static_cast<float>(h));
  if (!font_ || lines.lines.empty()) return 0;
  return std::min(font_->width(lines.lines.back(), static_cast<float>(lines.px)), static_cast<float>(w) - 24);
}

Image Painter::text_box(std::string_view text, int w, int h, Color8 ink, bool boxed, float scale, bool hint) const {
  Canvas c(w, h, scale);
  const float W = static_cast<float>(w), H = static_cast<float>(h);
  if (boxed) {
    c.round_rect(0, 0, W, H, 10, {30, 30, 40, 255});
    c.round_rect(3, 3, W - 6, H - 6, 8, {250, 250, 245, 255});
    // A box brings its own ink: the caller's colour counts only without a box, and hint only with
    // one.
    ink = hint ? Color8{140, 140, 150, 255} : Color8{20, 20, 30, 255};
  }
  const float inner = W - (boxed ? 24 : 12);
  const Wrapped lines = wrap(text, inner, H);
  const float line_h = static_cast<float>(lines.px) * 1.25f;
  // Centres the block of lines as a whole. Two lines of size 20 are 25 apart, so in a height of 80
  // they are centred at 27.5 and 52.5.
  float y = H / 2 - line_h * static_cast<float>(lines.lines.size() - 1) / 2;
  for (const auto& l : lines.lines) {
    c.text(font_, l, W / 2, y, lines.px, ink, inner);
    y += line_h;
  }
  return c.release();
}

Image Painter::row_box(const RowText& rank, const RowText& name, const RowText& score, int w, int h,
                       float scale) const {
  Canvas c(w, h, scale);
  const float W = static_cast<float>(w), H = static_cast<float>(h);
  const int px = static_cast<int>(std::clamp(H * 0.5f, 10.0f, 36.0f));
  c.round_rect(0, 0, W, H, 8, {255, 255, 255, 28});
  // The limits keep the centred columns apart: rank spans 1% to 19% of the width, name 25% to 75%
  // and score 75% to 99%.
  c.text(font_, rank.text, W * 0.1f, H / 2, px, rank.color, W * 0.18f);
  c.text(font_, name.text, W * 0.5f, H / 2, px, name.color, W * 0.5f);
  c.text(font_, score.text, W * 0.87f, H / 2, px, score.color, W * 0.24f);
  return c.release();
}

// Reads three decimal numbers with commas between them and nothing else; a space, a sign, a
// missing number or trailing text gives the fallback. Values above 255 are clamped, so 300,0,0 is
// full red. At most four digits are read for each number, which keeps the int from overflowing,
// and a fifth gives the fallback.
Color8 parse_rgb(std::string_view text, Color8 fallback) {
  int v[3] = {0, 0, 0};
  std::size_t i = 0;
  for (int k = 0; k < 3; ++k) {
    if (k > 0) {
      if (i >= text.size() || text[i] != ',') return fallback;
      ++i;
    }
    std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 4) v[k] = v[k] * 10 + (text[i++] - '0');
    if (i == start) return fallback;
  }
  if (i != text.size()) return fallback;
  auto c8 = [](int x) { return static_cast<std::uint8_t>(std::clamp(x, 0, 255)); };
  return {c8(v[0]), c8(v[1]), c8(v[2]), 255};
}

}  // namespace pf::art
