// Every sound of the game made from tones and noise, by name ("click",
// "reelstop1", "nudge_music", ...), as mono samples in -1..1. Loops are cut
// to whole bars so that they repeat without a seam.
#pragma once

#include <string_view>
#include <vector>

namespace pf::art {

// False (and no samples) for a name the synthesizer does not know.
bool synthesize(std::string_view name, int rate, std::vector<float>& out);

// The samples played `pitch` times faster (1.1 is a little higher and shorter).
std::vector<float> repitch(const std::vector<float>& in, float pitch);

}  // namespace pf::art
