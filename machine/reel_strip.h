// The reel strip's place in a reel view's scroll; the strip itself is the
// rulebook's.
#pragma once

#include "rules/rules.h"

namespace pf {

// One stop's share of a reel view's scroll: stop s is on the win line at
// scroll position 1 - s * kStopHeight.
inline constexpr float kStopHeight = 1.0f / kStops;  // 0.0625, exact in binary
inline float scroll_for_stop(int stop) { return 1.0f - static_cast<float>(stop) * kStopHeight; }

}  // namespace pf
