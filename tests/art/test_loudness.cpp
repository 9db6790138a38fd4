// The loudness meter against the reference tone of BS.1770, and every sound
// of the game (made or spoken) brought within 2 LU of one level.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "art/loudness.h"
#include "art/synth.h"

namespace pf::art {
namespace {

// Measures loudness on generated tones first, then uses the same meter to judge the game's sounds
// after normalising. Made sounds come from synthesize, spoken ones from WAV files through
// read_wav, and both pass through normalise_loudness before they are measured against kTargetLufs.
// The sine tests therefore carry the rest: if the meter is off, the later figures mean nothing.
// Samples are floats with full scale at 1.0, and each signal must travel with its own sample rate.
std::vector<float> sine(double hz, double amplitude, double seconds, int rate) {
  std::vector<float> out(static_cast<std::size_t>(seconds * rate));
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<float>(amplitude * std::sin(2 * 3.14159265358979 * hz * static_cast<double>(i) / rate));
  return out;
}

TEST(Loudness, AFullScaleSineOf997HzReadsMinus3LufsAtEveryRate) {
  // BS.1770: a 0 dBFS 997 Hz sine in one channel reads -3.01 LKFS.
  for (int rate : {22050, 44100, 48000}) {
    EXPECT_NEAR(loudness_lufs(sine(997, 1.0, 2.0, rate), rate), -3.01, 0.15) << rate;
    // A tenth of the amplitude is 20 dB less, so -3.01 becomes -23.01.
    EXPECT_NEAR(loudness_lufs(sine(997, 0.1, 2.0, rate), rate), -23.01, 0.15) << rate;
  }
  // The K-weighting: a low tone is heard quieter, a high one a little louder.
  EXPECT_LT(loudness_lufs(sine(40, 1.0, 2.0, 48000), 48000), -4.0);
  EXPECT_GT(loudness_lufs(sine(4000, 1.0, 2.0, 48000), 48000), -2.0);
  // Silence, and a sound with a long quiet tail: the gate keeps the tail out.
  EXPECT_LT(loudness_lufs(std::vector<float>(48000, 0.0f), 48000), -70.0);
  // One second of tone followed by four of silence. A plain mean over the five seconds would read
  // about 7 dB lower, near -30, well outside the tolerance of 1.
  std::vector<float> tail = sine(997, 0.1, 1.0, 48000);
  tail.resize(48000 * 5, 0.0f);
  EXPECT_NEAR(loudness_lufs(tail, 48000), -23.0, 1.0);
}

// Every sound the machine and the menus play.
const char* const kSounds[] = {"click",    "winsound", "till",        "voice_bonuswin", "lose",        "winner",
                               "winner2",  "JACKPOT",  "explosion",   "overdrive",      "reelstop1",   "startsound",
                               "select",   "LIKE-IT",  "insert_coin", "hold1sound",     "hold2sound",  "hold3sound",
                               "badhold",  "okedoke",  "cancelsound", "nudge_effect",   "nudge_music", "nudgenowsound",
                               "addnudge", "repeat",   "yesno",       "yesrepeat",      "norepeat",    "swoosh",
                               "clap",     "loop102",  "loop100",     "reelspin"};

TEST(Loudness, EveryMadeSoundIsBroughtWithin2LuOfTheLevelWithoutClipping) {
  const int rate = 44100;
  double quietest = 0, loudest = -100;
  for (const char* name : kSounds) {
    std::vector<float> pcm;
    ASSERT_TRUE(synthesize(name, rate, pcm)) << name;
    normalise_loudness(pcm, rate);
    const double l = loudness_lufs(pcm, rate);
    EXPECT_NEAR(l, kTargetLufs, 2.0) << name;
    float peak = 0;
    for (float v : pcm) peak = std::max(peak, std::fabs(v));
    EXPECT_LE(peak, 0.98f) << name;
    quietest = std::min(quietest, l), loudest = std::max(loudest, l);
  }
  // Follows from the bound of 2 on either side of the target: the two extremes can lie at most 4
  // apart.
  EXPECT_LE(loudest - quietest, 4.0);
}

// The spoken lines made with espeak-ng at build time, read as 16-bit mono WAV.
bool read_wav(const std::filesystem::path& file, std::vector<float>& out, int& rate) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> b((std::istreambuf_iterator<char>(in)), {});
  if (b.size() < 44 || std::string(b.data(), 4) != "RIFF") return false;
  // Builds a little-endian value byte by byte. The casts to unsigned char stop a byte of 0x80 or
  // more from being sign-extended over the higher bits.
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
  };
  // Chunks start after the 12 bytes of RIFF, size and WAVE. The walk goes by each chunk's stated
  // length, so extra chunks before the samples do no harm, but the format chunk must come before
  // the data for its values to count.
  std::size_t at = 12;
  int channels = 1, bits = 16;
  while (at + 8 <= b.size()) {
    std::string id(b.data() + at, 4);
    std::size_t len = u32(at + 4);
    if (id == "fmt ") {
      channels = static_cast<unsigned char>(b[at + 10]);
      rate = static_cast<int>(u32(at + 12));
      bits = static_cast<unsigned char>(b[at + 22]);
    } else if (id == "data") {
      if (bits != 16 || channels != 1) return false;
      // The stated length is cut to the bytes really present, so a length larger than the file
      // cannot read past the buffer. Halving gives 16-bit samples.
      std::size_t n = std::min(len, b.size() - at - 8) / 2;
      out.resize(n);
      for (std::size_t i = 0; i < n; ++i) {
        auto lo = static_cast<unsigned char>(b[at + 8 + 2 * i]), hi = static_cast<unsigned char>(b[at + 9 + 2 * i]);
        // The cast to int16_t restores the sign: bytes 00 80 make 0x8000, which is -32768 and so
        // -1.0.
        out[i] = static_cast<float>(static_cast<std::int16_t>(lo | hi << 8)) / 32768.0f;
      }
      return true;
    }
    // RIFF pads a chunk of odd length with one byte that its length leaves out: a length of 5
    // moves on by 8 + 5 + 1.
    at += 8 + len + (len & 1);
  }
  return false;
}

TEST(Loudness, EverySpokenLineIsBroughtToTheSameLevel) {
  const std::filesystem::path dir = std::filesystem::path(PUBFRUIT_ASSET_DIR) / "Sounds";
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) GTEST_SKIP() << "no spoken lines (espeak-ng was not installed)";
  int n = 0;
  for (const auto& f : std::filesystem::directory_iterator(dir)) {
    std::vector<float> pcm;
    int rate = 0;
    ASSERT_TRUE(read_wav(f.path(), pcm, rate)) << f.path();
    normalise_loudness(pcm, rate);
    EXPECT_NEAR(loudness_lufs(pcm, rate), kTargetLufs, 2.0) << f.path();
    ++n;
  }
  EXPECT_GE(n, 5);
}

}  // namespace
}  // namespace pf::art
