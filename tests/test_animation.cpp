// The reel animation: steps, stop order and sounds, wobbles and the hand-over.
#include <cmath>

#include "machine_fixture.h"
#include "platform/headless/headless.h"

namespace pf {
namespace {

using testing::Machine;

// Works on the sound log that the fixture's sounds() also takes from, so a second call returns
// just the stops made since the first. Channel 5 plays are what the tests below count as reel
// stops.
std::vector<headless::SoundEvent> reel_stops(Machine& mc) {
  std::vector<headless::SoundEvent> out;
  for (const auto& e : mc.engine.audio().take())
    if (e.ch == 5 && e.op == "play") out.push_back(e);
  return out;
}

// With these three queued results the reels travel 6, 11 and 18 stops. At 4 frames a step they
// stop on frames 24, 44 and 72, which is 0.4, about 0.73 and 1.2 seconds.
TEST(ReelAnimation, EachReelStopsAtTheEndOfTheStepThatUsesItsTravel) {
  Machine mc;
  ReelController& m = mc.start();
  inside::state(m).win_bank = 60;
  auto* store = dynamic_cast<headless::MemoryStore*>(&mc.engine.store());
  ASSERT_NE(store, nullptr);
  // Counted after start(), so that saves made while the scene comes up stay out of the difference
  // checked below.
  const int saves_before = store->batches();
  mc.rand({2, 2, 2});  // travels 6, 11 and 18
  mc.engine.tap("StartButton");
  // The last reel stops at 1.2 seconds; the rest of the time lets its wobble end and Start come
  // back.
  mc.engine.advance(3);
  const auto stops = reel_stops(mc);
  ASSERT_EQ(stops.size(), 3u);
  // An ordinary step is 4 frames: step k ends on frame 4k.
  EXPECT_NEAR(stops[0].t, 24 / 60.0, 1e-9);
  EXPECT_NEAR(stops[1].t, 44 / 60.0, 1e-9);
  EXPECT_NEAR(stops[2].t, 72 / 60.0, 1e-9);
  // The pitch rises by 0.1 from reel to reel, so it tells which reel made a sound.
  EXPECT_FLOAT_EQ(stops[0].pitch, 1.0f);
  EXPECT_FLOAT_EQ(stops[1].pitch, 1.1f);
  EXPECT_FLOAT_EQ(stops[2].pitch, 1.2f);
  EXPECT_EQ(stops[0].name, "reelstop1");
  // Two saves: the stake with the stops, then startbut2 once, the reels at
  // rest on their stops.
  EXPECT_EQ(store->batches() - saves_before, 2);
  EXPECT_EQ(m.view().reel1poscurrent, m.view().reel1pos);
  EXPECT_EQ(m.view().reel2poscurrent, m.view().reel2pos);
  EXPECT_EQ(m.view().reel3poscurrent, m.view().reel3pos);
  // The offset is 1 minus the stop times 1/16, so reel 1 rests on stop 11 at 0.3125.
  EXPECT_FLOAT_EQ(m.view().reel1_x, 1.0f - 11 * 0.0625f);
  EXPECT_TRUE(m.StartButton.enabled());
}

// No random results are queued, so the travels of reels 1 and 3 are left open and the checks rest
// on pitch, not on times.
TEST(ReelAnimation, HeldReelStaysStillAndMakesNoSound) {
  Machine mc;
  ReelController& m = mc.start();
  inside::state(m).win_bank = 60;
  inside::state(m).hold2 = "true";
  inside::state(m).reel2stop = true;  // a held reel keeps its flag from the spin before
  const float y = m.Reel2.y();
  mc.engine.tap("StartButton");
  // Compared on every frame, because a reel that moved and came back, as a wobble does, would pass
  // a single check at the end.
  bool still = true;
  for (int f = 0; f < 120; ++f) {
    mc.engine.frames(1);
    still = still && m.Reel2.y() == y;
  }
  EXPECT_TRUE(still);
  const auto stops = reel_stops(mc);
  ASSERT_EQ(stops.size(), 2u);
  // Pitches 1.0 and 1.2 without 1.1 show that the silent reel is the second.
  EXPECT_FLOAT_EQ(stops[0].pitch, 1.0f);
  EXPECT_FLOAT_EQ(stops[1].pitch, 1.2f);
}

// Sets up one movement by hand: travels per reel, from the given stops.
void set_movement(ReelController& m, std::array<int, 3> from, std::array<int, 3> moves) {
  int* pos[] = {&inside::state(m).reel1pos, &inside::state(m).reel2pos, &inside::state(m).reel3pos};
  int* cur[] = {&inside::state(m).reel1poscurrent, &inside::state(m).reel2poscurrent,
                &inside::state(m).reel3poscurrent};
  int* mv[] = {&inside::state(m).reel1moves, &inside::state(m).reel2moves, &inside::state(m).reel3moves};
  float* x[] = {&inside::state(m).reel1_x, &inside::state(m).reel2_x, &inside::state(m).reel3_x};
  bool* stop[] = {&inside::state(m).reel1stop, &inside::state(m).reel2stop, &inside::state(m).reel3stop};
  ReelView* view[] = {&m.Reel1, &m.Reel2, &m.Reel3};
  // A reel with no travel starts out flagged as stopped, so it neither moves nor sounds. Stop 5,
  // for example, gives the offset 1 - 5 * 0.0625 = 0.6875. Both position fields get the starting
  // stop, so reelNpos does not hold the destination here.
  for (std::size_t r = 0; r < 3; ++r) {
    *pos[r] = *cur[r] = from[r];
    *mv[r] = moves[r];
    *x[r] = 1.0f - static_cast<float>(from[r]) * 0.0625f;
    *stop[r] = moves[r] == 0;
    // The view must agree with the offset in the state, since the glide is measured from where the
    // reel is drawn.
    view[r]->set_position(0, *x[r]);
  }
}

// Stop 1 lies at 0.9375, so one step up reaches 1.0, the same place on the strip as stop 16 at
// 0.0. The stop number and the target change as soon as the step begins; the offset wraps to 0
// when the step ends, 4 frames later.
TEST(ReelAnimation, ReelAtStop1MovingOneStopShowsStop16AtZero) {
  Machine mc;
  ReelController& m = mc.start();
  set_movement(m, {1, 5, 5}, {1, 0, 0});
  inside::machine(m).MoveToTarget(m.view().reelspeed);
  EXPECT_EQ(m.view().reel1poscurrent, 16);
  EXPECT_FLOAT_EQ(m.view().reel1_x, 1.0f);
  mc.engine.frames(4);
  EXPECT_FLOAT_EQ(m.view().reel1_x, 0.0f);
  EXPECT_TRUE(m.view().reel1stop);
  mc.engine.advance(1);  // after the wobble
  EXPECT_FLOAT_EQ(m.Reel1.y(), 0.0f);
}

TEST(ReelAnimation, ReelsWithEqualTravelStopOnOneFrameLeftFirst) {
  Machine mc;
  ReelController& m = mc.start();
  set_movement(m, {4, 4, 4}, {2, 2, 3});
  inside::machine(m).MoveToTarget(m.view().reelspeed);
  mc.engine.advance(1);
  const auto stops = reel_stops(mc);
  ASSERT_EQ(stops.size(), 3u);
  // Exact equality is meant: both stops must carry the time of the same frame, not merely a close
  // one.
  EXPECT_EQ(stops[0].t, stops[1].t);
  EXPECT_FLOAT_EQ(stops[0].pitch, 1.0f);
  EXPECT_FLOAT_EQ(stops[1].pitch, 1.1f);
  EXPECT_GT(stops[2].t, stops[1].t);
}

// The speed passed in makes the first step last 3 frames. Later steps take 4 frames with no
// feature or in spinwin, giving 11 in all, and 3 in winstreak, giving 9.
TEST(ReelAnimation, FirstStepAtTheGivenSpeedTheRestAtTheSpeedOfTheFeature) {
  struct Case {
    const char* feature;
    int frames_to_stop;  // 3 moves
  } cases[] = {{"", 3 + 4 + 4}, {"spinwin", 3 + 4 + 4}, {"winstreak", 3 + 3 + 3}};
  for (const auto& c : cases) {
    Machine mc;
    ReelController& m = mc.start();
    set_movement(m, {8, 8, 8}, {3, 0, 0});
    inside::state(m).current_feature = c.feature;
    inside::machine(m).MoveToTarget(m.view().streakreelspeed);
    mc.engine.advance(2);
    const auto stops = reel_stops(mc);
    ASSERT_EQ(stops.size(), 1u) << c.feature;
    EXPECT_NEAR(stops[0].t, c.frames_to_stop / 60.0, 1e-9) << c.feature;
  }
}

TEST(ReelAnimation, GlideIsLinearWithinAStep) {
  Machine mc;
  ReelController& m = mc.start();
  set_movement(m, {8, 8, 8}, {1, 0, 0});
  const float start = m.Reel1.y();
  inside::machine(m).MoveToTarget(m.view().reelspeed);
  // After the first pass: a quarter-ish of the way (i = 1/60 / 0.06).
  EXPECT_NEAR(m.Reel1.y(), start + 0.0625f * (1.0f / 60.0f / 0.06f), 1e-6);
  // Each pass adds about 0.278 of the step, so three passes reach 0.83 and the fourth would reach
  // 1.11. The reel must land on the target and not overshoot it.
  mc.engine.frames(3);
  EXPECT_FLOAT_EQ(m.Reel1.y(), start + 0.0625f);
}

TEST(Wobble, RisesFiveTicksFallsFiveAndVibratesOnTheThirdTick) {
  struct Case {
    int reel;
    const char* vibrate;
    double vib_at;
    bool vibrates;
  } cases[] = {{1, "on", 0.08, true}, {2, "on", 0.08, true}, {3, "on", 0.10, true}, {1, "off", 0.08, false}};
  // A new machine for each case keeps vibrations and timers of one wobble out of the next.
  for (const auto& c : cases) {
    Machine mc;
    ReelController& m = mc.start();
    inside::state(m).vibrate_status = c.vibrate;
    ReelView* views[] = {&m.Reel1, &m.Reel2, &m.Reel3};
    // The wobble settles on the reel's offset in the state. No spin has run here, so the test sets
    // that offset by hand to 0.5.
    float* targets[] = {&inside::state(m).reel1_x, &inside::state(m).reel2_x, &inside::state(m).reel3_x};
    *targets[c.reel - 1] = 0.5f;
    if (c.reel == 1) inside::machine(m).wobble1();
    if (c.reel == 2) inside::machine(m).wobble2();
    if (c.reel == 3) inside::machine(m).wobble3();
    // Stops 0.01 seconds short of the expected moment to show that the vibration does not come
    // early.
    mc.engine.advance(c.vib_at - 0.01);
    EXPECT_TRUE(mc.engine.device().vibrations.empty()) << c.reel;
    // Starts from the present height, as part of the rise has already happened by now.
    float highest = views[c.reel - 1]->y();
    for (int f = 0; f < 60; ++f) {
      mc.engine.frames(1);
      highest = std::max(highest, views[c.reel - 1]->y());
    }
    EXPECT_EQ(mc.engine.device().vibrations, c.vibrates ? std::vector<int>{40} : std::vector<int>{}) << c.reel;
    EXPECT_FLOAT_EQ(highest, 0.505f) << c.reel;
    EXPECT_FLOAT_EQ(views[c.reel - 1]->y(), 0.5f) << c.reel;  // back where it stopped
    // The wobble's repeating timer has to cancel itself, or it would go on moving a resting reel.
    EXPECT_FALSE(pf::headless::Inspect::invoking(*mc.engine.scene(), "wobble" + std::to_string(c.reel) + "_animation"));
  }
}

TEST(Wobble, EveryStoppingReelVibratesOnceWhenVibrationIsOn) {
  Machine mc;
  mc.start();
  mc.engine.tap("StartButton");
  mc.until_start();
  EXPECT_EQ(mc.engine.device().vibrations, (std::vector<int>{40, 40, 40}));
}

TEST(Round5, KeepsFiveDecimalsOfTheScrollTarget) {
  EXPECT_FLOAT_EQ(round5(0.123455f), 0.12346f);  // not an exact half in binary
  EXPECT_FLOAT_EQ(round5(0.9375f + 0.0625f), 1.0f);
  // Stops lie at multiples of 0.0625, which have at most four decimals, so rounding to five leaves
  // their offsets unchanged.
  EXPECT_FLOAT_EQ(round5(0.0625f * 3), 0.1875f);
}

}  // namespace
}  // namespace pf
