// The repeat chance after a jackpot or a win streak: "REPEAT" flashes, the
// display alternates YES and NO until Start is pressed or the wait runs out,
// comes to rest on the answer the machine has chosen, and the outcome pays
// the jackpot again, plays the streak again or ends the feature.
#include "machine/reel_controller.h"

namespace pf {

namespace {
constexpr const char* kRepeat = "        * REPEAT *";
constexpr const char* kYes = " YES    * REPEAT *";
constexpr const char* kNo = "        * REPEAT *    NO";
constexpr int kNoShown = 1, kYesShown = 2;
constexpr int kWaitTicks = 130;  // 19.5 s at 0.15 s
}  // namespace

void ReelController::bind_repeat() {
  bind_timer("start_repeatchance_timer", &ReelController::start_repeatchance_timer);
  bind_timer("yes_no_timer", &ReelController::yes_no_timer);
  bind_timer("yes_no2_timer", &ReelController::yes_no2_timer);
}

void ReelController::start_repeatchance_timer() {
  switch (startrep) {
    case 0:
      // NOTE: the jackpot paused the button flasher; a repeat chance that
      // starts only after a transfer from the bank must free it too, or the
      // Start lamp would never blink again.
      pause_buttonflasher = false;
      playSound("repeat");
      displayline = kRepeat;
      break;
    case 1:
    case 3:
    case 5:
    case 7:
    case 9: displayline = kRepeat; break;
    case 2:
    case 4:
    case 6:
    case 8: displayline = ""; break;
    case 10:
      scene.invoke_repeating("yes_no_timer", 0, 0.15);
      scene.cancel_invoke("start_repeatchance_timer");
      startrep = 0;
      scene.invoke_repeating("Start_Delay", 0, 0.12);
      playSoundLoop("yesno");
      return;
    default: return;
  }
  update_display();
  ++startrep;
}

void ReelController::yes_no_timer() {
  // 1. From now on a press of Start asks for the answer.
  yesnoenabled = "true";

  // 2. The answer the display must come to rest on.
  if (repeatstop) {
    int target = 0;
    const double t = totalwin, b = win_bank;
    if (current_feature == "winstreak") {
      bool yes = false;
      bool known = true;
      if (streak_type == "mixed") yes = t < 7 || (t < 20 && b > 25);
      else if (streak_type == "blue") yes = t < 15 || (t < 35 && b > 30);
      else if (streak_type == "red") yes = t < 20 || (t < 70 && b > 20);
      else known = false;
      if (known) target = yes ? kYesShown : kNoShown;
    } else if (current_feature == "jackpot") {
      // Drawn afresh on every tick, so the answer may take several flips.
      const int r = RandNumber(0, 6);
      const bool yes = b > 45 ? (r == 0 || game_type != "leaderboard") : r == 0;
      target = yes ? kYesShown : kNoShown;
    }
    if (target != 0 && displayed == target) {
      scene.cancel_invoke("yes_no_timer");
      yn = 0;
      yesnoenabled = "false";
      scene.invoke_repeating("yes_no2_timer", 0, 0.1);
      playSound(target == kYesShown ? "yesrepeat" : "norepeat");
      return;
    }
  }

  // 3. Alternate.
  const int d = displayed;
  displayed = d + 1;
  if (d >= 2) {
    displayed = kNoShown;
    repeater = false;
    displayline = kNo;
  } else if (d == 1) {
    repeater = true;
    displayline = kYes;
  } else if (d == 0) {
    repeater = false;
    displayline = kNo;
  }
  update_display();

  // 4. The wait runs out 130 ticks after the last stop request.
  ++timeout;
  if (timeout >= kWaitTicks) {
    StartButton.set_enabled(false);
    timeout = 0;
    repeatstop = true;
  }
}

void ReelController::yes_no2_timer() {
  displayline = repeater ? kYes : kNo;
  update_display();
  ++yn;
  if (yn >= 15) {
    yn = 0;
    scene.cancel_invoke("yes_no2_timer");
    scene.channel(kLoopChannel).stop();
    check_repeat();
  }
}

void ReelController::check_repeat() {
  scene.channel(kLoopChannel).stop();
  const bool jackpot_offer = current_feature == "jackpot";
  const bool streak_offer = current_feature == "winstreak";

  if (jackpot_offer && repeater) {
    // One credit buys the jackpot again; nothing else is booked.
    credits -= 1;
    show_creds();
    win = 35.0;
    keep_win();
    scene.invoke_repeating("wintobank_timer", 0, 0.05);
    for (Image* m : {&R1M1, &R1M2, &R2M1, &R2M2, &R3M1, &R3M2}) m->set_sprite("mask_dark");
    flashwinenabled = true;
    cashlevel = 11;
    scene.invoke_repeating("flash_win_timer", 0, 0.1);
    repeatstop = false;
    return;
  }
  if (streak_offer && repeater) {
    scene.invoke_repeating("start_winstreak_timer", 0, 0.05);
    repeatstop = false;
    return;
  }
  if (!jackpot_offer && !streak_offer) {
    repeatstop = false;
    return;
  }

  if (streak_offer) {
    const Rgba white{1, 1, 1, 1};
    fadeColor(&reelcolour1, white, 0.2f);
    fadeColor(&reelcolour2, white, 0.2f);
    fadeColor(&reelcolour3, white, 0.2f);
    scene.cancel_invoke("redstreak_timer");
    scene.cancel_invoke("bluestreak_timer");
    scene.cancel_invoke("mixedstreak_timer");
    fade_grid();
  }

  show_creds();
  totalwin = 0;
  StartButton.set_enabled(false);
  if (credits > 0) StartButton.set_enabled(true);
  // NOTE: a game whose last credit won the feature ends here, once, on the
  // final bank: the spin cycle and the collection leave it to the feature.
  if (credits <= 0) end_of_game();
  current_feature = "";
  if (bank > 0) enable_transferbutton();
  else disable_transferbutton();
  repeatstop = false;
}

}  // namespace pf
