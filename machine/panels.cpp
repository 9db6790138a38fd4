// The machine screen's overlay panels, how the screen is left, and the
// developer controls.
#include "machine/reel_controller.h"

namespace pf {

// Goes through one name-to-handler table, so several buttons can share a handler: button_end
// serves button_end, end_end and score_end. A new button needs only a new row, unless its press
// does more than one thing.
void ReelController::bind_panels() {
  using RC = ReelController;
  struct Entry {
    const char* name;
    void (RC::*press)();
  };
  static constexpr Entry kPresses[] = {
      {"MenuButton", &RC::MenuButton},
      {"menu_yes", &RC::menu_yes},
      {"menu_no", &RC::menu_no},
      {"open_options", &RC::open_options},
      {"close_options", &RC::close_options},
      {"open_wintable", &RC::open_wintable},
      {"close_wintable", &RC::close_wintable},
      {"buttonPayTable", &RC::buttonPayTable},
      {"button_panel_play", &RC::button_panel_play},
      {"button_panel_close", &RC::button_panel_close},
      {"button_start_challenege", &RC::button_start_challenege},
      {"button_submit_highscore", &RC::button_submit_highscore},
      {"button_end", &RC::button_end},
      {"Cheat_Button", &RC::Cheat_Button},
      {"Cheat_Button2", &RC::Cheat_Button2},
      {"Cheat_Button3", &RC::Cheat_Button3},
      {"Cheat_Button5", &RC::Cheat_Button5},
      {"testbutton3", &RC::testbutton3},
      {"activate_cheat0", &RC::activate_cheat0},
      {"activate_cheat", &RC::activate_cheat},
      // Buttons whose name is not their handler's.
      {"OptionsButton", &RC::open_options},
      {"end_submit_highscore", &RC::button_submit_highscore},
      {"score_submit_highscore", &RC::button_submit_highscore},
      {"end_end", &RC::button_end},
      {"score_end", &RC::button_end},
      // The developer buttons and what each carries.
      {"cheatbutton", &RC::activate_cheat0},
      {"debugbutton", &RC::activate_cheat},
      {"autobutton", &RC::Cheat_Button3},
      {"debugbutton2", &RC::Cheat_Button},
      {"debugbutton3", &RC::Cheat_Button2},
      {"debugbutton4", &RC::Cheat_Button5},
  };
  for (const auto& e : kPresses) bind_press(e.name, e.press);
  // The paytable button opens the table with its own sound on top.
  scene.on_press("PayTableButton", [this] {
    open_wintable();
    buttonPayTable();
  });
}

// The back key asks whether to leave; the cabinet keeps running behind it.
void ReelController::frame(const FrameInput& in) {
  // Nothing else here is done per frame. The panel shown below is answered by menu_yes, which
  // leaves, or menu_no, which hides it again.
  if (!in.back_key) return;
  playSound("click");
  panel_menu.set_shown(true);
  blackout.set_shown(true);
}

// Settling comes first because it can still change the money, and save_data has to record the
// result. The scene is switched last, once the record is written.
void ReelController::leave_to_menu() {
  settle_under_way();
  globalholder = holder;
  save_data();
  scene.switch_scene("MainMenu");
}

void ReelController::settle_under_way() {
  // A spin, a win still on the meter or a transfer under way is finished
  // before the record is kept. A challenge left here is given up.
  settle_spin();
  // Must follow settle_spin, which puts a line worth 1.0 or more into win for a spin cut short.
  settle_collection();
  // Runs the steps from counter6 up to kStepsAPress at once instead of waiting for the timer.
  // Outside the kTransferring phase it does nothing.
  settle_transfer();
  recall.challenge = false;
}

// Overwrites credits and bank rather than adding to them: with savecredits 3 and savebank 12 the
// game goes on with 3 and 12, whatever the finished run left. One positive amount is enough to
// restore both, so a parked 0 is copied too. Clearing the parked pair makes a second call a no-op.
void ReelController::restore_parked_game() {
  if (savebank > 0 || savecredits > 0) {
    credits = savecredits;
    bank = savebank;
    savebank = 0;
    savecredits = 0;
  }
}

// Leaves at once, without the question that the back key asks.
void ReelController::MenuButton() { leave_to_menu(); }

void ReelController::menu_yes() {
  playSound("click");
  leave_to_menu();
}

void ReelController::menu_no() {
  playSound("click");
  panel_menu.set_shown(false);
  blackout.set_shown(false);
}

void ReelController::open_options() {
  playSound("click");
  panel_options.set_shown(true);
  blackout.set_shown(true);
}

void ReelController::close_options() {
  playSound("click");
  panel_options.set_shown(false);
  blackout.set_shown(false);
}

void ReelController::open_wintable() {
  playSound("click");
  wintable.set_shown(true);
  blackout.set_shown(true);
}

void ReelController::close_wintable() {
  playSound("click");
  wintable.set_shown(false);
  blackout.set_shown(false);
}

void ReelController::buttonPayTable() { playSound2("swoosh"); }

void ReelController::button_panel_play() {
  playSound("click");
  new_game();
  blackout.set_shown(false);
  panel_gameover.set_shown(false);
}

void ReelController::button_panel_close() {
  playSound("click");
  leave_to_menu();
}

void ReelController::button_start_challenege() {
  playSound("click");
  credits = kFresh.credits;
  // Under way from here; kept with the first spin\'s stake.
  recall.challenge = true;
  StartButton.set_enabled(true);
  blackout.set_shown(false);
  panel_leaderboard_start.set_shown(false);
}

// Settling must come before the restore: settled money belongs to the run being left, and would
// otherwise land on top of the parked game. The save comes after both, so the record holds the
// restored amounts.
void ReelController::button_submit_highscore() {
  playSound("click");
  settle_under_way();
  restore_parked_game();
  save_data();
  scene.switch_scene("Leaderboard_Weekly");
}

// Keeps the same order as button_submit_highscore and differs only in the scene it opens.
void ReelController::button_end() {
  playSound("click");
  settle_under_way();
  restore_parked_game();
  save_data();
  scene.switch_scene("MainMenu");
}

// --- developer controls ---

void ReelController::Cheat_Button() {
  holder = true;
  for (Button* b : {&HoldButton1, &HoldButton2, &HoldButton3}) {
    b->set_enabled(true);
    b->set_sprite("holdbutton_light");
  }
}

// Sets only the line's symbols and has wins() value them; the reel positions and views stay where
// they are.
void ReelController::Cheat_Button2() {
  credits = 1;
  reelone = "rseven";
  reeltwo = "rseven";
  reelthree = "rseven";
  wins();
}

// Starts the same skill nudge run as nudges_decide, but without its random draw or its look at
// win_bank.
void ReelController::Cheat_Button3() {
  displayline = "     * SKILL NUDGES *";
  update_display();
  disable_transferbutton();
  scene.invoke_repeating("Start_Delay", 0.0, 0.12);
  skillnudgesenabled = "true";
  playSoundLoop("nudge_music");
  scene.invoke_repeating("skill_nudges_timer", 0.0, 0.15);
}

// At exactly 20 nudges_decide no longer trims its offer for a mixed streak (below 20), yet does
// not force skill nudges (above 20). A full offer of 4 then draws its kind at random, unless
// best_win is above 20.
void ReelController::Cheat_Button5() { win_bank = 20.0; }

void ReelController::testbutton3() {}

void ReelController::activate_cheat0() { counter888 += 1; }

void ReelController::activate_cheat() {
  counter999 += 1;
  // Tested only on this button's press, and both counts must match exactly. With limits of 2 and 3
  // and counters at 0, two presses of the other button and then three of this one pass; a third
  // press of the other beforehand would miss.
  if (counter888 == settings_.cheat_count0 && counter999 == settings_.cheat_count) {
    credits = 5;
    testlabel.set_shown(true);
  }
}

}  // namespace pf
