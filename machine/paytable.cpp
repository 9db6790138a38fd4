// The paytable and the look at the win line after every spin and nudge.
#include "machine/reel_controller.h"
#include "machine/reel_strip.h"
#include "record/money.h"

namespace pf {

double ReelController::assign_win_values(const std::string& fruit1, const std::string& fruit2,
                                         const std::string& fruit3) {
  win_amount = 0;
  auto three = [&](std::string_view s) { return fruit1 == s && fruit2 == s && fruit3 == s; };
  if (three("cherry")) win_amount = 2.0;
  else if (three("bell")) win_amount = 35.0;
  else if (three("rseven")) win_amount = 20.0;
  else if (three("bseven")) win_amount = 15.0;
  else if (three("pound")) win_amount = 1.0;
  else if (three("melon")) win_amount = 3.0;
  else if (three("gbar")) win_amount = 5.0;
  else if (three("ybar")) win_amount = 7.0;
  else if (three("rbar")) win_amount = 10.0;
  if (win_amount == 0) {
    auto all_of_family = [&](std::string_view family) {
      return symbol_family(fruit1) == family && symbol_family(fruit2) == family && symbol_family(fruit3) == family;
    };
    if (all_of_family("seven")) win_amount = 2.0;
    else if (all_of_family("bar")) win_amount = 2.4;
  }
  return win_amount;
}

void ReelController::win_to_cashlevel() {
  static constexpr double kLadder[] = {1.0, 1.6, 2.0, 2.4, 3.0, 5.0, 7.0, 10.0, 15.0, 20.0, 35.0};
  for (int level = 1; level <= 11; ++level)
    if (win == kLadder[level - 1]) cashlevel = level;
}

void ReelController::wins() {
  win = assign_win_values(reelone, reeltwo, reelthree);

  // 2. A losing line of three coloured stops opens a win streak.
  if (win == 0) {
    const bool coloured1 = colour1 == "red" || colour1 == "blue";
    const bool coloured2 = colour2 == "red" || colour2 == "blue";
    const bool coloured3 = colour3 == "red" || colour3 == "blue";
    const bool all_red = colour1 == "red" && colour2 == "red" && colour3 == "red";
    const bool all_blue = colour1 == "blue" && colour2 == "blue" && colour3 == "blue";
    if (all_red || all_blue) {
      nudgenumber = 0;
      holder = false;
      streak_type = all_red ? "red" : "blue";
      current_feature = "winstreak";
      displayline = all_red ? "      * RED STREAK *" : "     * GREEN STREAK *";
      update_display();
      scene.channel(kLoopChannel).stop();
      scene.invoke_repeating("bomb_effect_timer", 0, 0.08);
      return;
    }
    if (coloured1 && coloured2 && coloured3) {
      startmixedstreak();
      current_feature = "winstreak";
      return;
    }
  }

  // 3. The bank can go back into credits after a losing line.
  if (nudgenumber == 0 && bank > 0 && win == 0) enable_transferbutton();

  // 4. The jackpot.
  if (win == 35.0) {
    holder = false;
    timesheld = 0;
    nudgenumber = 0;
    p = 1;
    scene.channel(kLoopChannel).stop();
    jackpot();
    return;
  }

  // 5. A paid win.
  if (win >= 1.0) {
    holder = false;
    timesheld = 0;
    nudgenumber = 0;
    p = 1;
    scene.channel(kLoopChannel).stop();
    playSound("winner");
    lastwin = round2(win);
    for (Image* m : {&R1M1, &R1M2, &R2M1, &R2M2, &R3M1, &R3M2}) m->set_sprite("mask_dark");
    StartButton.set_enabled(false);
    cash_dark();
    scene.invoke_repeating("cashwin_timer", 0, 0.04);
    win_to_cashlevel();
    flashwinenabled = true;
    scene.invoke_repeating("flash_win_timer", 0, 0.1);
    return;
  }

  // 6. A nudge that won nothing, with nudges left, re-arms the nudge buttons.
  if (win == 0 && nudgenumber > 0 && current_feature == "") scene.invoke("wins2", 0.4);
}

void ReelController::wins2() {
  if (nudgenumber >= 1) {
    HoldButton1.set_enabled(true);
    HoldButton2.set_enabled(true);
    HoldButton3.set_enabled(true);
    CancelButton.set_enabled(true);
  }
}

}  // namespace pf
