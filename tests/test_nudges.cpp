// The nudge table, the look-ahead search, the offer, nudging, the look-up
// and the don't-hold-any offer after the last nudge.
#include <tuple>

#include "machine_fixture.h"

namespace pf {
namespace {

using testing::Machine;
using testing::pending;
using testing::set_line;

using Triple = std::tuple<int, int, int>;
// Joins the three parallel tables: entry i says how many stops reels one, two and three are
// nudged.
Triple entry(std::size_t i) { return {ReelController::rx[i], ReelController::ry[i], ReelController::rz[i]}; }

TEST(NudgeTable, HoldsEveryWayOfUpTo21NudgesByTotalThenReelOneThenReelTwo) {
  const Triple first[] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, 0, 2}, {0, 1, 1},
                          {0, 2, 0}, {1, 0, 1}, {1, 1, 0}, {2, 0, 0}, {0, 0, 3}};
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(entry(i), first[i]) << i;
  // Totals 1 to 4 have 3, 6, 10 and 15 entries, 34 together, so index 33 is the last with total 4.
  EXPECT_EQ(entry(33), Triple(4, 0, 0));
  EXPECT_EQ(entry(2022), Triple(21, 0, 0));
  // There are 2024 ways to share at most 21 nudges among three reels; without the one that moves
  // nothing, 2023 remain.
  ASSERT_EQ(ReelController::rx.size(), 2023u);
  // Strictly ordered by (total, x, y), every total 1..21: so every triple once.
  auto key = [](const Triple& t) {
    const auto [x, y, z] = t;
    return std::tuple(x + y + z, x, y);
  };
  for (std::size_t i = 0; i < 2023; ++i) {
    const auto [x, y, z] = entry(i);
    EXPECT_TRUE(x >= 0 && y >= 0 && z >= 0 && x + y + z >= 1 && x + y + z <= 21) << i;
    if (i > 0) {
      // Strictly less rules out duplicates. Together with the range check and the size of 2023,
      // that also means no triple is missing.
      EXPECT_LT(key(entry(i - 1)), key(entry(i))) << i;
    }
  }
  // The depths the search uses end where their totals end.
  EXPECT_EQ(std::get<0>(key(entry(18))), 3);
  EXPECT_EQ(std::get<0>(key(entry(19))), 4);
}

// The starting stops and what the search should leave behind: the best win, its cost in nudges,
// the first streak found and that streak's cost.
struct SearchCase {
  const char* what;
  int stops[3];
  double best_win;
  int for_win;
  const char* streak;
  int for_streak;
};

TEST(NudgeSearch, FindsTheBestWinAndTheFirstStreakWithinFourNudges) {
  // The table is sorted by total, so a win or streak met earlier never costs more than a later
  // one. That is why only a strictly bigger win replaces the best, and why the first streak is
  // kept.
  const SearchCase cases[] = {
      // Cherries one nudge each; the same three nudges reach the red block.
      {"from 1 1 1", {1, 1, 1}, 2.0, 3, "red", 3},
      // Three bsevens with one nudge of reel 3; nothing coloured is reachable.
      {"bseven a nudge away", {3, 3, 4}, 15.0, 1, "", 0},
      // A mixed line with one nudge stays, though four nudges make it all blue.
      {"first streak stays", {14, 10, 10}, 1.0, 4, "mixed", 1},
      // A bigger win further away replaces a nearer one: mixed sevens with
      // one nudge (2.0), three bsevens with three (15.0).
      {"bigger win further away", {3, 3, 15}, 15.0, 3, "", 0},
      // An equal win further away does not: pounds with one nudge or four.
      {"equal win further away", {2, 2, 11}, 1.0, 1, "", 0},
      {"nothing reachable", {1, 2, 13}, 0.0, 0, "", 0},
  };
  for (const auto& c : cases) {
    Machine mc;
    ReelController& m = mc.start();
    set_line(m, c.stops[0], c.stops[1], c.stops[2]);
    // Taken before the search so that the visible symbols can be compared afterwards; the search
    // has to work on its own copies of positions and symbols.
    const std::string line = m.view().reelone + m.view().reeltwo + m.view().reelthree;
    // Sets the depth: up to four nudges in all, shared among the reels.
    inside::state(m).potential_nudgenumber = 4;
    EXPECT_EQ(inside::machine(m).calculate_nudge_win(), c.best_win) << c.what;
    EXPECT_EQ(m.view().best_win, c.best_win) << c.what;
    EXPECT_EQ(m.view().nudges_needed_for_win, c.for_win) << c.what;
    EXPECT_EQ(m.view().streak_available, c.streak) << c.what;
    EXPECT_EQ(m.view().nudges_needed_for_streak, c.for_streak) << c.what;
    // All 34 entries are tried even when a win turns up early, because a bigger one may come
    // later.
    EXPECT_EQ(m.view().combinations, 34) << c.what;
    EXPECT_EQ(m.view().rc, 0) << c.what;
    // The real line is left alone.
    EXPECT_EQ(m.view().reelone + m.view().reeltwo + m.view().reelthree, line) << c.what;
    EXPECT_EQ(m.view().reel1pos * 100 + m.view().reel2pos * 10 + m.view().reel3pos,
              c.stops[0] * 100 + c.stops[1] * 10 + c.stops[2]);
  }
}

