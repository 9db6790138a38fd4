/*
 * Draws the game's pictures in code, by name, as 32-bit surfaces with alpha. Painter::paint tries
 * its name rules in order and the first match wins; a helper then draws on a Canvas and releases
 * the surface to the caller, who owns it. Canvas shapes work out how much of each pixel they cover
 * and hand that to blend(), while text uses SDL_ttf or, without a usable font, dots from the glyph
 * table. Later shapes cover earlier ones, so pictures are built from back to front.
 */
#include "apps/desktop/painter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "apps/desktop/glyphs.h"

namespace pf::desktop {

namespace {

// A plain cast rounds towards zero and would turn -0.5 into 0; floor gives -1, so pixel ranges
// cover the whole shape.
int ifloor(float v) { return static_cast<int>(std::floor(v)); }
int iceil(float v) { return static_cast<int>(std::ceil(v)); }
float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// A factor above 1 brightens: at 1.25, 200 becomes 250 and 230 stops at 255. Alpha is kept as it
// is.
Color8 dim(Color8 c, float k) {
  auto f = [k](std::uint8_t v) { return static_cast<std::uint8_t>(std::clamp(static_cast<float>(v) * k, 0.0f, 255.0f)); };
  return {f(c.r), f(c.g), f(c.b), c.a};
}

constexpr Color8 kBlack{0, 0, 0, 255};
constexpr Color8 kWhite{255, 255, 255, 255};
constexpr Color8 kGold{255, 200, 40, 255};
constexpr Color8 kYellow{255, 235, 4, 255};

// Signed distance to a rounded rectangle.
float round_rect_distance(float px, float py, float x, float y, float w, float h, float r) {
  // The result is negative inside, zero on the edge and positive outside, in pixels. For a 10 x 10
  // box at 0, 0 with radius 2, the point 12, 5 gives qx 4 and qy -3, so 4 - 2 = 2; the centre
  // gives -3 - 2 = -5. The radius must not exceed half the shorter side, which the callers see to.
  float cx = x + w / 2, cy = y + h / 2;
  float qx = std::fabs(px - cx) - (w / 2 - r);
  float qy = std::fabs(py - cy) - (h / 2 - r);
  float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
  return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

// The signs are spelled as UTF-8 bytes, the form that text() and dot_text() read. A currency other
// than usd or eur gets the pound sign.
std::string currency_sign(std::string_view currency) {
  if (currency == "usd") return "$";
  if (currency == "eur") return "\xE2\x82\xAC";
  return "\xC2\xA3";
}

// Two decimals are kept even for whole sums: 35 in usd gives "$35.00".
std::string money(std::string_view currency, double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return currency_sign(currency) + buf;
}

// The strip, stop 1 first (the same on every reel).
constexpr std::string_view kStrip[16] = {"bell",  "pound", "bseven", "ybar", "cherry", "melon", "pound", "rbar",
                                         "blue",  "pound", "gbar",   "bseven", "melon", "rseven", "red",  "cherry"};

}  // namespace

// --- fonts ---

std::string find_font() {
  // The environment variable wins when it names a regular file; a wrong path falls through to the
  // usual places.
  if (const char* env = std::getenv("PUBFRUIT_FONT"); env && *env) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(env, ec)) return env;
  }
  static const char* const kPlaces[] = {
      "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
      "/usr/share/fonts/TTF/DejaVuSans-Bold.ttf",
      "/usr/share/fonts/dejavu/DejaVuSans-Bold.ttf",
  };
  for (const char* p : kPlaces) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(p, ec)) return p;
  }
  // With an empty path Fonts::get answers null, and text is drawn with the dot glyphs.
  return {};
}

Fonts::Fonts(std::string path) : path_(std::move(path)) {}

Fonts::~Fonts() {
  // Sizes that failed to open are stored as null and skipped. The faces have to be closed while
  // SDL_ttf is still running.
  for (auto& [px, f] : faces_)
    if (f) TTF_CloseFont(f);
}

// Opens each size once and keeps it. The cache owns the face, so callers must not close it.
TTF_Font* Fonts::get(int px) {
  if (path_.empty()) return nullptr;
  px = std::clamp(px, 6, 400);
  auto it = faces_.find(px);
  if (it != faces_.end()) return it->second;
  TTF_Font* f = TTF_OpenFont(path_.c_str(), px);
  // A failed open is stored too, so the same size isn't tried again at every draw.
  faces_[px] = f;
  return f;
}

// --- canvas ---

Canvas::Canvas(int w, int h) : w_(std::max(1, w)), h_(std::max(1, h)) {
  // Creation can fail and leave s_ null; blend() and text() check for that, so drawing then does
  // nothing and release() gives null.
  s_ = SDL_CreateRGBSurfaceWithFormat(0, w_, h_, 32, SDL_PIXELFORMAT_ARGB8888);
  if (s_) SDL_FillRect(s_, nullptr, 0);
}

Canvas::~Canvas() {
  if (s_) SDL_FreeSurface(s_);
}

// Ownership passes to the caller. The canvas is left without a surface, so the destructor frees
// nothing and later drawing has no effect.
SDL_Surface* Canvas::release() {
  SDL_Surface* s = s_;
  s_ = nullptr;
  return s;
}

