// The repeat chance. (Still to come.)
#include "machine/reel_controller.h"

namespace pf {

void ReelController::bind_repeat() {}

}  // namespace pf
