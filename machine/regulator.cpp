// The regulator's rounding: the counters hold whole hundredths after every
// spin and every payout step.
#include "machine/reel_controller.h"
#include "record/money.h"

namespace pf {

void ReelController::roundup() {
  win = round2(win);
  money_in = round2(money_in);
  money_out = round2(money_out);
  profit_bank = round2(profit_bank);
  win_bank = round2(win_bank);
  percentage = round2(percentage);
  hopper = round2(hopper);
  lastwin = round2(lastwin);
}

}  // namespace pf
