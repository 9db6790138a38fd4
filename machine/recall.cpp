// Game recall: the record holds a spin from the moment it takes its stake,
// and a win while it is counted into the bank, so a game closed at any moment
// (a phone ends apps when it likes) opens again with the money the
// uninterrupted game would have had, and finishes what was under way.
#include "machine/reel_controller.h"
#include "record/money.h"

namespace pf {

void ReelController::keep_win() {
  const double left = win + bonuswin;
  const std::string_view phase = counting ? record::kCounting : record::kCollecting;
  const bool kept = recall.phase == record::kCollecting || recall.phase == record::kCounting;
  if (!(left > 0) && !kept) return;
  if (recall.phase == phase && recall.win == left && recall.feature == current_feature) return;
  recall.phase = phase;
  recall.win = left > 0 ? left : 0;
  recall.feature = current_feature;
  keep_under_way();
}

void ReelController::keep_under_way() {
  if (scene.store().guards_against_kills()) save_data();
}

void ReelController::spin_valued() {
  if (win + bonuswin > 0) {
    keep_win();
    return;
  }
  recall.phase = record::kAtRest;
  recall.win = 0;
  recall.feature.clear();
  save_data();
}

void ReelController::resume() {
  if (recall.phase == record::kTaken) {
    // The stake was taken before anything was decided: the spin counts as
    // played and lost.
    recall.phase = record::kAtRest;
    save_data();
    if (credits > 0) StartButton.set_enabled(true);
    else end_of_game();
  } else if (recall.phase == record::kSpinning) {
    // The reels show where they stop (start-up put them there); the line is
    // valued and paid as if they had just come to rest.
    StartButton.set_enabled(false);
    disable_transferbutton();
    reelone = assign_fruit(reel1pos, 1);
    reeltwo = assign_fruit(reel2pos, 2);
    reelthree = assign_fruit(reel3pos, 3);
    startbut2();
  } else if (recall.phase == record::kCollecting || recall.phase == record::kCounting) {
    resume_collection();
  } else if (recall.phase == record::kTransferring) {
    oldbank = recall.oldbank;
    counter6 = recall.runs;
    StartButton.set_enabled(false);
    disable_transferbutton();
    scene.invoke_repeating("banktocredits_timer", 0, 0.2);
  } else if (recall.challenge && credits > 0) {
    StartButton.set_enabled(true);
  } else if (recall.challenge) {
    end_of_game();
  }
}

void ReelController::settle_spin() {
  if (recall.phase == record::kTaken) recall.phase = record::kAtRest;
  if (recall.phase != record::kSpinning) return;
  scene.cancel_invoke("reel_lamp_effect");
  reelone = assign_fruit(reel1pos, 1);
  reeltwo = assign_fruit(reel2pos, 2);
  reelthree = assign_fruit(reel3pos, 3);
  const double line = assign_win_values(reelone, reeltwo, reelthree);
  if (line >= 1.0) {
    win = line;
    lastwin = round2(win);
  }
  recall.phase = record::kAtRest;
}

void ReelController::settle_transfer() {
  if (recall.phase != record::kTransferring) return;
  scene.cancel_invoke("banktocredits_timer");
  for (int run = counter6; run < kStepsAPress; ++run) transfer_one_step();
  counter6 = 0;
  recall.phase = record::kAtRest;
  recall.runs = 0;
  recall.oldbank = 0;
}

}  // namespace pf