// Lays a colour over one pixel, weighted by its alpha and by the share of the pixel covered. Cover
// may lie outside 0 to 1, as the shapes pass raw distances; it is clamped here.
void Canvas::blend(int x, int y, Color8 c, float cover) {
  // Pixels off the canvas are dropped here, so shapes may hang over its edges.
  if (!s_ || x < 0 || y < 0 || x >= w_ || y >= h_) return;
  float a = clamp01(cover) * static_cast<float>(c.a) / 255.0f;
  if (a <= 0) return;
  // The pitch counts bytes and may exceed the row's pixels, so the row is stepped in bytes before
  // the cast to pixels.
  auto* px = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(s_->pixels) + y * s_->pitch) + x;
  std::uint32_t d = *px;
  float da = static_cast<float>((d >> 24) & 0xFF) / 255.0f;
  float dr = static_cast<float>((d >> 16) & 0xFF), dg = static_cast<float>((d >> 8) & 0xFF),
        db = static_cast<float>(d & 0xFF);
  // Colours are stored without alpha multiplied in, hence the division by oa below. White at half
  // cover over opaque black gives alpha 1 and 127.5, stored as 128; over a clear pixel it gives
  // alpha 0.5 and the full 255, so soft edges don't darken.
  float oa = a + da * (1 - a);
  auto mix = [&](float src, float dst) {
    return oa <= 0 ? 0.0f : (src * a + dst * da * (1 - a)) / oa;
  };
  auto to8 = [](float v) { return static_cast<std::uint32_t>(std::clamp(v + 0.5f, 0.0f, 255.0f)); };
  *px = (to8(oa * 255) << 24) | (to8(mix(c.r, dr)) << 16) | (to8(mix(c.g, dg)) << 8) | to8(mix(c.b, db));
}

// This blends and doesn't overwrite: a translucent colour tints what is already drawn.
void Canvas::fill(Color8 c) {
  for (int y = 0; y < h_; ++y)
    for (int x = 0; x < w_; ++x) blend(x, y, c, 1);
}

void Canvas::round_rect(float x, float y, float w, float h, float r, Color8 c) { round_rect_v(x, y, w, h, r, c, c); }

void Canvas::round_rect_v(float x, float y, float w, float h, float r, Color8 top, Color8 bottom) {
  // The radius is cut to half the shorter side, so a 100 x 20 box asked for radius 30 gets 10 and
  // rounded ends.
  r = std::min({r, w / 2, h / 2});
  for (int py = std::max(0, ifloor(y)); py < std::min(h_, iceil(y + h)); ++py) {
    // The gradient is taken at the middle of each pixel row: over 10 rows from y = 0, t runs from
    // 0.05 to 0.95.
    float t = h <= 0 ? 0 : clamp01((static_cast<float>(py) + 0.5f - y) / h);
    Color8 c{static_cast<std::uint8_t>(top.r + (bottom.r - top.r) * t), static_cast<std::uint8_t>(top.g + (bottom.g - top.g) * t),
             static_cast<std::uint8_t>(top.b + (bottom.b - top.b) * t), static_cast<std::uint8_t>(top.a + (bottom.a - top.a) * t)};
    for (int px = std::max(0, ifloor(x)); px < std::min(w_, iceil(x + w)); ++px) {
      float d = round_rect_distance(static_cast<float>(px) + 0.5f, static_cast<float>(py) + 0.5f, x, y, w, h, r);
      // A pixel whose centre lies on the edge is half covered; half a pixel further in it is full,
      // half a pixel further out it is empty. That one-pixel ramp smooths the outline.
      blend(px, py, c, 0.5f - d);
    }
  }
}

// The band lies wholly inside the given box. With thick 6, a point 3 pixels in has cover 3.5 on
// both sides and is full, at 6 pixels it is half covered, and at 7 it is empty.
void Canvas::frame(float x, float y, float w, float h, float r, float thick, Color8 c) {
  r = std::min({r, w / 2, h / 2});
  for (int py = std::max(0, ifloor(y)); py < std::min(h_, iceil(y + h)); ++py)
    for (int px = std::max(0, ifloor(x)); px < std::min(w_, iceil(x + w)); ++px) {
      float d = round_rect_distance(static_cast<float>(px) + 0.5f, static_cast<float>(py) + 0.5f, x, y, w, h, r);
      // Inside the band between the outer edge and thick pixels within.
      float cover = std::min(0.5f - d, 0.5f + d + thick);
      blend(px, py, c, cover);
    }
}

void Canvas::ellipse(float cx, float cy, float rx, float ry, Color8 c) {
  // Both radii divide below, so an ellipse without width or height draws nothing.
  if (rx <= 0 || ry <= 0) return;
  float m = std::min(rx, ry);
  for (int py = std::max(0, ifloor(cy - ry)); py < std::min(h_, iceil(cy + ry)); ++py)
    for (int px = std::max(0, ifloor(cx - rx)); px < std::min(w_, iceil(cx + rx)); ++px) {
      float dx = (static_cast<float>(px) + 0.5f - cx) / rx, dy = (static_cast<float>(py) + 0.5f - cy) / ry;
      // Scaling by the smaller radius turns the relative distance into pixels, exactly for a
      // circle and roughly otherwise. With radii 20 and 10, one pixel beyond the short side gives
      // 1 but one beyond the long side 0.5, so the edge is softer there.
      float d = (std::sqrt(dx * dx + dy * dy) - 1) * m;
      blend(px, py, c, 0.5f - d);
    }
}

// Each pixel is measured to the nearest point of the segment, which gives the line round ends
// reaching half the thickness past its end points.
void Canvas::line(float x0, float y0, float x1, float y1, float thick, Color8 c) {
  float r = thick / 2;
  float minx = std::min(x0, x1) - r, maxx = std::max(x0, x1) + r, miny = std::min(y0, y1) - r, maxy = std::max(y0, y1) + r;
  float vx = x1 - x0, vy = y1 - y0, len2 = vx * vx + vy * vy;
  for (int py = std::max(0, ifloor(miny)); py < std::min(h_, iceil(maxy)); ++py)
    for (int px = std::max(0, ifloor(minx)); px < std::min(w_, iceil(maxx)); ++px) {
      float qx = static_cast<float>(px) + 0.5f - x0, qy = static_cast<float>(py) + 0.5f - y0;
      // The clamp keeps the nearest point between the ends. Equal end points have no length to
      // divide by, so t stays 0 and a round dot is drawn.
      float t = len2 <= 0 ? 0 : clamp01((qx * vx + qy * vy) / len2);
      float dx = qx - t * vx, dy = qy - t * vy;
      blend(px, py, c, 0.5f - (std::sqrt(dx * dx + dy * dy) - r));
    }
}

