// The spin cycle: the four roles of Start, the spin with its bookings and
// random travel, and what follows when the reels come to rest.
#include "machine/reel_controller.h"
#include "machine/reel_strip.h"

#include <limits>

namespace pf {

void ReelController::buttonStartDown() {
  if (!StartButton.enabled()) return;
  startbut1();
}

void ReelController::startbut1() {
  roundup();

  if (skillnudgesenabled == "true") {
    playSound2("select");
    scene.cancel_invoke("skill_nudges_timer");
    skillnudgesenabled = "false";
    StartButton.set_enabled(false);
    StartButton.set_sprite("start1");
    HoldButton1.set_sprite("holdbutton_dark");
    HoldButton2.set_sprite("holdbutton_dark");
    HoldButton3.set_sprite("holdbutton_dark");
    nudgenumber = skillnudgenumber;
    skillnudgenumber = 0;
    scene.channel(kLoopChannel).stop();
  } else if (pseudonudgesenabled == "true") {
    playSound2("select");
    scene.cancel_invoke("pseudo_nudges_timer");
    pseudonudgesenabled = "false";
    StartButton.set_enabled(false);
    StartButton.set_sprite("start1");
    nudgenumber = chosennudge;
    switch (chosennudge) {
      case 1: NudgePanel.set_sprite("N_1"); break;
      case 2: NudgePanel.set_sprite("N_2"); break;
      case 3: NudgePanel.set_sprite("N_3"); break;
      case 4: NudgePanel.set_sprite("N_4"); break;
      default: break;
    }
    HoldButton1.set_sprite("holdbutton_dark");
    HoldButton2.set_sprite("holdbutton_dark");
    HoldButton3.set_sprite("holdbutton_dark");
    scene.channel(kLoopChannel).stop();
  } else if (yesnoenabled == "true") {
    repeatstop = true;
    StartButton.set_enabled(false);
    timeout = 0;
    return;
  } else {
    spin();
    return;
  }
  // The stopped nudges are handed over by adding them.
  scene.invoke_repeating("add_nudges_timer", 0.2, 0.35);
}

void ReelController::spin() {
  // NOTE: a press with no credit to pay for the spin takes no spin, so it
  // counts none: the counters are reported to the service as games played.
  const bool paid = spinthewin == "true" ? credits >= 1 : credits > 0;
  count_spin(paid);
  spin_controls();

  // 4. Only a spin with exactly two reels held keeps the pair count.
  const int held = (hold1 == "true") + (hold2 == "true") + (hold3 == "true");
  if (held != 2) timesheld = 0;

  // 5. Before this spin's stake is booked, so the percentage trails by a spin.
  current_feature = "";
  percentage = money_out / money_in * 100.0;

  // 6. The like-it spin pays a credit and forces its own result.
  if (spinthewin == "true") {
    like_it_spin();
    return;
  }

  // 7. An ordinary spin.
  if (credits <= 0) return;
  book_stake();
  const bool free1 = hold1 == "false", free2 = hold2 == "false", free3 = hold3 == "false";
  random_travel(free1, free2, free3);

  // 12. A forced win streak, now and then, when the budget is full.
  if (win_bank > 100.0 && RandNumber(0, 10) == 0 && free1 && free2 && free3 && credits >= 2 &&
      game_type != "leaderboard") {
    current_feature = "spinwin";
    const char* target = RandNumber(0, 2) == 1 ? "blue" : "red";
    spinfruit1 = target;
    spinfruit2 = target;
    spinfruit3 = target;
    set_reels_by_fruit();
    return;
  }
  // The stake, the spin and where the reels stop are kept together.
  recall.phase = record::kSpinning;
  keep_under_way();
  t1 = 1;
  scene.invoke_repeating("reel_lamp_effect", 0, 0.08);
  MoveToTarget(reelspeed);
}

void ReelController::count_spin(bool paid) {
  if (paid) {
    // Counters rest at their largest value rather than wrap negative.
    auto count = [](int& n) {
      if (n < std::numeric_limits<int>::max()) ++n;
    };
    count(totalspins);
    count(gamespins);
    count(spins_since_submission);
  }
  best_win = 0;
  streak_available = "";
  nudges_needed_for_win = 0;
  nudges_needed_for_streak = 0;

  // 2. Every 25th spin reports the tally.
  if (paid && scene.device().network_available() && spins_since_submission > 24 && playername != "" &&
      playername != " ") {
    _SubmitSpins(playername);
    spins_since_submission = 0;
  }
}

void ReelController::spin_controls() {
  StartButton.set_enabled(false);
  CancelButton.set_enabled(false);
  HoldButton1.set_enabled(false);
  HoldButton2.set_enabled(false);
  HoldButton3.set_enabled(false);
  disable_transferbutton();
  CancelButton.set_sprite("cancel1");
  if (hold1 == "false") HoldButton1.set_sprite("holdbutton_dark");
  if (hold2 == "false") HoldButton2.set_sprite("holdbutton_dark");
  if (hold3 == "false") HoldButton3.set_sprite("holdbutton_dark");
  StartButton.set_sprite("start");
}

void ReelController::like_it_spin() {
  if (credits < 1) return;
  credits -= 1;
  money_in += kStake;
  scene.cancel_invoke("dontholdany_timer");
  scene.cancel_invoke("letemspin_timer");
  ls = 0;
  il = 0;
  dha = 0;
  holder = false;
  // The stake is kept at once; the forced result is chosen later.
  recall.phase = record::kTaken;
  keep_under_way();
  playSoundVoice("LIKE-IT");
  scene.invoke_repeating("ilikeit_timer", 0, 0.03);
}

void ReelController::book_stake() {
  winafternudge = "false";
  cancelwinafternudge = "false";
  init_grid();
  playSound("startsound");
  spinthewin = "false";
  credits -= 1;
  money_in += kStake;
  show_creds();
  if (win_bank < 130.0) win_bank += playername == "Owen R 3" ? 0.40 : 0.44;
  profit_bank += 0.04;
  if (hopper < 250.0) hopper += kStake;
  else cashbox += kStake;
  roundup();
}

void ReelController::random_travel(bool free1, bool free2, bool free3) {
  if (free1) reel1stop = false;
  if (free2) reel2stop = false;
  if (free3) reel3stop = false;
  reel1poscurrent = reel1pos;
  reel2poscurrent = reel2pos;
  reel3poscurrent = reel3pos;

  // 9. Random travel; the reels to the left of a free reel lengthen it, so
  // the reels stop from left to right.
  auto land = [](int pos, int travel) {
    int stop = pos - travel;
    if (stop <= 0) stop += kStops;
    if (stop <= 0) stop += kStops;
    return stop;
  };
  if (free1) {
    reel1moves = 4 + RandNumber(0, 5);
    reel1pos = land(reel1pos, reel1moves);
  }
  if (free2) {
    reel2moves = RandNumber(0, 5) + (free1 ? 9 : 4);
    reel2pos = land(reel2pos, reel2moves);
  }
  if (free3) {
    const int held_left = !free1 + !free2;
    reel3moves = RandNumber(0, 5) + (held_left == 0 ? 16 : held_left == 1 ? 11 : 4);
    reel3pos = land(reel3pos, reel3moves);
  }
  reelone = assign_fruit(reel1pos, 1);
  reeltwo = assign_fruit(reel2pos, 2);
  reelthree = assign_fruit(reel3pos, 3);
  reel_control();
  reel_control();
}

void ReelController::startbut2() {
  hold1 = "false";
  hold2 = "false";
  hold3 = "false";
  for (Image* m : {&R1M1, &R1M2, &R2M1, &R2M2, &R3M1, &R3M2}) m->set_sprite("mask_light");
  show_creds();
  light_grid();
  wins();
  // Saved in both kinds of game: a challenge resumes as a challenge.
  spin_valued();
  startbut3();
}

void ReelController::startbut3() {
  if (credits <= 0) {
    // NOTE: a win still being counted, or a feature still running, ends the
    // game itself when it is done, so the game ends once, on the final bank.
    if (win > 0 || current_feature != "") return;
    end_of_game();
    return;
  }
  if (credits >= 2 && win < 1.0) {
    if (current_feature == "" && win_bank > 0) hold_decide();
    if (!holder && current_feature == "" && win_bank > 4.0) nudges_decide();
  }
  if (nudgenumber == 0 && win == 0 && skillnudgesenabled == "false" && pseudonudgesenabled == "false" &&
      add_nudges_enabled == "false" && current_feature == "") {
    scene.invoke_repeating("Start_Delay", 0, 0.35);
  } else {
    StartButton.set_sprite("start1");
  }
}

void ReelController::end_of_game() {
  StartButton.set_sprite("start1");
  if (game_type == "leaderboard") {
    recall.challenge = false;
    if (bank > 0) {
      _SubmitScore(playername, static_cast<int>(bank));
    } else {
      playSound("lose");
      blackout.set_shown(true);
      panel_leaderboard_end.set_shown(true);
      score_no.set_text("Unlucky " + playername + ", you did not win anything!!");
      save_data();
    }
    return;
  }
  if (bank < 1.0) {
    blackout.set_shown(true);
    panel_gameover.set_shown(true);
  }
  // The arrow points at the transfer only when the bank can make a step.
  if (bank >= kSmallStep.takes) scene.invoke_repeating("flash_arrow", 0, 0.5);
}

void ReelController::Start_Delay() {
  ++sd;
  if (sd == 2) {
    StartButton.set_enabled(true);
    resync_reels();
    sd = 0;
    scene.cancel_invoke("Start_Delay");
  }
}

void ReelController::resync_reels() {
  reel1_x = scroll_for_stop(reel1pos);
  reel2_x = scroll_for_stop(reel2pos);
  reel3_x = scroll_for_stop(reel3pos);
  Reel1.set_position(0, reel1_x);
  Reel2.set_position(0, reel2_x);
  Reel3.set_position(0, reel3_x);
}

}  // namespace pf
