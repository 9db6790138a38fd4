// Nudge offers and nudging: the look-ahead over the nudge combinations, the
// offer sized against the win budget, the nudge of one reel, the look-up,
// and the don't-hold-any offer after a last nudge that won nothing.
#include <algorithm>
#include <functional>
#include <string>

#include "machine/reel_controller.h"
#include "machine/reel_strip.h"

namespace pf {

namespace {

// Every (x, y, z) with 1 <= x + y + z <= 21, by total, then x, then y; part
// 0, 1, 2 of each entry.
constexpr std::array<int, ReelController::kNudgeCombinations> nudge_table(int part) {
  std::array<int, ReelController::kNudgeCombinations> t{};
  std::size_t i = 0;
  for (int n = 1; n <= 21; ++n)
    for (int x = 0; x <= n; ++x)
      for (int y = 0; y <= n - x; ++y) {
        const int v[3] = {x, y, n - x - y};
        t[i++] = v[part];
      }
  return t;
}

// One stop of a reel's glide: the loop test first, so the end runs on the
// frame after the pass that took i to 1.
struct Glide {
  float from = 0, to = 0, i = 0, time = 0;
  // Answers the position for this pass; false when the glide is done.
  bool pass(double dt, float& at) {
    if (i >= 1.0f) return false;
    i += static_cast<float>(dt) / time;
    at = from + (to - from) * std::min(i, 1.0f);
    return true;
  }
};

}  // namespace

const std::array<int, ReelController::kNudgeCombinations> ReelController::rx = nudge_table(0);
const std::array<int, ReelController::kNudgeCombinations> ReelController::ry = nudge_table(1);
const std::array<int, ReelController::kNudgeCombinations> ReelController::rz = nudge_table(2);

void ReelController::bind_nudges() {}

double ReelController::calculate_nudge_win() {
  potential_win = 0;
  best_win = 0;
  streak_available = "";
  switch (potential_nudgenumber) {
    case 1: combinations = 3; break;
    case 2: combinations = 9; break;
    case 3: combinations = 19; break;
    case 4: combinations = 34; break;
    default: combinations = kNudgeCombinations; break;
  }
  // NOTE: a deep search can take a reel more than a whole turn back; the
  // position is wrapped onto the strip however far it goes.
  auto back = [](int pos, int k) {
    int stop = pos - k;
    while (stop <= 0) stop += kStops;
    return stop;
  };
  // NOTE: the look-ups read the strip directly and the test fields are
  // written once, as the last entry leaves them: the search runs after every
  // losing spin that reaches the offer and must stay far below a frame.
  for (rc = 0; rc < combinations; ++rc) {
    const auto i = static_cast<std::size_t>(rc);
    const int x = rx[i], y = ry[i], z = rz[i];
    r1pos = back(reel1pos, x);
    r2pos = back(reel2pos, y);
    r3pos = back(reel3pos, z);
    const StripStop* at1 = &kStrip[static_cast<std::size_t>(r1pos - 1)];
    const StripStop* at2 = &kStrip[static_cast<std::size_t>(r2pos - 1)];
    const StripStop* at3 = &kStrip[static_cast<std::size_t>(r3pos - 1)];

    // The first streak in table order is the nearest; it stays.
    if (streak_available.empty()) {
      nudges_needed_for_streak = 0;
      const std::string_view c1 = at1->colour, c2 = at2->colour, c3 = at3->colour;
      if (c1 == "red" && c2 == "red" && c3 == "red") streak_available = "red";
      else if (c1 == "blue" && c2 == "blue" && c3 == "blue") streak_available = "blue";
      else if (!c1.empty() && !c2.empty() && !c3.empty()) streak_available = "mixed";
      if (!streak_available.empty()) nudges_needed_for_streak = x + y + z;
    }

    const std::string_view family = symbol_family(at1->symbol);
    if (symbol_family(at2->symbol) == family && symbol_family(at3->symbol) == family) {
      reelonetest = at1->symbol;
      reeltwotest = at2->symbol;
      reelthreetest = at3->symbol;
      potential_win = assign_win_values(reelonetest, reeltwotest, reelthreetest);
    }
    // Ties keep the earlier entry: the one with fewer nudges.
    if (potential_win > 0 && potential_win > best_win) {
      best_win = potential_win;
      nudges_needed_for_win = x + y + z;
    }
  }
  if (combinations > 0) {
    // The test line and the last look-up, as the search leaves them.
    reelonetest = assign_fruit(r1pos, 4);
    reeltwotest = assign_fruit(r2pos, 5);
    reelthreetest = assign_fruit(r3pos, 6);
  }
  rc = 0;
  return best_win;
}

void ReelController::nudges_decide() {
  nudgenumber = 0;
  if (RandNumber(0, 5) != 1) return;

  potential_nudgenumber = 4;
  best_win = calculate_nudge_win();

  // Usually one nudge short of what the budget cannot afford.
  int most = 4;
  if (win_bank < best_win) most = nudges_needed_for_win - 1;
  if ((streak_available == "red" && win_bank < 40) || (streak_available == "blue" && win_bank < 30) ||
      (streak_available == "mixed" && win_bank < 20))
    most = nudges_needed_for_streak - 1;
  if (most <= 0) return;

  resethold();
  HoldButton1.set_enabled(false);
  HoldButton2.set_enabled(false);
  HoldButton3.set_enabled(false);
  StartButton.set_enabled(false);
  disable_transferbutton();

  int kind = 1;
  if (most == 4 && win_bank > 20) kind = 3;
  else if (most == 4 && win_bank > 10) kind = RandNumber(0, 3) + 1;
  if (win_bank < best_win) kind = 1;

  if (kind == 3) {
    displayline = "     * SKILL NUDGES *";
    update_display();
    disable_transferbutton();
    scene.invoke_repeating("Start_Delay", 0, 0.12);
    skillnudgesenabled = "true";
    playSoundLoop("nudge_music");
    scene.invoke_repeating("skill_nudges_timer", 0, 0.15);
    return;
  }
  if (kind == 2) {
    displayline = "     * STOP A NUDGE *";
    update_display();
    disable_transferbutton();
    scene.invoke_repeating("Start_Delay", 0, 0.12);
    playSoundLoop("nudge_music");
    pseudonudgesenabled = "true";
    scene.invoke_repeating("pseudo_nudges_timer", 0, 0.1);
    return;
  }

  // Added nudges: the count follows the budget, each rule replacing the last.
  // NOTE: the streak limits here (35, 20, 20) are not those of the maximum.
  int count = 0;
  if (win_bank < 15) count = RandNumber(0, 2) + 1;
  if (win_bank >= 15) count = RandNumber(0, 3) + 1;
  if (win_bank >= 45) count = RandNumber(0, 4) + 1;
  if (win_bank < best_win) {
    count = nudges_needed_for_win - 1;
    if (count == 0) return;
  }
  if ((streak_available == "red" && win_bank < 35) || (streak_available == "blue" && win_bank < 20) ||
      (streak_available == "mixed" && win_bank < 20)) {
    count = nudges_needed_for_streak - 1;
    if (count == 0) return;
  }
  if (count <= 0) return;
  nudgenumber = count;
  add_nudges_enabled = "true";
  scene.invoke_repeating("add_nudges_timer", 0, 0.35);
}

// A nudge press: one nudge spent, every button dark while the reel moves.
void ReelController::nudge_press(void (ReelController::*step)(float)) {
  playSound2("nudge_effect");
  --nudgenumber;
  for (Button* b : {&HoldButton1, &HoldButton2, &HoldButton3, &CancelButton}) b->set_enabled(false);
  CancelButton.set_sprite("lookup1");
  for (Button* b : {&HoldButton1, &HoldButton2, &HoldButton3}) b->set_sprite("holdbutton_dark");
  (this->*step)(nudgespeed);
}

void ReelController::nudgeone() { nudge_press(&ReelController::nudge_one_timer); }
void ReelController::nudgetwo() { nudge_press(&ReelController::nudge_two_timer); }
void ReelController::nudgethree() { nudge_press(&ReelController::nudge_three_timer); }

namespace {

// One nudge step of a reel view: the target wraps from 1.0 to 0 (the same
// picture) and moves one stop on; the view glides there.
void start_nudge_step(Scene& scene, float& target, ReelView& view, float time, const char* name,
                      std::function<void()> done) {
  if (target == 1.0f) {
    target = 0;
    view.set_position(view.x(), 0);
  }
  target += kStopHeight;
  Glide g{view.y(), target, 0, time};
  scene.start_glide(
      name,
      [&view, g](double dt) mutable {
        float at = 0;
        if (!g.pass(dt, at)) return false;
        view.set_position(view.x(), at);
        return true;
      },
      std::move(done));
}

}  // namespace

void ReelController::nudge_one_timer(float time) {
  start_nudge_step(scene, reel1_x, Reel1, time, "nudge_one_timer", [this] { nudge_step_end(1); });
}
void ReelController::nudge_two_timer(float time) {
  start_nudge_step(scene, reel2_x, Reel2, time, "nudge_two_timer", [this] { nudge_step_end(2); });
}
void ReelController::nudge_three_timer(float time) {
  start_nudge_step(scene, reel3_x, Reel3, time, "nudge_three_timer", [this] { nudge_step_end(3); });
}

void ReelController::nudge_step_end(int reel) {
  int& pos = reel == 1 ? reel1pos : reel == 2 ? reel2pos : reel3pos;
  float& target = reel == 1 ? reel1_x : reel == 2 ? reel2_x : reel3_x;
  ReelView& view = reel == 1 ? Reel1 : reel == 2 ? Reel2 : Reel3;
  --pos;
  if (pos < 1) pos = kStops;
  if (target == 1.0f) {
    target = 0;
    view.set_position(view.x(), 0);
  }
  if (reel == 1) {
    wobble1();
    reelone = assign_fruit(reel1pos, 1);
  } else if (reel == 2) {
    wobble2();
    reeltwo = assign_fruit(reel2pos, 2);
  } else {
    wobble3();
    reelthree = assign_fruit(reel3pos, 3);
  }
  init_grid();
  light_grid();
  wins();

  if (nudgenumber != 0) return;
  // The last nudge is used (or a win cleared the rest).
  for (Button* b : {&HoldButton1, &HoldButton2, &HoldButton3}) b->set_enabled(false);
  show_creds();
  NudgePanel.set_sprite("N_0");
  nudgenow.set_sprite("nudge_dark");
  for (Button* b : {&HoldButton1, &HoldButton2, &HoldButton3}) b->set_sprite("holdbutton_dark");
  holder = false;
  if (win == 0 && current_feature == "") {
    scene.channel(kLoopChannel).stop();
    if (credits > 0 && win == 0 && current_feature == "") win_after_nudge();
    if (credits > 0 && win == 0 && current_feature == "") scene.invoke_repeating("Start_Delay", 0, 0.35);
  }
}

namespace {

// The look-up glides all three reels together between their targets.
struct LookupGlide {
  Glide g1, g2, g3;
};

}  // namespace

// Both halves of the look-up: the three reels glide one stop by `delta`
// over `time` seconds as one animation, then `done` runs.
void ReelController::glide_reels(std::string_view name, float delta, float time, std::function<void()> done) {
  reel1_x = round5(reel1_x + delta);
  reel2_x = round5(reel2_x + delta);
  reel3_x = round5(reel3_x + delta);
  LookupGlide l{{Reel1.y(), reel1_x, 0, time}, {Reel2.y(), reel2_x, 0, time}, {Reel3.y(), reel3_x, 0, time}};
  scene.start_glide(
      name,
      [this, l](double dt) mutable {
        float a1 = 0, a2 = 0, a3 = 0;
        if (!l.g1.pass(dt, a1)) return false;
        l.g2.pass(dt, a2);
        l.g3.pass(dt, a3);
        Reel1.set_position(Reel1.x(), a1);
        Reel2.set_position(Reel2.x(), a2);
        Reel3.set_position(Reel3.x(), a3);
        return true;
      },
      std::move(done));
}

void ReelController::lookup(float time) {
  glide_reels("lookup", kStopHeight, time, [this, time] { lookup2(time); });
}

void ReelController::lookup2(float time) {
  glide_reels("lookup2", -kStopHeight, time, [this] {
    CancelButton.set_enabled(true);
    HoldButton1.set_enabled(true);
    HoldButton2.set_enabled(true);
    HoldButton3.set_enabled(true);
  });
}

void ReelController::win_after_nudge() {
  auto pair_of_symbol = [this](std::string_view s) { return (reelone == s) + (reeltwo == s) + (reelthree == s) >= 2; };
  holder = RandNumber(0, 7) < 2;
  if ((pair_of_symbol("bell") && win_bank < 50) ||
      (win_bank < 20 && (pair_of_symbol("rbar") || pair_of_symbol("ybar") || pair_of_symbol("gbar") ||
                         pair_of_symbol("rseven") || pair_of_symbol("bseven"))) ||
      (win_bank < 50 && (pair_of_symbol("red") || pair_of_symbol("blue"))))
    holder = false;
  if (holder && (reelone == reeltwo || reeltwo == reelthree || reelone == reelthree)) {
    nudgenumber = 0;
    winafternudge = "true";
    holder = true;
    HoldButton1.set_enabled(true);
    HoldButton2.set_enabled(true);
    HoldButton3.set_enabled(true);
    scene.invoke_repeating("dontholdany_timer", 0, 0.03);
    playSound("okedoke");
    spinthewin = "true";
  }
}

}  // namespace pf
