// The nudge features. (Still to come: each operation is a no-op.)
#include "machine/reel_controller.h"

namespace pf {

void ReelController::bind_nudge_features() {
  bind_timer("add_nudges_timer", &ReelController::add_nudges_timer);
  bind_timer("skill_nudges_timer", &ReelController::skill_nudges_timer);
  bind_timer("pseudo_nudges_timer", &ReelController::pseudo_nudges_timer);
}
void ReelController::add_nudges_timer() {}
void ReelController::skill_nudges_timer() {}
void ReelController::pseudo_nudges_timer() {}

}  // namespace pf
