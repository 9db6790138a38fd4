// Nudge offers and nudging. (Still to come: each operation is a no-op.)
#include "machine/reel_controller.h"

namespace pf {

void ReelController::bind_nudges() {}
void ReelController::nudges_decide() {}

}  // namespace pf
