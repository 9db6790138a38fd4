// The 26-cell dot-matrix message display. (Still to come: each operation is a no-op.)
#include "machine/reel_controller.h"

namespace pf {

void ReelController::bind_display() {}
void ReelController::show_creds() {}
void ReelController::update_display() {}

}  // namespace pf
