// Operations of the display, the lamps and the features that are still to
// come. Each is a no-op until its feature lands; the spin cycle already calls
// them where they belong.
#include "machine/reel_controller.h"

namespace pf {

void ReelController::show_creds() {}
void ReelController::update_display() {}
void ReelController::init_grid() {}
void ReelController::light_grid() {}
void ReelController::init_grid_current() {}
void ReelController::light_grid_current() {}
void ReelController::hold_decide() {}
void ReelController::nudges_decide() {}
void ReelController::jackpot() {}
void ReelController::startmixedstreak() {}
void ReelController::_SubmitSpins(const std::string&) {}
void ReelController::_SubmitScore(const std::string&, int) {}

void ReelController::flash_arrow() {}
void ReelController::ButtonFlasher() {}
void ReelController::reel_lamp_effect() {}
void ReelController::flash_win_timer() {}
void ReelController::cashwin_timer() {}
void ReelController::bomb_effect_timer() {}
void ReelController::add_nudges_timer() {}
void ReelController::ilikeit_timer() {}
void ReelController::skill_nudges_timer() {}
void ReelController::pseudo_nudges_timer() {}
void ReelController::dontholdany_timer() {}
void ReelController::letemspin_timer() {}

}  // namespace pf
