// Score and spin submissions. (Still to come: each operation is a no-op.)
#include "machine/reel_controller.h"

namespace pf {

void ReelController::bind_submissions() {}
void ReelController::_SubmitSpins(const std::string&) {}
void ReelController::_SubmitScore(const std::string&, int) {}

}  // namespace pf
