// The pictures that teach the game, made from the cabinet's own pictures.
#include <cstdio>
#include <string>
#include <vector>

#include "art/painter.h"
#include "rules/rules.h"

namespace pf::art {

namespace {

constexpr Color8 kGold{255, 200, 40, 255};
constexpr Color8 kWhite{255, 255, 255, 255};
constexpr Color8 kYellow{255, 235, 4, 255};

// A painted sprite drawn into a box of the canvas (layout pixels).
void put(Canvas& c, const Painter& p, std::string_view sprite, float x, float y, float w, float h) {
  if (auto img = p.paint(sprite, c.scale())) c.image(*img, x, y, w, h);
}

// The first stop of the strip that shows a symbol (1 to 16).
int stop_of(std::string_view symbol) {
  for (int n = 1; n <= kStops; ++n)
    if (kStrip[static_cast<std::size_t>(n - 1)].symbol == symbol) return n;
  return 1;
}

// A prize as the guide writes it: "2.00".
std::string prize(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

// The paytable's line of a symbol or family: its stops and its prize text,
// the jackpot's name after its prize and any other caption before it.
struct GuideLine {
  int a, b, cc;
  std::string text;
};
GuideLine guide_line(std::string_view symbol) {
  for (const PaytableLine& l : kPaytable)
    if (l.symbol == symbol) {
      std::string text = l.caption.empty()    ? prize(l.pays)
                         : l.pays == kJackpot ? prize(l.pays) + " " + std::string(l.caption)
                                              : std::string(l.caption) + " " + prize(l.pays);
      return {stop_of(l.shown[0]), stop_of(l.shown[1]), stop_of(l.shown[2]), text};
    }
  return {1, 1, 1, {}};
}

// One reel stop of the strip (1 to 16) in a box.
void stop(Canvas& c, const Painter& p, const Image& strip, int n, float x, float y, float w, float h) {
  const int cell = strip.h / 16;
  c.image(strip, x, y, w, h, 0, (n - 1) * cell, strip.w, cell);
  (void)p;
}

// Three reels of three rows each, the stops on the win line given.
void reels(Canvas& c, const Painter& p, const Image& strip, const int line[3], float y0, float cell_h) {
  const float cell_w = cell_h * 180.0f / 140.0f;
  const float x0 = 280 - (cell_w * 3 + 20) / 2;
  for (int r = 0; r < 3; ++r)
    for (int row = 0; row < 3; ++row) {
      int n = ((line[r] - 1 + row - 1) % 16 + 16) % 16 + 1;
      stop(c, p, strip, n, x0 + static_cast<float>(r) * (cell_w + 10), y0 + static_cast<float>(row) * cell_h, cell_w,
           cell_h);
    }
}

void win_line(Canvas& c, float y, float x0, float x1) {
  c.polygon({{x0 - 30, y - 18}, {x0, y}, {x0 - 30, y + 18}}, kGold);
  c.polygon({{x1 + 30, y - 18}, {x1, y}, {x1 + 30, y + 18}}, kGold);
  c.line(x0, y, x1, y, 3, {255, 200, 40, 160});
}

std::optional<Image> page(const Painter& p, std::string_view name, float scale) {
  const int W = 560, H = 420;
  Canvas c(W, H, scale);
  const Image strip = p.strip("gbp", scale);
  c.round_rect_v(0, 0, W, H, 18, {25, 15, 60, 255}, {10, 5, 30, 255});
  c.frame(0, 0, W, H, 18, 3, {255, 200, 40, 200});
  const Font* f = p.font();
  const float small_w = 90 * 180.0f / 140.0f, small_x0 = 280 - (small_w * 3 + 20) / 2;
  if (name == "howto_winline") {
    const int line[3] = {6, 6, 6};  // melons on the line
    reels(c, p, strip, line, 30, 110);
    win_line(c, 30 + 165, 70, 490);
    c.text(f, "WIN LINE", 280, 385, 34, kYellow);
  } else if (name == "howto_paytable") {
    // A few lines of the rulebook's paytable, from the top down.
    float y = 20;
    for (std::string_view line : {"bell", "rseven", "bar", "cherry"}) {
      const GuideLine r = guide_line(line);
      stop(c, p, strip, r.a, 20, y, 90, 70);
      stop(c, p, strip, r.b, 115, y, 90, 70);
      stop(c, p, strip, r.cc, 210, y, 90, 70);
      c.text(f, r.text, 425, y + 35, 30, kYellow, 240);
      y += 98;
    }
  } else if (name == "howto_bank") {
    c.round_rect(30, 60, 500, 70, 8, {18, 6, 4, 255});
    c.dot_text(
        "\xC2\xA3"
        "4.50",
        130, 95, 5, {255, 150, 40, 255});
    c.dot_text("12", 460, 95, 5, {255, 150, 40, 255});
    c.text(f, "BANK", 130, 160, 28, kWhite);
    c.text(f, "CREDITS", 440, 160, 28, kWhite);
    put(c, p, "coin_light", 60, 215, 150, 150);
    c.polygon({{230, 270}, {330, 270}, {330, 245}, {380, 290}, {330, 335}, {330, 310}, {230, 310}}, kGold);
    c.text(f, "BANK", 470, 270, 30, kWhite);
    c.text(f, "TO CREDITS", 470, 310, 30, kWhite, 170);
  } else if (name == "howto_holds") {
    const int line[3] = {6, 6, 5};
    reels(c, p, strip, line, 10, 90);
    for (int r = 0; r < 3; ++r)
      put(c, p, r < 2 ? "holdbutton_light" : "holdbutton_dark", small_x0 + static_cast<float>(r) * (small_w + 10), 290,
          small_w, 80);
    c.text(f, "HELD", 280 - small_w / 2 - 5, 395, 26, kYellow);
  } else if (name == "howto_nudges") {
    const int line[3] = {6, 6, 7};
    reels(c, p, strip, line, 10, 90);
    const float ax = small_x0 + 2 * (small_w + 10) + small_w / 2;
    c.polygon(
        {{ax - 22, 300}, {ax + 22, 300}, {ax + 22, 330}, {ax + 40, 330}, {ax, 370}, {ax - 40, 330}, {ax - 22, 330}},
        kGold);
    put(c, p, "nudge_light", 30, 300, 240, 90);
  } else if (name == "howto_streaks") {
    const int line[3] = {15, 9, 14};
    reels(c, p, strip, line, 20, 100);
    c.text(f, "RED OR BLUE ON EVERY REEL", 280, 360, 30, kWhite, 520);
    c.text(f, "= WIN STREAK", 280, 395, 28, kYellow);
  } else if (name == "howto_jackpot") {
    for (int level = 1; level <= 11; ++level)
      put(c, p,
          std::string(level == 11 ? "cash/cash_gbp/Light/cash" : "cash/cash_gbp/Dark/cash") + std::to_string(level) +
              "gbp",
          30, static_cast<float>(380 - level * 33), 126, 30);
    // The right arrow ends inside the page.
    for (int r = 0; r < 3; ++r) stop(c, p, strip, 1, static_cast<float>(186 + r * 114), 130, 108, 86);
    win_line(c, 173, 186, 522);
    c.text(f, "JACKPOT " + prize(kJackpot), 365, 280, 40, kYellow, 350);
  } else {
    return std::nullopt;
  }
  return c.release();
}

}  // namespace

std::optional<Image> paint_guide(const Painter& p, std::string_view name, float scale) {
  if (name == "winline_left" || name == "winline_right") {
    // The right one fits the 10 pixels between the reels and the edge.
    const float w = name == "winline_left" ? 12 : 10;
    Canvas c(static_cast<int>(w), 50, scale);
    if (name == "winline_left") c.polygon({{0, 4}, {w, 25}, {0, 46}}, kGold);
    else c.polygon({{w, 4}, {0, 25}, {w, 46}}, kGold);
    return c.release();
  }
  if (name == "screw") {
    // A screw head in the logo's corner; it hides a developer control.
    Canvas c(60, 60, scale);
    c.ellipse(30, 30, 9, 9, {40, 0, 15, 255});
    c.ellipse(30, 30, 7.5f, 7.5f, {170, 150, 110, 255});
    c.line(25, 25, 35, 35, 2, {60, 40, 20, 255});
    return c.release();
  }
  if (name.substr(0, 6) == "howto_") return page(p, name, scale);
  return std::nullopt;
}

}  // namespace pf::art
