/*
 * Paints the guide's pictures and the panel frames, chosen by name. paint_guide tries panel_frame
 * first, then the small marks, then page for names that begin with howto_; a name none of them
 * knows gives nullptr. Pages are built from put, which scales a painted sprite into a box, and
 * from stop and reels, which cut single symbols out of the reel strip. Each finished picture
 * leaves its Canvas through release, and the caller then owns the surface.
 */
#include "apps/desktop/guide_art.h"

#include <string>
#include <vector>

namespace pf::desktop {

namespace {

constexpr Color8 kGold{255, 200, 40, 255};
constexpr Color8 kWhite{255, 255, 255, 255};
constexpr Color8 kYellow{255, 235, 4, 255};

// Draws a painted sprite into the canvas, scaled to the box.
void put(Canvas& c, Painter& p, std::string_view sprite, SDL_Rect box, const SDL_Rect* part = nullptr) {
  SDL_Surface* s = p.paint(sprite);
  if (!s) return;
  SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_BLEND);
  SDL_BlitScaled(s, part, c.surface(), &box);
  SDL_FreeSurface(s);
}

// One reel stop of the strip (1 to 16) in a box.
void stop(Canvas& c, Painter& p, int n, SDL_Rect box) {
  // Stops lie one below another in cells of 180 by 140, so stop 6 starts 700 down the strip.
  SDL_Rect cell{0, (n - 1) * 140, 180, 140};
  put(c, p, "MASTER_GBP", box, &cell);
}

// Three reels of three rows each, the stops on the win line given.
void reels(Canvas& c, Painter& p, const int line[3], float y0, float cell_h) {
  const float cell_w = cell_h * 180.0f / 140.0f;
  // Centres the three cells and two gaps of 10 on 280, half the page's width of 560. With cell_h
  // 90 a cell is about 115.7 wide, the row about 367.1, and x0 about 96.4.
  const float x0 = 280 - (cell_w * 3 + 20) / 2;
  for (int r = 0; r < 3; ++r)
    for (int row = 0; row < 3; ++row) {
      // The middle row holds the stop on the line, with its neighbours above and below. The strip
      // wraps: above stop 1 the sum is -1, which becomes 15 and then stop 16. The 16 is added
      // because % keeps the minus sign in C++.
      int n = ((line[r] - 1 + row - 1) % 16 + 16) % 16 + 1;
      SDL_Rect box{static_cast<int>(x0 + static_cast<float>(r) * (cell_w + 10)),
                   static_cast<int>(y0 + static_cast<float>(row) * cell_h), static_cast<int>(cell_w),
                   static_cast<int>(cell_h)};
      stop(c, p, n, box);
    }
}

void win_line(Canvas& c, float y, float x0, float x1) {
  c.polygon({{x0 - 30, y - 18}, {x0, y}, {x0 - 30, y + 18}}, kGold);
  c.polygon({{x1 + 30, y - 18}, {x1, y}, {x1 + 30, y + 18}}, kGold);
  c.line(x0, y, x1, y, 3, {255, 200, 40, 160});
}

SDL_Surface* page(Painter& p, std::string_view name) {
  const int W = 560, H = 420;
  Canvas c(W, H);
  c.round_rect_v(0, 0, W, H, 18, {25, 15, 60, 255}, {10, 5, 30, 255});
  c.frame(0, 0, W, H, 18, 3, {255, 200, 40, 200});
  Fonts& f = p.fonts();
  if (name == "howto_winline") {
    const int line[3] = {6, 6, 6};  // melons on the line
    reels(c, p, line, 30, 110);
    // 165 is one and a half cells of 110, the middle of the centre row.
    win_line(c, 30 + 165, 70, 490);
    c.text(f, "WIN LINE", 280, 385, 34, kYellow);
  } else if (name == "howto_paytable") {
    struct Row {
      int a, b, cc;
      const char* prize;
    };
    const Row rows[] = {{1, 1, 1, "35.00 JACKPOT"}, {14, 14, 14, "20.00"}, {8, 4, 11, "ANY BARS 2.40"},
                        {5, 5, 5, "2.00"}};
    float y = 20;
    for (const Row& r : rows) {
      stop(c, p, r.a, {20, static_cast<int>(y), 90, 70});
      stop(c, p, r.b, {115, static_cast<int>(y), 90, 70});
      stop(c, p, r.cc, {210, static_cast<int>(y), 90, 70});
      c.text(f, r.prize, 425, y + 35, 30, kYellow, 240);
      // Steps of 98 put the fourth row at 314, so it ends at 384, within the page's 420. The 90 by
      // 70 boxes keep the shape of the strip's 180 by 140 cells.
      y += 98;
    }
  } else if (name == "howto_bank") {
    c.round_rect(30, 60, 500, 70, 8, {18, 6, 4, 255});
    // The literal is split after the pound sign's two UTF-8 bytes, since a 4 right behind \xA3
    // would be read as part of the hex escape.
    c.dot_text("\xC2\xA3" "4.50", 130, 95, 5, {255, 150, 40, 255});
    c.dot_text("12", 460, 95, 5, {255, 150, 40, 255});
    c.text(f, "BANK", 130, 160, 28, kWhite);
    c.text(f, "CREDITS", 440, 160, 28, kWhite);
    put(c, p, "coin_light", {60, 215, 150, 150});
    c.polygon({{230, 270}, {330, 270}, {330, 245}, {380, 290}, {330, 335}, {330, 310}, {230, 310}}, kGold);
    c.text(f, "BANK", 470, 270, 30, kWhite);
    c.text(f, "TO CREDITS", 470, 310, 30, kWhite, 170);
  } else if (name == "howto_holds") {
    // The third reel stands on 5, so its 6 shows in the row below the line; the first two match
    // and get the lit hold buttons.
    const int line[3] = {6, 6, 5};
    reels(c, p, line, 10, 90);
    // These sums must match those in reels for a cell height of 90, or the buttons drift away from
    // their reels.
    const float cell_w = 90 * 180.0f / 140.0f, x0 = 280 - (cell_w * 3 + 20) / 2;
    for (int r = 0; r < 3; ++r)
      put(c, p, r < 2 ? "holdbutton_light" : "holdbutton_dark",
          {static_cast<int>(x0 + static_cast<float>(r) * (cell_w + 10)), 290, static_cast<int>(cell_w), 80});
    c.text(f, "HELD", 280 - cell_w / 2 - 5, 395, 26, kYellow);
  } else if (name == "howto_nudges") {
    // With 7 on the line the third reel shows 6 in the row above, and the arrow under it points
    // down: one step that way brings the third 6 into line.
    const int line[3] = {6, 6, 7};
    reels(c, p, line, 10, 90);
    const float cell_w = 90 * 180.0f / 140.0f, x0 = 280 - (cell_w * 3 + 20) / 2;
    const float ax = x0 + 2 * (cell_w + 10) + cell_w / 2;
    c.polygon({{ax - 22, 300}, {ax + 22, 300}, {ax + 22, 330}, {ax + 40, 330}, {ax, 370}, {ax - 40, 330}, {ax - 22, 330}},
              kGold);
    put(c, p, "nudge_light", {30, 300, 240, 90});
  } else if (name == "howto_streaks") {
    const int line[3] = {15, 9, 14};
    reels(c, p, line, 20, 100);
    c.text(f, "RED OR BLUE ON EVERY REEL", 280, 360, 30, kWhite, 520);
    c.text(f, "= WIN STREAK", 280, 395, 28, kYellow);
  } else if (name == "howto_jackpot") {
    for (int level = 1; level <= 11; ++level) {
      std::string lamp = std::string(level == 11 ? "cash/cash_gbp/Light/cash" : "cash/cash_gbp/Dark/cash") +
                         std::to_string(level) + "gbp";
      // Level 1 is lowest, at 347, and level 11 highest, at 17; only level 11 uses the lit
      // picture.
      put(c, p, lamp, {30, 380 - level * 33, 126, 30});
    }
    for (int r = 0; r < 3; ++r) stop(c, p, 1, {190 + r * 120, 130, 110, 86});
    win_line(c, 173, 190, 540);
    c.text(f, "JACKPOT 35.00", 365, 280, 40, kYellow, 350);
  } else {
    return nullptr;
  }
  return c.release();
}

}  // namespace

