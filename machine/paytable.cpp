// The paytable and the look at the win line after every spin and nudge.
#include "machine/reel_controller.h"
#include "machine/reel_strip.h"
#include "record/money.h"

namespace pf {

double ReelController::assign_win_values(const std::string& fruit1, const std::string& fruit2,
                                         const std::string& fruit3) {
  win_amount = line_pays(fruit1, fruit2, fruit3);
  return win_amount;
}

void ReelController::win_to_cashlevel() {
  for (int level = 1; level <= static_cast<int>(kLadder.size()); ++level)
    if (win == kLadder[static_cast<std::size_t>(level - 1)]) cashlevel = level;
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
  if (win == kJackpot) {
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
