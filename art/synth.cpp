/*
 * Turns a sound name into mono float samples by running a small recipe of tones and noise bursts,
 * and resamples finished sounds to another pitch. synthesize finds the recipe, lets it draw into a
 * fresh Track, then takes the result out and evens its loudness. A Track is one growing buffer
 * into which tone, noise and melody add, so notes may overlap and be written in any order of time.
 * take comes last, because it cuts or pads the buffer and scales its peak. repitch works on its
 * own, on samples that already exist.
 */
#include "art/synth.h"

#include "art/loudness.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

namespace pf::art {

namespace {

constexpr float kTau = 6.2831853f;

enum class Wave { Sine, Square, Triangle, Saw };

// Phase counts whole cycles, not radians, and only its fraction matters: 2.75 reads the wave at
// 0.75, where the sine is -1 and the square -0.6. Square and saw reach 0.6 while sine and triangle
// reach 1, so equal volumes give different peaks.
float wave(Wave w, float phase) {
  float f = phase - std::floor(phase);
  switch (w) {
    case Wave::Sine: return std::sin(kTau * f);
    case Wave::Square: return f < 0.5f ? 0.6f : -0.6f;
    case Wave::Triangle: return 4 * std::fabs(f - 0.5f) - 1;
    case Wave::Saw: return (2 * f - 1) * 0.6f;
  }
  return 0;
}

// Times are in seconds and become sample positions through the rate, which must be positive.
class Track {
public:
  explicit Track(int rate) : rate_(rate) {}

  // A note from `at` seconds: pitch glides from f0 to f1, with a short attack
  // and an exponential decay (decay 0 holds the level).
  void tone(float at, float dur, float f0, float f1, Wave w, float vol, float decay = 0, float attack = 0.004f) {
    std::size_t start = index(at), n = index(dur);
    grow(start + n);
    float phase = 0;
    for (std::size_t i = 0; i < n; ++i) {
      float t = static_cast<float>(i) / static_cast<float>(rate_);
      float k = static_cast<float>(i) / static_cast<float>(std::max<std::size_t>(1, n));
      // The glide is linear in hertz: from 180 to 90 it passes 135 halfway.
      float f = f0 + (f1 - f0) * k;
      // Summing the phase sample by sample keeps the wave continuous while the pitch moves. Taking
      // f * t instead would glide twice as far: 180 to 90 would end near 0.
      phase += f / static_cast<float>(rate_);
      // With attack 0 the first sample divides 0 by 0. std::min returns its first argument when
      // the second is NaN, so the note starts at full level; swapping the arguments would put NaN
      // into the buffer.
      float env = std::min(1.0f, t / attack) * (decay > 0 ? std::exp(-t / decay) : 1.0f);
      // A short release so that no note ends with a click.
      float tail = std::min(1.0f, static_cast<float>(n - i) / (0.004f * static_cast<float>(rate_)));
      buf_[start + i] += wave(w, phase) * vol * env * tail;
    }
  }

  // Noise, low-passed by `smooth` (0 bright .. 0.99 dull), with a decay.
  void noise(float at, float dur, float vol, float decay, float smooth) {
    std::size_t start = index(at), n = index(dur);
    grow(start + n);
    float y = 0;
    for (std::size_t i = 0; i < n; ++i) {
      // The unsigned arithmetic wraps by design. The top 24 bits fit a float exactly and map to -1
      // up to just under 1.
      seed_ = seed_ * 1664525u + 1013904223u;
      float white = static_cast<float>(seed_ >> 8) / 8388608.0f - 1.0f;
      // A weighted average of the last output and the new sample, so y stays within -1..1. At 0.93
      // only 7% of each new sample gets in, which makes the noise quieter as well as duller.
      y = smooth * y + (1 - smooth) * white;
      float t = static_cast<float>(i) / static_cast<float>(rate_);
      float tail = std::min(1.0f, static_cast<float>(n - i) / (0.004f * static_cast<float>(rate_)));
      buf_[start + i] += y * vol * (decay > 0 ? std::exp(-t / decay) : 1.0f) * tail;
    }
  }

  // A run of notes (MIDI numbers, 0 a rest), each `step` long.
  void melody(float at, float step, std::initializer_list<int> notes, Wave w, float vol, float decay = 0,
              float length = 0.9f) {
    float t = at;
    for (int n : notes) {
      // A rest writes nothing but still takes its step. The default length leaves a tenth of the
      // step silent between notes.
      if (n > 0) tone(t, step * length, midi(n), midi(n), w, vol, decay);
      t += step;
    }
  }

