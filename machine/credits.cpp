// Credits and the bank: when the transfer button is offered.
#include "machine/reel_controller.h"

namespace pf {

void ReelController::bind_credits() {}

void ReelController::enable_transferbutton() {
  // It never withdraws an offer: that is disable_transferbutton's job.
  if (credits < 80 && bank > 0) {
    TransferButton.set_enabled(true);
    TransferButton.set_sprite("coin_light");
  }
}

void ReelController::disable_transferbutton() {
  TransferButton.set_enabled(false);
  TransferButton.set_sprite("coin_dark");
}

}  // namespace pf
