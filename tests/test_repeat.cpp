// The repeat chance: the flashing, the alternation, the answers of the
// streak table and the jackpot's draw, the wait that runs out by itself, and
// every outcome, including the end of a challenge game.
#include <algorithm>

#include "machine_fixture.h"

namespace pf {
namespace {

using testing::Machine;
using testing::pending;

// The prompts keep eight characters in front of the middle text, so REPEAT stays in the same
// column while YES and NO come and go beside it. Tests compare whole strings, blanks included.
constexpr const char* kRepeat = "        * REPEAT *";
constexpr const char* kYes = " YES    * REPEAT *";
constexpr const char* kNo = "        * REPEAT *    NO";

// The sound checks use this where the position of an event, or what else was recorded, does not
// matter. Tests that care about order compare the full list instead.
bool has(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// Runs yes_no_timer ticks by hand after a stop request until the answer is
// final; answers the final answer (true = YES) and the ticks it took.
struct Answer {
  bool yes = false;
  // Counts from 1, so an answer settled by the first call gives 1. When the limit runs out it
  // holds limit + 1, and only final tells that case apart.
  int ticks = 0;
  bool final = false;
};
// Drives the timer callback directly instead of scheduling it, so one loop pass is exactly one
// tick and no engine time goes by. The caller must have set the feature, the shown answer and the
// matching repeater flag beforehand. The switch of yesnoenabled to "false" is the sign that the
// display has come to rest, and repeater then holds the answer.
Answer answer_after_stop(ReelController& m, int limit = 12) {
  Answer a;
  inside::state(m).repeatstop = true;
  // The flag must read "true" before the first call, since the loop takes "false" as the end and
  // would otherwise report an answer that no tick had settled.
  inside::state(m).yesnoenabled = "true";
  for (a.ticks = 1; a.ticks <= limit; ++a.ticks) {
    inside::machine(m).yes_no_timer();
    if (m.view().yesnoenabled == "false") {
      a.final = true;
      a.yes = m.view().repeater;
      return a;
    }
  }
  return a;
}

// One row of the answer table. For a given type, a small total says YES with an empty budget, a
// larger one needs the budget strictly above a limit, and from a top value on the answer is NO.
// For red, 19.99 repeats with 0 in the budget, 69 needs more than 20, and 70 gets NO even with
// 100.
struct StreakCase {
  const char* type;
  double totalwin, win_bank;
  bool yes;
};

// The rows sit on both sides of each limit. For blue, 34 with 30.01 is YES and with 30.0 is NO, so
// the budget test is strict, while 35 fails with 100 in the budget.
TEST(RepeatChance, StreakAnswerIsFixedByTheTotalAndTheBudget) {
  const StreakCase cases[] = {
      {"mixed", 6.0, 0.0, true},     {"mixed", 19.0, 25.01, true}, {"mixed", 19.0, 25.0, false},
      {"mixed", 20.0, 500.0, false}, {"red", 69.0, 20.01, true},   {"red", 69.0, 20.0, false},
      {"red", 19.99, 0.0, true},     {"red", 70.0, 100.0, false},  {"blue", 14.0, 0.0, true},
      {"blue", 34.0, 30.01, true},   {"blue", 34.0, 30.0, false},  {"blue", 35.0, 100.0, false},
  };
  for (const auto& c : cases) {
    // From either answer showing, the display comes to rest on the target.
    for (int shown : {1, 2}) {
      // A new machine for each run keeps the timers and sounds of the previous row out of the
      // checks below.
      Machine mc;
      ReelController& m = mc.start();
      inside::state(m).current_feature = "winstreak";
      inside::state(m).streak_type = c.type;
      inside::state(m).totalwin = c.totalwin;
      inside::state(m).win_bank = c.win_bank;
      // A displayed value of 1 stands for NO and 2 for YES. The repeater flag set with it has to
      // agree, or the display and the recorded answer would start out contradicting each other.
      inside::state(m).displayed = shown;
      inside::state(m).repeater = shown == 2;
      const Answer a = answer_after_stop(m);
      ASSERT_TRUE(a.final) << c.type << " " << c.totalwin;
      EXPECT_EQ(a.yes, c.yes) << c.type << " " << c.totalwin << " " << c.win_bank;
      // Shown on the same tick or after one more flip.
      EXPECT_EQ(a.ticks, (shown == 2) == c.yes ? 1 : 2) << c.type << " " << c.totalwin;
      // A final answer hands over to the second timer, which keeps the answer on show before the
      // outcome is worked out.
      EXPECT_TRUE(pending(mc, "yes_no2_timer"));
      EXPECT_TRUE(has(mc.sounds(1), c.yes ? "play yesrepeat" : "play norepeat"));
    }
  }
}

// Without a target the shown answer has nothing to match, so a stop request alone cannot end the
// alternation. Six ticks are enough, because a streak with a target settles in two at the most.
TEST(RepeatChance, UnknownStreakTypeHasNoTargetAndKeepsAlternating) {
  Machine mc;
  ReelController& m = mc.start();
  inside::state(m).current_feature = "winstreak";
  inside::state(m).streak_type = "";
  inside::state(m).displayed = 1;
  EXPECT_FALSE(answer_after_stop(m, 6).final);
  EXPECT_EQ(m.view().yesnoenabled, "true");
}

struct JackpotCase {
  const char* game_type;
  double win_bank;
  int shown;
  // The results handed to the random source, one for each expected tick. A row therefore needs as
  // many draws as its tick count, or the empty-queue check at the end fails.
  std::vector<int> draws;
  bool yes;
  int ticks;
};

// Each tick draws a target, compares it with the display and either settles or flips. In the last
// row YES shows and the draws are 1, 0, 0: the first means NO and flips to NO, the second means
// YES and flips back, and the third agrees with the display, so the answer is final on tick 3.
TEST(RepeatChance, JackpotAnswerIsDrawnAfreshOnEveryTick) {
  const JackpotCase cases[] = {
      // A quick game with more than 45 in the budget always repeats.
      {"normal", 45.01, 1, {5, 5}, true, 2},
      {"normal", 45.01, 2, {3}, true, 1},
      // In a challenge game, or with 45 or less, only a draw of 0 says YES.
      {"leaderboard", 50.0, 1, {5}, false, 1},
      {"leaderboard", 50.0, 1, {0, 0}, true, 2},
      {"normal", 45.0, 1, {4}, false, 1},
      // YES drawn, the display flips to YES, then NO drawn: it flips back.
      {"normal", 45.0, 1, {0, 3, 4}, false, 3},
      {"normal", 10.0, 2, {1, 0, 0}, true, 3},
  };
  for (const auto& c : cases) {
    Machine mc;
    ReelController& m = mc.start();
    inside::state(m).current_feature = "jackpot";
    inside::state(m).game_type = c.game_type;
    inside::state(m).win_bank = c.win_bank;
    inside::state(m).displayed = c.shown;
    inside::state(m).repeater = c.shown == 2;
    for (int d : c.draws) mc.engine.random().queue(d);
    const Answer a = answer_after_stop(m);
    ASSERT_TRUE(a.final) << c.game_type << " " << c.win_bank;
    EXPECT_EQ(a.yes, c.yes) << c.game_type << " " << c.win_bank;
    EXPECT_EQ(a.ticks, c.ticks) << c.game_type << " " << c.win_bank;
    // The draw is made even where its value cannot matter, as in the quick game with 45.01.
    // Dropping it there would leave a queued number behind and shift the random sequence for
    // whatever draws next.
    EXPECT_EQ(mc.engine.random().queued(), 0u) << "one draw per tick";
    EXPECT_TRUE(mc.engine.random().take_errors().empty());
  }
}

// Follows one unattended offer on the engine's clock, from the flashing through the alternation to
// the answer. The steps build on each other, so a change to one advance moves the checks after it.
TEST(RepeatChance, FlashesRepeatThenAlternatesAndAsksByItselfOnThe130thTick) {
  Machine mc;
  ReelController& m = mc.start();
  inside::state(m).current_feature = "winstreak";
  inside::state(m).streak_type = "red";
  inside::state(m).totalwin = 0;  // the target is YES
  // Start is switched off by hand so that finding it enabled later proves the sequence gave it
  // back.
  m.StartButton.set_enabled(false);
  mc.sounds();
  m.scene.invoke_repeating("start_repeatchance_timer", 0, 0.1);
  // The timer was started with no delay, so settling runs its first tick without moving the clock.
  // The time read next is the zero point for the later sums.
  mc.engine.director().settle();
  const double t0 = mc.engine.time();

  // Ten ticks of the flashing, the eleventh starts the alternation.
  std::vector<std::string> texts{m.view().displayline};
  for (int k = 1; k < 10; ++k) {
    mc.engine.advance(0.1);
    texts.push_back(m.view().displayline);
  }
  // The text shows on the first two ticks and then goes off and on: shown at 0, 1, 3, 5, 7 and 9,
  // blank at 2, 4, 6 and 8.
  for (int k = 0; k < 10; ++k) EXPECT_EQ(texts[static_cast<std::size_t>(k)], k == 0 || k % 2 == 1 ? kRepeat : "") << k;
  EXPECT_TRUE(has(mc.sounds(1), "play repeat"));
  EXPECT_EQ(m.view().yesnoenabled, "false");

  mc.engine.advance(0.1);  // startrep 10: the alternation starts at once
  EXPECT_FALSE(pending(mc, "start_repeatchance_timer"));
  EXPECT_TRUE(pending(mc, "yes_no_timer"));
  EXPECT_EQ(m.view().startrep, 0);
  EXPECT_EQ(m.view().yesnoenabled, "true");
  EXPECT_EQ(m.view().displayline, kNo);  // the first flip shows NO
  const auto loop = mc.sounds(4);
  EXPECT_TRUE(has(loop, "play yesno"));
  // Start_Delay gives Start back on its second run, 0.12 s later.
  mc.engine.advance(0.12 + 1.0 / 60);
  EXPECT_TRUE(m.StartButton.enabled());

  // 130 ticks from the first: t0 + 1.0 + 129 x 0.15.
  const double first = t0 + 1.0;
  // Advancing to an absolute time cancels out the odd 0.12 s and one frame spent waiting for
  // Start. The first flip came at t0 + 1.0, so 128 intervals later is the 129th tick, 20.2 s after
  // t0.
  mc.engine.advance(first + 128 * 0.15 - mc.engine.time());
  EXPECT_EQ(m.view().timeout, 129);
  EXPECT_FALSE(m.view().repeatstop);
  EXPECT_EQ(m.view().displayline, kNo);  // 129 flips from nothing: NO
  mc.engine.advance(0.15);
  // The 130th tick makes the stop request that a press would have made, clears the counter and
  // takes Start away. Its flip is an even one, so YES is showing, which is also the target.
  EXPECT_TRUE(m.view().repeatstop);
  EXPECT_EQ(m.view().timeout, 0);
  EXPECT_FALSE(m.StartButton.enabled());
  EXPECT_EQ(m.view().displayline, kYes);
  // YES shows: the answer is final on the next tick.
  mc.engine.advance(0.15);
  EXPECT_FALSE(pending(mc, "yes_no_timer"));
  EXPECT_TRUE(pending(mc, "yes_no2_timer"));
  EXPECT_EQ(m.view().yesnoenabled, "false");
  EXPECT_TRUE(has(mc.sounds(1), "play yesrepeat"));
}

// A press during the offer goes to the answer and not to a spin, although it is the same button.
// The total of 30 is past the top value for a mixed streak, so the answer is NO whatever the
// budget holds.
TEST(RepeatChance, StartPressAsksForTheAnswerAndRestartsTheWait) {
  Machine mc;
  ReelController& m = mc.start();
  inside::state(m).current_feature = "winstreak";
  inside::state(m).streak_type = "mixed";
  inside::state(m).totalwin = 30;  // NO
  inside::state(m).credits = 10;
  // Starting from a value other than zero gives the later check for 0 something to prove.
  inside::state(m).timeout = 120;  // left by an earlier offer
  m.scene.invoke_repeating("start_repeatchance_timer", 0, 0.1);
  // Start comes back a little after the alternation begins, so both conditions have to hold before
  // the tap can count as an answer.
  ASSERT_TRUE(mc.engine.run_until([&] { return m.StartButton.enabled() && m.view().yesnoenabled == "true"; }, 3));
  const int credits = m.view().credits;
  mc.engine.tap("StartButton");
  EXPECT_TRUE(m.view().repeatstop);
  EXPECT_EQ(m.view().timeout, 0);
  EXPECT_FALSE(m.StartButton.enabled());
  EXPECT_EQ(m.view().credits, credits) << "the press is no spin";
  // At 0.15 s a tick, one second leaves ample room for the one flip that may be needed before NO
  // comes to rest.
  ASSERT_TRUE(mc.engine.run_until([&] { return pending(mc, "yes_no2_timer"); }, 1));
  EXPECT_FALSE(m.view().repeater);
}

// The first tick runs at once, so after 1.3 s fourteen have run and the fifteenth falls at 1.4 s.
// That last tick resets the counter, ends the timer, silences the loop and moves on to the
// outcome.
TEST(RepeatChance, AnswerShowsForFifteenTicksThenTheOutcome) {
  Machine mc;
  ReelController& m = mc.start();
  inside::state(m).current_feature = "other";
  inside::state(m).repeater = true;
  inside::state(m).repeatstop = true;
  m.scene.channel(4).set_sound("Sounds/yesno");
  // The loop is started by hand because this test skips the alternation, and the stop expected
  // below should have something to stop.
  m.scene.channel(4).play();
  mc.sounds();
  m.scene.invoke_repeating("yes_no2_timer", 0, 0.1);
  mc.engine.director().settle();
  mc.engine.advance(13 * 0.1);
  EXPECT_EQ(m.view().yn, 14);
  EXPECT_EQ(m.view().displayline, kYes);
  EXPECT_TRUE(m.view().repeatstop);
  mc.engine.advance(0.1);
  EXPECT_EQ(m.view().yn, 0);
  EXPECT_FALSE(pending(mc, "yes_no2_timer"));
  EXPECT_TRUE(has(mc.sounds(4), "stop "));
  // Any other feature: only the stop request is cleared.
  EXPECT_FALSE(m.view().repeatstop);
  EXPECT_EQ(m.view().current_feature, "other");
}

// The repeat costs a credit, yet the credit is not booked as a stake: money_in and win_bank stay
// as they were. The 35 is shown as a win and the bank timer starts.
TEST(RepeatChance, JackpotYesPaysTheJackpotAgainForOneCredit) {
  Machine mc;
  ReelController& m = mc.start();
  inside::state(m).current_feature = "jackpot";
  inside::state(m).repeater = true;
  inside::state(m).repeatstop = true;
  inside::state(m).credits = 3;
  const double money_in = m.view().money_in, win_bank = m.view().win_bank;
  // Calling the outcome step directly leaves out the flashing and the fifteen ticks of display, so
  // the checks see its own effects alone.
  inside::machine(m).check_repeat();
  EXPECT_EQ(m.view().credits, 2);
  EXPECT_EQ(m.view().money_in, money_in);
  EXPECT_EQ(m.view().win_bank, win_bank);
  EXPECT_EQ(m.view().win, 35.0);
  EXPECT_EQ(m.view().cashlevel, 11);
  EXPECT_TRUE(m.view().flashwinenabled);
  EXPECT_TRUE(pending(mc, "wintobank_timer"));
  EXPECT_TRUE(pending(mc, "flash_win_timer"));
  for (Image* mask : {&m.R1M1, &m.R1M2, &m.R2M1, &m.R2M2, &m.R3M1, &m.R3M2}) EXPECT_EQ(mask->sprite(), "mask_dark");
  EXPECT_FALSE(m.view().repeatstop);
  EXPECT_EQ(m.view().current_feature, "jackpot");
}

// YES keeps both the feature and the running total of 12. The total has to survive, because the
// next answer is chosen from it.
TEST(RepeatChance, StreakYesPlaysTheStreakAgain) {
  Machine mc;
  ReelController& m = mc.start();
  inside::state(m).current_feature = "winstreak";
  inside::state(m).repeater = true;
  inside::state(m).repeatstop = true;
  inside::state(m).totalwin = 12;
  inside::machine(m).check_repeat();
  EXPECT_TRUE(pending(mc, "start_winstreak_timer"));
  EXPECT_FALSE(m.view().repeatstop);
  EXPECT_EQ(m.view().totalwin, 12);
  EXPECT_EQ(m.view().current_feature, "winstreak");
}

TEST(RepeatChance, StreakNoEndsTheStreakAndGivesStartBack) {
  Machine mc;
  ReelController& m = mc.start();
  inside::state(m).current_feature = "winstreak";
  inside::state(m).streak_type = "red";
  inside::state(m).repeater = false;
  inside::state(m).repeatstop = true;
  inside::state(m).totalwin = 25;
  inside::state(m).credits = 4;
  inside::state(m).bank = 25;
  m.reelcolour1.set_color({0.5f, 0.1f, 0.0f, 1});
  // The streak's own timer is running here so that the test can see NO cancel it. The tinted
  // overlay above serves the same purpose for the fade.
  m.scene.invoke_repeating("redstreak_timer", 0, 0.15);
  inside::machine(m).check_repeat();
  EXPECT_FALSE(pending(mc, "redstreak_timer"));
  EXPECT_EQ(m.view().totalwin, 0);
  EXPECT_EQ(m.view().current_feature, "");
  EXPECT_TRUE(m.StartButton.enabled());
  EXPECT_TRUE(m.TransferButton.enabled());
  EXPECT_FALSE(m.view().repeatstop);
  for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(m.grid[i]->sprite(), "none");
  // The overlays fade back to white over 0.2 s.
  mc.engine.frames(20);
  for (Image* c : {&m.reelcolour1, &m.reelcolour2, &m.reelcolour3})
    EXPECT_EQ(c->color(), (Rgba{1, 1, 1, 1})) << c->name();
  EXPECT_FALSE(m.panel_gameover.shown());
}

// With the last credit gone, a bank above zero sends one score request and the end panel stays
// hidden for now. An empty bank sends nothing and shows the panel at once.
TEST(RepeatChance, NoWithTheLastCreditGoneEndsAChallengeOnce) {
  struct Case {
    double bank;
    bool submits;
  } cases[] = {{12.99, true}, {0.0, false}};
  for (const auto& c : cases) {
    Machine mc;
    ReelController& m = mc.start();
    inside::state(m).game_type = "leaderboard";
    inside::state(m).playername = "Ann";
    inside::state(m).current_feature = "jackpot";
    inside::state(m).repeater = false;
    inside::state(m).credits = 0;
    inside::state(m).bank = c.bank;
    mc.sounds();
    inside::machine(m).check_repeat();
    const auto& reqs = mc.engine.http().pending();
    // Counting the requests instead of searching for one also catches a score sent twice.
    const auto scores = std::count_if(
        reqs.begin(), reqs.end(), [](const auto& r) { return r.url.find("/android/weekly.php") != std::string::npos; });
    EXPECT_EQ(scores, c.submits ? 1 : 0) << c.bank;
    EXPECT_EQ(m.panel_leaderboard_end.shown(), !c.submits) << c.bank;
    if (!c.submits) {
      EXPECT_EQ(m.score_no.text(), "Unlucky Ann, you did not win anything!!");
      EXPECT_TRUE(has(mc.sounds(1), "play lose"));
    }
    EXPECT_FALSE(m.StartButton.enabled());
    EXPECT_EQ(m.view().current_feature, "");
  }
}

// In a quick game, money left in the bank can still be moved into credits. The arrow points there,
// Start stays off and the panel that ends the game is not shown.
TEST(RepeatChance, NoWithTheLastCreditGoneInAQuickGamePointsAtTheTransfer) {
  Machine mc;
  ReelController& m = mc.start();
  inside::state(m).game_type = "normal";
  inside::state(m).current_feature = "winstreak";
  inside::state(m).streak_type = "blue";
  inside::state(m).credits = 0;
  inside::state(m).bank = 6;
  inside::machine(m).check_repeat();
  EXPECT_FALSE(m.StartButton.enabled());
  EXPECT_TRUE(m.TransferButton.enabled());
  EXPECT_TRUE(pending(mc, "flash_arrow"));
  EXPECT_FALSE(m.panel_gameover.shown());
}

TEST(RepeatChance, TheDeferredJackpotRepeatFreesTheButtonFlasher) {
  // A jackpot collected with no credit left waits for a transfer.
  Machine mc([](Store& s) {
    testing::first_run_record(s);
    s.set_int("credits", 0);
    s.set_string("bank", "35");
  });
  ReelController& m = mc.start();
  // The waiting jackpot is put in place by hand after the start: the flag is set, no feature is
  // active and the button flasher is paused.
  inside::state(m).jpnc = true;
  inside::state(m).pause_buttonflasher = true;
  inside::state(m).current_feature = "";
  ASSERT_TRUE(m.TransferButton.enabled());
  mc.engine.tap("TransferButton");
  ASSERT_TRUE(mc.engine.run_until([&] { return pending(mc, "start_repeatchance_timer"); }, 2));
  mc.engine.advance(0.1);
  EXPECT_FALSE(m.view().pause_buttonflasher);
  EXPECT_EQ(m.view().current_feature, "jackpot");
  EXPECT_FALSE(m.view().jpnc);
  // The Start lamp blinks again once Start is back for the answer.
  ASSERT_TRUE(mc.engine.run_until([&] { return m.StartButton.enabled(); }, 3));
  // Eight samples 0.07 s apart cover 0.56 s of blinking. Both sprites must turn up among them,
  // since a single look could not tell a blinking lamp from a steady one.
  std::vector<std::string> seen;
  for (int k = 0; k < 8; ++k) {
    mc.engine.advance(0.07);
    seen.push_back(m.StartButton.sprite());
  }
  EXPECT_TRUE(has(seen, "start"));
  EXPECT_TRUE(has(seen, "start1"));
}

// Here the flashing timer is started directly, without a transfer. Settling runs only its first
// tick, which must already lift the pause, and startrep at 1 confirms that just one tick has run.
TEST(RepeatChance, FlashingFreesTheButtonFlasherWhoeverStartsIt) {
  Machine mc;
  ReelController& m = mc.start();
  inside::state(m).pause_buttonflasher = true;
  inside::state(m).current_feature = "jackpot";
  m.scene.invoke_repeating("start_repeatchance_timer", 0, 0.1);
  mc.engine.director().settle();
  EXPECT_FALSE(m.view().pause_buttonflasher);
  EXPECT_EQ(m.view().startrep, 1);
}

}  // namespace
}  // namespace pf