  // Note 69 is 440 Hz and 12 notes double the pitch, so 81 gives 880.
  static float midi(int n) { return 440.0f * std::pow(2.0f, static_cast<float>(n - 69) / 12.0f); }

  // A positive length cuts what runs past it or pads with silence, before the peak is measured.
  // Scaling only ever lowers the level: a peak of 1.9 is halved to 0.95, while a quiet or empty
  // buffer is left as it is.
  void take(std::vector<float>& out, float length = 0) {
    if (length > 0) buf_.resize(index(length), 0.0f);
    float peak = 0;
    for (float v : buf_) peak = std::max(peak, std::fabs(v));
    float k = peak > 0.95f ? 0.95f / peak : 1.0f;
    out.resize(buf_.size());
    for (std::size_t i = 0; i < buf_.size(); ++i) out[i] = buf_[i] * k;
  }

private:
  std::size_t index(float seconds) const {
    // Negative times count as 0, since converting a negative float to an unsigned type is
    // undefined. Fractions of a sample are dropped.
    return static_cast<std::size_t>(std::max(0.0f, seconds) * static_cast<float>(rate_));
  }
  // Never shrinks, so a short note added later can't cut off a longer one.
  void grow(std::size_t n) {
    if (buf_.size() < n) buf_.resize(n, 0.0f);
  }
  int rate_;
  std::vector<float> buf_;
  // Each Track starts from the same seed, so a recipe yields the same noise on each run.
  std::uint32_t seed_ = 12345;
};

using Maker = std::function<void(Track&)>;

struct Recipe {
  std::string_view name;
  float length;  // 0: as long as the notes; otherwise cut (loops)
  Maker make;
};

// Names match exactly, case included, and the first match wins, so a second entry with the same
// name would never play.
const Recipe kRecipes[] = {
    {"click", 0,
     [](Track& t) {
       t.noise(0, 0.012f, 0.5f, 0.003f, 0.2f);
       t.tone(0, 0.025f, 2200, 1800, Wave::Sine, 0.35f, 0.008f);
     }},
    {"select", 0, [](Track& t) { t.tone(0, 0.07f, 880, 1100, Wave::Square, 0.3f, 0.04f); }},
    {"startsound", 0,
     [](Track& t) {
       t.melody(0, 0.06f, {72, 76, 79, 84}, Wave::Square, 0.3f, 0.05f);
     }},
    {"reelstop1", 0,
     [](Track& t) {
       t.tone(0, 0.16f, 180, 90, Wave::Sine, 0.8f, 0.05f, 0.001f);
       t.noise(0, 0.05f, 0.4f, 0.012f, 0.6f);
     }},
    {"winsound", 0,
     [](Track& t) {
       t.melody(0, 0.09f, {72, 76, 79, 84, 79, 84}, Wave::Square, 0.3f, 0.08f);
     }},
    {"winner", 0,
     [](Track& t) {
       t.melody(0, 0.11f, {67, 72, 76, 79, 0, 76, 79}, Wave::Square, 0.28f, 0.12f);
       // Starts as the melody ends: seven steps of 0.11 s, the rest included, make 0.77 s.
       t.tone(0.77f, 0.5f, Track::midi(84), Track::midi(84), Wave::Triangle, 0.4f, 0.25f);
     }},
    {"winner2", 0,
     [](Track& t) {
       t.melody(0, 0.08f, {76, 79, 84}, Wave::Square, 0.3f, 0.1f);
       t.tone(0.24f, 0.35f, Track::midi(88), Track::midi(88), Wave::Triangle, 0.4f, 0.2f);
     }},
    {"till", 0,
     [](Track& t) {
       t.noise(0, 0.06f, 0.4f, 0.02f, 0.1f);
       t.tone(0.04f, 0.6f, 2637, 2637, Wave::Sine, 0.35f, 0.2f);
       t.tone(0.04f, 0.6f, 3520, 3520, Wave::Sine, 0.25f, 0.15f);
     }},
    {"insert_coin", 0,
     [](Track& t) {
       t.tone(0, 0.25f, 2900, 2900, Wave::Sine, 0.4f, 0.08f, 0.001f);
       t.tone(0.05f, 0.3f, 3900, 3900, Wave::Sine, 0.3f, 0.1f, 0.001f);
     }},
    {"lose", 0,
     [](Track& t) {
       t.melody(0, 0.22f, {67, 64, 60, 55}, Wave::Triangle, 0.45f, 0.25f);
     }},
    {"JACKPOT", 0,
     [](Track& t) {
       t.melody(0, 0.1f, {60, 64, 67, 72, 76, 79, 84, 88, 91, 96}, Wave::Square, 0.25f, 0.1f);
       // The ten notes fill the first 1.0 s; the six pings then start 0.12 s apart and overlap,
       // each lasting 0.5 s.
       for (int k = 0; k < 6; ++k)
         t.tone(1.0f + 0.12f * static_cast<float>(k), 0.5f, 2093, 2093, Wave::Sine, 0.3f, 0.15f, 0.001f);
     }},
    {"explosion", 0,
     [](Track& t) {
       t.noise(0, 0.9f, 0.9f, 0.25f, 0.93f);
       t.tone(0, 0.5f, 90, 40, Wave::Sine, 0.6f, 0.2f, 0.001f);
     }},
    {"overdrive", 0, [](Track& t) { t.tone(0, 0.7f, 180, 1400, Wave::Saw, 0.35f, 0); }},
    {"LIKE-IT", 0,
     [](Track& t) {
       t.tone(0, 0.18f, Track::midi(69), Track::midi(72), Wave::Triangle, 0.5f, 0);
       t.tone(0.2f, 0.3f, Track::midi(76), Track::midi(74), Wave::Triangle, 0.5f, 0.3f);
     }},
    {"voice_bonuswin", 0,
     [](Track& t) {
       t.melody(0, 0.14f, {67, 71, 74}, Wave::Triangle, 0.5f, 0.2f);
       t.tone(0.42f, 0.4f, Track::midi(79), Track::midi(79), Wave::Triangle, 0.5f, 0.3f);
     }},
    {"okedoke", 0,
     [](Track& t) {
       t.tone(0, 0.12f, Track::midi(72), Track::midi(74), Wave::Triangle, 0.5f, 0);
       t.tone(0.15f, 0.18f, Track::midi(69), Track::midi(67), Wave::Triangle, 0.5f, 0.2f);
     }},
    {"hold1sound", 0, [](Track& t) { t.tone(0, 0.12f, 523, 523, Wave::Square, 0.3f, 0.06f); }},
    {"hold2sound", 0, [](Track& t) { t.tone(0, 0.12f, 659, 659, Wave::Square, 0.3f, 0.06f); }},
    {"hold3sound", 0, [](Track& t) { t.tone(0, 0.12f, 784, 784, Wave::Square, 0.3f, 0.06f); }},
    {"badhold", 0, [](Track& t) { t.tone(0, 0.3f, 110, 100, Wave::Square, 0.4f, 0); }},
    {"cancelsound", 0,
     [](Track& t) {
       t.melody(0, 0.07f, {76, 69}, Wave::Square, 0.3f, 0.05f);
     }},
    {"nudge_effect", 0, [](Track& t) { t.tone(0, 0.05f, 700, 450, Wave::Square, 0.3f, 0.03f); }},
    {"addnudge", 0, [](Track& t) { t.tone(0, 0.1f, 600, 1200, Wave::Square, 0.3f, 0.08f); }},
    {"repeat", 0,
     [](Track& t) {
       t.melody(0, 0.1f, {79, 74, 79, 74}, Wave::Triangle, 0.4f, 0.08f);
     }},
    {"yesrepeat", 0,
     [](Track& t) {
       t.melody(0, 0.08f, {72, 76, 79, 84}, Wave::Triangle, 0.45f, 0.12f);
     }},
    {"norepeat", 0,
     [](Track& t) {
       t.melody(0, 0.12f, {72, 67, 60}, Wave::Triangle, 0.45f, 0.15f);
     }},
    {"swoosh", 0,
     [](Track& t) {
       t.noise(0, 0.3f, 0.5f, 0, 0.85f);
       t.tone(0, 0.3f, 300, 1500, Wave::Sine, 0.1f, 0.15f);
     }},
    {"clap", 0,
     [](Track& t) {
       for (int k = 0; k < 14; ++k) t.noise(0.08f * static_cast<float>(k), 0.06f, 0.6f, 0.015f, 0.3f);
     }},
    // Loops: bar-long phrases that repeat seamlessly.
    // The reels turning: a whirr with a tick for every stop that passes
    // (a reel steps a stop each 0.06 s).
    {"reelspin", 0.48f,
     [](Track& t) {
       t.noise(0, 0.48f, 0.18f, 0, 0.93f);
       t.tone(0, 0.48f, 95, 95, Wave::Saw, 0.08f, 0, 0.0f);
       // The last of the eight ticks falls at 0.42 s, so the next is due at 0.48 s, just where the
       // loop starts again.
       for (int k = 0; k < 8; ++k) t.noise(0.06f * static_cast<float>(k), 0.012f, 0.35f, 0.004f, 0.5f);
     }},
    {"nudge_music", 1.6f,
     [](Track& t) {
       // Both voices must fill the loop length: 16 steps of 0.1 s and 8 of 0.2 s each make 1.6 s.
       // Changing a step or a note count means changing the length too.
       t.melody(0, 0.1f, {48, 55, 60, 55, 48, 55, 60, 55, 50, 57, 62, 57, 50, 57, 62, 57}, Wave::Square, 0.22f, 0.06f);
       t.melody(0, 0.2f, {72, 0, 74, 0, 72, 0, 71, 0}, Wave::Triangle, 0.25f, 0.1f);
     }},
    {"nudgenowsound", 0.8f,
     [](Track& t) {
       t.tone(0, 0.2f, 880, 880, Wave::Square, 0.25f, 0);
       // Ends at 0.6 s; the padding to 0.8 s gives the second beep the same pause as the first.
       t.tone(0.4f, 0.2f, 660, 660, Wave::Square, 0.25f, 0);
     }},
    {"yesno", 0.6f,
     [](Track& t) {
       t.tone(0, 0.06f, 1200, 1200, Wave::Sine, 0.3f, 0.03f);
       t.tone(0.3f, 0.06f, 900, 900, Wave::Sine, 0.3f, 0.03f);
     }},
    {"loop102", 3.2f,
     [](Track& t) {
       t.melody(0, 0.2f, {60, 64, 67, 64, 65, 69, 72, 69, 67, 71, 74, 71, 65, 69, 72, 69}, Wave::Triangle, 0.3f, 0.15f);
       t.melody(0, 0.8f, {48, 53, 55, 53}, Wave::Sine, 0.3f, 0.5f);
     }},
    {"loop100", 3.2f,
     [](Track& t) {
       // Full-length notes without decay make a held bass, with only the short attack and release
       // between them.
       t.melody(0, 0.8f, {57, 53, 55, 52}, Wave::Sine, 0.35f, 0, 1.0f);
       t.melody(0, 0.4f, {69, 72, 65, 69, 67, 71, 64, 67}, Wave::Triangle, 0.15f, 0.3f);
     }},
};

}  // namespace

bool synthesize(std::string_view name, int rate, std::vector<float>& out) {
  // Cleared first, so an unknown name leaves no samples from an earlier call.
  out.clear();
  for (const Recipe& r : kRecipes) {
    if (r.name != name) continue;
    Track t(rate);
    r.make(t);
    t.take(out, r.length);
    // Every sound at one loudness, whatever its recipe's volumes.
    normalise_loudness(out, rate);
    return true;
  }
  return false;
}

std::vector<float> repitch(const std::vector<float>& in, float pitch) {
  // An empty input must leave here, because in.size() - 1 would wrap around below.
  if (pitch <= 0 || in.empty()) return in;
  auto n = static_cast<std::size_t>(static_cast<float>(in.size()) / pitch);
  std::vector<float> out(std::max<std::size_t>(1, n));
  for (std::size_t i = 0; i < out.size(); ++i) {
    float src = static_cast<float>(i) * pitch;
    // Blends the two nearest input samples. At pitch 1.1, 1000 samples become 909, and the last
    // reads position 998.8: a fifth of sample 998 and four fifths of 999. When slowing down, the
    // final positions can pass the last sample, so both indices are clamped to it.
    auto k = static_cast<std::size_t>(src);
    float f = src - static_cast<float>(k);
    float a = in[std::min(k, in.size() - 1)], b = in[std::min(k + 1, in.size() - 1)];
    out[i] = a + (b - a) * f;
  }
  return out;
}

}  // namespace pf::art