TEST(NudgeSearch, TestsStop16ForOneNudgeAnd13ForFourFromStop1) {
  Machine mc;
  ReelController& m = mc.start();
  set_line(m, 1, 1, 1);
  inside::state(m).potential_nudgenumber = 1;
  inside::machine(m).calculate_nudge_win();
  EXPECT_EQ(m.view().combinations, 3);
  // The test positions keep the last entry tried. A nudge lowers the stop number by one, and going
  // below 1 wraps by 16: 1 - 1 = 0 becomes 16.
  EXPECT_EQ(std::tuple(m.view().r1pos, m.view().r2pos, m.view().r3pos),
            std::tuple(16, 1, 1));  // the last entry, (1, 0, 0)
  inside::state(m).potential_nudgenumber = 4;
  inside::machine(m).calculate_nudge_win();
  // 1 - 4 = -3, and adding 16 gives 13.
  EXPECT_EQ(std::tuple(m.view().r1pos, m.view().r2pos, m.view().r3pos), std::tuple(13, 1, 1));  // (4, 0, 0)
  EXPECT_EQ(m.view().reelonetest, "melon");
}

TEST(NudgeSearch, AnyOtherDepthSearchesTheWholeTableOnTheStrip) {
  Machine mc;
  ReelController& m = mc.start();
  set_line(m, 1, 1, 1);
  // 0 is not one of the depths 1 to 4, so the search falls back to the full table.
  inside::state(m).potential_nudgenumber = 0;
  inside::machine(m).calculate_nudge_win();
  EXPECT_EQ(m.view().combinations, 2023);
  // The last entry takes reel 1 back 21 stops: stop 12, a whole turn and more.
  EXPECT_EQ(m.view().r1pos, 12);
  EXPECT_EQ(m.view().reelonetest, "bseven");
  // From the same stops, depth 4 finds only 2.0. The table has no entry without a nudge, so the
  // starting line comes up only when one reel goes right round, which takes 16.
  EXPECT_EQ(m.view().best_win, 35.0);  // reel 1 a whole turn round to the bell again
}

TEST(NudgeSearch, NoReachableWinKeepsTheOldNudgeCount) {
  Machine mc;
  ReelController& m = mc.start();
  set_line(m, 1, 2, 13);
  // A leftover from an earlier search. It survives a search without a win, so the count means
  // something only when best_win is above 0.
  inside::state(m).nudges_needed_for_win = 3;
  inside::state(m).potential_nudgenumber = 4;
  EXPECT_EQ(inside::machine(m).calculate_nudge_win(), 0.0);
  EXPECT_EQ(m.view().nudges_needed_for_win, 3);
}

// A starting line and bank, the numbers to draw, and the offer they should lead to. For the skill
// and stop-a-nudge kinds nudgenumber is still 0, because the player has not stopped them yet.
struct OfferCase {
  const char* what;
  int stops[3];
  double win_bank;
  std::vector<int> draws;  // after the one-in-five draw
  int nudgenumber;
  const char* kind;  // "skill", "pseudo", "add" or "" for none
};

