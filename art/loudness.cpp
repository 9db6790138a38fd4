/*
 * Measures the perceived loudness of mono samples and scales them to a target level. The samples
 * are filtered into a weighted copy, cut into blocks of mean squares and averaged twice: over the
 * blocks above a fixed gate, then over those above a gate set from the first average. The
 * normaliser measures again after each gain change, because its limiter alters the level it aims
 * for.
 */
#include "art/loudness.h"

#include <algorithm>
#include <cmath>

namespace pf::art {

namespace {

// A biquad by its coefficients (a0 = 1).
struct Biquad {
  double b0, b1, b2, a1, a2;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  double run(double x) {
    double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    // The older values move first: x2 takes x1 before x1 is overwritten, and y likewise, or both
    // delays would hold the same sample.
    x2 = x1, x1 = x, y2 = y1, y1 = y;
    return y;
  }
};

// The K-weighting's two stages (a high shelf for the head, then a high
// pass), made for any rate from their analogue prototypes as BS.1770 gives
// them at 48 kHz.
std::vector<double> k_weighted(const std::vector<float>& pcm, int rate) {
  const double pi = 3.14159265358979323846, fs = static_cast<double>(rate);
  Biquad shelf{}, pass{};
  {
    const double f0 = 1681.974450955533, g = 3.999843853973347, q = 0.7071752369554196;
    const double k = std::tan(pi * f0 / fs), vh = std::pow(10.0, g / 20.0), vb = std::pow(vh, 0.4996667741545416);
    const double a0 = 1.0 + k / q + k * k;
    shelf = {(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
             2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
  }
  {
    const double f0 = 38.13547087602444, q = 0.5003270373238773;
    const double k = std::tan(pi * f0 / fs), a0 = 1.0 + k / q + k * k;
    pass = {1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
  }
  std::vector<double> out(pcm.size());
  for (std::size_t i = 0; i < pcm.size(); ++i) out[i] = pass.run(shelf.run(pcm[i]));
  return out;
}

// Zero has no logarithm, so silence is put at -200, below both gates. A mean square of 0.1 gives
// -10.691.
double to_lufs(double mean_square) { return mean_square > 0 ? -0.691 + 10.0 * std::log10(mean_square) : -200.0; }

}  // namespace

double loudness_lufs(const std::vector<float>& pcm, int rate) {
  if (pcm.empty() || rate <= 0) return -200.0;
  const std::vector<double> k = k_weighted(pcm, rate);
  // At 48000 Hz a block is 19200 samples and the hop 4800. In a longer sound, a tail that fills no
  // whole block is left out.
  const std::size_t block = static_cast<std::size_t>(rate) * 4 / 10, hop = block / 4;
  std::vector<double> blocks;  // mean squares
  if (k.size() <= block) {
    double sum = 0;
    for (double v : k) sum += v * v;
    blocks.push_back(sum / static_cast<double>(k.size()));
  } else {
    for (std::size_t start = 0; start + block <= k.size(); start += hop) {
      double sum = 0;
      for (std::size_t i = start; i < start + block; ++i) sum += k[i] * k[i];
      blocks.push_back(sum / static_cast<double>(block));
    }
  }
  // Averages mean squares, not decibels, and answers 0 when no block passes, which the caller
  // reads as silence.
  auto gated_mean = [&](double gate) {
    double sum = 0;
    int n = 0;
    for (double b : blocks)
      if (to_lufs(b) > gate) sum += b, ++n;
    return n ? sum / n : 0.0;
  };
  const double ungated = gated_mean(-70.0);
  if (ungated <= 0) return -200.0;
  return to_lufs(gated_mean(to_lufs(ungated) - 10.0));
}

double normalise_loudness(std::vector<float>& pcm, int rate, double target, float ceiling) {
  double level = loudness_lufs(pcm, rate);
  if (level < -70.0) return level;  // silence stays silence
  for (int pass = 0; pass < 6 && std::fabs(level - target) > 0.05; ++pass) {
    const float gain = static_cast<float>(std::pow(10.0, (target - level) / 20.0));
    for (float& v : pcm) {
      float x = v * gain;
      // Soft limiter: straight up to 80% of the ceiling, then a curve that
      // never reaches it.
      const float knee = 0.8f * ceiling, room = ceiling - knee;
      const float a = std::fabs(x);
      // With a ceiling of 0.98 the knee is 0.784 and the room 0.196, so a peak of 0.98 comes out
      // near 0.933.
      if (a > knee) x = std::copysign(knee + room * std::tanh((a - knee) / room), x);
      v = x;
    }
    level = loudness_lufs(pcm, rate);
  }
  return level;
}

}  // namespace pf::art
