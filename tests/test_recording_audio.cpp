// The recording audio keeps what has not been taken yet, and only the latest
// of it when nobody takes: a console that is never asked for its sounds runs
// any number of spins in bounded memory, and one that is asked answers as
// before.
#include <gtest/gtest.h>

#include "platform/headless/headless.h"

namespace pf::headless {
namespace {

TEST(RecordingAudio, KeepsTheLatestUnreadSoundsAndTurnsAPendingSetIntoPlay) {
  double now = 0;
  RecordingAudio audio([&now] { return now; });
  audio.set_keep_history(false);
  AudioChannel& ch = audio.channel(1);
  ch.set_sound("Sounds/a");
  ch.play();
  ch.stop();
  auto first = audio.take();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].op, "play");
  EXPECT_EQ(first[0].name, "a");
  EXPECT_EQ(first[1].op, "stop");
  EXPECT_TRUE(audio.all().empty()) << "no history is kept";

  // Far more than are kept, never taken; the last "set" lands across a drop.
  const std::size_t many = 3 * RecordingAudio::kUnread + 7;
  for (std::size_t i = 0; i < many; ++i) {
    now = static_cast<double>(i);
    ch.play_once("Sounds/tick");
  }
  ch.set_sound("Sounds/last");
  for (std::size_t i = 0; i < RecordingAudio::kUnread; ++i) audio.channel(2).stop();
  ch.set_pitch(1.5f);
  ch.play();
  const auto kept = audio.take();
  ASSERT_LE(kept.size(), 2 * RecordingAudio::kUnread);
  ASSERT_GE(kept.size(), RecordingAudio::kUnread);
  EXPECT_EQ(kept.back().op, "stop");
  int lasts = 0;
  for (const SoundEvent& e : kept) {
    if (e.name != "last") continue;
    ++lasts;
    EXPECT_EQ(e.ch, 1);
    EXPECT_EQ(e.op, "play");
    EXPECT_FLOAT_EQ(e.pitch, 1.5f);
  }
  EXPECT_EQ(lasts, 1);
  EXPECT_TRUE(audio.take().empty());
}

}  // namespace
}  // namespace pf::headless