TEST(NudgeOffer, SizeAndKindFollowTheBudget) {
  // Draws start at 0 and are used one higher. At a bank of 15 the draws {0, 2} mean kind 1, which
  // adds nudges, and a count of 3; {1} means kind 2, stop-a-nudge, and needs no count. At 10 the
  // kind is not drawn, so {1} is already the count, 2.
  const OfferCase cases[] = {
      {"a win one nudge away that the budget cannot afford", {3, 3, 4}, 10, {}, 0, ""},
      {"nothing reachable, full budget: skill", {1, 2, 13}, 100, {}, 0, "skill"},
      {"nothing reachable, budget 20.01: skill", {1, 2, 13}, 20.01, {}, 0, "skill"},
      {"budget 15: kind drawn 2 is stop-a-nudge", {1, 2, 13}, 15, {1}, 0, "pseudo"},
      {"budget 15: kind drawn 1 adds 1 to 3", {1, 2, 13}, 15, {0, 2}, 3, "add"},
      {"budget 14.99 adds 1 or 2", {1, 2, 13}, 14.99, {0, 1}, 2, "add"},
      {"budget 10: always added", {1, 2, 13}, 10, {1}, 2, "add"},
      // 15.0 needs 4 nudges: the offer is one short, added.
      {"a win the budget cannot afford, added one short", {13, 4, 14}, 14, {0}, 3, "add"},
      // Red streak with 3 nudges at 37: the maximum is 2, yet a count drawn as 3 stays.
      {"red streak limit cuts the maximum only", {1, 1, 1}, 37, {2}, 3, "add"},
      {"red streak at 34: the count is cut too", {1, 1, 1}, 34, {2}, 2, "add"},
      {"mixed streak one nudge away below 20", {14, 10, 10}, 19, {}, 0, ""},
  };
  for (const auto& c : cases) {
    Machine mc;
    ReelController& m = mc.start();
    set_line(m, c.stops[0], c.stops[1], c.stops[2]);
    inside::state(m).win_bank = c.win_bank;
    // Switched on beforehand, so that a case without an offer can show that Start was left alone.
    m.StartButton.set_enabled(true);
    // The one-in-five draw: 1 lets the offer go on. The draws of the case follow it in the queue,
    // in the order the code asks for them.
    mc.rand({1});
    for (int d : c.draws) mc.engine.random().queue(d);
    inside::machine(m).nudges_decide();
    // An empty queue and no errors show that the offer made exactly the listed draws. An added,
    // dropped or reordered draw in nudges_decide will upset these cases.
    EXPECT_EQ(mc.engine.random().queued(), 0u) << c.what;
    EXPECT_EQ(mc.engine.random().take_errors(), std::vector<std::string>{}) << c.what;
    // The three flags are texts, not bools, so each is compared with "true".
    const std::string kind = m.view().skillnudgesenabled == "true"    ? "skill"
                             : m.view().pseudonudgesenabled == "true" ? "pseudo"
                             : m.view().add_nudges_enabled == "true"  ? "add"
                                                                      : "";
    EXPECT_EQ(kind, c.kind) << c.what;
    EXPECT_EQ(m.view().nudgenumber, c.nudgenumber) << c.what;
    if (kind == "") {
      EXPECT_TRUE(m.StartButton.enabled()) << c.what;
      continue;
    }
    EXPECT_FALSE(m.StartButton.enabled()) << c.what;
    EXPECT_EQ(pending(mc, "skill_nudges_timer"), kind == "skill") << c.what;
    EXPECT_EQ(pending(mc, "pseudo_nudges_timer"), kind == "pseudo") << c.what;
    EXPECT_EQ(pending(mc, "add_nudges_timer"), kind == "add") << c.what;
    // Skill and stop-a-nudge are ended by pressing Start, so Start has to come back after a delay.
    // Added nudges need no press, and there it stays off.
    EXPECT_EQ(pending(mc, "Start_Delay"), kind != "add") << c.what;
  }
}

