// Win streaks: the explosion that marks the three streak symbols, the
// introduction, the machine's own choice of each prize and the rotating
// light bar over the reel window.
#include "machine/sprites.h"
#include "machine/reel_controller.h"

namespace pf {

namespace {
constexpr Rgba kRedTint{219.0f / 255.0f, 18.0f / 255.0f, 4.0f / 255.0f, 1.0f};
constexpr Rgba kGreenTint{61.0f / 255.0f, 255.0f / 255.0f, 0.0f, 1.0f};

const char* banner_of(const std::string& type) {
  if (type == "red") return "      * RED STREAK *";
  if (type == "blue") return "     * GREEN STREAK *";
  if (type == "mixed") return "     * MIXED STREAK *";
  return nullptr;
}

struct Prize {
  const char* fruit1;
  const char* fruit2;
  const char* fruit3;
  double win;
};
// By counter8, 1 to 10. The amounts are set here, not looked up in the
// paytable: 1.60 and 2.40 are topped up by the collection's bonus.
constexpr Prize kPrizes[] = {
    {"pound", "pound", "pound", 1.0},     {"rseven", "bseven", "rseven", 1.6}, {"cherry", "cherry", "cherry", 2.0},
    {"ybar", "rbar", "gbar", 2.4},        {"melon", "melon", "melon", 3.0},    {"gbar", "gbar", "gbar", 5.0},
    {"ybar", "ybar", "ybar", 7.0},        {"rbar", "rbar", "rbar", 10.0},      {"bseven", "bseven", "bseven", 15.0},
    {"rseven", "rseven", "rseven", 20.0},
};

// The streak symbol of a reel stop: its colour and its row (1 top, 2 the
// win line, 3 bottom). The rows run the other way from the places in the
// colour block: stop 8 shows its blue in the bottom row.
bool streak_symbol_at(int stop, const char*& colour, int& row) {
  switch (stop) {
    case 8:
      colour = "blue";
      row = 3;
      return true;
    case 9:
      colour = "blue";
      row = 2;
      return true;
    case 10:
      colour = "blue";
      row = 1;
      return true;
    case 14:
      colour = "red";
      row = 3;
      return true;
    case 15:
      colour = "red";
      row = 2;
      return true;
    case 16:
      colour = "red";
      row = 1;
      return true;
    default: return false;
  }
}
}  // namespace

void ReelController::bind_streaks() {
  bind_timer("bomb_effect_timer", &ReelController::bomb_effect_timer);
  bind_timer("start_winstreak_timer", &ReelController::start_winstreak_timer);
  // The light bar only lights the lamps under the reels: no rule reads them.
  bind_timer("redstreak_timer", &ReelController::redstreak_timer, Work::Presentation);
  bind_timer("bluestreak_timer", &ReelController::bluestreak_timer, Work::Presentation);
  bind_timer("mixedstreak_timer", &ReelController::mixedstreak_timer, Work::Presentation);
}

void ReelController::startmixedstreak() {
  nudgenumber = 0;
  holder = false;
  streak_type = "mixed";
  current_feature = "winstreak";
  displayline = "     * MIXED STREAK *";
  update_display();
  scene.channel(kLoopChannel).stop();
  scene.invoke_repeating("bomb_effect_timer", 0, 0.08);
}

void ReelController::assign_colours() {
  const char* c = nullptr;
  int row = 0;
  if (streak_symbol_at(reel1pos, c, row)) {
    colour1 = c;
    s1pos = row;
  }
  if (streak_symbol_at(reel2pos, c, row)) {
    colour2 = c;
    s2pos = row;
  }
  if (streak_symbol_at(reel3pos, c, row)) {
    colour3 = c;
    s3pos = row;
  }
}

namespace {
// The mask of a reel's row: M1 covers the top row, M3 the middle, M2 the bottom.
Image* row_mask(int row, Image& top, Image& middle, Image& bottom) {
  switch (row) {
    case 1: return &top;
    case 2: return &middle;
    case 3: return &bottom;
    default: return nullptr;
  }
}
}  // namespace

void ReelController::bomb_effect_timer() {
  current_feature = "winstreak";
  StartButton.set_enabled(false);
  // The strip look-up leaves places in the colour block in s1pos..s3pos;
  // the effect needs rows.
  assign_colours();
  if (const char* banner = banner_of(streak_type)) displayline = banner;
  update_display();

  auto light_row = [](Image* mask) {
    if (mask) mask->set_sprite("mask_light");
  };
  switch (bf) {
    case 1: playSound("explosion"); [[fallthrough]];
    case 3:
    case 5:
    case 7:
    case 9:
      R1M1.set_sprite("mask_dark");
      R1M3.set_sprite("mask_dark");
      R1M2.set_sprite("mask_dark");
      break;
    case 2:
    case 4:
    case 6:
    case 8:
    case 10: light_row(row_mask(s1pos, R1M1, R1M3, R1M2)); break;
    case 11: playSound("explosion"); [[fallthrough]];
    case 13:
    case 15:
    case 17:
    case 19:
      R2M1.set_sprite("mask_dark");
      R2M3.set_sprite("mask_dark");
      R2M2.set_sprite("mask_dark");
      break;
    case 12:
    case 14:
    case 16:
    case 18:
    case 20: light_row(row_mask(s2pos, R2M1, R2M3, R2M2)); break;
    case 21: playSound("explosion"); [[fallthrough]];
    case 23:
    case 25:
    case 27:
    case 29:
      R3M1.set_sprite("mask_dark");
      R3M2.set_sprite("mask_dark");
      R3M3.set_sprite("mask_dark");
      break;
    case 22:
    case 24:
    case 26:
    case 28:
    case 30: light_row(row_mask(s3pos, R3M1, R3M3, R3M2)); break;
    case 31:
      for (Image* m : {&R1M1, &R1M2, &R1M3, &R2M1, &R2M2, &R2M3, &R3M1, &R3M2, &R3M3}) m->set_sprite("mask_light");
      bf = 0;
      scene.cancel_invoke("bomb_effect_timer");
      scene.invoke_repeating("start_winstreak_timer", 0, 0.08);
      break;
    default: break;
  }
  ++bf;
}

void ReelController::start_winstreak_timer() {
  StartButton.set_enabled(false);
  const bool red = streak_type == "red", blue = streak_type == "blue", mixed = streak_type == "mixed";
  if (featurestart == 1) {
    if (red || blue || mixed) {
      playSound("winner");
      fadeColor(&reelcolour1, red ? kRedTint : kGreenTint, 0.2f);
      fadeColor(&reelcolour2, blue ? kGreenTint : kRedTint, 0.2f);
      fadeColor(&reelcolour3, red ? kRedTint : kGreenTint, 0.2f);
    }
  } else if (featurestart >= 2 && featurestart <= 18 && featurestart % 2 == 0) {
    displayline = "";
    update_display();
  } else if (featurestart >= 3 && featurestart <= 19 && featurestart % 2 == 1) {
    if (const char* banner = banner_of(streak_type)) {
      displayline = banner;
      update_display();
    }
  } else if (featurestart == 20) {
    const char* bar = red ? "redstreak_timer" : blue ? "bluestreak_timer" : mixed ? "mixedstreak_timer" : nullptr;
    if (bar) {
      scene.cancel_invoke(bar);
      scene.invoke_repeating(bar, 0, 0.15);
    }
    displayline = "     ** HERE WE GO **";
    update_display();
    featurestart = 0;
    scene.cancel_invoke("start_winstreak_timer");
    win_streak();
    StartButton.set_enabled(false);
  }
  ++featurestart;
}

void ReelController::win_streak() {
  StartButton.set_enabled(false);
  if (streak_type == "red") {
    counter8 = RandNumber(0, 10) + 1;
    // A poor win bank caps the prize at 10.00.
    if (win_bank < 40.0) counter8 = RandNumber(0, 8) + 1;
    // Early in the streak the three smallest prizes give way to larger ones.
    if (totalwin < 15.0 && counter8 <= 3) counter8 += 3;
  } else if (streak_type == "blue") {
    counter8 = RandNumber(0, 9) + 1;
    if (win_bank < 20.0) counter8 = RandNumber(0, 8) + 1;
    if (totalwin < 15.0 && counter8 <= 3) counter8 += 2;
  } else if (streak_type == "mixed") {
    const int n = totalwin < 8.0 ? RandNumber(0, 7) : RandNumber(0, 6);
    counter8 = n + 1;
    if (totalwin < 6.0 && n == 0) counter8 = 5;
  }
  if (counter8 >= 1 && counter8 <= 10) {
    const Prize& prize = kPrizes[counter8 - 1];
    win = prize.win;
    lastwin = win;  // kept with the prize (the spin's end sets it again)
    spinfruit1 = prize.fruit1;
    spinfruit2 = prize.fruit2;
    spinfruit3 = prize.fruit3;
  }
  win_to_cashlevel();
  set_reels_by_fruit();
}

namespace {
// The three cells of the light bar by gflash (1 to 12), outer, centre, outer;
// it turns by 45 degrees a tick.
bool bar_cells(int gflash, std::size_t& a, std::size_t& b) {
  if (gflash < 1 || gflash > 12) return false;
  switch ((gflash - 1) % 4) {
    case 0:
      a = 0;
      b = 8;
      break;  // grid1, grid9: diagonal from top left
    case 1:
      a = 1;
      b = 7;
      break;  // grid2, grid8: centre column
    case 2:
      a = 2;
      b = 6;
      break;  // grid3, grid7: diagonal from top right
    default:
      a = 3;
      b = 5;
      break;  // grid4, grid6: the win line
  }
  return true;
}
}  // namespace

void ReelController::redstreak_timer() {
  init_grid_current();
  std::size_t a = 0, b = 0;
  if (bar_cells(gflash, a, b)) {
    grid[a]->set_sprite(sprites::red);
    grid[4]->set_sprite(sprites::red);
    grid[b]->set_sprite(sprites::red);
  }
  if (++gflash == 13) gflash = 1;
}

void ReelController::bluestreak_timer() {
  init_grid_current();
  std::size_t a = 0, b = 0;
  if (bar_cells(gflash, a, b)) {
    grid[a]->set_sprite(sprites::blue);
    grid[4]->set_sprite(sprites::blue);
    grid[b]->set_sprite(sprites::blue);
  }
  if (++gflash == 13) gflash = 1;
}

void ReelController::mixedstreak_timer() {
  init_grid_current();
  std::size_t a = 0, b = 0;
  if (bar_cells(gflash, a, b)) {
    // Blue outside and red in the centre, except on the centre column.
    const SpriteName& outer = gflash == 2 ? sprites::red : sprites::blue;
    const SpriteName& centre = gflash == 2 ? sprites::blue : sprites::red;
    grid[a]->set_sprite(outer);
    grid[4]->set_sprite(centre);
    grid[b]->set_sprite(outer);
  }
  if (++gflash == 13) gflash = 1;
}

}  // namespace pf
