// Win streaks. (Still to come: each operation is a no-op.)
#include "machine/reel_controller.h"

namespace pf {

void ReelController::bind_streaks() { bind_timer("bomb_effect_timer", &ReelController::bomb_effect_timer); }
void ReelController::startmixedstreak() {}
void ReelController::bomb_effect_timer() {}

}  // namespace pf
