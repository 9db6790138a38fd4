// The hold features. (Still to come: each operation is a no-op.)
#include "machine/reel_controller.h"

namespace pf {

void ReelController::bind_hold_features() {
  bind_timer("ilikeit_timer", &ReelController::ilikeit_timer);
  bind_timer("dontholdany_timer", &ReelController::dontholdany_timer);
  bind_timer("letemspin_timer", &ReelController::letemspin_timer);
}
void ReelController::ilikeit_timer() {}
void ReelController::dontholdany_timer() {}
void ReelController::letemspin_timer() {}

}  // namespace pf
