// Win collection. (Still to come: each operation is a no-op.)
#include "machine/reel_controller.h"

namespace pf {

void ReelController::bind_collection() { bind_timer("cashwin_timer", &ReelController::cashwin_timer); }
void ReelController::cashwin_timer() {}

}  // namespace pf
