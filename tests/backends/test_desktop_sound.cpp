// The desktop's sounds: made or spoken, every one at the game's loudness;
// the spoken lines apart from the effects for their own volume.
#include <gtest/gtest.h>

#include <filesystem>

#include "apps/desktop/mixer_audio.h"
#include "art/loudness.h"

using namespace pf;
using namespace pf::desktop;

namespace {

class NoLog final : public Log {
public:
  void line(std::string_view) override {}
};

TEST(DesktopSound, EverySoundTheBankGivesIsAtTheGamesLoudness) {
  NoLog log;
  SoundBank bank(log, PUBFRUIT_ASSET_DIR);
  // The format is set before any sound is asked for; the 44100 here is the same rate the loudness
  // measurement below is given.
  bank.set_format(44100, 2);
  for (const char* name : {"click", "reelstop1", "winsound", "lose", "JACKPOT", "winner", "nudgenowsound", "LIKE-IT",
                           "yesno", "reelspin", "loop102"}) {
    std::vector<float> pcm;
    // A sound the bank can't give ends the test here, while one at the wrong loudness is noted and
    // the loop goes on to the next.
    ASSERT_TRUE(bank.samples(name, pcm)) << name;
    EXPECT_NEAR(art::loudness_lufs(pcm, 44100), art::kTargetLufs, 2.0) << name;
  }
}

TEST(DesktopSound, TheSpokenLinesAreTheVoicesAndEverythingElseAnEffect) {
  NoLog log;
  SoundBank bank(log, PUBFRUIT_ASSET_DIR);
  // One file stands for the whole set: with JACKPOT.wav among the assets all five names must be
  // voices, without it none may be.
  const bool spoken = std::filesystem::exists(std::filesystem::path(PUBFRUIT_ASSET_DIR) / "Sounds" / "JACKPOT.wav");
  for (const char* v : {"JACKPOT", "winner", "nudgenowsound", "winsound", "LIKE-IT"})
    EXPECT_EQ(bank.is_voice(v), spoken) << v;
  // Expected to be a voice whether or not that file exists.
  EXPECT_TRUE(bank.is_voice("voice_bonuswin"));
  for (const char* e : {"click", "reelstop1", "reelspin", "nudge_music", "till"}) EXPECT_FALSE(bank.is_voice(e)) << e;
}

}  // namespace
