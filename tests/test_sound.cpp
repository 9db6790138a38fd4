// The five audio channels, the sound and vibration switches and the
// currency options.
#include <string>
#include <vector>

#include "machine_fixture.h"

namespace pf {
namespace {

using headless::RecordingChannel;
using testing::Machine;

// A table of small functions sends the same sound through each of the five calls. The pitch is set
// to 1.2 beforehand, so finding 1.0 on channels 1 to 4 shows that it reaches the reel channel
// alone.
TEST(Sound, EachOperationPlaysOnItsChannelWithItsRule) {
  Machine mc;
  ReelController& m = mc.start();
  // Throws away whatever the start of the machine recorded, so the count of one event per call
  // below holds.
  mc.sounds();
  inside::state(m).reelpitch = 1.2f;
  struct Case {
    void (*play)(ReelController&, std::string_view);
    int ch;
    bool loop;
    float pitch;
  } cases[] = {{[](ReelController& r, std::string_view n) { r.playSound(n); }, 1, false, 1.0f},
               {[](ReelController& r, std::string_view n) { inside::machine(r).playSound2(n); }, 2, false, 1.0f},
               {[](ReelController& r, std::string_view n) { inside::machine(r).playSoundVoice(n); }, 3, false, 1.0f},
               {[](ReelController& r, std::string_view n) { inside::machine(r).playSoundLoop(n); }, 4, true, 1.0f},
               {[](ReelController& r, std::string_view n) { inside::machine(r).playSoundReel(n); }, 5, false, 1.2f}};
  for (const auto& c : cases) {
    c.play(m, "winner");
    auto events = mc.engine.audio().take();
    ASSERT_EQ(events.size(), 1u) << c.ch;
    EXPECT_EQ(events[0].ch, c.ch);
    EXPECT_EQ(events[0].op, "play");
    EXPECT_EQ(events[0].name, "winner");
    RecordingChannel* ch = mc.engine.audio().find(c.ch);
    // Stops the test before a missing channel is dereferenced in the checks that follow.
    ASSERT_NE(ch, nullptr);
    EXPECT_EQ(ch->sound(), "winner");
    EXPECT_EQ(ch->loop(), c.loop) << c.ch;
    EXPECT_FLOAT_EQ(ch->pitch(), c.pitch) << c.ch;
  }
  // The reel channel takes the pitch of each call.
  inside::state(m).reelpitch = 1.1f;
  // The channel last played at 1.2. Reading 1.1 now shows that the pitch is set again with each
  // call and not just on first use.
  inside::machine(m).playSoundReel("reelstop1");
  EXPECT_FLOAT_EQ(mc.engine.audio().find(5)->pitch(), 1.1f);
}

// With sound off, a call still loads the sound and its loop flag, recorded as "set" instead of
// "play". Switching on later leaves the loaded loop silent.
TEST(Sound, OffMakesTheSoundCurrentButPlaysNothingAndOnRestartsNothing) {
  Machine mc([](Store& s) {
    testing::first_run_record(s);
    s.set_string("sound_status", "off");
  });
  ReelController& m = mc.start();
  mc.sounds();
  inside::machine(m).playSoundLoop("nudge_music");
  EXPECT_EQ(mc.sounds(), (std::vector<std::string>{"set nudge_music"}));
  RecordingChannel* loop = mc.engine.audio().find(4);
  EXPECT_EQ(loop->sound(), "nudge_music");
  EXPECT_TRUE(loop->loop());
  EXPECT_FALSE(loop->playing());

  // The click of the switch still follows the old setting.
  mc.engine.tap("soundonbutton");
  // The click is handled before the new setting takes effect, so the tap that turns sound on is
  // itself silent. By the same order the tap that turns it off is still heard, as the last check
  // on the clicks shows.
  EXPECT_EQ(mc.sounds(), (std::vector<std::string>{"set click"}));
  EXPECT_FALSE(loop->playing());
  m.playSound("click");
  EXPECT_EQ(mc.sounds(), (std::vector<std::string>{"play click"}));

  mc.engine.tap("soundoffbutton");
  EXPECT_EQ(mc.sounds(), (std::vector<std::string>{"play click"}));
  EXPECT_EQ(m.view().sound_status, "off");
}

// The second click replaces the first on channel 1, while the music on channel 4 plays on.
// Comparing the whole event list also rules out a stop on either channel.
TEST(Sound, ASoundCutsOnlyItsOwnChannel) {
  Machine mc;
  ReelController& m = mc.start();
  inside::machine(m).playSoundLoop("nudge_music");
  m.playSound("click");
  m.playSound("click");
  EXPECT_EQ(mc.sounds(), (std::vector<std::string>{"play nudge_music", "play click", "play click"}));
  EXPECT_TRUE(mc.engine.audio().find(4)->playing());
  EXPECT_EQ(mc.engine.audio().find(4)->sound(), "nudge_music");
}

// The rows run in order on one machine, off before on for each switch, so every "on" row undoes
// the row before it. One tap has to change both buttons of the pair, not just the one pressed.
TEST(Options, SwitchesShowTheirSpritesAndAreStoredAtOnce) {
  struct Case {
    const char* button;
    const char* key;
    const char* value;
    const char *on_button, *on_sprite, *off_button, *off_sprite;
  } cases[] = {
      {"soundoffbutton", "sound_status", "off", "soundonbutton", "on_deactive", "soundoffbutton", "off_active"},
      {"soundonbutton", "sound_status", "on", "soundonbutton", "on_active", "soundoffbutton", "off_deactive"},
      {"vibrateoffbutton", "vibrate_status", "off", "vibrateonbutton", "on_deactive", "vibrateoffbutton", "off_active"},
      {"vibrateonbutton", "vibrate_status", "on", "vibrateonbutton", "on_active", "vibrateoffbutton", "off_deactive"},
  };
  Machine mc;
  ReelController& m = mc.start();
  for (const auto& c : cases) {
    mc.engine.tap(c.button);
    // The key serves twice, as the name of the field in the record and as the key in the store.
    // The field comes back as a variant of pointers, so asking for a string pointer throws if the
    // field has another type.
    auto field = m.field(c.key);
    ASSERT_TRUE(field.has_value());
    EXPECT_EQ(*std::get<std::string*>(*field), c.value) << c.button;
    // No save or pause comes between the tap and this read, so the tap itself must have written
    // the value.
    EXPECT_EQ(mc.engine.store().get_string(c.key), c.value) << c.button;
    EXPECT_EQ(mc.engine.scene()->control(c.on_button).sprite(), c.on_sprite) << c.button;
    EXPECT_EQ(mc.engine.scene()->control(c.off_button).sprite(), c.off_sprite) << c.button;
  }
}

// The rows share one machine, and each tap moves away from the currency of the row before. All
// three buttons are checked, which catches one that stays lit after another is chosen.
TEST(Options, CurrencySwapsArtworkAndIsStored) {
  struct Case {
    const char* button;
    const char *value, *gbp, *usd, *eur, *strip, *table;
  } cases[] = {
      {"usdbutton", "usd", "gbp_off", "usd_on", "eur_off", "MASTER_USD", "wins_usd"},
      {"eurbutton", "eur", "gbp_off", "usd_off", "eur_on", "MASTER_EUR", "wins_eur"},
      {"gbpbutton", "gbp", "gbp_on", "usd_off", "eur_off", "MASTER_GBP", "wins_gbp"},
  };
  Machine mc;
  ReelController& m = mc.start();
  for (const auto& c : cases) {
    // Clears the recorded sounds of the start or of the previous row, so the next check sees the
    // click of this tap alone.
    mc.sounds();
    mc.engine.tap(c.button);
    EXPECT_EQ(mc.sounds(1), (std::vector<std::string>{"play click"}));
    EXPECT_EQ(m.view().currency_selection, c.value);
    EXPECT_EQ(mc.engine.store().get_string("currency_selection"), c.value);
    EXPECT_EQ(m.gbpbutton.sprite(), c.gbp);
    EXPECT_EQ(m.usdbutton.sprite(), c.usd);
    EXPECT_EQ(m.eurbutton.sprite(), c.eur);
    for (Image* r : {&m.Reel1Image, &m.Reel2Image, &m.Reel3Image}) EXPECT_EQ(r->sprite(), c.strip);
    EXPECT_EQ(m.wintable.sprite(), c.table);
  }
}

// The same spin runs with vibration on and off. On gives one 40 per reel stop, three in all, and
// off gives an empty list and not a list of zeros.
TEST(Vibration, ReelStopsVibrateOnlyWhenSwitchedOn) {
  for (const char* status : {"on", "off"}) {
    Machine mc([&](Store& s) {
      testing::first_run_record(s);
      s.set_string("vibrate_status", status);
    });
    mc.start();
    mc.engine.tap("StartButton");
    mc.engine.advance(3);  // all three reels have stopped
    const std::vector<int> want = std::string(status) == "on" ? std::vector<int>{40, 40, 40} : std::vector<int>{};
    EXPECT_EQ(mc.engine.device().vibrations, want) << status;
    // Sounds are not affected: the three reel stops rise in pitch.
    std::vector<float> pitches;
    // The start of the spin makes sounds of its own, so only plays on channel 5 are kept. Their
    // pitches come out in stopping order, 0.1 higher for each reel.
    for (const auto& e : mc.engine.audio().take())
      if (e.ch == 5 && e.op == "play") pitches.push_back(e.pitch);
    EXPECT_EQ(pitches, (std::vector<float>{1.0f, 1.1f, 1.2f})) << status;
  }
}

}  // namespace
}  // namespace pf