TEST(NudgeOffer, FourSpinsInFiveGetNoOfferAndNoSearch) {
  // Every draw except 1, which is the one that grants an offer.
  for (int draw : {0, 2, 3, 4}) {
    Machine mc;
    ReelController& m = mc.start();
    set_line(m, 1, 1, 1);
    inside::state(m).win_bank = 100;
    // A leftover count, to show that it is cleared even when no offer follows.
    inside::state(m).nudgenumber = 2;
    mc.rand({draw});
    inside::machine(m).nudges_decide();
    EXPECT_EQ(m.view().nudgenumber, 0);
    // Any search counts at least 3 combinations, so 0 proves that none was run.
    EXPECT_EQ(m.view().combinations, 0);
  }
}

TEST(NudgeOffer, TheStopFeaturesAnnounceThemselvesAndPlayTheMusic) {
  Machine mc;
  ReelController& m = mc.start();
  set_line(m, 1, 2, 13);
  inside::state(m).win_bank = 100;
  mc.rand({1});
  mc.sounds();
  // No time passes after this call, so text and music must come from the offer itself and not from
  // the first tick of its timer.
  inside::machine(m).nudges_decide();
  EXPECT_EQ(m.view().displayline, "     * SKILL NUDGES *");
  EXPECT_EQ(mc.sounds(4), std::vector<std::string>{"play nudge_music"});
  EXPECT_EQ(m.TransferButton.enabled(), false);
}

// Arms n nudges as the count-up leaves them.
void arm(Machine& mc, int n) {
  // Call it after start() and set_line, as the tests below do. The count and the buttons go
  // together: the hold buttons spend nudges and Cancel does the look-up.
  ReelController& m = *mc.m;
  inside::state(m).nudgenumber = n;
  for (Button* b : {&m.HoldButton1, &m.HoldButton2, &m.HoldButton3, &m.CancelButton}) b->set_enabled(true);
}

TEST(Nudging, ANudgeMovesItsReelOneStopAndReArmsTheButtons) {
  Machine mc;
  ReelController& m = mc.start();
  set_line(m, 6, 2, 13);  // melon pound melon; reel 2 to bell, then cherry
  arm(mc, 2);
  mc.sounds();
  mc.engine.tap("HoldButton2");
  // The nudge is spent at the press, while the position and the symbol change only when the reel
  // has arrived.
  EXPECT_EQ(m.view().nudgenumber, 1);
  EXPECT_EQ(mc.sounds(2), std::vector<std::string>{"play nudge_effect"});
  // All four go off during the glide, so a second press cannot start another move before the first
  // has ended.
  for (Button* b : {&m.HoldButton1, &m.HoldButton2, &m.HoldButton3, &m.CancelButton}) EXPECT_FALSE(b->enabled());
  EXPECT_EQ(m.CancelButton.sprite(), "lookup1");
  EXPECT_EQ(m.view().reel2pos, 2);  // not before the step ends
  mc.engine.frames(7);              // halfway through the 0.25 s glide
  EXPECT_EQ(m.view().reel2pos, 2);
  // A stop lies at (16 - stop) * 0.0625, so stop 2 is at 0.875. The glide takes 15 frames, and by
  // now 8 shares of 15 are done: 0.875 + 0.0333 = 0.9083.
  EXPECT_NEAR(m.Reel2.y(), 0.875f + 0.0625f * 8 / 15, 1e-5);
  mc.engine.frames(10);
  EXPECT_EQ(m.view().reel2pos, 1);
  EXPECT_EQ(m.view().reeltwo, "bell");
  EXPECT_TRUE(pending(mc, "wobble2_animation"));
  EXPECT_TRUE(pending(mc, "wins2"));
  // Melon, bell, melon pays nothing and one nudge is left, so the buttons come back.
  mc.engine.advance(0.4);
  EXPECT_TRUE(m.HoldButton1.enabled());
  EXPECT_TRUE(m.CancelButton.enabled());
}