// A panel's frame at the size it is laid out, its title in the top 100
// units; all it says besides is laid out as captions beside its buttons.
SDL_Surface* panel_frame(Painter& p, std::string_view name) {
  struct Frame {
    std::string_view name, title;
    int w, h;
  };
  static const Frame kFrames[] = {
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
  for (const Frame& f : kFrames) {
    if (name != f.name) continue;
    Canvas c(f.w, f.h);
    const float W = static_cast<float>(f.w), H = static_cast<float>(f.h);
    c.round_rect_v(0, 0, W, H, 28, {40, 30, 110, 250}, {15, 10, 50, 250});
    c.frame(0, 0, W, H, 28, 6, kGold);
    c.text(p.fonts(), f.title, W / 2, 56, 42, kGold, W - 60);
    return c.release();
  }
  return nullptr;
}

SDL_Surface* paint_guide(Painter& painter, std::string_view name) {
  if (SDL_Surface* s = panel_frame(painter, name)) return s;
  if (name == "winline_left" || name == "winline_right") {
    Canvas c(12, 50);
    if (name == "winline_left") c.polygon({{0, 4}, {12, 25}, {0, 46}}, kGold);
    else c.polygon({{12, 4}, {0, 25}, {12, 46}}, kGold);
    return c.release();
  }
  if (name == "screw") {
    // A cabinet screw head in the logo's corner.
    Canvas c(60, 60);
    c.ellipse(30, 30, 9, 9, {40, 0, 15, 255});
    c.ellipse(30, 30, 7.5f, 7.5f, {170, 150, 110, 255});
    c.line(25, 25, 35, 35, 2, {60, 40, 20, 255});
    return c.release();
  }
  // substr stops at the name's end, so a name shorter than six characters just fails the
  // comparison and gives nullptr.
  if (name.substr(0, 6) == "howto_") return page(painter, name);
  return nullptr;
}

}  // namespace pf::desktop
