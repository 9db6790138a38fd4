// The hold features: the typed-out texts, the like-it spin and the line it
// drives the reels to.
#include "machine_fixture.h"

namespace pf {
namespace {

using testing::Machine;
using testing::pending;
using testing::set_line;

// One expectation: after call number tick, counted from 0, the line must read text. A nullptr
// entry is compared with the line of the tick before, so tick 0 needs a real text. Ticks left out
// of a list are not checked.
struct Frame {
  int tick;
  const char* text;  // nullptr: unchanged
};

// Runs a text timer from tick 0 and checks the line shown at chosen ticks.
template <class Run>
void check_frames(ReelController& m, int& counter, Run run, int last, const std::vector<Frame>& want) {
  // The counter is the handler's own field, ls or dha, passed by reference, so zeroing it makes
  // the next call tick 0. The marker "before" then shows whether tick 0 writes: both tables expect
  // it to be still there after that call.
  counter = 0;
  inside::state(m).displayline = "before";
  std::vector<std::string> shown;
  // The handler is called directly, with no timer and no clock, so shown[t] is the line after call
  // t whatever period the game uses. The loop makes last + 1 calls and leaves the counter at that
  // point for the caller.
  for (int t = 0; t <= last; ++t) {
    run();
    shown.push_back(m.view().displayline);
  }
  for (const auto& f : want) {
    // An unchanged tick borrows the previous line: {52, nullptr} expects what tick 51 left, "LET
    // 'EM SPIN" with its indent.
    const std::string expected = f.text ? f.text : shown[static_cast<std::size_t>(f.tick - 1)];
    EXPECT_EQ(shown[static_cast<std::size_t>(f.tick)], expected) << "tick " << f.tick;
  }
}

// The table stops at tick 78 because tick 79 is the one that ends the run, and ending it cancels a
// timer, which needs a timer that is really pending. The next test covers that part.
TEST(LetEmSpinText, FrameForFrame) {
  Machine mc;
  ReelController& m = mc.start();
  check_frames(m, inside::state(m).ls, [&] { inside::machine(m).letemspin_timer(); }, 78,
               {{0, "before"},
                {1, "       \\"},
                {2, "       -"},
                {3, "       /"},
                {4, "       -"},
                {5, "       L"},
                {6, "       L\\"},
                {9, "       L-"},
                {10, "       LE"},
                {15, "       LET"},
                {16, "       LET "},
                {17, "       LET \\"},
                {21, "       LET '"},
                {26, "       LET 'E"},
                {31, "       LET 'EM "},
                {33, "       LET 'EM -"},
                {36, "       LET 'EM S"},
                {46, "       LET 'EM SPI"},
                {50, "       LET 'EM SPI-"},
                {51, "       LET 'EM SPIN"},
                {52, nullptr},
                {53, ""},
                {54, "       LET 'EM SPIN"},
                {71, ""},
                {72, "       LET 'EM SPIN"},
                {73, nullptr},
                {78, nullptr}});
}

// With a 0.02 s period tick 78 is due at 1.56 s and tick 79 at 1.58 s. The two looks, at 1.57 s
// and 1.59 s, therefore fall on either side of the closing tick. After ticks 0 to 78 the counter
// is 79; the closing tick sets it to 1, not 0.
TEST(LetEmSpinText, EndsAfterTick79AndRestsAt1) {
  Machine mc;
  ReelController& m = mc.start();
  m.scene.invoke_repeating("letemspin_timer", 0, 0.02);
  mc.engine.advance(1.57);  // ticks 0 .. 78
  EXPECT_TRUE(pending(mc, "letemspin_timer"));
  EXPECT_EQ(m.view().ls, 79);
  mc.engine.advance(0.02);
  EXPECT_FALSE(pending(mc, "letemspin_timer"));
  EXPECT_EQ(m.view().ls, 1);
}

TEST(DontHoldAnyText, FrameForFrame) {
  Machine mc;
  ReelController& m = mc.start();
  check_frames(m, inside::state(m).dha, [&] { inside::machine(m).dontholdany_timer(); }, 75,
               {{0, "before"},
                {1, "       \\"},
                {5, "       D"},
                {10, "       DO"},
                {14, "       DO-"},
                {15, "       DON"},
                {16, "       DON"},
                {17, "       DON\\"},
                {21, "       DON'"},
                {26, "       DON'T"},
                {27, "       DON'T \\"},
                {30, "       DON'T -"},
                {31, "       DON'T H"},
                {36, "       DON'T HO\\"},
                {39, "       DON'T HO-"},
                {40, "       DON'T HOL"},
                {45, "       DON'T HOLD \\"},
                {48, "       DON'T HOLD -"},
                {49, "       DON'T HOLD A"},
                {54, "       DON'T HOLD AN"},
                {58, "       DON'T HOLD AN-"},
                {59, "       DON'T HOLD ANY"},
                {60, ""},
                {61, "       DON'T HOLD ANY"},
                {74, ""},
                {75, "       DON'T HOLD ANY"}});
  // Tick 76 puts the credits back and ends the run, resting at 1.
  m.scene.invoke_repeating("dontholdany_timer", 0, 0.03);
  // The first run of a timer with no delay is queued, not run inside invoke_repeating, so settle
  // is needed to let it happen. The 76 direct calls for ticks 0 to 75 left dha at 76, so this
  // single run is the closing tick.
  mc.engine.director().settle();
  EXPECT_EQ(m.view().dha, 1);
  EXPECT_FALSE(pending(mc, "dontholdany_timer"));
}

// A feature waiting for Start, Start enabled.
void arm_like_it(Machine& mc) {
  // Sets the feature's flag by hand instead of earning it through held pairs. Start must be
  // enabled as well, since a tap on a disabled button is ignored. mc.m is used here, so call this
  // after mc.start().
  inside::state(*mc.m).spinthewin = "true";
  mc.m->StartButton.set_enabled(true);
}

// The line is cherry, cherry, bell with the cherries held, so reel 3 is the one left to be driven.
// The test follows the handover from one text timer to the other and then the text up to the tick
// that moves the reel.
TEST(LikeItSpin, StartStopsTheLetEmSpinTextAndTheGeniusRunStartsWithAnIdleTick) {
  Machine mc;
  ReelController& m = mc.start();
  set_line(m, 5, 16, 1);
  inside::state(m).hold1 = inside::state(m).hold2 = "true";
  m.scene.invoke_repeating("letemspin_timer", 0, 0.02);
  arm_like_it(mc);
  mc.engine.advance(0.2);
  // A marker, so that a write by the idle first tick would show.
  inside::state(m).displayline = "shown";
  mc.engine.tap("StartButton");
  EXPECT_FALSE(pending(mc, "letemspin_timer"));
  EXPECT_TRUE(pending(mc, "ilikeit_timer"));
  EXPECT_EQ(m.view().displayline, "shown");  // the first tick changes nothing
  EXPECT_EQ(m.view().il, 1);
  // Tick k falls 0.03 k s after the press; look just after it.
  const double t0 = mc.engine.time();
  // Advances to an absolute instant measured from the press, so rounding does not add up over the
  // calls; k must rise from call to call. The extra 0.017 s is just over one 60 Hz frame, enough
  // for tick k to have run, while tick k + 1 is still 0.013 s away. For k = 1 the look is at 0.047
  // s, between the ticks due at 0.03 s and 0.06 s.
  auto after_tick = [&](int k) { mc.engine.advance(t0 + 0.03 * k + 0.017 - mc.engine.time()); };
  after_tick(1);
  EXPECT_EQ(m.view().displayline, "             A");
  after_tick(6);
  EXPECT_EQ(m.view().displayline, "      YOU'RE A GENIUS");
  after_tick(9);
  EXPECT_EQ(m.view().displayline, "  +++ YOU'RE A GENIUS +++");
  after_tick(10);
  EXPECT_EQ(m.view().displayline, "  xxx YOU'RE A GENIUS xxx");
  after_tick(24);
  EXPECT_EQ(m.view().displayline, "  *** YOU'RE A GENIUS ***");
  after_tick(29);
  EXPECT_EQ(m.view().displayline, "");
  after_tick(43);
  EXPECT_EQ(m.view().displayline, "");
  EXPECT_TRUE(pending(mc, "ilikeit_timer"));
  // Tick 44 falls 1.32 s after the press. It cancels its own timer and rests il at 0, where the
  // other two text counters rest at 1.
  after_tick(44);  // the last tick drives the reels
  EXPECT_EQ(m.view().displayline, "  *** YOU'RE A GENIUS ***");
  EXPECT_FALSE(pending(mc, "ilikeit_timer"));
  EXPECT_EQ(m.view().il, 0);
  EXPECT_GT(m.view().reel3moves, 0);
}

// One drive: the stops to start from, one held letter per reel ('H' is held, anything else is
// free), and the symbols and win expected at the end. dont_hold_any is written to winafternudge,
// which picks the variant that needs no held reel.
struct DriveCase {
  const char* what;
  int stops[3];
  const char* held;  // "HHF": reels 1 and 2 held
  bool dont_hold_any;
  const char* line;
  double win;
};

// With two different names of one family held, the free reel takes the name on the lower-numbered
// held reel: rseven on reel 1 and bseven on reel 3 bring rseven to reel 2, and gbar on reel 2 with
// ybar on reel 3 brings gbar to reel 1. With nothing held, the odd reel joins the matching pair,
// so bell melon bell becomes three bells.
TEST(LikeItSpin, DrivesTheReelsToThePromisedLine) {
  const DriveCase cases[] = {
      {"cherries held on reels 1 and 2", {5, 16, 1}, "HHF", false, "cherry cherry cherry", 2.0},
      {"rseven and bseven held on reels 1 and 3", {14, 6, 3}, "HFH", false, "rseven rseven bseven", 2.0},
      {"gbar and ybar held on reels 2 and 3", {1, 11, 4}, "FHH", false, "gbar gbar ybar", 2.4},
      {"don't hold any on bell melon bell", {1, 6, 1}, "FFF", true, "bell bell bell", 35.0},
      {"don't hold any on pounds 2 and 3", {5, 2, 7}, "FFF", true, "pound pound pound", 1.0},
  };
  for (const auto& c : cases) {
    Machine mc;
    ReelController& m = mc.start();
    set_line(m, c.stops[0], c.stops[1], c.stops[2]);
    inside::state(m).hold1 = c.held[0] == 'H' ? "true" : "false";
    inside::state(m).hold2 = c.held[1] == 'H' ? "true" : "false";
    inside::state(m).hold3 = c.held[2] == 'H' ? "true" : "false";
    inside::state(m).winafternudge = c.dont_hold_any ? "true" : "false";
    inside::state(m).win_bank = 60;
    arm_like_it(mc);
    mc.engine.tap("StartButton");
    // The press itself takes one credit, before the text and the reels have run.
    EXPECT_EQ(m.view().credits, 49) << c.what;
    // Long enough for the 1.32 s of text, the reels' travel and the win that follows.
    mc.engine.advance(8);
    EXPECT_EQ(m.view().reelone + " " + m.view().reeltwo + " " + m.view().reelthree, c.line) << c.what;
    EXPECT_EQ(m.view().spinthewin, "false") << c.what;
    EXPECT_EQ(m.view().win_amount, c.win) << c.what;
    EXPECT_EQ(mc.engine.random().queued(), 0u);
  }
}

// A win_bank of 100 is above the limits of 10, 25 and 75 at which hold_decide takes its chance
// draws, so a decision here would eat into the queue. All four draws still being there shows that
// none was made, while lastwin shows that the spin did finish and pay.
TEST(LikeItSpin, EndsWithNoHoldOrNudgeDecision) {
  Machine mc;
  ReelController& m = mc.start();
  set_line(m, 5, 16, 1);
  inside::state(m).hold1 = inside::state(m).hold2 = "true";
  inside::state(m).win_bank = 100;
  arm_like_it(mc);
  mc.rand({1, 1, 1, 1});  // would offer holds or nudges if asked
  mc.engine.tap("StartButton");
  mc.engine.advance(4);
  EXPECT_EQ(m.view().lastwin, 2.0);
  EXPECT_EQ(mc.engine.random().queued(), 4u);
  EXPECT_EQ(m.view().nudgenumber, 0);
}

// Starting at a count of 2, the rseven and bseven holds make it 3 and earn the feature. Cancel
// then clears the hold flags but not the feature, so the later spin has to work out its pair from
// the line and not from the flags.
TEST(LikeItSpin, APendingLetEmSpinAfterItsPairWasCancelledEndsWithASensibleLine) {
  Machine mc;
  ReelController& m = mc.start();
  set_line(m, 14, 6, 3);  // rseven melon bseven
  inside::state(m).win_bank = 60;
  inside::state(m).timesheld = 2;
  for (Button* b : {&m.HoldButton1, &m.HoldButton2, &m.HoldButton3}) b->set_enabled(true);
  mc.engine.tap("HoldButton1");
  mc.engine.tap("HoldButton3");
  ASSERT_EQ(m.view().spinthewin, "true");
  mc.engine.tap("CancelButton");
  // The names differ: the count and the feature stay, the holds go.
  EXPECT_EQ(m.view().timesheld, 3);
  EXPECT_EQ(m.view().spinthewin, "true");
  EXPECT_EQ(m.view().hold1 + m.view().hold3, "falsefalse");

  inside::state(m).spinfruit1 = "red";  // stale targets of an earlier forced result
  inside::state(m).spinfruit3 = "";
  arm_like_it(mc);
  mc.sounds();
  mc.engine.tap("StartButton");
  mc.engine.advance(8);
  EXPECT_EQ(m.view().reelone + " " + m.view().reeltwo + " " + m.view().reelthree, "rseven rseven bseven");
  // The pair's reels are driven to the symbols they show, not to stale ones.
  EXPECT_EQ(m.view().spinfruit1 + " " + m.view().spinfruit2 + " " + m.view().spinfruit3, "rseven rseven bseven");
  EXPECT_EQ(m.view().lastwin, 2.0);
  EXPECT_EQ(m.view().hold1 + m.view().hold2 + m.view().hold3, "falsefalsefalse");
  // All three reels ran and stopped.
  EXPECT_EQ(mc.sounds(5), std::vector<std::string>(3, "play reelstop1"));
}

// The feature is spent even though no reel moves: spinthewin goes back to "false". The three
// positions are folded into one number, 1 * 100 + 2 * 10 + 3 = 123, to compare them at once.
TEST(LikeItSpin, AFeatureWithoutAPairLeavesTheReelsWhereTheyAre) {
  Machine mc;
  ReelController& m = mc.start();
  set_line(m, 1, 2, 3);  // bell pound bseven: no rule aims
  inside::state(m).winafternudge = "true";
  inside::state(m).spinfruit1 = inside::state(m).spinfruit2 = inside::state(m).spinfruit3 = "nothing";
  arm_like_it(mc);
  mc.engine.tap("StartButton");
  mc.engine.advance(3);
  EXPECT_EQ(m.view().reel1pos * 100 + m.view().reel2pos * 10 + m.view().reel3pos, 123);
  EXPECT_EQ(m.view().spinthewin, "false");
}

// The credit test comes before anything else the press would do: the old text keeps running, the
// new one does not start, and the feature stays armed for a later press.
TEST(LikeItSpin, WithNoCreditThePressDoesNothingMore) {
  Machine mc([](Store& s) {
    testing::first_run_record(s);
    // Written after first_run_record so that this value is the one that stands.
    s.set_int("credits", 0);
  });
  ReelController& m = mc.start();
  arm_like_it(mc);
  m.scene.invoke_repeating("letemspin_timer", 0, 0.02);
  mc.engine.tap("StartButton");
  EXPECT_FALSE(pending(mc, "ilikeit_timer"));
  EXPECT_TRUE(pending(mc, "letemspin_timer"));
  EXPECT_EQ(m.view().spinthewin, "true");
}

}  // namespace
}  // namespace pf
