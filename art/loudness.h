// How loud a sound is heard, as ITU-R BS.1770 measures it (K-weighting,
// 400 ms blocks overlapping by 75%, the absolute gate at -70 LUFS and the
// relative gate 10 LU under the ungated level), and the gain that brings
// every sound of the game to one level, so a reel stop is no louder than
// a win. A sound shorter than a block is measured as one block of its own
// length.
#pragma once

#include <vector>

namespace pf::art {

// Integrated loudness of mono samples (-1..1) in LUFS; -70 or below for
// silence.
double loudness_lufs(const std::vector<float>& pcm, int rate);

// The level every sound of the game is brought to.
inline constexpr double kTargetLufs = -20.0;

// Scales the samples to `target` LUFS. Where that would take a peak past
// `ceiling`, the peaks are rounded off (a soft limiter) and the level is
// measured again, so the result is within a fraction of an LU of the
// target. Answers the loudness reached.
double normalise_loudness(std::vector<float>& pcm, int rate, double target = kTargetLufs, float ceiling = 0.98f);

}  // namespace pf::art
