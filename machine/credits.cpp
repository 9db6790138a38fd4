// Credits and the bank: the transfer button, which feeds the bank back into
// credits like coins, two steps a press.
#include "machine/reel_controller.h"

namespace pf {

void ReelController::bind_credits() {
  bind_timer("banktocredits_timer", &ReelController::banktocredits_timer);
  bind_press("TransferButton", &ReelController::TransferButtonDown);
  bind_press("TransferButtonDown", &ReelController::TransferButtonDown);
}

void ReelController::enable_transferbutton() {
  // NOTE: offered only when the bank can pay the smallest step (0.50), so no
  // credit is ever given for money the bank does not hold. It never
  // withdraws an offer: that is disable_transferbutton's job.
  if (credits < kTransferBelowCredits && bank >= kSmallStep.takes) {
    TransferButton.set_enabled(true);
    TransferButton.set_sprite("coin_light");
  }
}

void ReelController::disable_transferbutton() {
  TransferButton.set_enabled(false);
  TransferButton.set_sprite("coin_dark");
}

void ReelController::TransferButtonDown() {
  // Reached by name as well as by touch, so a withdrawn offer is checked here.
  if (!TransferButton.enabled()) return;
  if (game_type == "leaderboard") return;
  insert_coin();
}

void ReelController::insert_coin() {
  // A press that could not make even its first step does nothing.
  if (!(bank > 0.10) || bank < transfer_step(bank).takes) return;
  oldbank = bank;
  StartButton.set_enabled(false);
  // NOTE: a Start_Delay still pending from the last spin would give Start
  // back in the middle of the transfer; the transfer's end gives it back.
  if (scene.is_invoking("Start_Delay")) {
    scene.cancel_invoke("Start_Delay");
    sd = 0;
    resync_reels();
  }
  disable_transferbutton();
  recall.phase = record::kTransferring;
  recall.oldbank = oldbank;
  recall.runs = 0;
  scene.invoke_repeating("banktocredits_timer", 0, 0.2);
}

void ReelController::transfer_one_step() {
  // A step is made only when the bank holds what it takes.
  const TransferStep& x = transfer_step(oldbank);
  if (bank < x.takes) return;
  credits += x.credits;
  bank -= x.takes;
  show_creds();
}

void ReelController::banktocredits_timer() {
  const int run = counter6;
  ++counter6;
  recall.runs = counter6;
  if (run < kStepsAPress) {
    if (run == 0) playSound("insert_coin");
    transfer_one_step();
  } else if (run == kStepsAPress) {
    scene.cancel_invoke("banktocredits_timer");
    counter6 = 0;
    recall.phase = record::kAtRest;
    recall.runs = 0;
    recall.oldbank = 0;
    if (jpnc) {
      // The jackpot collected with no credits gets its repeat chance now.
      jpnc = false;
      current_feature = "jackpot";
      StartButton.set_enabled(false);
      // NOTE: as when the collection starts the repeat chance itself: the
      // button flasher resumes and no transfer may run beside the offer
      // (its end would give Start back in the middle of it).
      pause_buttonflasher = false;
      disable_transferbutton();
      scene.invoke_repeating("start_repeatchance_timer", 0, 0.1);
    } else {
      StartButton.set_enabled(true);
      if (credits >= kTransferBelowCredits) {
        disable_transferbutton();
      } else if (bank > 0) {
        enable_transferbutton();
        show_creds();
      }
    }
  }
  // Every step is kept as it is made.
  save_data();
}

}  // namespace pf
