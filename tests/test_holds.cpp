// Hold offers, the hold buttons, the pair count and the cancel button.
#include "machine_fixture.h"

namespace pf {
namespace {

using testing::Machine;
using testing::pending;
using testing::set_line;

// Each limit passed adds one draw, and a draw of 1 offers holds. The limits are strict: 10.0 draws
// nothing and 10.01 draws once, 25.01 twice, 75.01 three times. The draws do not stop at a
// success, as {1, 0} at 25.01 leaves none in the queue, and {2, 2} shows that a value other than 1
// does not offer.
TEST(HoldOffer, ChanceGrowsWithTheBudgetAndDrawsOnlyWhenItsTestPasses) {
  struct Case {
    double win_bank;
    std::vector<int> draws;
    bool holder;
    std::size_t left;  // draws not taken
  } cases[] = {
      {10.0, {1}, false, 1},       {10.01, {1}, true, 0},        {10.01, {0}, false, 0},    {25.0, {0}, false, 0},
      {25.01, {0, 1}, true, 0},    {25.01, {1, 0}, true, 0},     {25.01, {2, 2}, false, 0}, {75.0, {0, 0, 1}, false, 1},
      {75.01, {0, 0, 1}, true, 0}, {75.01, {0, 0, 0}, false, 0},
  };
  for (const auto& c : cases) {
    Machine mc;
    ReelController& m = mc.start();
    set_line(m, 1, 2, 3);  // bell pound bseven: no pair
    inside::state(m).win_bank = c.win_bank;
    for (int d : c.draws) mc.engine.random().queue(d);
    // Called directly, without a spin, so that the queued draws go to the offer alone and not to
    // reel travel.
    inside::machine(m).hold_decide();
    EXPECT_EQ(m.view().holder, c.holder) << c.win_bank;
    EXPECT_EQ(mc.engine.random().queued(), c.left) << c.win_bank;
    EXPECT_EQ(m.HoldButton2.enabled(), c.holder) << c.win_bank;
    EXPECT_EQ(m.HoldButton2.sprite(), c.holder ? "holdbutton_light" : "holdbutton_dark");
  }
}

// Two rules meet here. At a win_bank of 5 no chance draw is made, so those rows show the help a
// pair gets from the count alone: pound at counts 1 and 2, rbar and ybar at 1. At count 2 an offer
// is taken back when win_bank is below the pair's limit: 15 for rbar, 30 for rseven and blue, 40
// for bell and red. Exactly at the limit the offer stays.
TEST(HoldOffer, PairsHelpABuilderAndTheSecondPairIsWithdrawnWhenTheBudgetIsShort) {
  // Stops: 1 bell, 2 pound, 3 bseven, 4 ybar, 5 cherry, 8 rbar, 9 blue,
  // 14 rseven, 15 red.
  struct Case {
    const char* what;
    int stops[3];
    int timesheld;
    double win_bank;
    bool holder;
  } cases[] = {
      {"pound pair, count 1", {2, 7, 5}, 1, 5, true},
      {"pound pair, count 2", {2, 5, 7}, 2, 5, true},
      {"pound pair, count 0", {2, 7, 5}, 0, 5, false},
      {"rbar pair, count 1", {8, 8, 5}, 1, 5, true},
      {"ybar pair, count 1", {5, 4, 4}, 1, 5, true},
      {"rbar pair, count 2", {8, 8, 5}, 2, 5, false},
      {"bell pair withdrawn below 40", {1, 1, 5}, 2, 39.99, false},
      {"bell pair at 40", {1, 1, 5}, 2, 40, true},
      {"bell pair, count 1, not withdrawn", {1, 1, 5}, 1, 39.99, true},
      {"rbar pair withdrawn below 15", {8, 5, 8}, 2, 14.99, false},
      {"rbar pair at 15", {8, 5, 8}, 2, 15, true},
      {"bseven pair above 10", {3, 12, 5}, 2, 10.01, true},
      {"rseven pair withdrawn below 30", {14, 5, 14}, 2, 29.99, false},
      {"rseven pair at 30", {14, 5, 14}, 2, 30, true},
      {"red pair withdrawn below 40", {15, 15, 5}, 2, 39.99, false},
      {"red pair at 40", {15, 15, 5}, 2, 40, true},
      {"blue pair withdrawn below 30", {5, 9, 9}, 2, 29.99, false},
      {"blue pair at 30", {5, 9, 9}, 2, 30, true},
  };
  for (const auto& c : cases) {
    Machine mc;
    ReelController& m = mc.start();
    set_line(m, c.stops[0], c.stops[1], c.stops[2]);
    inside::state(m).timesheld = c.timesheld;
    inside::state(m).win_bank = c.win_bank;
    // Above 10 the leading 1 makes an offer, so a false result there means it was withdrawn
    // afterwards. The bell pair at 39.99 and count 2 draws 1 and 0, is offered holds and loses
    // them; at count 1 it keeps them. The withdrawal must therefore come after the draws.
    mc.rand({1, 0, 0});  // the first chance draw offers holds when it is made
    inside::machine(m).hold_decide();
    EXPECT_EQ(m.view().holder, c.holder) << c.what;
  }
}

// Offers holds on the line and presses the given buttons.
void hold(Machine& mc, std::initializer_list<int> reels) {
  // The buttons are enabled by hand, so no draw is needed and holder is left as it was. A held
  // reel's button is disabled by its own press, and enabling all three lets the helper be used
  // again on the same machine.
  ReelController& m = *mc.m;
  for (Button* b : {&m.HoldButton1, &m.HoldButton2, &m.HoldButton3}) b->set_enabled(true);
  for (int r : reels) mc.engine.tap("HoldButton" + std::to_string(r));
}

// The press disables its own button, so one reel cannot be held twice in a row. Both masks of the
// held reel go dark while reel 1 keeps its light one.
TEST(HoldButtons, AnOrdinaryHoldHoldsTheReelAndLightsItsButton) {
  Machine mc;
  ReelController& m = mc.start();
  set_line(m, 1, 2, 3);
  // Reading the sounds also empties the record, so a call with its result dropped clears what came
  // before the action under test.
  mc.sounds();
  hold(mc, {2});
  EXPECT_EQ(m.view().hold2, "true");
  EXPECT_EQ(m.view().hold1, "false");
  EXPECT_FALSE(m.HoldButton2.enabled());
  EXPECT_EQ(m.HoldButton2.sprite(), "holdbutton_light");
  EXPECT_EQ(m.R2M1.sprite(), "mask_dark");
  EXPECT_EQ(m.R2M2.sprite(), "mask_dark");
  EXPECT_EQ(m.R1M1.sprite(), "mask_light");
  EXPECT_TRUE(m.CancelButton.enabled());
  EXPECT_EQ(mc.sounds(1), std::vector<std::string>{"play hold2sound"});
  EXPECT_TRUE(pending(mc, "wobble2_animation"));
  EXPECT_EQ(m.view().timesheld, 0);  // one reel is no pair
}

// The count goes up on the press that completes a pair, not when the reels spin. Names of one
// family are enough, so rseven with bseven and gbar with ybar count, but blue and red do not count
// even when identical. The last row presses a third reel after a counted pair and the count stays
// at 1.
TEST(PairCount, SecondPressOfAMatchedPairCountsAndAThirdReelDoesNot) {
  struct Case {
    const char* what;
    int stops[3];
    std::vector<int> presses;
    int timesheld;
  } cases[] = {
      {"rseven and bseven, one family", {14, 5, 3}, {1, 3}, 1},
      {"gbar and ybar", {5, 11, 4}, {2, 3}, 1},
      {"cherry and cherry", {5, 16, 1}, {1, 2}, 1},
      {"blue and blue never counts", {9, 9, 1}, {1, 2}, 0},
      {"red and red never counts", {15, 5, 15}, {1, 3}, 0},
      {"cherry and melon", {5, 6, 1}, {1, 2}, 0},
      {"a third held reel adds nothing", {5, 16, 1}, {1, 2, 3}, 1},
  };
  for (const auto& c : cases) {
    Machine mc;
    ReelController& m = mc.start();
    set_line(m, c.stops[0], c.stops[1], c.stops[2]);
    for (Button* b : {&m.HoldButton1, &m.HoldButton2, &m.HoldButton3}) b->set_enabled(true);
    for (int r : c.presses) mc.engine.tap("HoldButton" + std::to_string(r));
    EXPECT_EQ(m.view().timesheld, c.timesheld) << c.what;
  }
}

// Cancel uses a stricter test than the hold press: it compares names, not families. Cherry with
// cherry goes 0, 1, 0. Rseven with bseven goes 0, 1, 1, because the names differ. Blue with blue
// goes 2, 2, 1, as cancel takes one off although the press added none.
TEST(PairCount, OnlyAnIdenticalPairGivesItsCountBackOnCancel) {
  struct Case {
    const char* what;
    int stops[3];
    int reels[2];
    int before, held, cancelled;
  } cases[] = {
      {"cherry and cherry", {5, 16, 1}, {1, 2}, 0, 1, 0},
      {"rseven and bseven: names differ", {14, 5, 3}, {1, 3}, 0, 1, 1},
      {"blue and blue lowers a count it never raised", {9, 9, 1}, {1, 2}, 2, 2, 1},
  };
  for (const auto& c : cases) {
    Machine mc;
    ReelController& m = mc.start();
    set_line(m, c.stops[0], c.stops[1], c.stops[2]);
    inside::state(m).timesheld = c.before;
    hold(mc, {c.reels[0], c.reels[1]});
    ASSERT_EQ(m.view().timesheld, c.held) << c.what;
    mc.sounds();
    mc.engine.tap("CancelButton");
    EXPECT_EQ(m.view().timesheld, c.cancelled) << c.what;
    EXPECT_EQ(m.view().hold1 + m.view().hold2 + m.view().hold3, "falsefalsefalse") << c.what;
    EXPECT_FALSE(m.CancelButton.enabled());
    EXPECT_EQ(m.CancelButton.sprite(), "cancel1");
    // Reel 1 is held in every row and its press disabled this button, so cancel must have enabled
    // it again.
    EXPECT_TRUE(m.HoldButton1.enabled());
    EXPECT_EQ(m.HoldButton1.sprite(), "holdbutton_dark");
    EXPECT_EQ(m.R1M1.sprite(), "mask_light");
    EXPECT_EQ(mc.sounds(1), std::vector<std::string>{"play cancelsound"});
  }
}

// Follows from the name test in cancel: the first hold makes the count 1, cancel leaves it there,
// and the second hold makes it 2.
TEST(PairCount, HoldingRsevenAndBsevenAgainAfterACancelCountsThePairAgain) {
  Machine mc;
  ReelController& m = mc.start();
  set_line(m, 14, 5, 3);
  hold(mc, {1, 3});
  mc.engine.tap("CancelButton");
  hold(mc, {1, 3});
  EXPECT_EQ(m.view().timesheld, 2);
}

// A spin with the given reels held, the free reels travelling their least.
void spin_with(Machine& mc, std::initializer_list<int> held) {
  // The flags are set directly instead of through the buttons, because a button press could change
  // timesheld and the callers want to see what the spin alone does to it.
  ReelController& m = *mc.m;
  inside::state(m).hold1 = inside::state(m).hold2 = inside::state(m).hold3 = "false";
  for (int r : held)
    (r == 1 ? inside::state(m).hold1 : r == 2 ? inside::state(m).hold2 : inside::state(m).hold3) = "true";
  // Without this the tap could be ignored and the count would look kept.
  m.StartButton.set_enabled(true);
  mc.rand({0, 0, 0});
  mc.engine.tap("StartButton");
}

// The count is read straight after the press, with no time passed, so the reset belongs to the
// press and not to the end of the spin. Two held reels keep the 2 but do not raise it. Three held
// reels clear it just as none or one does.
TEST(PairCount, OnlyASpinWithExactlyTwoReelsHeldKeepsTheCount) {
  struct Case {
    std::initializer_list<int> held;
    int after;
  } cases[] = {{{}, 0}, {{2}, 0}, {{1, 3}, 2}, {{1, 2, 3}, 0}};
  for (const auto& c : cases) {
    Machine mc;
    ReelController& m = mc.start();
    inside::state(m).win_bank = 60;
    inside::state(m).timesheld = 2;
    spin_with(mc, c.held);
    EXPECT_EQ(m.view().timesheld, c.after) << c.held.size();
  }
}

// Each round holds the two cherries, which adds one, and spins with exactly two reels held, which
// keeps the count. The feature arrives with the third hold itself, before a third spin.
TEST(PairCount, ThreeSpinsOfHeldPairsEarnTheLetEmSpinFeature) {
  Machine mc([](Store& s) {
    testing::first_run_record(s);
    s.set_int("reel1pos", 5);   // cherry
    s.set_int("reel2pos", 16);  // cherry
    s.set_int("reel3pos", 1);   // bell
  });
  ReelController& m = mc.start();
  set_line(m, 5, 16, 1);
  inside::state(m).win_bank = 60;
  for (int spin = 1; spin <= 2; ++spin) {
    hold(mc, {1, 2});
    EXPECT_EQ(m.view().timesheld, spin);
    m.StartButton.set_enabled(true);
    // The first draw is the travel of reel 3, the only free reel. The other two answer
    // hold_decide, which draws twice at a win_bank of 60 (above 10 and 25, not above 75), and the
    // 1 among them makes the offer.
    mc.rand({1, 1, 0});  // reel 3 runs 5 stops; holds are offered again
    mc.engine.tap("StartButton");
    ASSERT_TRUE(mc.until_start());
    EXPECT_TRUE(m.view().holder);
    EXPECT_EQ(m.view().reelone + m.view().reeltwo, "cherrycherry");
  }
  // Each spin takes reel 3 five stops down, wrapping over 16: from 1 to 12, then from 12 to 7,
  // which is a pound.
  EXPECT_EQ(m.view().reelthree, "pound");  // reel 3 went 1, 12, 7: the line never paid
  mc.sounds();
  hold(mc, {1, 2});
  EXPECT_EQ(m.view().timesheld, 3);
  EXPECT_EQ(m.view().spinthewin, "true");
  // Both features set spinthewin; winafternudge tells them apart and is "true" only for the one
  // that wants no holds.
  EXPECT_EQ(m.view().winafternudge, "false");
  EXPECT_TRUE(m.view().holder);
  EXPECT_TRUE(pending(mc, "letemspin_timer"));
  const auto s = mc.sounds(1);
  EXPECT_EQ(s.back(), "play okedoke");

  // A third hold now is a bad hold and loses the feature.
  mc.engine.tap("HoldButton3");
  EXPECT_EQ(m.view().hold3, "true");
  EXPECT_EQ(m.view().spinthewin, "false");
  EXPECT_EQ(m.view().displayline, "     *** BAD HOLD ***");
  EXPECT_EQ(mc.sounds(1).back(), "play badhold");
}

// The two flags together stand for the feature that must be spun without holds. A hold breaks it,
// but the press notes in cancelwinafternudge that it did, and cancel uses that note to put the
// feature back and restart its text.
TEST(BadHold, BreaksTheDontHoldAnyFeatureAndTheCancelButtonRestoresItOnce) {
  Machine mc;
  ReelController& m = mc.start();
  set_line(m, 2, 7, 5);
  inside::state(m).winafternudge = "true";
  inside::state(m).spinthewin = "true";
  m.scene.invoke_repeating("dontholdany_timer", 0, 0.03);
  mc.engine.advance(0.1);
  for (Button* b : {&m.HoldButton1, &m.HoldButton2, &m.HoldButton3}) b->set_enabled(true);
  mc.sounds();
  mc.engine.tap("HoldButton1");
  EXPECT_EQ(m.view().hold1, "true");
  EXPECT_FALSE(m.HoldButton1.enabled());
  EXPECT_EQ(m.HoldButton1.sprite(), "holdbutton_light");
  EXPECT_EQ(m.view().winafternudge, "false");
  EXPECT_EQ(m.view().cancelwinafternudge, "true");
  EXPECT_EQ(m.view().spinthewin, "false");
  // The text timer has to stop, or a later tick could write over the bad hold message. Its counter
  // goes to 0, so a restored text starts from its first tick.
  EXPECT_FALSE(pending(mc, "dontholdany_timer"));
  EXPECT_EQ(m.view().dha, 0);
  EXPECT_EQ(m.view().displayline, "     *** BAD HOLD ***");
  EXPECT_EQ(m.R1M1.sprite(), "mask_dark");
  EXPECT_TRUE(m.CancelButton.enabled());
  EXPECT_EQ(mc.sounds(1), std::vector<std::string>{"play badhold"});

  // A second hold while broken is a bad hold too.
  mc.engine.tap("HoldButton2");
  EXPECT_EQ(m.view().hold2, "true");
  // Reels 1 and 2 both show a pound, yet holding them while the feature is broken adds nothing to
  // the count.
  EXPECT_EQ(m.view().timesheld, 0);
  mc.sounds();

  mc.engine.tap("CancelButton");
  EXPECT_EQ(m.view().spinthewin, "true");
  EXPECT_EQ(m.view().winafternudge, "true");
  EXPECT_EQ(m.view().cancelwinafternudge, "false");
  EXPECT_TRUE(pending(mc, "dontholdany_timer"));
  EXPECT_EQ(m.view().hold1 + m.view().hold2, "falsefalse");
  EXPECT_EQ(mc.sounds(1), (std::vector<std::string>{"play cancelsound", "play okedoke"}));

  // Without a new bad hold the cancel button restores nothing.
  m.CancelButton.set_enabled(true);
  mc.engine.tap("CancelButton");
  EXPECT_EQ(mc.sounds(1), std::vector<std::string>{"play cancelsound"});
}

// Nothing is held here, so the press shows that stopping the text does not depend on a hold. The
// counter rests at 1, the same value as after a full run; tick 1 is the one that draws the first
// stroke.
TEST(CancelButton, StopsTheLetEmSpinTextAndRestsItsCounter) {
  Machine mc;
  ReelController& m = mc.start();
  m.scene.invoke_repeating("letemspin_timer", 0, 0.02);
  mc.engine.advance(0.2);
  m.CancelButton.set_enabled(true);
  mc.engine.tap("CancelButton");
  EXPECT_FALSE(pending(mc, "letemspin_timer"));
  EXPECT_EQ(m.view().ls, 1);
}

TEST(ResetHold, ClearsHoldsAndTheirDisplayButLeavesTheButtonsEnabledState) {
  Machine mc;
  ReelController& m = mc.start();
  set_line(m, 1, 2, 3);
  hold(mc, {1, 3});
  // Set by hand, because the hold helper enables the buttons without making an offer.
  inside::state(m).holder = true;
  inside::machine(m).resethold();
  EXPECT_FALSE(m.view().holder);
  EXPECT_EQ(m.view().hold1 + m.view().hold2 + m.view().hold3, "falsefalsefalse");
  EXPECT_EQ(m.HoldButton1.sprite(), "holdbutton_dark");
  EXPECT_EQ(m.R3M2.sprite(), "mask_light");
  // Button 2 was enabled by the helper and not pressed, so it is the one that shows whether
  // resethold touches the enabled state.
  EXPECT_TRUE(m.HoldButton2.enabled());
}

// The press takes one of the two credits, leaving one when the reels stop. A win_bank of 80 is
// above all three chance limits, so the lack of an offer comes from the credit and not from the
// budget.
TEST(HoldOffer, OneCreditLeftGetsNoOffer) {
  Machine mc([](Store& s) {
    testing::first_run_record(s);
    s.set_int("credits", 2);
  });
  ReelController& m = mc.start();
  inside::state(m).win_bank = 80;
  // The three zeros go to the travel of the three free reels. The four ones must still be queued
  // at the end, which shows that neither holds nor nudges were drawn for.
  mc.rand({0, 0, 0, 1, 1, 1, 1});  // holds and nudges would take these
  mc.engine.tap("StartButton");
  ASSERT_TRUE(mc.until_start());
  EXPECT_FALSE(m.view().holder);
  EXPECT_EQ(m.view().nudgenumber, 0);
  EXPECT_EQ(mc.engine.random().queued(), 4u);
}

}  // namespace
}  // namespace pf
