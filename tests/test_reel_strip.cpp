// The strip, the win-line look-up, the stop correction and the drive of the
// reels onto chosen symbols.
#include "machine_fixture.h"

namespace pf {
namespace {

using testing::Machine;

// The second argument picks which fields receive the answer: 1 and 2 record the colour and place
// of those reels, while 5 is a trial look-up for reel 2. The place counts from 1 inside a coloured
// run. Blue covers stops 8 to 10, so stop 9 gives 2; red covers 14 to 16, so stop 15 gives 2 as
// well. An uncoloured stop such as 7 clears the colour to an empty string and the place to 0.
TEST(AssignFruit, RecordsColourAndPlaceUnderTheReelNumber) {
  Machine mc;
  ReelController& m = mc.start();
  EXPECT_EQ(inside::machine(m).assign_fruit(9, 1), "blue");
  EXPECT_EQ(m.view().colour1, "blue");
  EXPECT_EQ(m.view().s1pos, 2);
  EXPECT_EQ(inside::machine(m).assign_fruit(7, 2), "pound");
  EXPECT_EQ(m.view().colour2, "");
  EXPECT_EQ(m.view().s2pos, 0);
  inside::state(m).colour2 = "x";
  EXPECT_EQ(inside::machine(m).assign_fruit(15, 5), "red");
  EXPECT_EQ(m.view().colour2test, "red");
  EXPECT_EQ(m.view().colour2, "x");  // a trial look-up records only the test colour
  EXPECT_EQ(m.view().colour, "red");
  EXPECT_EQ(m.view().spos, 2);
}

// The strip runs from 1 to 16, so 0 and 17 are just past either end. Both return rseven, left over
// from the look-up of stop 14. That last symbol is not kept per reel number, since the final call
// asks under 7 and still gets what was found under 3. The colour and place, by contrast, are
// reset.
TEST(AssignFruit, PositionOffTheStripKeepsTheLastSymbolWithNoColour) {
  Machine mc;
  ReelController& m = mc.start();
  inside::machine(m).assign_fruit(14, 3);
  EXPECT_EQ(inside::machine(m).assign_fruit(0, 3), "rseven");
  EXPECT_EQ(m.view().colour3, "");
  EXPECT_EQ(m.view().s3pos, 0);
  EXPECT_EQ(inside::machine(m).assign_fruit(17, 7), "rseven");
}

// The stop corrections and symbol searches tested below depend on this exact order, so changing a
// symbol here also changes the stops they expect.
TEST(AssignFruit, TheWholeStrip) {
  Machine mc;
  ReelController& m = mc.start();
  const char* symbols[] = {"bell", "pound", "bseven", "ybar",   "cherry", "melon",  "pound", "rbar",
                           "blue", "pound", "gbar",   "bseven", "melon",  "rseven", "red",   "cherry"};
  for (int stop = 1; stop <= 16; ++stop) {
    EXPECT_EQ(inside::machine(m).assign_fruit(stop, 1), symbols[stop - 1]) << stop;
    // Stop 10 is a pound inside the blue run and stop 16 a cherry inside the red one, so colour
    // belongs to the stop and not to the symbol: the pounds at 2 and 7 and the cherry at 5 have
    // none.
    const bool blue = stop >= 8 && stop <= 10, red = stop >= 14;
    EXPECT_EQ(m.view().colour1, blue ? "blue" : red ? "red" : "") << stop;
    EXPECT_EQ(m.view().s1pos, blue ? stop - 7 : red ? stop - 13 : 0) << stop;
  }
}

// One case of the stop correction: holds, stops on the line, the budget, and
// where each reel ends after one pass.
struct ControlCase {
  const char* what;
  // Holds are the strings "true" and "false", as the machine's own state keeps them, in the order
  // reel 1 to reel 3.
  const char* hold[3];
  int pos[3];
  double win_bank;
  int after[3];
  // Stops added to each reel's remaining travel. A correction has to change this together with the
  // position, or the animation would end on a different stop from the one recorded.
  int extra[3];
};
// GoogleTest finds this by argument-dependent look-up and prints the case's title on a failure, in
// place of the raw bytes of the struct.
void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.what; }

class ReelControl : public ::testing::TestWithParam<ControlCase> {};

TEST_P(ReelControl, OnePass) {
  const ControlCase& c = GetParam();
  Machine mc;
  ReelController& m = mc.start();
  inside::state(m).hold1 = c.hold[0];
  inside::state(m).hold2 = c.hold[1];
  inside::state(m).hold3 = c.hold[2];
  inside::state(m).reel1pos = c.pos[0];
  inside::state(m).reel2pos = c.pos[1];
  inside::state(m).reel3pos = c.pos[2];
  // Starting from zero makes the move counts after the pass equal to the extra stops alone.
  inside::state(m).reel1moves = inside::state(m).reel2moves = inside::state(m).reel3moves = 0;
  inside::state(m).win_bank = c.win_bank;
  // Setting the position does not set the symbol, so each reel is looked up here. The look-up
  // under its own number also leaves that reel's colour, which the rules for coloured lines need.
  inside::state(m).reelone = inside::machine(m).assign_fruit(m.view().reel1pos, 1);
  inside::state(m).reeltwo = inside::machine(m).assign_fruit(m.view().reel2pos, 2);
  inside::state(m).reelthree = inside::machine(m).assign_fruit(m.view().reel3pos, 3);
  inside::machine(m).reel_control();
  EXPECT_EQ(m.view().reel1pos, c.after[0]);
  EXPECT_EQ(m.view().reel2pos, c.after[1]);
  EXPECT_EQ(m.view().reel3pos, c.after[2]);
  EXPECT_EQ(m.view().reel1moves, c.extra[0]);
  EXPECT_EQ(m.view().reel2moves, c.extra[1]);
  EXPECT_EQ(m.view().reel3moves, c.extra[2]);
  // The line is looked up again from the moved stops.
  EXPECT_EQ(m.view().reelone, inside::machine(m).assign_fruit(m.view().reel1pos, 0));
}

// Stops: 4 ybar, 8 rbar (blue), 9 blue, 10 pound (blue), 11 gbar, 14 rseven (red),
// 15 red, 16 cherry (red), 3 bseven, 12 bseven, 1 bell.
const char* F = "false";
const char* T = "true";
// Reels travel towards lower stop numbers, with 16 following 1, so a reel ends at its old stop
// less the extra ones. On 8, 8, 8 rule 6 takes reel 3 back three stops to 5 and rule 7 one more to
// 4, four in all. The same line-up of holds and stops appears with different budgets where a rule
// has a limit: rule 1 acts at 20 but not at 35.
INSTANTIATE_TEST_SUITE_P(
    Rules, ReelControl,
    ::testing::Values(
        ControlCase{"rule 1: bar line, reel 1 free", {F, T, T}, {11, 8, 4}, 20, {10, 8, 4}, {1, 0, 0}},
        ControlCase{"rule 1 off at 35", {F, T, T}, {11, 8, 4}, 35, {11, 8, 4}, {0, 0, 0}},
        ControlCase{"rule 2: coloured, reel 1 free", {F, T, T}, {9, 15, 16}, 39.99, {6, 15, 16}, {3, 0, 0}},
        ControlCase{"rule 3: seven line led by rseven", {T, F, T}, {14, 3, 12}, 30, {14, 2, 12}, {0, 1, 0}},
        ControlCase{"rule 3 not for a gbar lead", {T, F, T}, {11, 8, 4}, 30, {11, 8, 4}, {0, 0, 0}},
        ControlCase{"rule 4: coloured, reel 3 held", {F, F, T}, {8, 9, 10}, 44, {8, 6, 10}, {0, 3, 0}},
        ControlCase{"rule 5: coloured, reels 1 and 3 held", {T, F, T}, {8, 15, 10}, 39, {8, 12, 10}, {0, 3, 0}},
        ControlCase{"rule 6: reel 3 free on red", {F, F, F}, {8, 14, 15}, 49, {8, 14, 12}, {0, 0, 3}},
        ControlCase{"rule 6 and 7 both: coloured bar line", {F, F, F}, {8, 8, 8}, 30, {8, 8, 4}, {0, 0, 4}},
        ControlCase{"rule 7: cherry line", {F, F, F}, {5, 5, 5}, 10, {5, 5, 4}, {0, 0, 1}},
        ControlCase{"rule 7 wraps 1 to 16", {F, F, F}, {1, 1, 1}, 10, {1, 1, 16}, {0, 0, 1}},
        ControlCase{"a budget of 50 changes nothing", {F, F, F}, {14, 15, 16}, 50, {14, 15, 16}, {0, 0, 0}},
        ControlCase{"a budget of 50 changes nothing, held", {F, T, T}, {8, 9, 10}, 50, {8, 9, 10}, {0, 0, 0}}),
    [](const auto& param_info) {
      // GoogleTest accepts only letters, digits and underscores here and needs unique names, so
      // two titles must still differ once their punctuation has become underscores.
      std::string n = param_info.param.what;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// After the first pass reel 3 shows an uncoloured bseven beside two cherries, so nothing is left
// to correct. Had the symbol or colour stayed that of stop 16, the second pass would move the reel
// again and the count would pass 4.
TEST(ReelControlTwice, SecondPassSeesTheFirstPassesResult) {
  Machine mc;
  ReelController& m = mc.start();
  inside::state(m).reel1pos = inside::state(m).reel2pos = inside::state(m).reel3pos = 16;
  inside::state(m).reelone = inside::machine(m).assign_fruit(16, 1);
  inside::state(m).reeltwo = inside::machine(m).assign_fruit(16, 2);
  inside::state(m).reelthree = inside::machine(m).assign_fruit(16, 3);
  inside::state(m).win_bank = 10;
  inside::machine(m).reel_control();
  // All red at 16: rules 6 (+3) and 7 (+1) move reel 3 to stop 12.
  EXPECT_EQ(m.view().reel3pos, 12);
  EXPECT_EQ(m.view().reelthree, "bseven");
  inside::machine(m).reel_control();
  EXPECT_EQ(m.view().reel3pos, 12);
  EXPECT_EQ(m.view().reel3moves, 4);
}

// The reels start with unequal travel left, 5, 9 and 16 stops, and must still come to rest in the
// order 1, 2, 3, which the move counts show by never decreasing from one reel to the next.
TEST(SetReelsByFruit, SpinwinDrivesEveryReelOntoRedKeepingTheStopOrder) {
  Machine mc;
  ReelController& m = mc.start();
  inside::state(m).reel1pos = 3;
  inside::state(m).reel2pos = 15;  // already on red: its search still steps
  inside::state(m).reel3pos = 7;
  inside::state(m).reel1moves = 5;
  inside::state(m).reel2moves = 9;
  inside::state(m).reel3moves = 16;
  inside::state(m).current_feature = "spinwin";
  inside::state(m).spinfruit1 = inside::state(m).spinfruit2 = inside::state(m).spinfruit3 = "red";
  inside::machine(m).set_reels_by_fruit();
  EXPECT_EQ(m.view().reel1pos, 15);
  EXPECT_EQ(m.view().reel2pos, 15);
  EXPECT_EQ(m.view().reel3pos, 15);
  // The added 1 is the stop already used by the animation's first step. The 5 stops still owed are
  // kept, and the run-up adds at least 4: from stop 3 through 2, 1 and 16 to 15.
  EXPECT_GE(m.view().reel1moves + 1, 5 + 4);
  EXPECT_LE(m.view().reel1moves, m.view().reel2moves);
  EXPECT_LE(m.view().reel2moves, m.view().reel3moves);
  EXPECT_EQ(m.view().reelone, "red");
  EXPECT_EQ(m.view().reeltwo, "red");
  EXPECT_EQ(m.view().reelthree, "red");
  // No overdrive for the forced win; the animation has started.
  EXPECT_EQ(mc.sounds(1), std::vector<std::string>{});
  EXPECT_EQ(mc.engine.scene()->running_animations(), std::vector<std::string>{"MoveToTarget"});
}

// The search steps before it compares. Sixteen stops bring reel 1 from 1 back to 1, where bell
// already is, but it moves on and finds bell only after another full turn, 32 stops in all.
TEST(SetReelsByFruit, RunUpOfAFeatureIs16And20And24StopsThenTheSearch) {
  Machine mc;
  ReelController& m = mc.start();
  inside::state(m).reel1pos = inside::state(m).reel2pos = inside::state(m).reel3pos = 1;
  inside::state(m).reel1moves = inside::state(m).reel2moves = inside::state(m).reel3moves = 0;
  inside::state(m).current_feature = "";
  inside::state(m).spinfruit1 = "bell";  // 16 stops brings reel 1 back to 1: one more turn needed
  inside::state(m).spinfruit2 = "cherry";
  inside::state(m).spinfruit3 = "melon";
  inside::machine(m).set_reels_by_fruit();
  // The animation's first step has already used one stop of the travel.
  EXPECT_EQ(m.view().reel1moves + 1, 16 + 16);
  EXPECT_EQ(m.view().reel1pos, 1);
  EXPECT_EQ(m.view().reelone, "bell");
  EXPECT_EQ(m.view().reeltwo, "cherry");
  EXPECT_EQ(m.view().reelthree, "melon");
  EXPECT_LE(m.view().reel1moves, m.view().reel2moves);
  EXPECT_LE(m.view().reel2moves, m.view().reel3moves);
  EXPECT_EQ(mc.sounds(1), std::vector<std::string>{"play overdrive"});
}

// The symbols a, b and c are on no strip, so finding them unchanged shows that a held reel is not
// even looked up again; stop 4 would otherwise give ybar.
TEST(SetReelsByFruit, AllHeldMovesNothingAndStillStartsTheAnimation) {
  Machine mc;
  ReelController& m = mc.start();
  inside::state(m).hold1 = inside::state(m).hold2 = inside::state(m).hold3 = "true";
  inside::state(m).reel1pos = 4;
  inside::state(m).reel2pos = 5;
  inside::state(m).reel3pos = 6;
  inside::state(m).reelone = "a";
  inside::state(m).reeltwo = "b";
  inside::state(m).reelthree = "c";
  inside::state(m).spinfruit1 = inside::state(m).spinfruit2 = inside::state(m).spinfruit3 = "bell";
  inside::machine(m).set_reels_by_fruit();
  EXPECT_EQ(m.view().reel1pos, 4);
  EXPECT_EQ(m.view().reel2pos, 5);
  EXPECT_EQ(m.view().reel3pos, 6);
  EXPECT_EQ(m.view().reelone, "a");
  EXPECT_EQ(m.view().reelthree, "c");
  EXPECT_TRUE(m.view().reel1stop && m.view().reel2stop && m.view().reel3stop);
  EXPECT_TRUE(mc.engine.scene()->animating());
  EXPECT_TRUE(mc.until_start());  // and the spin ends as any other
}

// The search must be bounded by one turn of 16 stops, or an empty or unknown name would keep it
// looping for good. Reel 1 and reel 3 ask for real symbols, to show that a failed search does not
// disturb its neighbours.
TEST(SetReelsByFruit, ASymbolNotOnTheStripEndsAfterOneTurnWhereTheSearchBegan) {
  for (const char* wanted : {"", "banana"}) {
    Machine mc;
    ReelController& m = mc.start();
    inside::state(m).reel1pos = inside::state(m).reel2pos = inside::state(m).reel3pos = 5;
    inside::state(m).reel1moves = inside::state(m).reel2moves = inside::state(m).reel3moves = 0;
    inside::state(m).current_feature = "spinwin";
    inside::state(m).spinfruit1 = "cherry";
    inside::state(m).spinfruit2 = wanted;
    inside::state(m).spinfruit3 = "bell";
    inside::machine(m).set_reels_by_fruit();
    // Reel 1: 4 run-up to stop 1, then the search to cherry at stop 16.
    EXPECT_EQ(m.view().reel1pos, 16) << wanted;
    // Reel 2: its search went a full turn and stays where it began.
    const int reel2_search_start = m.view().reel1pos;  // it was stepped with reel 1
    EXPECT_EQ(m.view().reel2pos, reel2_search_start) << wanted;
    // Reel 2 shares reel 1's 4 run-up stops and its single search step, going from 5 to 16, then
    // makes its own 16 stops and is back at 16: 21 in all.
    EXPECT_EQ(m.view().reel2moves + 1, 4 + 1 + 16) << wanted;  // one stop already stepped
    EXPECT_EQ(m.view().reelthree, "bell") << wanted;
    // And the spin goes on to its end.
    inside::state(m).game_type = "normal";
    // Ten seconds of engine time is enough for the reels to use up their travel, so an animation
    // still running here would mean the spin never ends.
    mc.engine.advance(10);
    EXPECT_FALSE(mc.engine.scene()->animating()) << wanted;
  }
}

}  // namespace
}  // namespace pf