TEST(Nudging, TheStripWrapsFromStop1To16) {
  Machine mc;
  ReelController& m = mc.start();
  set_line(m, 6, 1, 13);
  arm(mc, 2);
  mc.engine.tap("HoldButton2");
  // This is the target, set at the press. It reaches 1.0 first and is brought back to 0.0 only
  // after the glide, so the reel keeps turning the same way and does not run back over the whole
  // strip.
  EXPECT_FLOAT_EQ(m.view().reel2_x, 1.0f);
  mc.engine.advance(1.0);
  EXPECT_EQ(m.view().reel2pos, 16);
  EXPECT_EQ(m.view().reeltwo, "cherry");
  EXPECT_FLOAT_EQ(m.view().reel2_x, 0.0f);
  mc.engine.tap("HoldButton2");
  // Starts from the wrapped 0.0; without the wrap the target would be 1.0625.
  EXPECT_FLOAT_EQ(m.view().reel2_x, 0.0625f);
  mc.engine.advance(1.0);
  EXPECT_EQ(m.view().reel2pos, 15);
  EXPECT_FLOAT_EQ(m.Reel2.y(), 0.0625f);
}

TEST(Nudging, AWinningNudgeIsPaidAndClearsTheRest) {
  Machine mc;
  ReelController& m = mc.start();
  // Reel 2 goes from stop 7 to 6 and completes three melons, which pay 3.0.
  set_line(m, 6, 7, 13);  // melon pound melon: reel 2 one nudge from melon
  arm(mc, 3);
  mc.engine.tap("HoldButton2");
  mc.engine.advance(0.3);
  EXPECT_EQ(m.view().reeltwo, "melon");
  // One nudge was used and two were left; the win drops them.
  EXPECT_EQ(m.view().nudgenumber, 0);
  EXPECT_EQ(m.view().lastwin, 3.0);
  EXPECT_TRUE(pending(mc, "cashwin_timer"));
  EXPECT_EQ(m.NudgePanel.sprite(), "N_0");
}

TEST(Nudging, TheLastLosingNudgeEndsTheNudgesAndGivesStartBack) {
  Machine mc;
  ReelController& m = mc.start();
  set_line(m, 1, 2, 13);
  inside::state(m).win_bank = 60;
  // Set beforehand, as is the lit lamp, so that the checks below show both being cleared.
  inside::state(m).holder = true;
  m.nudgenow.set_sprite("nudge_light");
  arm(mc, 1);
  // The draw is used up although cherry, pound, melon has no pair, as the empty queue below
  // confirms.
  mc.rand({5});  // no don't-hold-any offer
  mc.sounds();
  mc.engine.tap("HoldButton1");
  mc.engine.advance(0.3);
  EXPECT_EQ(m.view().reelone, "cherry");
  EXPECT_EQ(m.NudgePanel.sprite(), "N_0");
  EXPECT_EQ(m.nudgenow.sprite(), "nudge_dark");
  EXPECT_FALSE(m.view().holder);
  EXPECT_FALSE(m.HoldButton1.enabled());
  const auto s = mc.sounds(4);
  // The last thing on this channel must be a stop, so nothing keeps playing once the nudges are
  // over.
  EXPECT_EQ(s.back(), "stop ");
  EXPECT_EQ(mc.engine.random().queued(), 0u);
  EXPECT_TRUE(mc.until_start(0.4));
  // With no nudges left, the step that gives the buttons back must not be waiting.
  EXPECT_FALSE(pending(mc, "wins2"));
}

