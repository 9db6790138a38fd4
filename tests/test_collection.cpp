// Win collection: the WINNER animation, the announcement, the bonus, the
// slide, the count into the bank with its bookings, the finish and what it
// arms, and the settle step for leaving in the middle of a count.
#include <cmath>

#include "machine_fixture.h"
#include "record/money.h"

namespace pf {
namespace {

using testing::Machine;
using testing::pending;

const std::string kPound = "\xC2\xA3";

// One run of wintobank_timer as the test saw it.
struct Tick {
  // Read before the call, since the run itself moves the step on. The line, bank and win beside it
  // are read after the call, so a Tick pairs a step with what that step left behind.
  int ul;  // the step it ran
  std::string line;
  double bank, win;
};

// Runs wintobank_timer tick by tick from step 1 until its finish.
std::vector<Tick> collect(ReelController& m) {
  // The timer is called directly, so no engine time passes and nothing else gets to run between
  // ticks. The run at step 91 is recorded before the loop ends, which makes it the last element.
  // Tests index the result by position: without a bonus, ticks[28] is step 29 and ticks[29] is
  // step 66.
  std::vector<Tick> ticks;
  inside::state(m).ul = 1;
  // The guard ends a count that never reaches step 91, so such a case fails on its expectations
  // instead of hanging the test run.
  for (int guard = 0; guard < 2000; ++guard) {
    const int step = m.view().ul;
    inside::machine(m).wintobank_timer();
    ticks.push_back({step, m.view().displayline, m.view().bank, m.view().win});
    if (step == 91) break;
  }
  return ticks;
}

// Step 75 is the one that repeats, once for each amount moved from the meter to the bank, so the
// number of ticks recorded at 75 is the length of the count.
int count_steps(const std::vector<Tick>& ticks) {
  int n = 0;
  for (const auto& t : ticks) n += t.ul == 75;
  return n;
}

// The machine with a quiet regulator: a full hopper and the first-run money.
struct Collection : ::testing::Test {
  Machine mc;
  ReelController* m = nullptr;
  void SetUp() override {
    m = &mc.start();
    // A budget of 100 stays above zero for the wins counted on this machine, the largest being 35.
    // The test of the clamp lowers it on purpose.
    inside::state(*m).win_bank = 100;
    inside::state(*m).bank = 0;
    // Reading the sounds also empties the list, so start-up noise is dropped here and a later read
    // begins with the test's own first sound.
    mc.sounds();
  }
};

// ---------------------------------------------------------------- WINNER

TEST_F(Collection, WinnerAnimationFrameForFrame) {
  // The animation starts at p = 1 and takes 45 ticks. The last one clears the line, puts p back to
  // 1 and hands over to wintobank_timer.
  inside::state(*m).p = 1;
  inside::state(*m).hold2 = "true";
  std::vector<std::string> frames;
  for (int tick = 1; tick <= 45; ++tick) {
    // Start is enabled again before each tick, so the check below shows that every tick disables
    // it, not just the first.
    m->StartButton.set_enabled(true);
    inside::machine(*m).cashwin_timer();
    EXPECT_FALSE(m->StartButton.enabled()) << tick;
    frames.push_back(m->view().displayline);
  }
  EXPECT_EQ(m->view().hold2, "false");
  EXPECT_EQ(frames[0], "     N              N");
  EXPECT_EQ(frames[10], "     * *  WINNER * * ");
  EXPECT_EQ(frames[11], "      * * WINNER ** *");
  EXPECT_EQ(frames[15], "      *** WINNER *** ");
  // Tick n is stored at index n - 1. Tick 17 is odd and shows XXX, tick 18 shows +++, and the two
  // alternate until tick 38.
  for (int tick = 17; tick <= 38; ++tick)
    EXPECT_EQ(frames[static_cast<std::size_t>(tick - 1)], tick % 2 ? "      XXX WINNER XXX " : "      +++ WINNER +++ ")
        << tick;
  for (int tick = 39; tick <= 44; ++tick)
    EXPECT_EQ(frames[static_cast<std::size_t>(tick - 1)], "      *** WINNER *** ") << tick;
  // Every animated frame is 21 characters wide, so WINNER does not jump sideways from one frame to
  // the next. The frame of tick 45 is left out because it is empty.
  for (int tick = 1; tick <= 39; ++tick) EXPECT_EQ(frames[static_cast<std::size_t>(tick - 1)].size(), 21u) << tick;
  EXPECT_EQ(frames[44], "");
  EXPECT_EQ(m->view().p, 1);
  EXPECT_TRUE(pending(mc, "wintobank_timer"));
}

TEST_F(Collection, BonusCheckTopsUpOnlyTheTwoAmounts) {
  // Wins of 1.60 and 2.40 are topped up to round amounts, 2.00 and 3.00. The other wins leave
  // bonuswin at 0 and do not touch ul.
  const struct {
    double win, bonus;
    int ul;
  } cases[] = {{1.6, 0.4, 1}, {2.4, 0.6, 1}, {2.0, 0, 7}, {1.0, 0, 7}, {1.6000000000000001, 0.4, 1}};
  for (const auto& c : cases) {
    inside::state(*m).win = c.win;
    inside::state(*m).bonuswin = 0;
    // 7 is a marker: it is still there when no bonus is due, while a bonus sets ul back to 1.
    inside::state(*m).ul = 7;
    // Enters the animation at its last tick, where the bonus is decided. It has to be set for each
    // case because that tick returns p to 1.
    inside::state(*m).p = 45;
    inside::machine(*m).cashwin_timer();
    EXPECT_EQ(m->view().bonuswin, c.bonus) << c.win;
    EXPECT_EQ(m->view().ul, c.ul) << c.win;
    // The last tick schedules the count. Cancelling it keeps one case's timer from being left over
    // in the next.
    mc.engine.scene()->cancel_invoke("wintobank_timer");
  }
}

// ---------------------------------------------------------------- the count

TEST_F(Collection, EachPrizeTakesItsNumberOfCountSteps) {
  // The step size follows what is left on the meter: 1.00 above 20, 0.50 above 5, and 0.20 from 5
  // down. A prize of 7 takes 4 steps of 0.50 to reach 5 and then 25 of 0.20, which makes 29. A
  // prize of 20 takes 30 of 0.50 and 25 of 0.20, which makes 55.
  const struct {
    double prize;
    int steps;
  } cases[] = {{1, 5}, {2, 10}, {3, 15}, {5, 25}, {7, 29}, {10, 35}, {15, 45}, {20, 55}, {35, 70}, {60, 0}};
  for (const auto& c : cases) {
    // A new machine for each prize, so that the bookings of one do not become the starting money
    // of the next.
    Machine fresh;
    ReelController& r = fresh.start();
    inside::state(r).win = c.prize;
    inside::state(r).bank = 4.0;
    inside::state(r).win_bank = 100;
    inside::state(r).hopper = 200;
    inside::state(r).money_out = 160;
    const auto ticks = collect(r);
    // A zero in the table means that the number of steps is not checked; the 60.00 prize is tested
    // on its money alone.
    if (c.steps) {
      EXPECT_EQ(count_steps(ticks), c.steps) << c.prize;
    }
    EXPECT_EQ(r.view().win, 0.0) << c.prize;
    // The bank must match to the last bit, so it has to be rounded as it is counted. The other
    // amounts get a tolerance because repeated steps of 0.20 can leave binary rounding errors.
    EXPECT_EQ(r.view().bank, round2(4.0 + c.prize)) << c.prize;
    EXPECT_NEAR(r.view().money_out, 160 + c.prize, 1e-9) << c.prize;
    EXPECT_NEAR(r.view().win_bank, 100 - c.prize, 1e-9) << c.prize;
    EXPECT_NEAR(r.view().hopper, 200 - c.prize, 1e-9) << c.prize;
    // The divisor remains 200 although the hopper has fallen by the prize. After a prize of 35 the
    // figure is 195 / 200, or 97.5 percent.
    EXPECT_NEAR(r.view().percentage, r.view().money_out / 200.0 * 100, 1e-9) << c.prize;
    // The finish returns the step to 1, which lets the next collection begin at its announcement.
    EXPECT_EQ(r.view().ul, 1) << c.prize;
  }
}

TEST_F(Collection, JackpotCountsInFallingSteps) {
  inside::state(*m).win = 35;
  const auto ticks = collect(*m);
  std::vector<double> sizes;
  // Matches the empty bank from SetUp, so the first difference is the first step itself.
  double before = 0;
  for (const auto& t : ticks)
    if (t.ul == 75) {
      // The difference of two rounded amounts may still be a hair off 0.2, so it is rounded again
      // before the exact comparison.
      sizes.push_back(round2(t.bank - before));
      before = t.bank;
    }
  ASSERT_EQ(sizes.size(), 70u);
  // 15 steps of 1.00 bring the meter from 35 to 20, 30 of 0.50 bring it to 5, and 25 of 0.20 empty
  // it: 70 steps in all.
  for (std::size_t i = 0; i < 70; ++i) EXPECT_EQ(sizes[i], i < 15 ? 1.0 : i < 45 ? 0.5 : 0.2) << i;
}

TEST_F(Collection, StepsWithoutBonusJumpFromTheAnnouncementToTheSlide) {
  inside::state(*m).win = 2.0;
  inside::state(*m).bank = 3.5;
  const auto ticks = collect(*m);
  std::vector<int> order;
  for (const auto& t : ticks) order.push_back(t.ul);
  // 29 steps of announcement, 9 of slide, 10 counts of 0.20 for the 2.00 win and 16 closing steps
  // add up to 64 ticks. The timing tests below rest on this total.
  std::vector<int> want;
  for (int k = 1; k <= 29; ++k) want.push_back(k);
  for (int k = 66; k <= 74; ++k) want.push_back(k);
  for (int k = 0; k < 10; ++k) want.push_back(75);
  for (int k = 76; k <= 91; ++k) want.push_back(k);
  EXPECT_EQ(order, want);
  // The announcement blinks the amount; the count shows bank and meter.
  EXPECT_EQ(ticks[0].line, "    YOU'VE WON _ __");
  EXPECT_EQ(ticks[2].line, "    YOU'VE WON = ==");
  EXPECT_EQ(ticks[5].line, "    YOU'VE WON " + kPound + "2.00");
  EXPECT_EQ(ticks[6].line, "    YOU'VE WON ");
  // Index 38 is the first count step, as 29 + 9 ticks come before it: 3.50 + 0.20 in the bank and
  // 2.00 - 0.20 on the meter. Index 47 is the tenth and last.
  EXPECT_EQ(ticks[38].line, kPound + "3.70  " + kPound + "1.80");
  EXPECT_EQ(ticks[47].line, kPound + "5.50  " + kPound + "0.00");
  const auto s = mc.sounds(1);
  EXPECT_EQ(std::count(s.begin(), s.end(), "play click"), 10);
  EXPECT_EQ(s.front(), "play winsound");
  EXPECT_EQ(s.back(), "play till");
}

TEST_F(Collection, BonusWinsAreClickedIntoTheMeterFirst) {
  // The bonus reaches the meter at 0.10 a click, and only then is the whole sum counted. For 1.60
  // that is 4 clicks up to 2.00 and 10 count steps, so 14 clicks are heard; for 2.40 it is 6 and
  // 15, so 21.
  const struct {
    double win, bonus;
    const char* text;
    int clicks, steps;
    double bank;
  } cases[] = {{1.6, 0.4, "     0.40p BONUS WIN", 4, 10, 2.0}, {2.4, 0.6, "     0.60p BONUS WIN", 6, 15, 3.0}};
  for (const auto& c : cases) {
    Machine fresh;
    ReelController& r = fresh.start();
    inside::state(r).win = c.win;
    inside::state(r).bonuswin = c.bonus;
    fresh.sounds();
    const auto ticks = collect(r);
    EXPECT_EQ(ticks[28].ul, 29);
    EXPECT_EQ(ticks[28].line, c.text);
    EXPECT_EQ(ticks[29].line, "           BONUS WIN");
    EXPECT_EQ(count_steps(ticks), c.steps) << c.win;
    EXPECT_EQ(r.view().bank, c.bank) << c.win;
    // The bonus is booked as paid out together with the win: 160 becomes 162 or 163, not 161.60 or
    // 162.40.
    EXPECT_NEAR(r.view().money_out, 160 + c.bank, 1e-9);
    const auto fx = fresh.sounds(1);
    EXPECT_EQ(std::count(fx.begin(), fx.end(), "play click"), c.clicks + c.steps) << c.win;
  }
}

TEST_F(Collection, BonusVoiceOnceOnItsChannel) {
  inside::state(*m).win = 1.6;
  inside::state(*m).bonuswin = 0.4;
  collect(*m);
  // The whole list of channel 3 is compared, so a second voice or any other sound on that channel
  // would fail the test too.
  EXPECT_EQ(mc.sounds(3), std::vector<std::string>{"play voice_bonuswin"});
}

TEST_F(Collection, SlideSkipsTheFramesTooNarrowForTheBank) {
  // Each further digit of the bank, up to four, costs the slide one frame. From 1,000 up the first
  // frame drawn stays at step 69, even for a bank as wide as 12,345.60.
  const struct {
    double bank;
    int first;  // first slide step that draws
  } cases[] = {{9.99, 66}, {10, 67}, {99.99, 67}, {100, 68}, {999.99, 68}, {1000, 69}, {12345.6, 69}};
  for (const auto& c : cases) {
    Machine fresh;
    ReelController& r = fresh.start();
    inside::state(r).win = 1.0;
    inside::state(r).bank = c.bank;
    const auto ticks = collect(r);
    const std::string announced = "    YOU'VE WON " + kPound + "1.00";
    for (const auto& t : ticks) {
      if (t.ul < 66 || t.ul > 74) continue;
      // A skipped step leaves the display alone, so the announced amount stays readable until the
      // first frame that has room.
      if (t.ul < c.first) {
        EXPECT_EQ(t.line, announced) << c.bank << " step " << t.ul;
      } else {
        // The gap shrinks by one space a step, from 10 at step 66 to 2 at step 74. Two spaces is
        // also the gap of the count lines, so the slide runs into the count without a jump.
        const std::string gap(static_cast<std::size_t>(76 - t.ul), ' ');
        EXPECT_EQ(t.line, kPound + format_N(c.bank) + gap + kPound + "1.00") << c.bank << " " << t.ul;
      }
    }
  }
}

TEST_F(Collection, CountStepBookingsAtTheirEdges) {
  // In the third case the hopper goes 0.5, 0.3, 0.1, then back up to 1.0 at the step it cannot
  // cover, then 0.8 and 0.6. A hopper of exactly zero is neither drawn on nor refilled.
  const struct {
    const char* what;
    double win, hopper, money_in;
    double bank_after, hopper_after;
  } cases[] = {
      {"a negative hopper is refilled", 0.2, -3.0, 200, 0.2, 1.0},
      {"an empty hopper stays empty", 1.0, 0.0, 200, 1.0, 0.0},
      {"a hopper that runs dry is refilled and counts on", 1.0, 0.5, 200, 1.0, 0.6},
      {"a meter off the 0.20 grid overshoots", 0.3, 50, 200, 0.4, 49.6},
  };
  for (const auto& c : cases) {
    Machine fresh;
    ReelController& r = fresh.start();
    inside::state(r).win = c.win;
    inside::state(r).hopper = c.hopper;
    inside::state(r).money_in = c.money_in;
    inside::state(r).money_out = 160;
    collect(r);
    EXPECT_EQ(r.view().bank, c.bank_after) << c.what;
    EXPECT_NEAR(r.view().hopper, c.hopper_after, 1e-9) << c.what;
    // The payout follows what reached the bank, not what stood on the meter. A meter of 0.30 takes
    // two steps of 0.20, so 0.40 is banked and 160.40 is booked.
    EXPECT_NEAR(r.view().money_out, 160 + c.bank_after, 1e-9) << c.what;
  }
}

TEST_F(Collection, WinBudgetDrivenBelowZeroIsClampedAtTheFinish) {
  inside::state(*m).win = 5;
  inside::state(*m).win_bank = 2;
  inside::state(*m).ul = 1;
  // The loop is written out instead of using collect because the budget has to be seen between two
  // steps: 2 - 5 = -3 still stands after step 90, and step 91 lifts it to zero.
  for (;;) {
    const int step = m->view().ul;
    inside::machine(*m).wintobank_timer();
    if (step == 90) {
      EXPECT_NEAR(m->view().win_bank, -3, 1e-9);
    }
    if (step == 91) break;
  }
  EXPECT_EQ(m->view().win_bank, 0.0);
}

// ---------------------------------------------------------------- timing

TEST(CollectionTiming, PlainWinFromTheLineToStart) {
  Machine mc;
  ReelController& m = mc.start();
  inside::state(m).win_bank = 100;
  inside::state(m).ul = 1;  // as after an earlier collection
  inside::state(m).reelone = inside::state(m).reeltwo = inside::state(m).reelthree = "cherry";
  const double t0 = mc.engine.time();
  mc.sounds();
  inside::machine(m).wins();
  ASSERT_TRUE(mc.until_start());
  // The 45 animation ticks are 0.04 s apart and the first runs at once, so the last falls at 44 *
  // 0.04 = 1.76. The first of the 64 collection ticks runs at that moment, which leaves 63
  // intervals of 0.05 and 4.91 s in all.
  EXPECT_NEAR(mc.engine.time() - t0, 1.76 + 63 * 0.05, 1.0 / 60);
  // Timer runs are seen at the frame that reaches them.
  auto frame_of = [](double t) { return std::ceil(t * 60 - 1e-6) / 60; };
  std::vector<std::pair<std::string, double>> fx;
  for (const auto& e : mc.engine.audio().take())
    if (e.ch == 1) fx.emplace_back(e.name, e.t - t0);
  ASSERT_GE(fx.size(), 3u);
  EXPECT_EQ(fx[0].first, "winner");
  EXPECT_EQ(fx[1].first, "winsound");
  // The multipliers are positions in the tick list: 2 for step 3, where the win sound plays, 38
  // for the first count step and 49 for step 77 with the till.
  EXPECT_NEAR(fx[1].second, frame_of(1.76 + 0.10), 1e-9);
  EXPECT_EQ(fx[2].first, "click");
  EXPECT_NEAR(fx[2].second, frame_of(1.76 + 38 * 0.05), 1e-9);
  EXPECT_EQ(fx.back().first, "till");
  EXPECT_NEAR(fx.back().second, frame_of(1.76 + 49 * 0.05), 1e-9);
  EXPECT_EQ(m.view().bank, 2.0);
  EXPECT_FALSE(pending(mc, "wintobank_timer"));
  EXPECT_FALSE(pending(mc, "flash_win_timer"));
}

TEST(CollectionTiming, FirstCollectionAfterStartUpSpendsAnIdleTick) {
  // A step of 0 costs one tick before the announcement starts. The tolerance of one frame, about
  // 0.017 s, is well below the 0.05 s of that tick, so the two cases cannot be confused.
  for (int ul : {0, 1}) {
    Machine mc;
    ReelController& m = mc.start();
    inside::state(m).win_bank = 100;
    inside::state(m).ul = ul;
    inside::state(m).reelone = inside::state(m).reeltwo = inside::state(m).reelthree = "cherry";
    const double t0 = mc.engine.time();
    inside::machine(m).wins();
    ASSERT_TRUE(mc.until_start());
    EXPECT_NEAR(mc.engine.time() - t0, 4.91 + (ul == 0 ? 0.05 : 0), 1.0 / 60) << ul;
  }
}

// ---------------------------------------------------------------- finish

struct FinishCase {
  const char* what;
  const char* game_type;
  const char* feature;
  int credits;
  double bank;
  // In order: Start enabled, the arrow flashing, the game over panel, the challenge end panel, the
  // repeat chance scheduled, and the flag for a jackpot that waits for credits.
  bool start, arrow, gameover, unlucky, repeat, jpnc;
  // Score requests queued by the finish; they stay pending here, so they can be counted and read.
  int submissions;
};

TEST(CollectionFinish, WhatItArms) {
  // A streak prize goes to its repeat chance even without credits, and a challenge holds its score
  // back until then. A jackpot without credits does not: a quick game sets jpnc and waits, a
  // challenge sends its score. An empty bank sends no score and shows the panel, while 0.99 is
  // still sent.
  const FinishCase cases[] = {
      {"quick game goes on", "normal", "", 5, 12.0, true, false, false, false, false, false, 0},
      {"quick game's last win", "normal", "", 0, 2.0, false, true, false, false, false, false, 0},
      {"challenge goes on", "leaderboard", "", 5, 2.0, true, false, false, false, false, false, 0},
      {"challenge ends with a score", "leaderboard", "", 0, 12.7, false, false, false, false, false, false, 1},
      {"challenge ends below 1", "leaderboard", "", 0, 0.99, false, false, false, false, false, false, 1},
      {"challenge ends empty", "leaderboard", "", 0, 0.0, false, false, false, true, false, false, 0},
      {"jackpot with credits", "normal", "jackpot", 3, 35.0, false, false, false, false, true, false, 0},
      {"jackpot on the last credit", "normal", "jackpot", 0, 35.0, false, true, false, false, false, true, 0},
      {"challenge jackpot on the last credit", "leaderboard", "jackpot", 0, 35.0, false, false, false, false, false,
       false, 1},
      {"streak prize", "normal", "winstreak", 3, 3.0, false, false, false, false, true, false, 0},
      {"challenge streak on the last credit", "leaderboard", "winstreak", 0, 3.0, false, false, false, false, true,
       false, 0},
  };
  for (const auto& c : cases) {
    Machine mc;
    ReelController& m = mc.start();
    inside::state(m).game_type = c.game_type;
    inside::state(m).current_feature = c.feature;
    inside::state(m).credits = c.credits;
    inside::state(m).bank = c.bank;
    inside::state(m).playername = "Jo";
    // Set to non-zero values so that the zeros checked at the end must come from the finish.
    inside::state(m).cashlevel = 5;
    inside::state(m).nudgenumber = 2;
    inside::state(m).pause_buttonflasher = std::string(c.feature) == "jackpot";
    // Start and the arrow are both switched off first, so whatever is found afterwards was armed
    // by the finish and not left by start-up.
    m.StartButton.set_enabled(false);
    mc.engine.scene()->cancel_invoke("flash_arrow");
    inside::machine(m).collection_finish();
    SCOPED_TRACE(c.what);
    EXPECT_EQ(m.StartButton.enabled(), c.start);
    EXPECT_EQ(pending(mc, "flash_arrow"), c.arrow);
    EXPECT_EQ(m.panel_gameover.shown(), c.gameover);
    EXPECT_EQ(m.panel_leaderboard_end.shown(), c.unlucky);
    if (c.unlucky) {
      EXPECT_EQ(m.score_no.text(), "Unlucky Jo, you did not win anything!!");
    }
    EXPECT_EQ(pending(mc, "start_repeatchance_timer"), c.repeat);
    EXPECT_EQ(m.view().jpnc, c.jpnc);
    EXPECT_EQ(mc.engine.http().pending().size(), static_cast<std::size_t>(c.submissions));
    if (c.submissions) {
      const auto& f = mc.engine.http().pending()[0].fields;
      const auto score = std::find_if(f.begin(), f.end(), [](const auto& kv) { return kv.first == "score"; });
      ASSERT_NE(score, f.end());
      // The score is cut down to whole pounds, not rounded: 12.7 is sent as 12 and 0.99 as 0.
      EXPECT_EQ(score->second, std::to_string(static_cast<int>(c.bank)));
    }
    if (c.repeat) {
      EXPECT_FALSE(m.TransferButton.enabled());
      EXPECT_FALSE(m.view().pause_buttonflasher);
    }
    EXPECT_EQ(m.view().cashlevel, 0);
    EXPECT_EQ(m.view().nudgenumber, 0);
    EXPECT_EQ(m.R1M3.sprite(), "mask_light");
    EXPECT_EQ(m.R3M2.sprite(), "mask_light");
  }
}

// A challenge resumes as a challenge after a kill, so it is kept as well.
TEST(CollectionFinish, SavesBothKindsOfGame) {
  for (const char* type : {"normal", "leaderboard"}) {
    Machine mc;
    ReelController& m = mc.start();
    inside::state(m).game_type = type;
    inside::state(m).bank = 7.5;
    inside::state(m).credits = 3;
    inside::machine(m).collection_finish();
    EXPECT_EQ(mc.engine.store().get_string("bank"), "7.5") << type;
  }
}

TEST(CollectionFinish, OffersTheTransferBelow80Credits) {
  for (int credits : {79, 80}) {
    Machine mc;
    ReelController& m = mc.start();
    // The offer is withdrawn first, so an enabled button can only come from the finish. 79 credits
    // bring it back and 80 do not.
    inside::machine(m).disable_transferbutton();
    inside::state(m).credits = credits;
    inside::state(m).bank = 5;
    inside::machine(m).collection_finish();
    EXPECT_EQ(m.TransferButton.enabled(), credits < 80) << credits;
  }
}

// ---------------------------------------------------------------- whole spins

// Reels at 9, 1, 5 with draws 0, 3, 0 land three cherries (2.00).
void cherries_record(Store& s, const char* game_type, int credits) {
  testing::first_run_record(s);
  s.set_string("game_type", game_type);
  s.set_int("credits", credits);
  s.set_int("reel1pos", 9);
  s.set_int("reel2pos", 1);
  s.set_int("reel3pos", 5);
  s.set_string("win_bank", "60");
  s.set_string("playername", "Jo");
}

TEST(LastCreditWin, QuickGameEndsOnceOnTheFinalBank) {
  Machine mc([](Store& s) { cherries_record(s, "normal", 1); });
  ReelController& m = mc.start();
  mc.rand({0, 3, 0});
  mc.engine.tap("StartButton");
  // The reels stop and the win is being counted: the game is not over yet.
  ASSERT_TRUE(mc.engine.run_until([&] { return m.view().win > 0; }, 10));
  EXPECT_EQ(m.view().credits, 0);
  EXPECT_FALSE(pending(mc, "flash_arrow"));
  EXPECT_FALSE(m.panel_gameover.shown());
  ASSERT_TRUE(mc.engine.run_until([&] { return pending(mc, "flash_arrow"); }, 10));
  EXPECT_EQ(m.view().bank, 2.0);
  EXPECT_FALSE(m.panel_gameover.shown());  // the bank holds 1.00 or more
  EXPECT_TRUE(m.TransferButton.enabled());
  EXPECT_FALSE(m.StartButton.enabled());
}

TEST(LastCreditWin, ChallengeSubmitsOnceWithTheWin) {
  Machine mc([](Store& s) { cherries_record(s, "leaderboard", 1); });
  ReelController& m = mc.start();
  testing::skip_start_panel(m);
  mc.rand({0, 3, 0});
  mc.engine.tap("StartButton");
  ASSERT_TRUE(mc.engine.run_until([&] { return m.view().win > 0; }, 10));
  EXPECT_TRUE(mc.engine.http().pending().empty());
  EXPECT_FALSE(m.panel_leaderboard_end.shown());
  // Ten seconds outlast the animation and the count, and leave time for a second submission to
  // show up if there were one.
  mc.engine.advance(10);
  EXPECT_EQ(m.view().bank, 2.0);
  ASSERT_EQ(mc.engine.http().pending().size(), 1u);
  const auto& f = mc.engine.http().pending()[0].fields;
  const auto score = std::find_if(f.begin(), f.end(), [](const auto& kv) { return kv.first == "score"; });
  ASSERT_NE(score, f.end());
  EXPECT_EQ(score->second, "2");
  EXPECT_FALSE(m.panel_leaderboard_end.shown());
}

// ---------------------------------------------------------------- settle

struct Money {
  // money_of fills these by position, so the order here and the order there have to change
  // together.
  double bank, win, win_bank, hopper, money_out, percentage;
};
Money money_of(const ReelController& m) {
  return {m.view().bank, m.view().win, m.view().win_bank, m.view().hopper, m.view().money_out, m.view().percentage};
}

// A paid win started as a spin's end starts it: from the line, or (for the
// streak prizes that the paytable lacks) from the amount on the meter.
struct WinStart {
  const char* what;
  double amount;  // 0: value the line
  const char *a, *b, *c;
};
void start_win(Machine& mc, ReelController& m, const WinStart& w) {
  inside::state(m).win_bank = 100;
  inside::state(m).hopper = 200;
  inside::state(m).bank = 3.0;
  if (w.amount == 0) {
    inside::state(m).reelone = w.a;
    inside::state(m).reeltwo = w.b;
    inside::state(m).reelthree = w.c;
    inside::machine(m).wins();
    return;
  }
  // This branch sets up by hand what the finished spin would: the amount, the first animation
  // tick, Start disabled, and the animation timer running at once and then every 0.04 s.
  inside::state(m).win = w.amount;
  inside::state(m).p = 1;
  m.StartButton.set_enabled(false);
  mc.engine.scene()->invoke_repeating("cashwin_timer", 0, 0.04);
}

TEST(SettleCollection, LeavingAtAnyMomentBooksWhatTheWholeCountBooks) {
  const WinStart lines[] = {{"2.00", 0, "cherry", "cherry", "cherry"},
                            {"1.60 with its bonus", 1.6, "", "", ""},
                            {"2.40 bars with their bonus", 0, "rbar", "gbar", "ybar"},
                            {"10.00", 0, "rbar", "rbar", "rbar"}};
  for (const auto& l : lines) {
    // The reference is a count left to run to its end on a machine of its own, so the settled
    // results are compared with real bookings and not with figures worked out here.
    Machine whole;
    ReelController& w = whole.start();
    start_win(whole, w, l);
    ASSERT_TRUE(whole.until_start()) << l.what;
    const Money want = money_of(w);

    // Leave at moments spread over the WINNER animation, the announcement,
    // the bonus, the slide, the count and the till.
    for (double at : {0.0, 0.5, 1.79, 2.5, 3.3, 3.6, 3.9, 4.5, 5.0, 5.5, 6.4}) {
      Machine part;
      ReelController& r = part.start();
      start_win(part, r, l);
      part.engine.advance(at);
      inside::machine(r).settle_collection();
      const Money got = money_of(r);
      SCOPED_TRACE(std::string(l.what) + " left at " + std::to_string(at));
      // With 1.60 left at 0.0 the animation has not yet added the bonus, and the settle still has
      // to bank 2.00, taking 3.00 to 5.00.
      EXPECT_EQ(got.bank, want.bank);
      EXPECT_EQ(got.win, 0.0);
      EXPECT_NEAR(got.win_bank, want.win_bank, 1e-9);
      EXPECT_NEAR(got.hopper, want.hopper, 1e-9);
      EXPECT_NEAR(got.money_out, want.money_out, 1e-9);
      EXPECT_NEAR(got.percentage, want.percentage, 1e-9);
      // Nothing is left to count it again.
      part.engine.advance(10);
      EXPECT_EQ(r.view().bank, want.bank);
      EXPECT_FALSE(pending(part, "wintobank_timer"));
      EXPECT_FALSE(pending(part, "cashwin_timer"));
    }
  }
}

TEST(SettleCollection, TheSavedRecordHoldsTheWholeWin) {
  Machine mc;
  ReelController& m = mc.start();
  start_win(mc, m, {"10.00", 0, "rbar", "rbar", "rbar"});
  mc.engine.advance(4.0);  // in the middle of the count
  // Both assertions together prove that the win is split at this moment, part on the meter and
  // part in the bank, which is the state a plain save would get wrong.
  ASSERT_GT(m.view().win, 0.0);
  ASSERT_GT(m.view().bank, 3.0);
  inside::machine(m).settle_collection();
  inside::machine(m).save_data();
  EXPECT_EQ(mc.engine.store().get_string("bank"), "13");
  // 160 from the first-run record plus the 10.00 win. Text that cannot be parsed turns into -1 and
  // fails the comparison.
  EXPECT_EQ(parse_money(mc.engine.store().get_string("money_out")).value_or(-1), 170.0);
}

TEST(SettleCollection, NothingOnTheMeterChangesNothing) {
  Machine mc;
  ReelController& m = mc.start();
  inside::state(m).bank = 4.0;
  inside::state(m).win_bank = 20;
  const Money before = money_of(m);
  inside::machine(m).settle_collection();
  const Money after = money_of(m);
  EXPECT_EQ(after.bank, before.bank);
  EXPECT_EQ(after.win_bank, before.win_bank);
  EXPECT_EQ(after.money_out, before.money_out);
  // A second settle after a real one pays nothing more.
  start_win(mc, m, {"2.00", 0, "cherry", "cherry", "cherry"});
  inside::machine(m).settle_collection();
  inside::machine(m).settle_collection();
  // start_win puts the bank back to 3.00, so one payment gives 5.00 and a second would give 7.00.
  EXPECT_EQ(m.view().bank, 5.0);
}

}  // namespace
}  // namespace pf
