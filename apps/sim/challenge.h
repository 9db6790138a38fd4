// pubfruit-sim challenge: the scores challenge games reach, from the
// first-start record or from a long-played one.
#pragma once

#include <string>
#include <vector>

namespace pf::sim {

// The subcommand's arguments after "challenge"; answers the exit status.
int challenge_main(const std::vector<std::string>& args);

}  // namespace pf::sim