TEST(LookUp, ShowsTheNextStopsAndChangesNothing) {
  Machine mc;
  ReelController& m = mc.start();
  set_line(m, 1, 2, 13);
  arm(mc, 2);
  mc.sounds();
  mc.engine.tap("CancelButton");
  EXPECT_EQ(mc.sounds(2), std::vector<std::string>{"play repeat"});
  EXPECT_FALSE(m.CancelButton.enabled());
  EXPECT_FALSE(m.HoldButton2.enabled());
  EXPECT_EQ(m.HoldButton2.sprite(), "holdbutton_dark");
  // By now each reel has moved one stop forward: reel 1 from 0.9375 to 1.0 and reel 3 from 0.1875
  // to 0.25.
  mc.engine.frames(14);
  EXPECT_NEAR(m.Reel1.y(), 1.0f, 1e-5);  // one stop on, not wrapped
  EXPECT_NEAR(m.Reel3.y(), 0.25f, 1e-5);
  mc.engine.advance(0.5);
  EXPECT_FLOAT_EQ(m.Reel1.y(), 0.9375f);
  EXPECT_FLOAT_EQ(m.Reel3.y(), 0.1875f);
  // The target has to return as well as the picture, or the next nudge would start one stop off.
  EXPECT_FLOAT_EQ(m.view().reel1_x, 0.9375f);
  EXPECT_EQ(std::tuple(m.view().reel1pos, m.view().reel2pos, m.view().reel3pos), std::tuple(1, 2, 13));
  EXPECT_EQ(m.view().reelone, "bell");
  // Looking costs no nudge, and the buttons come back for the real one.
  EXPECT_EQ(m.view().nudgenumber, 2);
  EXPECT_TRUE(m.CancelButton.enabled());
  EXPECT_TRUE(m.HoldButton2.enabled());
}

TEST(LookUp, ATargetOf1GoesTo10625AndBack) {
  Machine mc;
  ReelController& m = mc.start();
  set_line(m, 1, 2, 13);
  // Puts the target at the far end of the strip by hand. The look-up then runs past it to 1.0625
  // without wrapping, so that taking the same step off again ends at exactly 1.0.
  inside::state(m).reel1_x = 1.0f;
  arm(mc, 1);
  mc.engine.tap("CancelButton");
  EXPECT_FLOAT_EQ(m.view().reel1_x, 1.0625f);
  mc.engine.advance(1);
  EXPECT_FLOAT_EQ(m.view().reel1_x, 1.0f);
  EXPECT_FLOAT_EQ(m.Reel1.y(), 1.0f);
}

TEST(WinAfterNudge, OffersDontHoldAnyTwoTimesInSevenUnlessThePairIsWithdrawn) {
  // Draws 0 and 1 grant the offer, 2 does not. The pair may lie on any two reels, as with stops
  // 11, 5, 11. Some pairs need a minimum bank: at 19.99 the gbar pair gets nothing and at 20 it
  // does, while a pound pair is offered even at 5.
  struct Case {
    const char* what;
    int stops[3];
    double win_bank;
    int draw;
    bool offered;
  } cases[] = {
      {"bell pair at 40", {1, 1, 5}, 40, 0, false},         {"bell pair at 60, draw 1", {1, 1, 5}, 60, 1, true},
      {"bell pair at 60, draw 2", {1, 1, 5}, 60, 2, false}, {"gbar pair below 20", {11, 5, 11}, 19.99, 0, false},
      {"gbar pair at 20", {11, 5, 11}, 20, 0, true},        {"red pair below 50", {5, 15, 15}, 49.99, 0, false},
      {"blue pair at 50", {9, 5, 9}, 50, 0, true},          {"pound pair at 5", {2, 7, 5}, 5, 1, true},
      {"no identical pair", {14, 3, 5}, 60, 0, false},
  };
  for (const auto& c : cases) {
    Machine mc;
    ReelController& m = mc.start();
    set_line(m, c.stops[0], c.stops[1], c.stops[2]);
    inside::state(m).win_bank = c.win_bank;
    // A single draw is queued for each case, including those where the pair or the bank rules the
    // offer out.
    mc.rand({c.draw});
    mc.sounds();
    inside::machine(m).win_after_nudge();
    // Both flags, the timer and the hold buttons must agree, whether or not the offer is made.
    EXPECT_EQ(m.view().winafternudge == "true", c.offered) << c.what;
    EXPECT_EQ(m.view().spinthewin == "true", c.offered) << c.what;
    EXPECT_EQ(pending(mc, "dontholdany_timer"), c.offered) << c.what;
    EXPECT_EQ(m.HoldButton1.enabled(), c.offered) << c.what;
    if (c.offered) {
      EXPECT_TRUE(m.view().holder);
      EXPECT_EQ(mc.sounds(1), std::vector<std::string>{"play okedoke"}) << c.what;
    }
  }
}

}  // namespace
}  // namespace pf