// Fills by the even-odd rule, so concave outlines such as the star and the arrow work. The last
// point joins the first without being repeated.
void Canvas::polygon(const std::vector<SDL_FPoint>& pts, Color8 c) {
  if (pts.size() < 3) return;
  float miny = pts[0].y, maxy = pts[0].y, minx = pts[0].x, maxx = pts[0].x;
  for (const auto& p : pts) {
    miny = std::min(miny, p.y), maxy = std::max(maxy, p.y), minx = std::min(minx, p.x), maxx = std::max(maxx, p.x);
  }
  auto inside = [&](float x, float y) {
    bool in = false;
    // Starting j at the last point makes the closing edge the first one tested.
    for (std::size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
      const auto &a = pts[i], &b = pts[j];
      // An edge counts only if its ends lie on different sides of y, with a point exactly at y
      // counted on one side. A corner is therefore not crossed twice, and level edges, whose
      // height would be a zero divisor, are passed over.
      if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
  };
  for (int py = std::max(0, ifloor(miny)); py < std::min(h_, iceil(maxy)); ++py)
    for (int px = std::max(0, ifloor(minx)); px < std::min(w_, iceil(maxx)); ++px) {
      // Nine points in a 3 x 3 grid are tested per pixel; 4 of them inside give a cover of 4/9.
      int n = 0;
      for (int sy = 0; sy < 3; ++sy)
        for (int sx = 0; sx < 3; ++sx)
          n += inside(static_cast<float>(px) + (static_cast<float>(sx) + 0.5f) / 3, static_cast<float>(py) + (static_cast<float>(sy) + 0.5f) / 3);
      if (n) blend(px, py, c, static_cast<float>(n) / 9.0f);
    }
}

void Canvas::dot_text(std::string_view s, float cx, float cy, float dot, Color8 c) {
  // One glyph per byte; the pound, dollar and euro signs by their UTF-8 forms.
  std::vector<const Glyph*> glyphs;
  // Advancing i past the extra bytes makes a sign of two or three bytes one glyph, which keeps the
  // centring right.
  for (std::size_t i = 0; i < s.size(); ++i) {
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
    // An unknown character shows as a question mark. The loop below dereferences each entry, so
    // the glyph table must hold "question".
    glyphs.push_back(g ? g : find_glyph("question"));
  }
  // A glyph takes 5 dots and a gap of 1, without a gap after the last: three glyphs are 3 x 6 - 1
  // = 17 dots wide.
  float w = static_cast<float>(glyphs.size()) * 6 * dot - dot;
  float x0 = cx - w / 2, y0 = cy - 3.5f * dot;
  for (std::size_t k = 0; k < glyphs.size(); ++k)
    for (int row = 0; row < 7; ++row)
      for (int col = 0; col < 5; ++col)
        if ((*glyphs[k])[static_cast<std::size_t>(row)] & (0x10 >> col))
          ellipse(x0 + (static_cast<float>(k) * 6 + static_cast<float>(col) + 0.5f) * dot,
                  y0 + (static_cast<float>(row) + 0.5f) * dot, dot * 0.45f, dot * 0.45f, c);
}

// Centres one line on the given point. A max_w of zero or less means no width limit.
void Canvas::text(Fonts& fonts, std::string_view s, float cx, float cy, int px, Color8 c, float max_w) {
  if (s.empty() || !s_) return;
  std::string str(s);
  TTF_Font* f = nullptr;
  int tw = 0, th = 0;
  // The size drops by a tenth, rounded down, until the text fits: 40, 36, 32, 28 and so on. If
  // even 6 is too wide, that size is used and the text runs past max_w.
  for (int size = px; size >= 6; size = size * 9 / 10) {
    f = fonts.get(size);
    if (!f) break;
    TTF_SizeUTF8(f, str.c_str(), &tw, &th);
    if (max_w <= 0 || static_cast<float>(tw) <= max_w) break;
  }
  // Reached without a usable font, or with a px below 6, where the loop doesn't run.
  if (!f) {
    // An eighth of the size per dot leaves the 7 rows a little under px: 40 gives dots of 5 and a
    // height of 35.
    float dot = static_cast<float>(px) / 8.0f;
    // The width counts bytes, so text with a pound or euro sign is reckoned wider than it is drawn
    // and may shrink somewhat sooner.
    float width = static_cast<float>(s.size()) * 6 * dot;
    if (max_w > 0 && width > max_w) dot *= max_w / width;
    dot_text(s, cx, cy, dot, c);
    return;
  }
  SDL_Surface* t = TTF_RenderUTF8_Blended(f, str.c_str(), SDL_Color{c.r, c.g, c.b, c.a});
  if (!t) return;
  SDL_Rect dst{static_cast<int>(cx - static_cast<float>(t->w) / 2), static_cast<int>(cy - static_cast<float>(t->h) / 2), t->w, t->h};
  SDL_SetSurfaceBlendMode(t, SDL_BLENDMODE_BLEND);
  SDL_BlitSurface(t, nullptr, s_, &dst);
  SDL_FreeSurface(t);
}

// --- the pictures ---

SDL_Surface* Painter::placeholder(std::string_view name, int w, int h) {
  Canvas c(w, h);
  // Squares of 8 pixels alternate by the parity of column plus row: at 8, 0 the sum is 1, magenta;
  // at 8, 8 it is 2, dark.
  for (int y = 0; y < h; y += 8)
    for (int x = 0; x < w; x += 8)
      c.round_rect(static_cast<float>(x), static_cast<float>(y), 8, 8, 0,
                   ((x + y) / 8) % 2 ? Color8{255, 0, 255, 255} : Color8{20, 0, 20, 255});
  c.text(fonts_, "?", static_cast<float>(w) / 2, static_cast<float>(h) / 3, h / 3, kWhite);
  // The name of the picture is written on it, shrunk to fit, so the picture itself tells which one
  // it stands in for.
  c.text(fonts_, name, static_cast<float>(w) / 2, static_cast<float>(h) * 0.72f, std::max(8, h / 6), kWhite,
         static_cast<float>(w) - 4);
  return c.release();
}

SDL_Surface* Painter::led(std::string_view suffix) {
  // The display's set is the letters, digits and named symbols; the glyphs
  // kept only for plain text have no cell sprite.
  static constexpr std::string_view kTextOnly[] = {":", "(", ")", "%", "#", "euro"};
  for (auto t : kTextOnly)
    if (suffix == t) return nullptr;
  const Glyph* g = find_glyph(suffix);
  if (!g) return nullptr;
  // A cell of 5 x 7 dots; unlit dots glow faintly so the matrix shows.
  const int W = 26, H = 44;
  Canvas c(W, H);
  c.fill({18, 6, 4, 255});
  // The dots are centred in cells of 4.6 x 5.6: columns run from 4.1 to 22.5 and rows from 5.2 to
  // 38.8, within the 26 x 44 canvas.
  const float dx = 4.6f, dy = 5.6f, x0 = 1.8f + dx / 2, y0 = 2.4f + dy / 2;
  for (int row = 0; row < 7; ++row)
    for (int col = 0; col < 5; ++col) {
      // Each glyph row keeps its leftmost dot in bit 0x10 and its rightmost in 0x01.
      bool on = (*g)[static_cast<std::size_t>(row)] & (0x10 >> col);
      float cx = x0 + dx * static_cast<float>(col), cy = y0 + dy * static_cast<float>(row);
      if (on) {
        // The translucent halo goes down first so that the bright core lies on top of it.
        c.ellipse(cx, cy, 2.6f, 2.6f, {255, 90, 20, 110});
        c.ellipse(cx, cy, 1.9f, 1.9f, {255, 150, 40, 255});
      } else {
        c.ellipse(cx, cy, 1.6f, 1.6f, {70, 22, 12, 255});
      }
    }
  return c.release();
}

// Draws into the given box with sizes taken from its shorter side, so symbols keep their shape in
// the wide reel cells and the small paytable ones. An unknown name draws nothing.
void Painter::symbol(Canvas& c, std::string_view name, std::string_view currency, float x, float y, float w, float h) {
  const float cx = x + w / 2, cy = y + h / 2, s = std::min(w, h);
  if (name == "bell") {
    Color8 body{250, 196, 30, 255}, edge{150, 100, 0, 255};
    c.ellipse(cx, cy + s * 0.34f, s * 0.1f, s * 0.08f, edge);
    std::vector<SDL_FPoint> p;
    // The outline runs down the right side here and up the left side below, so the points follow
    // one closed path. The second loop must mirror this one, or the bell comes out lopsided.
    for (int i = 0; i <= 20; ++i) {
      float t = static_cast<float>(i) / 20;
      float yy = cy - s * 0.32f + t * s * 0.6f;
      // The half width grows with t squared, from 0.12 s at the top to 0.44 s at the rim. The sine
      // rounds the shoulder: 1.57 is about a quarter turn, so it reaches its full 0.06 s at t =
      // 0.25, where the constant takes over without a step.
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
    // The points are shrunk in place after the dark shape is drawn; the smaller body then leaves a
    // dark rim.
    for (auto& q : p) q.x = cx + (q.x - cx) * 0.9f, q.y = cy + (q.y - cy) * 0.92f - s * 0.01f;
    c.polygon(p, body);
    c.ellipse(cx - s * 0.08f, cy - s * 0.12f, s * 0.05f, s * 0.12f, {255, 245, 190, 200});
    c.ellipse(cx, cy - s * 0.36f, s * 0.05f, s * 0.05f, edge);
  } else if (name == "cherry") {
    Color8 stem{40, 120, 30, 255};
    // The stems come before the fruit, which covers their lower ends.
    c.line(cx - s * 0.18f, cy + s * 0.12f, cx + s * 0.05f, cy - s * 0.3f, s * 0.05f, stem);
    c.line(cx + s * 0.2f, cy + s * 0.16f, cx + s * 0.05f, cy - s * 0.3f, s * 0.05f, stem);
    c.ellipse(cx + s * 0.12f, cy - s * 0.3f, s * 0.14f, s * 0.06f, {60, 170, 40, 255});
    for (float ox : {-0.18f, 0.2f}) {
      float oy = ox < 0 ? 0.2f : 0.24f;
      // The larger dark ellipse shows as a rim around the red one, and the small pale one is the
      // shine.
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
    // The coin carries the sign of the chosen currency, so the symbol named "pound" shows a dollar
    // or euro sign on those reels.
    c.text(fonts_, currency_sign(currency), cx, cy, static_cast<int>(s * 0.5f), {120, 70, 0, 255});
  } else if (name == "rseven" || name == "bseven") {
    Color8 col = name == "rseven" ? Color8{225, 20, 20, 255} : Color8{30, 70, 220, 255};
    int px = static_cast<int>(s * 0.9f);
    // Four black copies, shifted 3 pixels diagonally, form the outline and must come before the
    // coloured seven. The shift is in pixels, so the outline is relatively heavier on a small
    // symbol.
    for (float ox : {-3.0f, 3.0f})
      for (float oy : {-3.0f, 3.0f}) c.text(fonts_, "7", cx + ox, cy + oy, px, kBlack);
    c.text(fonts_, "7", cx, cy, px, col);
  } else if (name == "rbar" || name == "gbar" || name == "ybar") {
    Color8 col = name == "rbar" ? Color8{220, 30, 30, 255}
                 : name == "gbar" ? Color8{30, 160, 50, 255}
                                  : Color8{250, 200, 0, 255};
    float bw = s * 0.86f, bh = s * 0.4f;
    c.round_rect(cx - bw / 2, cy - bh / 2, bw, bh, s * 0.06f, kBlack);
    // Insetting by 4 pixels on each side, hence 8 off each measure, leaves the black box showing
    // as a border.
    c.round_rect(cx - bw / 2 + 4, cy - bh / 2 + 4, bw - 8, bh - 8, s * 0.04f, col);
    c.text(fonts_, "BAR", cx, cy, static_cast<int>(bh * 0.62f), name == "ybar" ? kBlack : kWhite, bw - 12);
  } else if (name == "red" || name == "blue") {
    Color8 col = name == "red" ? Color8{230, 20, 20, 255} : Color8{30, 90, 240, 255};
    std::vector<SDL_FPoint> star;
    for (int i = 0; i < 10; ++i) {
      // Ten points, 36 degrees apart, alternate between an outer and an inner radius, which makes
      // five tips. The start at minus a quarter turn puts the first tip straight up, as y grows
      // downwards.
      float a = -1.5708f + static_cast<float>(i) * 0.6283f;
      float r = (i % 2 ? 0.17f : 0.4f) * s;
      star.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    c.polygon(star, kWhite);
    // At 82 percent of its size the coloured star leaves a white rim of the first one.
    for (auto& q : star) q.x = cx + (q.x - cx) * 0.82f, q.y = cy + (q.y - cy) * 0.82f;
    c.polygon(star, col);
  }
}

SDL_Surface* Painter::strip(std::string_view currency) {
  // 16 cells of 180 x 140, stop 1 at the top; the colour blocks behind
  // stops 8 to 10 (blue) and 14 to 16 (red).
  const int W = 180, H = 140;
  // The strip is 180 x 2240; stop n begins at (n - 1) x 140, so stop 8 begins at 980. Code that
  // cuts stops out of it relies on this order and cell height.
  Canvas c(W, H * 16);
  for (int k = 0; k < 16; ++k) {
    int stop = k + 1;
    Color8 bg = stop >= 8 && stop <= 10 ? Color8{150, 190, 255, 255}
                : stop >= 14           ? Color8{255, 160, 150, 255}
                                       : Color8{252, 248, 236, 255};
    float y = static_cast<float>(k * H);
    c.round_rect_v(0, y, W, H, 0, bg, dim(bg, 0.9f));
    c.round_rect(0, y + H - 2, W, 2, 0, {200, 190, 170, 255});
    // The box leaves 10 pixels at the sides and 8 above and below, which keeps the symbol clear of
    // the dividing line.
    symbol(c, kStrip[k], currency, 10, y + 8, W - 20, H - 16);
  }
  return c.release();
}

SDL_Surface* Painter::paytable(std::string_view currency) {
  const int W = 600, H = 800;
  Canvas c(W, H);
  c.round_rect_v(0, 0, W, H, 30, {30, 20, 80, 250}, {10, 5, 40, 250});
  c.frame(0, 0, W, H, 30, 6, kGold);
  c.text(fonts_, "PAYTABLE", W / 2.0f, 50, 44, kGold);
  struct Row {
    std::string_view a, b, cc;
    double prize;
    std::string_view caption;
  };
  static const Row kRows[] = {
      {"bell", "bell", "bell", 35.0, "JACKPOT"}, {"rseven", "rseven", "rseven", 20.0, ""},
      {"bseven", "bseven", "bseven", 15.0, ""},  {"rbar", "rbar", "rbar", 10.0, ""},
      {"ybar", "ybar", "ybar", 7.0, ""},         {"gbar", "gbar", "gbar", 5.0, ""},
      {"melon", "melon", "melon", 3.0, ""},      {"rbar", "ybar", "gbar", 2.4, "ANY BARS"},
      {"cherry", "cherry", "cherry", 2.0, ""},   {"rseven", "bseven", "rseven", 2.0, "ANY 7s"},
      {"pound", "pound", "pound", 1.0, ""},
  };
  // Eleven rows of 60 run from 100 to 760, and the footer is centred at 760, so one more row would
  // collide with it.
  float y = 100;
  for (const Row& r : kRows) {
    // Each row shows an example of its win; the mixed bars and the mixed sevens stand for any
    // combination, as their captions say.
    symbol(c, r.a, currency, 30, y, 58, 54);
    symbol(c, r.b, currency, 92, y, 58, 54);
    symbol(c, r.cc, currency, 154, y, 58, 54);
    if (!r.caption.empty()) c.text(fonts_, r.caption, 320, y + 27, 24, kWhite);
    c.text(fonts_, money(currency, r.prize), 490, y + 27, 34, kYellow);
    y += 60;
  }
  c.text(fonts_, "Win line only. Coloured stops start a streak.", W / 2.0f, H - 40, 20, {200, 200, 255, 255}, W - 40);
  return c.release();
}

SDL_Surface* Painter::cash_lamp(int level, bool lit) {
  static const double kPrize[11] = {1.0, 1.6, 2.0, 2.4, 3.0, 5.0, 7.0, 10.0, 15.0, 20.0, 35.0};
  // Levels count from 1, so level 4 reads the fourth prize, 2.40. Anything outside 1 to 11 has no
  // lamp and gives null.
  if (level < 1 || level > 11) return nullptr;
  const int W = 126, H = 34;
  Canvas c(W, H);
  Color8 top = lit ? Color8{255, 230, 110, 255} : Color8{80, 50, 20, 255};
  Color8 bottom = lit ? Color8{240, 150, 10, 255} : Color8{45, 25, 10, 255};
  // The top prize is red where the other lamps are amber.
  if (level == 11) {
    top = lit ? Color8{255, 120, 120, 255} : Color8{80, 20, 20, 255};
    bottom = lit ? Color8{220, 20, 20, 255} : Color8{45, 10, 10, 255};
  }
  c.round_rect(0, 0, W, H, 8, {20, 10, 0, 255});
  c.round_rect_v(2, 2, W - 4, H - 4, 7, top, bottom);
  std::string label = money("gbp", kPrize[level - 1]);
  c.text(fonts_, label, W / 2.0f, H / 2.0f, 22, lit ? Color8{60, 20, 0, 255} : Color8{120, 90, 60, 255}, W - 8);
  return c.release();
}

SDL_Surface* Painter::button(std::string_view label, Color8 base, bool lit, int w, int h) {
  Canvas c(w, h);
  const float W = static_cast<float>(w), H = static_cast<float>(h), r = std::min(W, H) * 0.18f;
  // An unlit button keeps its own hue at about a third of the brightness, so both states read as
  // the same button.
  Color8 face = lit ? base : dim(base, 0.32f);
  c.round_rect(0, 0, W, H, r, {10, 10, 10, 255});
  // A pale ring between the black edge and the face makes a lit button look as if it glows.
  if (lit) c.round_rect(2, 2, W - 4, H - 4, r, {255, 255, 230, 200});
  c.round_rect_v(5, 5, W - 10, H - 10, r * 0.85f, lit ? dim(face, 1.25f) : face, dim(face, 0.7f));
  // A translucent white strip near the top is the gloss, much weaker when unlit. It is drawn
  // before the label so as not to wash it out.
  c.round_rect(10, 8, W - 20, H * 0.3f, r * 0.6f, {255, 255, 255, static_cast<std::uint8_t>(lit ? 90 : 25)});
  Color8 ink = lit ? Color8{20, 10, 0, 255} : Color8{150, 150, 150, 255};
  // Long labels break onto two lines at their space.
  std::string text(label);
  auto sp = text.find(' ');
  int px = static_cast<int>(std::min(H * 0.34f, W * 0.22f));
  // The length counts bytes: "LOOK UP" has 7 and stays on one line, while "NUDGE NOW" has 9 and
  // becomes two. Only the first space breaks, so further words stay on the second line.
  if (sp != std::string::npos && text.size() > 7) {
    c.text(fonts_, text.substr(0, sp), W / 2, H * 0.36f, px, ink, W - 16);
    c.text(fonts_, text.substr(sp + 1), W / 2, H * 0.66f, px, ink, W - 16);
  } else {
    c.text(fonts_, text, W / 2, H / 2, px, ink, W - 16);
  }
  return c.release();
}

SDL_Surface* Painter::panel(std::string_view title, const std::vector<std::string>& lines, int w, int h) {
  Canvas c(w, h);
  const float W = static_cast<float>(w), H = static_cast<float>(h);
  c.round_rect_v(0, 0, W, H, 28, {40, 30, 110, 250}, {15, 10, 50, 250});
  c.frame(0, 0, W, H, 28, 6, kGold);
  c.text(fonts_, title, W / 2, 56, 42, kGold, W - 40);
  // Lines sit 44 pixels apart from 130 down, whatever the height; nine of them end at 482, which
  // fits the 560 used below. An empty string draws nothing but keeps its place.
  float y = 130;
  for (const auto& l : lines) {
    c.text(fonts_, l, W / 2, y, 28, kWhite, W - 40);
    y += 44;
  }
  return c.release();
}

SDL_Surface* Painter::nudge_panel(std::string_view lit_digits) {
  const int W = 180, H = 70;
  Canvas c(W, H);
  c.round_rect(0, 0, W, H, 10, {15, 15, 30, 255});
  c.text(fonts_, "NUDGES", W / 2.0f, 13, 15, {180, 180, 220, 255});
  for (int d = 1; d <= 4; ++d) {
    // Each digit lights on its own: "13" lights 1 and 3, and an empty string none.
    bool on = lit_digits.find(static_cast<char>('0' + d)) != std::string_view::npos;
    // The four cells start at 8, 50, 92 and 134, and the last ends at 172 of the 180 pixels.
    float x = 8 + static_cast<float>(d - 1) * 42;
    c.round_rect_v(x, 26, 38, 38, 8, on ? Color8{120, 255, 120, 255} : Color8{20, 60, 20, 255},
                   on ? Color8{20, 180, 40, 255} : Color8{10, 35, 10, 255});
    c.text(fonts_, std::to_string(d), x + 19, 45, 26, on ? kBlack : Color8{60, 110, 60, 255});
  }
  return c.release();
}

namespace {
bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}
std::string caption_of(std::string_view stem) {
  std::string out;
  // The cast to unsigned char matters, since toupper is undefined for negative values. "new_game"
  // becomes "NEW GAME".
  for (char ch : stem) out += ch == '_' ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return out;
}
}  // namespace

// Exact names must be tested before the general suffix and "panel_" rules near the end, which
// would otherwise take "nudge_light" or "panel_menu" and give them a generic face. A null result
// means that the name has no picture here.
SDL_Surface* Painter::paint(std::string_view name) {
  constexpr std::string_view led_prefix = "led_segments/led";
  // What follows the prefix is the glyph's name, so "led_segments/leddot" asks for "dot".
  if (name.substr(0, led_prefix.size()) == led_prefix) return led(name.substr(led_prefix.size()));

  if (name == "MASTER_GBP") return strip("gbp");
  if (name == "MASTER_USD") return strip("usd");
  if (name == "MASTER_EUR") return strip("eur");
  if (name == "wins_gbp") return paytable("gbp");
  if (name == "wins_usd") return paytable("usd");
  if (name == "wins_eur") return paytable("eur");

  for (bool lit : {true, false}) {
    std::string prefix = lit ? "cash/cash_gbp/Light/cash" : "cash/cash_gbp/Dark/cash";
    if (name.substr(0, prefix.size()) == prefix && ends_with(name, "gbp")) {
      // The 3 is the length of "gbp". Both prefixes end in "cash", so that suffix can't overlap
      // them and the subtraction can't go below zero.
      std::string_view num = name.substr(prefix.size(), name.size() - prefix.size() - 3);
      int level = 0;
      // "cash10gbp" gives 10. A character that is no digit sets 99, beyond the top level, so
      // cash_lamp answers null.
      for (char ch : num) level = ch >= '0' && ch <= '9' ? level * 10 + (ch - '0') : 99;
      if (!num.empty() && num.size() <= 2) return cash_lamp(level, lit);
      return nullptr;
    }
  }

  // These names are known but have nothing to show, so they give a clear surface; null would say
  // that the name is unknown.
  if (name == "mask_light" || name == "none") {
    Canvas c(4, 4);  // fully clear
    return c.release();
  }
  if (name == "mask_dark") {
    Canvas c(4, 4);
    c.fill({0, 0, 0, 165});
    return c.release();
  }
  if (name == "blackout") {
    Canvas c(4, 4);
    c.fill({0, 0, 0, 190});
    return c.release();
  }
  // As picture names these are the glows; the stars of the same names on the reels are drawn by
  // symbol().
  if (name == "red" || name == "blue") {
    // A glow behind a streak symbol: a coloured frame that fades inwards.
    const int W = 180, H = 140;
    Canvas c(W, H);
    Color8 col = name == "red" ? Color8{255, 30, 20, 255} : Color8{40, 120, 255, 255};
    // Six frames, each 3 pixels wide and 3 further in, lose 30 of alpha at each step, from 200
    // down to 50.
    for (int k = 0; k < 6; ++k) {
      Color8 ring = col;
      ring.a = static_cast<std::uint8_t>(200 - k * 30);
      c.frame(static_cast<float>(k * 3), static_cast<float>(k * 3), static_cast<float>(W - k * 6),
              static_cast<float>(H - k * 6), 14, 3, ring);
    }
    // A faint wash over the whole cell tints the middle, which the rings don't reach.
    col.a = 40;
    c.round_rect(0, 0, W, H, 14, col);
    return c.release();
  }

  if (name.substr(0, 2) == "N_") {
    std::string_view digits = name.substr(2);
    // Digits 0 to 4 are accepted: "N_24" lights 2 and 4, and "N_0" is the panel with none lit.
    for (char ch : digits)
      if (ch < '0' || ch > '4') return nullptr;
    if (digits.empty()) return nullptr;
    return nudge_panel(digits == "0" ? "" : digits);
  }
  if (name == "nudge_light" || name == "nudge_dark")
    return button("NUDGE NOW", {90, 230, 255, 255}, name == "nudge_light", 180, 70);

  if (name == "top_logo") {
    const int W = 720, H = 110;
    Canvas c(W, H);
    c.round_rect_v(0, 0, W, H, 0, {120, 0, 40, 255}, {40, 0, 20, 255});
    c.round_rect(0, H - 6, W, 6, 0, kGold);
    // The same shift serves for x and y, so the two black copies lie up-left and down-right of the
    // gold title.
    for (float ox : {-3.0f, 3.0f}) c.text(fonts_, "PUB FRUIT", W / 2.0f + ox, 52 + ox, 72, kBlack);
    c.text(fonts_, "PUB FRUIT", W / 2.0f, 52, 72, kGold);
    return c.release();
  }
  if (name == "arrow") {
    const int W = 90, H = 60;
    Canvas c(W, H);
    std::vector<SDL_FPoint> p = {{2, 30}, {36, 2}, {36, 18}, {88, 18}, {88, 42}, {36, 42}, {36, 58}};
    c.polygon(p, kBlack);
    // The points shrink about 46, 30, near the middle of the arrow, so the black shape stays
    // visible all round the yellow one.
    for (auto& q : p) q.x = 46 + (q.x - 46) * 0.86f, q.y = 30 + (q.y - 30) * 0.8f;
    c.polygon(p, {255, 220, 0, 255});
    return c.release();
  }

  // One row serves both states of a button, so the lit and dark pictures share their label, colour
  // and size.
  struct Btn {
    std::string_view lit, dark, label;
    Color8 base;
    int w, h;
  };
  static const Btn kButtons[] = {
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
  };
  for (const Btn& b : kButtons) {
    if (name == b.lit) return button(b.label, b.base, true, b.w, b.h);
    if (name == b.dark) return button(b.label, b.base, false, b.w, b.h);
  }
  // Plain buttons of the panels and the other screens.
  struct Plain {
    std::string_view name, label;
    Color8 base;
  };
  // These buttons have a single picture, drawn lit at 240 x 110. Their exact names are matched
  // before the suffix rules below.
  static const Plain kPlain[] = {
      {"close", "CLOSE", {120, 190, 255, 255}},      {"yes", "YES", {60, 230, 60, 255}},
      {"no", "NO", {255, 80, 70, 255}},              {"play", "PLAY AGAIN", {60, 230, 60, 255}},
      {"start_challenge", "START", {60, 230, 60, 255}}, {"leaderboard", "LEADER BOARD", {255, 210, 40, 255}},
      {"menu", "MENU", {120, 190, 255, 255}},        {"menu_button", "MENU", {200, 160, 255, 255}},
      {"options_button", "OPTIONS", {200, 160, 255, 255}}, {"paytable_button", "PAY TABLE", {200, 160, 255, 255}},
      {"quickgame", "QUICK GAME", {60, 230, 60, 255}}, {"challenge", "CHALLENGE", {255, 170, 30, 255}},
      {"weekly", "WEEKLY", {120, 190, 255, 255}},    {"alltime", "ALL TIME", {120, 190, 255, 255}},
      {"statistics", "STATISTICS", {200, 160, 255, 255}}, {"website", "WEB", {180, 180, 200, 255}},
      {"facebook", "FACE BOOK", {90, 120, 220, 255}}, {"twitter", "TWITTER", {90, 190, 240, 255}},
      {"moregames", "MORE GAMES", {180, 180, 200, 255}}, {"review", "REVIEW", {255, 210, 40, 255}},
      {"submit", "SUBMIT", {60, 230, 60, 255}},      {"claim", "CLAIM", {255, 210, 40, 255}},
      {"back_button", "BACK", {120, 190, 255, 255}},
  };
  for (const Plain& b : kPlain)
    if (name == b.name) return button(b.label, b.base, true, 240, 110);
  if (name == "menu_logo") {
    const int W = 400, H = 200;
    Canvas c(W, H);
    c.round_rect_v(0, 0, W, H, 30, {150, 0, 50, 255}, {60, 0, 25, 255});
    c.frame(0, 0, W, H, 30, 6, kGold);
    // Three symbols 100 wide start at 40, 150 and 260 and end at 360, which centres them in the
    // 400 pixels.
    for (int k = 0; k < 3; ++k) symbol(c, k == 1 ? "bell" : "rseven", "gbp", 40.0f + 110.0f * static_cast<float>(k), 14, 100, 90);
    c.text(fonts_, "PUB FRUIT", W / 2.0f, 150, 60, kGold, W - 30);
    return c.release();
  }
  if (name == "lcd") {
    Canvas c(140, 80);
    c.round_rect(0, 0, 140, 80, 10, {20, 20, 20, 255});
    c.round_rect_v(5, 5, 130, 70, 8, {150, 190, 120, 255}, {110, 150, 90, 255});
    return c.release();
  }
  if (name == "inputfield") {
    Canvas c(8, 8);
    return c.release();
  }

  if (name == "auto" || name == "debug" || name == "debug2" || name == "debug3" || name == "debug4" || name == "cheat")
    return button(caption_of(name), {180, 180, 200, 255}, true, 100, 60);

  struct PanelArt {
    std::string_view name, title;
    std::vector<std::string> lines;
  };
  // Blank lines are spacing that panel() counts: the options headings, at places 3, 6 and 9, land
  // at 218, 350 and 482 and leave gaps between them.
  static const PanelArt kPanels[] = {
      {"panel_options", "OPTIONS", {"", "", "SOUND", "", "", "VIBRATE", "", "", "CURRENCY"}},
      {"panel_menu", "LEAVE THE GAME?", {"Your credits and bank", "are kept for next time."}},
      {"panel_gameover", "GAME OVER", {"You are out of credits.", "Play again for 50 credits?"}},
      {"panel_leaderboard_start", "CHALLENGE", {"50 credits to play.", "Your bank at the end", "is your score."}},
      {"panel_leaderboard_end", "CHALLENGE OVER", {"No new best score", "this time."}},
      {"panel_leaderboard_score", "NEW SCORE", {"Your score is on", "the leaderboard!"}},
      {"panel_entername", "ENTER YOUR NAME", {"Pick a name for", "the leaderboards."}},
      {"panel_nointernet", "NO INTERNET", {"Check your connection", "and try again."}},
      {"panel_quitgame", "QUIT PUB FRUIT?", {}},
      {"set_currency", "CHOOSE A CURRENCY", {}},
  };
  for (const PanelArt& p : kPanels)
    if (name == p.name) return panel(p.title, p.lines, 600, 560);

  // Names that follow the lamp conventions of the cabinet get a labelled
  // button, so a new screen's buttons have faces before they have art.
  static const std::pair<std::string_view, bool> kSuffixes[] = {
      {"_light", true}, {"_dark", false}, {"_on", true}, {"_off", false}, {"_active", true}, {"_deactive", false}};
  // The name must be longer than the suffix, so there is a caption left to write: "deal_on" gives
  // a lit button marked DEAL.
  for (const auto& [suffix, lit] : kSuffixes)
    if (ends_with(name, suffix) && name.size() > suffix.size())
      return button(caption_of(name.substr(0, name.size() - suffix.size())), {120, 200, 255, 255}, lit, 240, 100);
  // A panel without a row in the table above gets just a title from its name: "panel_shop" reads
  // SHOP.
  if (name.substr(0, 6) == "panel_" && name.size() > 6) return panel(caption_of(name.substr(6)), {}, 600, 560);
  if (name == "background" || name == "menu_background" || name == "weekly_background" ||
      name == "alltime_background") {
    // The plain backgrounds are a bare gradient in the 9 to 16 shape of a 720 x 1280 screen, at a
    // tenth of its size.
    Canvas c(72, 128);
    c.round_rect_v(0, 0, 72, 128, 0, {70, 0, 30, 255}, {10, 0, 20, 255});
    return c.release();
  }
  if (name == "statistics_background") {
    // This one is drawn at full size because it carries a title and a thin rule, which a small
    // picture couldn't hold sharply.
    Canvas c(720, 1280);
    c.round_rect_v(0, 0, 720, 1280, 0, {70, 0, 30, 255}, {10, 0, 20, 255});
    c.text(fonts_, "STATISTICS", 360, 110, 64, kGold);
    c.round_rect(60, 165, 600, 4, 2, kGold);
    return c.release();
  }
  return nullptr;
}

}  // namespace pf::desktop
