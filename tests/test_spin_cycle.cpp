// The spin cycle: the roles of Start, the bookings, the travel, the forced
// result and what follows when the reels stop.
#include <algorithm>

#include "machine_fixture.h"

namespace pf {
namespace {

using testing::Machine;
using testing::pending;

// The draws 2, 3 and 4 are added to the shortest travels 4, 9 and 16, and a reel's stop number
// goes down as it travels. Reel 1 goes from 1 to 1 - 6 = -5, which wraps to 11. Reel 3 goes to 1 -
// 20 = -19 and wraps twice to 13.
TEST(Spin, BooksTheStakeAndTakesACredit) {
  Machine mc([](Store& s) {
    testing::first_run_record(s);
    s.set_int("credits", 5);
  });
  ReelController& m = mc.start();
  mc.rand({2, 3, 4});
  mc.engine.tap("StartButton");
  EXPECT_EQ(m.view().credits, 4);
  EXPECT_EQ(m.view().money_in, 200.5);
  EXPECT_EQ(m.view().profit_bank, 0.04);
  EXPECT_EQ(m.view().win_bank, 0.44);
  EXPECT_EQ(m.view().hopper, 250.0);  // full: the stake goes to the cash box
  EXPECT_EQ(m.view().cashbox, 0.5);
  // The counters begin with 200 in, so 80 percent means 160 paid out. Booking the stake first
  // would give 160 / 200.5, about 79.8.
  EXPECT_EQ(m.view().percentage, 80.0);  // from the counters before this stake
  EXPECT_EQ(m.view().totalspins, 1);
  EXPECT_EQ(m.view().gamespins, 1);
  // Travels 6, 12 and 20 from stop 1.
  EXPECT_EQ(m.view().reel1pos, 11);
  EXPECT_EQ(m.view().reel2pos, 5);
  EXPECT_EQ(m.view().reel3pos, 13);
  EXPECT_FALSE(m.StartButton.enabled());
  EXPECT_EQ(m.StartButton.sprite(), "start");
  EXPECT_EQ(m.TransferButton.sprite(), "coin_dark");
}

// The limit is tested before the addition, so 129.9 may pass it and end at 130.34, while exactly
// 130 no longer grows. The last two rows show that one exact player name adds 0.40 per spin, and
// that the same name with one more character adds the usual 0.44.
TEST(Spin, WinBudgetGrowsOnlyBelow130) {
  struct Case {
    double before;
    const char* player;
    double after;
  } cases[] = {{0, " ", 0.44},      {129.9, " ", 130.34},   {130.34, " ", 130.34},
               {130.0, " ", 130.0}, {10, "Owen R 3", 10.4}, {10, "Owen R 33", 10.44}};
  for (const auto& c : cases) {
    Machine mc;
    ReelController& m = mc.start();
    inside::state(m).win_bank = c.before;
    inside::state(m).playername = c.player;
    inside::state(m).current_feature = "";
    // Three travels come first. The fourth number is for the draw made when the budget is above
    // 100, where anything but 0 means no forced result.
    mc.rand({0, 0, 0, 1});  // and no forced result
    mc.engine.tap("StartButton");
    EXPECT_EQ(m.view().win_bank, c.after) << c.before << " " << c.player;
  }
}

// The first stake fills the hopper exactly, 249.5 + 0.5 = 250. The second finds it full and goes
// to the cash box, so a stake is never split between the two.
TEST(Spin, HopperTakesStakesUntilItHolds250) {
  Machine mc;
  ReelController& m = mc.start();
  inside::state(m).hopper = 249.5;
  mc.engine.tap("StartButton");
  EXPECT_EQ(m.view().hopper, 250.0);
  EXPECT_EQ(m.view().cashbox, 0.0);
  ASSERT_TRUE(mc.until_start());
  mc.engine.tap("StartButton");
  EXPECT_EQ(m.view().hopper, 250.0);
  EXPECT_EQ(m.view().cashbox, 0.5);
}

// One row of the travel table. The draws are listed for the free reels only, from left to right,
// because a held reel uses none.
struct TravelCase {
  const char* holds;  // "HFF": reel 1 held
  std::vector<int> draws;
  int stops[3];  // from stops 1, 1, 1 (reel 1 from 3 when noted)
};

// The shortest travel of a reel depends on how many reels to its left are free. Reel 2 starts from
// 9, or from 4 when reel 1 is held. Reel 3 starts from 16 with both free, 11 with one held and 4
// with two held. In the row FHF, reel 3 draws 4 and travels 11 + 4 = 15, so 1 - 15 = -14 wraps to
// stop 2.
TEST(Spin, TravelDependsOnTheHeldReelsToTheLeft) {
  const TravelCase cases[] = {
      {"FFF", {0, 0, 0}, {13, 8, 1}},  // 4, 9, 16
      {"FFF", {4, 4, 4}, {9, 4, 13}},  // 8, 13, 20: reel 3 wraps twice
      {"HFF", {0, 0}, {1, 13, 6}},     // -, 4, 11
      {"FHF", {0, 4}, {13, 1, 2}},     // 4, -, 15
      {"HHF", {4}, {1, 1, 9}},         // -, -, 8
      {"HFH", {4}, {1, 9, 1}},         // -, 8, -
      {"FFH", {0, 0}, {13, 8, 1}},     // 4, 9, -
  };
  for (const auto& c : cases) {
    Machine mc;
    ReelController& m = mc.start();
    inside::state(m).win_bank = 60;  // above every threshold of the stop correction
    inside::state(m).hold1 = c.holds[0] == 'H' ? "true" : "false";
    inside::state(m).hold2 = c.holds[1] == 'H' ? "true" : "false";
    inside::state(m).hold3 = c.holds[2] == 'H' ? "true" : "false";
    for (int d : c.draws) mc.engine.random().queue(d);
    mc.engine.tap("StartButton");
    EXPECT_EQ(m.view().reel1pos, c.stops[0]) << c.holds;
    EXPECT_EQ(m.view().reel2pos, c.stops[1]) << c.holds;
    EXPECT_EQ(m.view().reel3pos, c.stops[2]) << c.holds;
    // Also depends on the budget: at 60 it is below the level where a further draw for a forced
    // result is made.
    EXPECT_EQ(mc.engine.random().queued(), 0u) << c.holds << ": one draw per free reel";
  }
}

// Works through one wrap from a start other than 1: 3 - 8 = -5, and adding 16 gives 11.
TEST(Spin, ReelOneFromStop3Travelling8LandsOn11) {
  Machine mc;
  ReelController& m = mc.start();
  inside::state(m).win_bank = 60;
  inside::state(m).reel1pos = 3;
  mc.rand({4, 0, 0});
  mc.engine.tap("StartButton");
  EXPECT_EQ(m.view().reel1pos, 11);
}

TEST(Spin, TravelIsAlwaysInItsRange) {
  // The first spin of many machines, so no offer or feature of one spin
  // stands in the way of the next.
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    Machine mc;
    mc.engine.random().seed(seed);
    ReelController& m = mc.start();
    inside::state(m).win_bank = 60;
    // The positions are read before the tap because the press itself already sets the final stops;
    // the reels only move towards them afterwards.
    const int p1 = m.view().reel1pos, p2 = m.view().reel2pos, p3 = m.view().reel3pos;
    ASSERT_EQ(mc.engine.tap("StartButton"), Director::PressResult::Done);
    // Recovers the travel from the two stops. In C++ the remainder of a negative number is
    // negative or zero, hence the added 16: from 1 to 13 gives -12, then 4. Whole turns are lost,
    // so a travel of 16 to 20 reads as 0 to 4.
    auto travel = [](int from, int to) { return ((from - to) % 16 + 16) % 16; };
    const int t1 = travel(p1, m.view().reel1pos), t2 = travel(p2, m.view().reel2pos),
              t3 = travel(p3, m.view().reel3pos);
    EXPECT_TRUE(t1 >= 4 && t1 <= 8) << t1;
    EXPECT_TRUE(t2 >= 9 && t2 <= 13) << t2;
    EXPECT_TRUE(t3 >= 0 && t3 <= 4) << t3;  // 16..20 stops
  }
}

// Start is enabled by hand to reach a press that has no credit behind it. The press changes no
// counter and moves no reel, but it does work out the percentage again, 170 of 200 being 85, and
// switches Start off.
TEST(Spin, PressWithNoCreditTakesNoSpinAndCountsNone) {
  Machine mc([](Store& s) {
    testing::first_run_record(s);
    s.set_int("credits", 0);
    s.set_int("totalspins", 7);
  });
  ReelController& m = mc.start();
  m.StartButton.set_enabled(true);  // as after the collection of a last win
  inside::state(m).spins_since_submission = 3;
  inside::state(m).money_out = 170;
  mc.engine.tap("StartButton");
  EXPECT_EQ(m.view().totalspins, 7);
  EXPECT_EQ(m.view().gamespins, 0);
  EXPECT_EQ(m.view().spins_since_submission, 3);
  EXPECT_EQ(m.view().credits, 0);
  EXPECT_EQ(m.view().money_in, 200.0);
  EXPECT_EQ(m.view().percentage, 85.0);
  EXPECT_EQ(m.view().reel1pos, 1);
  EXPECT_FALSE(mc.engine.scene()->animating());
  EXPECT_FALSE(m.StartButton.enabled());
}

// Adding 1 to the largest int is undefined behaviour in C++, so the counters must stop there. The
// credit going from 50 to 49 proves that a spin really took place.
TEST(Spin, SpinCountersAtTheirLargestValueStayThereAndAreSavedSo) {
  constexpr int kMax = std::numeric_limits<int>::max();
  Machine mc([](Store& s) {
    testing::first_run_record(s);
    s.set_int("totalspins", kMax);
  });
  ReelController& m = mc.start();
  inside::state(m).gamespins = kMax;
  inside::state(m).spins_since_submission = kMax;
  // With the network on, the tally report would set spins_since_submission back to 0 and hide
  // whether the counter held its value.
  mc.engine.device().set_network(false);
  mc.engine.tap("StartButton");
  ASSERT_TRUE(mc.until_start());
  EXPECT_EQ(m.view().totalspins, kMax);
  EXPECT_EQ(m.view().gamespins, kMax);
  EXPECT_EQ(m.view().spins_since_submission, kMax);
  EXPECT_EQ(mc.engine.store().get_int("totalspins"), kMax);
  EXPECT_EQ(m.view().credits, 49);
}

// Each row starts at 24, so this spin is the twenty-fifth. A report resets the count to 0. With a
// blank or empty name, or with no network, no reset happens and the count stands at 25.
TEST(Spin, EveryTwentyFifthSpinReportsTheTallyForANamedPlayer) {
  struct Case {
    const char* player;
    bool network;
    int after;
  } cases[] = {{"PLA4711", true, 0}, {" ", true, 25}, {"", true, 25}, {"PLA4711", false, 25}};
  for (const auto& c : cases) {
    Machine mc;
    ReelController& m = mc.start();
    inside::state(m).playername = c.player;
    mc.engine.device().set_network(c.network);
    inside::state(m).spins_since_submission = 24;
    mc.engine.tap("StartButton");
    EXPECT_EQ(m.view().spins_since_submission, c.after) << c.player << " " << c.network;
  }
}

// The press stops the running choice and moves its value: 3 leaves skillnudgenumber, which drops
// to 0, and arrives in nudgenumber. Credits and spin count stay put, since a press with this role
// must not go on to start a spin.
TEST(StartRoles, StoppingSkillNudgesTakesNoCreditAndHandsTheNudgesOver) {
  Machine mc;
  ReelController& m = mc.start();
  inside::state(m).skillnudgesenabled = "true";
  inside::state(m).skillnudgenumber = 3;
  mc.sounds();
  mc.engine.tap("StartButton");
  EXPECT_EQ(m.view().credits, 50);
  EXPECT_EQ(m.view().nudgenumber, 3);
  EXPECT_EQ(m.view().skillnudgenumber, 0);
  EXPECT_EQ(m.view().skillnudgesenabled, "false");
  EXPECT_FALSE(m.StartButton.enabled());
  EXPECT_EQ(mc.sounds(), (std::vector<std::string>{"play select", "stop "}));
  EXPECT_TRUE(pending(mc, "add_nudges_timer"));
  EXPECT_EQ(m.view().totalspins, 0);
}

// The number handed over is the chosen one in every case, but the panel has pictures for 1 to 4
// only. A choice of 5 therefore keeps nudgenumber at 5 while the panel shows N_0, the same as for
// 0.
TEST(StartRoles, StoppingPseudoNudgesShowsTheChosenNudge) {
  for (int chosen : {0, 1, 2, 3, 4, 5}) {
    Machine mc;
    ReelController& m = mc.start();
    inside::state(m).pseudonudgesenabled = "true";
    inside::state(m).chosennudge = chosen;
    mc.engine.tap("StartButton");
    EXPECT_EQ(m.view().nudgenumber, chosen);
    const std::string expected = chosen >= 1 && chosen <= 4 ? "N_" + std::to_string(chosen) : "N_0";
    EXPECT_EQ(m.NudgePanel.sprite(), expected);
    EXPECT_TRUE(pending(mc, "add_nudges_timer"));
  }
}

TEST(StartRoles, AnsweringTheRepeatChanceTakesNoSpin) {
  Machine mc;
  ReelController& m = mc.start();
  inside::state(m).yesnoenabled = "true";
  inside::state(m).timeout = 40;
  mc.engine.tap("StartButton");
  EXPECT_TRUE(m.view().repeatstop);
  EXPECT_EQ(m.view().timeout, 0);
  EXPECT_FALSE(m.StartButton.enabled());
  EXPECT_EQ(m.view().credits, 50);
  // The press has several roles, and this one must not fall through into the role that hands out
  // nudges.
  EXPECT_FALSE(pending(mc, "add_nudges_timer"));
}

// This spin takes a credit and adds 0.5 to money_in, but neither budget nor the cash box gets a
// share.
TEST(StartRoles, LikeItSpinBooksOnlyTheStake) {
  Machine mc;
  ReelController& m = mc.start();
  inside::state(m).spinthewin = "true";
  inside::state(m).holder = true;
  // The counters begin at 5 so that a missing reset would show. Left at their starting values, the
  // checks below might pass without one.
  inside::state(m).ls = inside::state(m).il = inside::state(m).dha = 5;
  mc.sounds();
  mc.engine.tap("StartButton");
  EXPECT_EQ(m.view().credits, 49);
  EXPECT_EQ(m.view().money_in, 200.5);
  EXPECT_EQ(m.view().win_bank, 0.0);
  EXPECT_EQ(m.view().profit_bank, 0.0);
  EXPECT_EQ(m.view().cashbox, 0.0);
  EXPECT_FALSE(m.view().holder);
  EXPECT_EQ(m.view().ls + m.view().dha, 0);
  EXPECT_EQ(m.view().il, 1);  // reset, then the like-it timer's first tick
  EXPECT_TRUE(pending(mc, "ilikeit_timer"));
  EXPECT_EQ(mc.sounds(3), std::vector<std::string>{"play LIKE-IT"});
}

// Each row after the first spoils or shifts one condition. The budget is tested after the spin's
// own 0.44 is added, and must be above 100: 99.56 reaches 100 and fails. Credits are counted after
// the stake too, so three before the spin leave two and pass, while two leave one and fail.
TEST(ForcedResult, SpinwinNeedsAFullBudgetADrawNoHoldsTwoCreditsAndAQuickGame) {
  struct Case {
    const char* what;
    double win_bank;
    int credits;
    const char* hold1;
    const char* game_type;
    int draw;
    bool spinwin;
  } cases[] = {
      {"all conditions", 101, 50, "false", "normal", 0, true},
      {"budget reaching 100", 99.56, 50, "false", "normal", 0, false},
      {"draw not 0", 101, 50, "false", "normal", 3, false},
      {"a reel held", 101, 50, "true", "normal", 0, false},
      {"two credits before the spin", 101, 2, "false", "normal", 0, false},
      {"three credits before the spin", 101, 3, "false", "normal", 0, true},
      {"challenge game", 101, 50, "false", "leaderboard", 0, false},
  };
  for (const auto& c : cases) {
    Machine mc;
    ReelController& m = mc.start();
    inside::state(m).win_bank = c.win_bank;
    inside::state(m).credits = c.credits;
    inside::state(m).hold1 = c.hold1;
    inside::state(m).game_type = c.game_type;
    m.StartButton.set_enabled(true);
    const bool held = std::string(c.hold1) == "true";
    // Travels, then the one-in-ten draw (only over 100), then the colour.
    mc.rand({0, 0});
    if (!held) mc.rand({0});
    if (c.win_bank + 0.44 > 100) mc.rand({c.draw});  // tested after the spin's booking
    mc.rand({0});
    mc.engine.tap("StartButton");
    EXPECT_EQ(m.view().current_feature == "spinwin", c.spinwin) << c.what;
    if (c.spinwin) {
      EXPECT_EQ(m.view().spinfruit1, "red") << c.what;
      // The forced result replaces the stops that the travels gave. Red sits at stop 15 on each
      // reel, whereas travels of 4, 9 and 16 from stop 1 would have ended at 13, 8 and 1.
      EXPECT_EQ(m.view().reel1pos, 15);
      EXPECT_EQ(m.view().reel2pos, 15);
      EXPECT_EQ(m.view().reel3pos, 15);
    }
  }
}

TEST(ForcedResult, ColourDrawOneGivesBlue) {
  Machine mc;
  ReelController& m = mc.start();
  inside::state(m).win_bank = 120;
  // Three travels, then 0 for the forced result, then 1 for the colour. A 0 in the last place
  // would give red.
  mc.rand({0, 0, 0, 0, 1});
  mc.engine.tap("StartButton");
  EXPECT_EQ(m.view().spinfruit3, "blue");
  EXPECT_EQ(m.view().reel3pos, 9);
  // Three blues then open a streak, whose prize spin turns the reels again.
  ASSERT_TRUE(mc.engine.run_until([&] { return m.view().reel3stop; }, 10));
  EXPECT_EQ(m.view().reelthree, "blue");
}

// Measures from the moment the third reel stops. The tolerance covers only the rounding of the
// clock's sums, not a frame.
TEST(AfterTheSpin, StartComesBack035SecondsAfterTheReelsStop) {
  Machine mc([](Store& s) {
    testing::first_run_record(s);
    s.set_int("credits", 2);  // one credit left after the spin: no offers
  });
  ReelController& m = mc.start();
  mc.engine.tap("StartButton");
  mc.engine.run_until([&] { return m.view().reel3stop; }, 5);
  const double stopped = mc.engine.time();
  ASSERT_TRUE(mc.until_start());
  EXPECT_NEAR(mc.engine.time() - stopped, 0.35, 1e-9);
  EXPECT_EQ(m.StartButton.sprite(), "start1");
  EXPECT_EQ(m.view().hold1, "false");
  // The views are snapped to the stops.
  EXPECT_FLOAT_EQ(m.Reel1.y(), 1.0f - static_cast<float>(m.view().reel1pos) * 0.0625f);
  EXPECT_FLOAT_EQ(m.Reel3.y(), 1.0f - static_cast<float>(m.view().reel3pos) * 0.0625f);
}

// The panel and the arrow are decided separately. An empty bank gives the panel alone, 0.5 gives
// both, and 3.0 gives the arrow alone, so a small remainder still counts as the end of the game
// although it can be pointed at.
TEST(AfterTheSpin, QuickGameEndsWithThePanelOrTheArrow) {
  struct Case {
    double bank;
    bool panel, arrow;
  } cases[] = {{0, true, false}, {0.5, true, true}, {3.0, false, true}};
  for (const auto& c : cases) {
    Machine mc([&](Store& s) {
      testing::first_run_record(s);
      s.set_int("credits", 1);
    });
    ReelController& m = mc.start();
    inside::state(m).bank = c.bank;
    inside::state(m).win_bank = 60;
    // The line has to lose, because a win on the last credit would put off the end of the game
    // until it is collected.
    mc.rand({0, 0, 0});  // melon, rbar, bell: a losing line
    mc.engine.tap("StartButton");
    mc.engine.advance(5);
    EXPECT_EQ(m.view().win, 0.0);
    EXPECT_EQ(m.panel_gameover.shown(), c.panel) << c.bank;
    EXPECT_EQ(m.blackout.shown(), c.panel) << c.bank;
    EXPECT_EQ(pending(mc, "flash_arrow"), c.arrow) << c.bank;
    EXPECT_FALSE(m.StartButton.enabled());
  }
}

// The losing spin with the last credit ends the challenge directly from the reels, with no repeat
// offer in between. The bank was never filled, so the text is the one for nothing won.
TEST(AfterTheSpin, ChallengeGameWithNothingWonShowsUnlucky) {
  Machine mc([](Store& s) {
    testing::first_run_record(s);
    s.set_int("credits", 1);
    s.set_string("game_type", "leaderboard");
    s.set_string("playername", "Ann");
  });
  ReelController& m = mc.start();
  m.StartButton.set_enabled(true);  // the start panel's button does this
  inside::state(m).win_bank = 60;
  mc.rand({0, 0, 0});
  // Empties the record before the press, so the losing sound found below must come from this
  // game's end.
  mc.sounds();
  mc.engine.tap("StartButton");
  mc.engine.advance(5);
  EXPECT_TRUE(m.panel_leaderboard_end.shown());
  EXPECT_EQ(m.score_no.text(), "Unlucky Ann, you did not win anything!!");
  auto s = mc.sounds(1);
  EXPECT_NE(std::find(s.begin(), s.end(), "play lose"), s.end());
}

// Reel 1 starts at 9 and travels 4 to stop 5, and reel 2 travels 9 + 3 = 12 from 1, also to 5.
// Reel 3 travels 17, a full turn and one stop more. The three cherries pay 2.
TEST(AfterTheSpin, AWinWithTheLastCreditLeavesTheEndOfTheGameToTheCollection) {
  Machine mc([](Store& s) {
    testing::first_run_record(s);
    s.set_int("credits", 1);
    s.set_int("reel1pos", 9);
  });
  ReelController& m = mc.start();
  inside::state(m).win_bank = 60;
  mc.rand({0, 3, 1});  // cherry, cherry, cherry
  mc.engine.tap("StartButton");
  // The moment the reels stop and the line pays.
  ASSERT_TRUE(mc.engine.run_until([&] { return m.view().win > 0; }, 5));
  EXPECT_EQ(m.view().reelone + m.view().reeltwo + m.view().reelthree, "cherrycherrycherry");
  EXPECT_EQ(m.view().win, 2.0);
  EXPECT_FALSE(m.panel_gameover.shown());
  EXPECT_FALSE(pending(mc, "flash_arrow"));
  EXPECT_TRUE(pending(mc, "cashwin_timer"));
}

// A challenge resumes as a challenge after a kill, so its spins are kept too.
TEST(AfterTheSpin, BothKindsOfGameSaveTheRecordAfterEverySpin) {
  // The store is read without any pause or exit of the program, so the spin itself must have
  // saved. Credits go from 50 to 49, and reel 1 travels 4 from stop 1 to 13. Checking a position
  // as well as the credits shows that the reels are part of what is saved.
  for (const char* type : {"normal", "leaderboard"}) {
    Machine mc([&](Store& s) {
      testing::first_run_record(s);
      s.set_string("game_type", type);
    });
    ReelController& m = mc.start();
    // Needed for the challenge row, where Start is otherwise enabled by the start panel's button.
    // For the quick game it makes no difference to the result.
    m.StartButton.set_enabled(true);
    inside::state(m).win_bank = 60;
    mc.rand({0, 0, 0});
    mc.engine.tap("StartButton");
    mc.engine.advance(5);
    EXPECT_EQ(mc.engine.store().get_int("credits"), 49) << type;
    EXPECT_EQ(mc.engine.store().get_int("reel1pos"), 13) << type;
  }
}

}  // namespace
}  // namespace pf
