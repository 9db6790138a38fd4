// Lamps and flashers. (Still to come: each operation is a no-op.)
#include "machine/reel_controller.h"

namespace pf {

void ReelController::bind_lamps() {
  bind_timer("flash_arrow", &ReelController::flash_arrow);
  bind_timer("ButtonFlasher", &ReelController::ButtonFlasher);
  bind_timer("reel_lamp_effect", &ReelController::reel_lamp_effect);
  bind_timer("flash_win_timer", &ReelController::flash_win_timer);
}
void ReelController::init_grid() {}
void ReelController::light_grid() {}
void ReelController::init_grid_current() {}
void ReelController::light_grid_current() {}
void ReelController::flash_arrow() {}
void ReelController::ButtonFlasher() {}
void ReelController::reel_lamp_effect() {}
void ReelController::flash_win_timer() {}

}  // namespace pf
