// The paytable, the cash-ladder level and what a line starts.
#include "machine_fixture.h"

namespace pf {
namespace {

using testing::Machine;
using testing::set_line;

// Three equal symbols pay their own amount. Sevens of mixed colour pay 2.0 and bars of mixed
// colour 2.4, but the two groups do not combine: rseven, rbar, bseven pays 0. The colour words red
// and blue are not paid as symbols.
TEST(Paytable, AmountsInTheirOrder) {
  struct Case {
    const char *a, *b, *c;
    double amount;
  } cases[] = {
      {"cherry", "cherry", "cherry", 2.0},  {"bell", "bell", "bell", 35.0},    {"rseven", "rseven", "rseven", 20.0},
      {"bseven", "bseven", "bseven", 15.0}, {"pound", "pound", "pound", 1.0},  {"melon", "melon", "melon", 3.0},
      {"gbar", "gbar", "gbar", 5.0},        {"ybar", "ybar", "ybar", 7.0},     {"rbar", "rbar", "rbar", 10.0},
      {"rseven", "bseven", "rseven", 2.0},  {"gbar", "ybar", "rbar", 2.4},     {"rbar", "rbar", "gbar", 2.4},
      {"cherry", "cherry", "melon", 0.0},   {"red", "red", "red", 0.0},        {"blue", "blue", "blue", 0.0},
      {"bell", "bell", "pound", 0.0},       {"rseven", "rbar", "bseven", 0.0}, {"", "", "", 0.0},
  };
  Machine mc;
  ReelController& m = mc.start();
  for (const auto& c : cases) {
    // A value no line pays, so a losing line must write its 0.0 over it and cannot pass by leaving
    // the field alone.
    inside::state(m).win_amount = 99;
    EXPECT_EQ(inside::machine(m).assign_win_values(c.a, c.b, c.c), c.amount) << c.a << c.b << c.c;
    EXPECT_EQ(m.view().win_amount, c.amount);
  }
}

TEST(CashLevel, OnlyLadderValuesChangeTheLevel) {
  Machine mc;
  ReelController& m = mc.start();
  // Levels count from 1 and the array from 0, so 2.4 at index 3 is level 4.
  const double ladder[] = {1.0, 1.6, 2.0, 2.4, 3.0, 5.0, 7.0, 10.0, 15.0, 20.0, 35.0};
  for (int level = 1; level <= 11; ++level) {
    inside::state(m).win = ladder[level - 1];
    inside::machine(m).win_to_cashlevel();
    EXPECT_EQ(m.view().cashlevel, level);
  }
  // The last value is a hair above 2.4: the literal rounds to the double 2.4, and 1e-15 moves it
  // about two steps up. It must not count as 2.4, so the ladder is matched exactly, without a
  // tolerance.
  for (double other : {4.0, 0.0, 2.3999999999999999 + 1e-15}) {
    // Level 6 belongs to 5.0, which is not among these wins, so a level still at 6 means that
    // nothing was written.
    inside::state(m).cashlevel = 6;
    inside::state(m).win = other;
    inside::machine(m).win_to_cashlevel();
    EXPECT_EQ(m.view().cashlevel, 6) << other;
  }
}

TEST(Wins, ColouredLosingLinesOpenTheirStreak) {
  struct Case {
    int s[3];
    const char* type;
    const char* message;
  } cases[] = {
      {{14, 15, 15}, "red", "      * RED STREAK *"},
      {{9, 9, 10}, "blue", "     * GREEN STREAK *"},
      {{15, 9, 15}, "", ""},  // mixed: its own feature starts it
  };
  for (const auto& c : cases) {
    Machine mc;
    ReelController& m = mc.start();
    set_line(m, c.s[0], c.s[1], c.s[2]);
    // Nudges and a hold are given beforehand so that their removal by the streak can be seen.
    inside::state(m).nudgenumber = 2;
    inside::state(m).holder = true;
    mc.sounds();
    inside::machine(m).wins();
    EXPECT_EQ(m.view().win, 0.0);
    EXPECT_EQ(m.view().current_feature, "winstreak");
    // An empty type marks the mixed line, for which just the zero win and the feature are checked.
    if (*c.type) {
      EXPECT_EQ(m.view().streak_type, c.type);
      EXPECT_EQ(m.view().displayline, c.message);
      EXPECT_EQ(m.view().nudgenumber, 0);
      EXPECT_FALSE(m.view().holder);
      EXPECT_TRUE(mc.engine.scene()->is_invoking("bomb_effect_timer"));
      EXPECT_EQ(mc.sounds(4), std::vector<std::string>{"stop "});
    }
  }
}

// All three stops have to be coloured. Here 15 and 14 are red but 4 has no colour, so neither the
// feature nor its timer starts.
TEST(Wins, TwoColouredStopsStartNothing) {
  Machine mc;
  ReelController& m = mc.start();
  set_line(m, 15, 14, 4);  // red, red, none
  inside::machine(m).wins();
  EXPECT_EQ(m.view().current_feature, "");
  EXPECT_FALSE(mc.engine.scene()->is_invoking("bomb_effect_timer"));
}

TEST(Wins, PaidWinStartsTheCollectionAndClearsTheOffers) {
  Machine mc;
  ReelController& m = mc.start();
  // The stops are coloured as well as paid, so this line also fixes the precedence: an amount
  // above zero goes to the collection and current_feature stays empty.
  set_line(m, 8, 8, 8);  // three rbar, all in the blue block: paid, not a streak
  inside::state(m).nudgenumber = 3;
  inside::state(m).holder = true;
  inside::state(m).timesheld = 2;
  // Lit beforehand to show that wins() leaves this mask alone while it darkens R1M1 and R3M2.
  m.R1M3.set_sprite("mask_light");
  mc.sounds();
  inside::machine(m).wins();
  EXPECT_EQ(m.view().win, 10.0);
  EXPECT_EQ(m.view().lastwin, 10.0);
  EXPECT_EQ(m.view().current_feature, "");
  EXPECT_EQ(m.view().nudgenumber, 0);
  EXPECT_FALSE(m.view().holder);
  EXPECT_EQ(m.view().timesheld, 0);
  EXPECT_EQ(m.view().p, 1);
  EXPECT_EQ(m.view().cashlevel, 8);
  EXPECT_TRUE(m.view().flashwinenabled);
  EXPECT_FALSE(m.StartButton.enabled());
  EXPECT_EQ(m.R1M1.sprite(), "mask_dark");
  EXPECT_EQ(m.R3M2.sprite(), "mask_dark");
  EXPECT_EQ(m.R1M3.sprite(), "mask_light");
  // A win of 10.0 is level 8, and the cash array counts from 0, so its lamp is at index 7.
  EXPECT_EQ(m.cash[7]->sprite(), "cash/cash_gbp/Dark/cash8gbp");
  EXPECT_TRUE(mc.engine.scene()->is_invoking("cashwin_timer"));
  EXPECT_TRUE(pf::headless::Inspect::invoking(*mc.engine.scene(), "flash_win_timer"));
  EXPECT_EQ(mc.sounds(), (std::vector<std::string>{"stop ", "play winner"}));
}

TEST(Wins, ThreeBellsGoToTheJackpotWithoutTheCollection) {
  Machine mc;
  ReelController& m = mc.start();
  set_line(m, 1, 1, 1);
  // An earlier win that must survive: three bells set win to 35.0 but skip the step that copies a
  // paid win into lastwin.
  inside::state(m).lastwin = 3.0;
  inside::machine(m).wins();
  EXPECT_EQ(m.view().win, 35.0);
  EXPECT_EQ(m.view().lastwin, 3.0);
  EXPECT_EQ(m.view().p, 1);
  EXPECT_FALSE(mc.engine.scene()->is_invoking("cashwin_timer"));
}

TEST(Wins, LosingNudgeWithNudgesLeftReArmsTheButtonsAfter04Seconds) {
  for (const char* feature : {"", "winstreak", "jackpot"}) {
    Machine mc;
    ReelController& m = mc.start();
    set_line(m, 4, 5, 6);  // ybar, cherry, melon
    inside::state(m).nudgenumber = 2;
    inside::state(m).current_feature = feature;
    inside::machine(m).wins();
    // 0.39 and then 0.41 seconds lie on either side of the 0.4 second delay, so both a re-arm that
    // is too early and one that is too late fail.
    mc.engine.advance(0.39);
    EXPECT_FALSE(m.HoldButton1.enabled());
    mc.engine.advance(0.02);
    // A running feature blocks the re-arm; only the empty name lets the buttons come back.
    const bool rearmed = std::string(feature).empty();
    EXPECT_EQ(m.HoldButton1.enabled(), rearmed) << feature;
    EXPECT_EQ(m.HoldButton3.enabled(), rearmed) << feature;
    EXPECT_EQ(m.CancelButton.enabled(), rearmed) << feature;
  }
}

TEST(Wins, NudgesUsedUpBeforeTheReArmLeaveTheButtonsAlone) {
  Machine mc;
  ReelController& m = mc.start();
  set_line(m, 4, 5, 6);
  inside::state(m).nudgenumber = 1;
  inside::machine(m).wins();
  // Taken away after the delay has begun. The buttons stay disabled because the nudges are counted
  // again when the delay ends, not just when it starts.
  inside::state(m).nudgenumber = 0;
  mc.engine.advance(1);
  EXPECT_FALSE(m.HoldButton1.enabled());
}

// The first case is offered the transfer; each of the others changes one thing that withholds it:
// an empty bank, 80 credits, or a nudge still to be played.
TEST(Wins, LosingLineOffersTheTransferOfABank) {
  struct Case {
    double bank;
    int credits, nudges;
    bool offered;
  } cases[] = {{2.0, 10, 0, true}, {0.0, 10, 0, false}, {2.0, 80, 0, false}, {2.0, 10, 1, false}};
  for (const auto& c : cases) {
    Machine mc;
    ReelController& m = mc.start();
    // Disabled first, so an enabled button at the end can only be the work of wins().
    inside::machine(m).disable_transferbutton();
    set_line(m, 4, 5, 6);
    inside::state(m).bank = c.bank;
    inside::state(m).credits = c.credits;
    inside::state(m).nudgenumber = c.nudges;
    inside::machine(m).wins();
    EXPECT_EQ(m.TransferButton.enabled(), c.offered) << c.bank << " " << c.credits;
    EXPECT_EQ(m.TransferButton.sprite(), c.offered ? "coin_light" : "coin_dark");
  }
}

}  // namespace
}  // namespace pf
