// Lamps and flashers: the light grid behind the streak symbols, the chase on
// spinning reels, the win-line flasher, the button flasher, the insert-coin
// arrow and the colour fade of the streak overlays.
#include <charconv>
#include <cstring>

#include "machine/sprites.h"
#include "platform/flags.h"
#include "machine/reel_controller.h"
#include "record/money.h"

namespace pf {

namespace {

// The grid cell index (0 = grid1) and colour for a reel's stop, or -1 for a
// stop outside the coloured blocks. Rows run top, middle, bottom.
struct Glow {
  int row;
  const SpriteName* sprite;
};
Glow glow_for(int stop) {
  switch (stop) {
    case 8: return {2, &sprites::blue};
    case 9: return {1, &sprites::blue};
    case 10: return {0, &sprites::blue};
    case 14: return {2, &sprites::red};
    case 15: return {1, &sprites::red};
    case 16: return {0, &sprites::red};
    default: return {-1, nullptr};
  }
}

// The ladder lamps' sprites, built once ("cash/cash_gbp/Light/cash3gbp").
SpriteName ladder_sprite(int level, bool lit) {
  static const auto names = [] {
    std::array<std::array<SpriteName, 2>, 11> n;
    for (int l = 1; l <= 11; ++l) {
      n[static_cast<std::size_t>(l - 1)][1] = SpriteName("cash/cash_gbp/Light/cash" + std::to_string(l) + "gbp");
      n[static_cast<std::size_t>(l - 1)][0] = SpriteName("cash/cash_gbp/Dark/cash" + std::to_string(l) + "gbp");
    }
    return n;
  }();
  return names[static_cast<std::size_t>(level - 1)][lit ? 1 : 0];
}

// Plain default text of a number, appended.
void append_number(std::string& out, double v) { append_number_text(out, v); }
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
void append_number(std::string& out, int v) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

}  // namespace

// Lamps and flashers are presentation: they light what is seen and keep
// their own counters, which no rule reads.
void ReelController::bind_lamps() {
  bind_timer("flash_arrow", &ReelController::flash_arrow, Work::Presentation);
  bind_timer("ButtonFlasher", &ReelController::ButtonFlasher, Work::Presentation);
  bind_timer("reel_lamp_effect", &ReelController::reel_lamp_effect, Work::Presentation);
  bind_timer("flash_win_timer", &ReelController::flash_win_timer, Work::Presentation);
}

// ---- the light grid ----

void ReelController::init_grid() {
  for (Image* g : grid) g->set_sprite(sprites::none);
  // A held reel keeps its streak colour and row for the next line.
  if (is_false(hold1)) {
    colour1.clear();
    s1pos = 0;
  }
  if (is_false(hold2)) {
    colour2.clear();
    s2pos = 0;
  }
  if (is_false(hold3)) {
    colour3.clear();
    s3pos = 0;
  }
}

void ReelController::fade_grid() { init_grid(); }

void ReelController::init_grid_current() {
  for (Image* g : grid) g->set_sprite(sprites::none);
}

void ReelController::light_grid() {
  const int stops[3] = {reel1pos, reel2pos, reel3pos};
  std::string* colours[3] = {&colour1, &colour2, &colour3};
  for (int r = 0; r < 3; ++r) {
    const Glow g = glow_for(stops[r]);
    if (g.row < 0) continue;
    grid[static_cast<std::size_t>(g.row * 3 + r)]->set_sprite(*g.sprite);
    *colours[r] = g.sprite->str();
  }
}

void ReelController::light_grid_current() {
  const int stops[3] = {reel1poscurrent, reel2poscurrent, reel3poscurrent};
  for (int r = 0; r < 3; ++r) {
    const Glow g = glow_for(stops[r]);
    if (g.row >= 0) grid[static_cast<std::size_t>(g.row * 3 + r)]->set_sprite(*g.sprite);
  }
}

// ---- the chase on spinning reels ----

void ReelController::reel_lamp_effect() {
  struct Reel {
    bool stopped;
    Image *top, *middle, *bottom;
  };
  const Reel reels[3] = {
      {reel1stop, &R1M1, &R1M3, &R1M2}, {reel2stop, &R2M1, &R2M3, &R2M2}, {reel3stop, &R3M1, &R3M3, &R3M2}};
  // Masks are named M1 top, M3 middle, M2 bottom. A spinning reel shows the
  // chase's one lit mask (t1: 1 top, 2 middle, 3 bottom), a stopped reel all
  // three lit; each mask is set once to what the tick leaves in it.
  using sprites::mask_dark;
  using sprites::mask_light;
  for (const Reel& r : reels) {
    r.top->set_sprite(r.stopped || t1 == 1 ? mask_light : mask_dark);
    r.middle->set_sprite(r.stopped || t1 == 2 ? mask_light : mask_dark);
    r.bottom->set_sprite(r.stopped || t1 == 3 ? mask_light : mask_dark);
  }
  t1 = t1 >= 3 ? 1 : t1 + 1;
}

// ---- the win-line flasher ----

void ReelController::flash_win_timer() {
  if (cashlevel == 0) return;
  const bool lit = fw == 1;
  // A level off the ladder has no lamp; the win line still blinks.
  if (cashlevel >= 1 && cashlevel <= 11)
    cash[static_cast<std::size_t>(cashlevel - 1)]->set_sprite(ladder_sprite(cashlevel, lit));
  const SpriteName& mask = lit ? sprites::mask_light : sprites::mask_dark;
  R1M3.set_sprite(mask);
  R2M3.set_sprite(mask);
  R3M3.set_sprite(mask);
  fw = fw == 2 ? 1 : fw + 1;
}

// ---- the button flasher ----

void ReelController::ButtonFlasher() {
  // The regulator's and the nudge planner's working values, for developers,
  // written every tick. The text is built again only when a figure moved
  // (the same bits: -0 and 0 read differently), which keeps the tick cheap.
  ReadOutFigures& f = readout_figures;
  if (!f.built || !same_bits(f.win_bank, win_bank) || !same_bits(f.best_win, best_win) ||
      f.nudges_needed_for_win != nudges_needed_for_win || f.nudges_needed_for_streak != nudges_needed_for_streak ||
      f.streak_available != streak_available) {
    f = ReadOutFigures{win_bank, best_win, nudges_needed_for_win, nudges_needed_for_streak, streak_available, true};
    std::string& text = readout_text;
    text.assign(" WB =");
    append_number(text, win_bank);
    text += "   BW = ";
    append_number(text, best_win);
    text += "(";
    append_number(text, nudges_needed_for_win);
    text += ")       SA = ";
    text += streak_available;
    text += " (";
    append_number(text, nudges_needed_for_streak);
    text += " )";
  }
  testlabel.set_text(readout_text);

  if (pause_buttonflasher) return;

  const int step = counter101;
  if (step == 1) {
    if (StartButton.enabled()) StartButton.set_sprite(sprites::start);
    if (CancelButton.enabled()) CancelButton.set_sprite(nudgenumber != 0 ? sprites::lookup : sprites::cancel);
  } else if (step == 4) {
    if (StartButton.enabled()) StartButton.set_sprite(sprites::start1);
    CancelButton.set_sprite(nudgenumber != 0 ? sprites::lookup1 : sprites::cancel1);
  }

  // Steps 1 and 4 light and darken every button; 2, 3, 5 and 6 blink the
  // unheld buttons of a pair, which is looked at only on those steps.
  if (step < 1 || step > 6) {
    counter101 = counter101 == 6 ? 1 : counter101 + 1;
    return;
  }
  Button* const buttons[3] = {&HoldButton1, &HoldButton2, &HoldButton3};
  const std::string* const flags[3] = {&hold1, &hold2, &hold3};
  // Its symbol matches one of the other two reels'.
  auto pair = [this](int r) {
    switch (r) {
      case 0: return reelone == reeltwo || reelone == reelthree;
      case 1: return reeltwo == reelone || reeltwo == reelthree;
      default: return reelthree == reelone || reelthree == reeltwo;
    }
  };
  for (int r = 0; r < 3; ++r) {
    Button* const button = buttons[r];
    switch (step) {
      case 1:
        if (button->enabled()) button->set_sprite(sprites::holdbutton_light);
        break;
      case 3:
      case 5:
        if (nudgenumber == 0 && button->enabled() && is_false(*flags[r]) && pair(r))
          button->set_sprite(sprites::holdbutton_light);
        break;
      case 4:
        if (is_false(*flags[r])) button->set_sprite(sprites::holdbutton_dark);
        break;
      default:  // 2 and 6
        if (nudgenumber == 0 && is_false(*flags[r]) && pair(r)) button->set_sprite(sprites::holdbutton_dark);
        break;
    }
  }

  counter101 = counter101 == 6 ? 1 : counter101 + 1;
}

// ---- the insert-coin arrow ----

void ReelController::flash_arrow() {
  if (fa >= 1 && fa <= 8) insertcoinarrow.set_shown(fa % 2 == 1);
  ++fa;
  if (fa > 8) {
    scene.cancel_invoke("flash_arrow");
    fa = 1;
  }
}

// ---- the colour fade ----

void ReelController::fadeColor(Image* objectToFade, Rgba newColor, float fadeTime) {
  if (objectToFade == nullptr) return;
  if (!(fadeTime > 0)) {
    // No time to fade in: the colour is simply set.
    objectToFade->set_color(newColor);
    return;
  }
  struct Fade {
    Image* object;
    Rgba target;
    float time;
    Rgba start{};
    float elapsed = 0;
    bool begun = false;
  };
  scene.start_animation(
      "fadeColor",
      [f = Fade{objectToFade, newColor, fadeTime}](double dt) mutable {
        if (!f.begun) {
          f.start = f.object->color();
          f.begun = true;
        }
        if (!(f.elapsed < f.time)) return false;
        f.elapsed += static_cast<float>(dt);
        const float k = f.elapsed / f.time;
        if (k >= 1) {
          f.object->set_color(f.target);
        } else {
          auto mix = [k](float a, float b) { return a + (b - a) * k; };
          f.object->set_color(Rgba{mix(f.start.r, f.target.r), mix(f.start.g, f.target.g), mix(f.start.b, f.target.b),
                                   mix(f.start.a, f.target.a)});
        }
        return true;
      },
      Work::Presentation);
}

}  // namespace pf
