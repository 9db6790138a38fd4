// pubfruit-sim challenge: the scores challenge games reach, from the
// first-start record or from a long-played one.
#pragma once

#include <iosfwd>

#include "apps/sim/runner.h"

namespace pf::sim {

// The summary of a challenge run: how long a challenge lasts, how often it
// wins nothing, the mean and quantiles of the score and the highest seen.
void write_challenges(const ChallengeOptions& o, const ChallengeReport& r, std::ostream& out);

}  // namespace pf::sim
