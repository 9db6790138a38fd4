// Hold offers and the hold buttons. (Still to come: each operation is a no-op.)
#include "machine/reel_controller.h"

namespace pf {

void ReelController::bind_holds() {}
void ReelController::hold_decide() {}

}  // namespace pf
