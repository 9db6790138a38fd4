// The game's one uniform draw: a generator seeded afresh on every call from
// a fresh random identifier, so no generator state outlives a draw.
#pragma once

#include "platform/services.h"

namespace pf {

// A uniform integer with low <= result < high (low when the range is empty).
// A value queued on the source (tests, the console) is taken first.
int rand_number(Random& source, int low, int high);

}  // namespace pf
