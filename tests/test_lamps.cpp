// Lamps and flashers: the light grid, the reel chase, the win flasher, the
// button flasher, the insert-coin arrow, the colour fade and the opacity
// helper.
#include <array>
#include <string>
#include <vector>

#include "cabinet/extensions.h"
#include "machine_fixture.h"

namespace pf {
namespace {

using testing::Machine;

// Copies the cells in grid order, row by row: the index is row * 3 + reel, both from 0, so the
// middle row of the second reel is 1 * 3 + 1 = 4.
std::vector<std::string> grid_sprites(ReelController& m) {
  std::vector<std::string> out;
  for (Image* g : m.grid) out.push_back(g->sprite());
  return out;
}

TEST(LightGrid, StreakStopsLightTheirRowAndSetTheColour) {
  Machine mc;
  ReelController& m = mc.start();
  struct Case {
    int stop;
    int row;  // 0 top, 1 middle, 2 bottom; -1 none
    const char* colour;
  } cases[] = {{8, 2, "blue"},    {9, 1, "blue"},   {10, 0, "blue"},  {14, 2, "red"},    {15, 1, "red"},
               {16, 0, "red"},    {1, -1, nullptr}, {7, -1, nullptr}, {11, -1, nullptr}, {12, -1, nullptr},
               {13, -1, nullptr}, {0, -1, nullptr}, {17, -1, nullptr}};
  // One reel at a time takes the stop under test while the other two stand on stop 1, which the
  // table lists as lighting nothing. A lit cell can then come from one reel alone.
  for (int reel = 0; reel < 3; ++reel) {
    for (const auto& c : cases) {
      inside::machine(m).init_grid_current();
      inside::state(m).reel1pos = inside::state(m).reel2pos = inside::state(m).reel3pos = 1;
      // "old" is a marker: a stop that lights nothing must leave the colours as they were, not
      // clear them.
      inside::state(m).colour1 = inside::state(m).colour2 = inside::state(m).colour3 = "old";
      int* pos[3] = {&inside::state(m).reel1pos, &inside::state(m).reel2pos, &inside::state(m).reel3pos};
      *pos[reel] = c.stop;
      inside::machine(m).light_grid();
      std::vector<std::string> want(9, "none");
      std::array<std::string, 3> colours = {"old", "old", "old"};
      if (c.row >= 0) {
        // Stop 16 on the third reel, for example: row 0 and reel 2 give cell 0 * 3 + 2 = 2 in red,
        // and colour3 becomes "red".
        want[static_cast<std::size_t>(c.row * 3 + reel)] = c.colour;
        colours[static_cast<std::size_t>(reel)] = c.colour;
      }
      EXPECT_EQ(grid_sprites(m), want) << "reel " << reel + 1 << " stop " << c.stop;
      EXPECT_EQ(m.view().colour1, colours[0]);
      EXPECT_EQ(m.view().colour2, colours[1]);
      EXPECT_EQ(m.view().colour3, colours[2]);
    }
  }
}

TEST(LightGrid, CurrentPositionsLightTheGlowButLeaveTheColours) {
  Machine mc;
  ReelController& m = mc.start();
  inside::state(m).colour1 = inside::state(m).colour2 = inside::state(m).colour3 = "";
  // Stop 16 lights the first reel's top cell red, 9 the second reel's middle cell blue, and 3
  // lights nothing, which gives cells 0 and 4 below.
  inside::state(m).reel1poscurrent = 16;
  inside::state(m).reel2poscurrent = 9;
  inside::state(m).reel3poscurrent = 3;
  // This stop differs from the current one on purpose. 12 lights nothing, so a method that read
  // reel2pos instead would leave cell 4 dark.
  inside::state(m).reel2pos = 12;
  inside::machine(m).init_grid_current();
  inside::machine(m).light_grid_current();
  EXPECT_EQ(grid_sprites(m),
            (std::vector<std::string>{"red", "none", "none", "none", "blue", "none", "none", "none", "none"}));
  EXPECT_EQ(m.view().colour1, "");
  EXPECT_EQ(m.view().colour2, "");
  // Only the cells are cleared.
  inside::state(m).colour2 = "blue";
  inside::state(m).s2pos = 2;
  inside::machine(m).init_grid_current();
  EXPECT_EQ(grid_sprites(m), std::vector<std::string>(9, "none"));
  EXPECT_EQ(m.view().colour2, "blue");
  EXPECT_EQ(m.view().s2pos, 2);
}

TEST(LightGrid, InitAndFadeKeepOnlyTheHeldReelsColours) {
  // The unary plus turns each lambda into a plain function pointer. Without it the two would have
  // different types and could not share one list. Both operations must pass the same checks.
  for (auto op : {+[](ControllerTestAccess a) { a.init_grid(); }, +[](ControllerTestAccess a) { a.fade_grid(); }}) {
    Machine mc;
    ReelController& m = mc.start();
    inside::state(m).reel1pos = 15;
    inside::state(m).reel2pos = 8;
    inside::state(m).reel3pos = 10;
    // The colours are set by the method itself: stop 15 makes the first reel red, stops 8 and 10
    // make the other two blue.
    inside::machine(m).light_grid();
    inside::state(m).s1pos = 1;
    inside::state(m).s2pos = 3;
    inside::state(m).s3pos = 2;
    inside::state(m).hold1 = "false";
    inside::state(m).hold2 = "true";
    inside::state(m).hold3 = "False";  // not exactly "false": counts as held
    op(inside::machine(m));
    EXPECT_EQ(grid_sprites(m), std::vector<std::string>(9, "none"));
    // The first reel is not held, so its colour and streak position are cleared. The held reels
    // keep theirs, although their cells go dark as well.
    EXPECT_EQ(m.view().colour1, "");
    EXPECT_EQ(m.view().s1pos, 0);
    EXPECT_EQ(m.view().colour2, "blue");
    EXPECT_EQ(m.view().s2pos, 3);
    EXPECT_EQ(m.view().colour3, "blue");
    EXPECT_EQ(m.view().s3pos, 2);
  }
}

// The three masks of a reel, top (M1), middle (M3), bottom (M2), as "L"/"D".
std::string masks(Image& top, Image& middle, Image& bottom) {
  // "LDD" means that just the top mask is lit. A sprite that is neither light nor dark gives '?',
  // so a wrong name cannot pass for a dark mask.
  std::string s;
  for (Image* i : {&top, &middle, &bottom})
    s += i->sprite() == "mask_light" ? 'L' : i->sprite() == "mask_dark" ? 'D' : '?';
  return s;
}

TEST(ReelChase, ALightRunsDownEachSpinningReelAndStoppedReelsAreLit) {
  Machine mc;
  ReelController& m = mc.start();
  inside::state(m).t1 = 1;
  inside::state(m).reel1stop = inside::state(m).reel2stop = inside::state(m).reel3stop = false;
  // The light moves from top to middle to bottom, and the fourth call shows it wrapping back to
  // the top.
  const char* want[] = {"LDD", "DLD", "DDL", "LDD"};
  for (const char* w : want) {
    inside::machine(m).reel_lamp_effect();
    EXPECT_EQ(masks(m.R1M1, m.R1M3, m.R1M2), w);
    EXPECT_EQ(masks(m.R3M1, m.R3M3, m.R3M2), w);
  }
  EXPECT_EQ(m.view().t1, 2);
  // Two reels stopped: only the third shows the running light.
  inside::state(m).reel1stop = inside::state(m).reel2stop = true;
  // The running light keeps its place when reels stop: after the top row of the fourth call, this
  // fifth one shows the middle row.
  inside::machine(m).reel_lamp_effect();
  EXPECT_EQ(masks(m.R1M1, m.R1M3, m.R1M2), "LLL");
  EXPECT_EQ(masks(m.R2M1, m.R2M3, m.R2M2), "LLL");
  EXPECT_EQ(masks(m.R3M1, m.R3M3, m.R3M2), "DLD");
  EXPECT_EQ(m.view().t1, 3);
}

TEST(ReelChase, RunsEvery80msDuringASpinAndEndsWithTheReelsLit) {
  Machine mc;
  ReelController& m = mc.start();
  mc.engine.tap("StartButton");
  ASSERT_TRUE(pf::headless::Inspect::invoking(*mc.engine.scene(), "reel_lamp_effect"));
  // The first run is at once: reels all spinning, top row lit.
  EXPECT_EQ(masks(m.R2M1, m.R2M3, m.R2M2), "LDD");
  // Runs fall in the first frame at or after their time (0.08 s: frame 5).
  mc.engine.advance(0.09);
  EXPECT_EQ(masks(m.R2M1, m.R2M3, m.R2M2), "DLD");
  ASSERT_TRUE(mc.until_start());
  // The repeating call must be gone after the spin. If it went on, it would keep writing the
  // middle masks that the win flasher blinks.
  EXPECT_FALSE(pf::headless::Inspect::invoking(*mc.engine.scene(), "reel_lamp_effect"));
  EXPECT_EQ(masks(m.R1M1, m.R1M3, m.R1M2), "LLL");
  EXPECT_EQ(masks(m.R3M1, m.R3M3, m.R3M2), "LLL");
}

TEST(WinFlasher, BlinksTheLevelsLampAndTheWinLine) {
  Machine mc;
  ReelController& m = mc.start();
  // No level: nothing changes, not even the phase.
  inside::state(m).cashlevel = 0;
  inside::state(m).fw = 1;
  m.R1M3.set_sprite("mask_dark");
  inside::machine(m).flash_win_timer();
  EXPECT_EQ(m.view().fw, 1);
  EXPECT_EQ(m.R1M3.sprite(), "mask_dark");

  inside::state(m).cashlevel = 3;
  struct Tick {
    int fw_after;
    const char* lamp;
    const char* mask;
  } ticks[] = {{2, "cash/cash_gbp/Light/cash3gbp", "mask_light"},
               {1, "cash/cash_gbp/Dark/cash3gbp", "mask_dark"},
               {2, "cash/cash_gbp/Light/cash3gbp", "mask_light"}};
  // Starting from 1, the three calls go light, dark, light. The lamp and the win line change
  // together within one call, and level 3 is cash[2].
  for (const auto& t : ticks) {
    inside::machine(m).flash_win_timer();
    EXPECT_EQ(m.view().fw, t.fw_after);
    EXPECT_EQ(m.cash[2]->sprite(), t.lamp);
    for (Image* i : {&m.R1M3, &m.R2M3, &m.R3M3}) EXPECT_EQ(i->sprite(), t.mask);
    EXPECT_EQ(m.R1M1.sprite(), "mask_light");  // only the win line blinks
  }
  // A phase left at 0 starts dark.
  inside::state(m).fw = 0;
  inside::state(m).cashlevel = 11;
  inside::machine(m).flash_win_timer();
  EXPECT_EQ(m.cash[10]->sprite(), "cash/cash_gbp/Dark/cash11gbp");
  EXPECT_EQ(m.view().fw, 1);
  // A level off the ladder touches no lamp.
  inside::state(m).cashlevel = 12;
  inside::machine(m).flash_win_timer();
  // The ladder has eleven lamps, so level 12 has none to switch, but the win line still blinks:
  // the call before left it dark and this one lights it.
  EXPECT_EQ(m.R2M3.sprite(), "mask_light");
}

// Start, cancel and the three hold buttons' sprites.
struct Lamps {
  std::string start, cancel, h1, h2, h3;
  // The comparison lets whole cycles be compared as vectors, and the operator below prints the
  // sprite names when one differs.
  bool operator==(const Lamps&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Lamps& l) {
  return o << l.start << ' ' << l.cancel << ' ' << l.h1 << ' ' << l.h2 << ' ' << l.h3;
}
Lamps lamps(ReelController& m) {
  // The values must follow the order of the members: they are strings throughout, so a swapped
  // pair would still compile.
  return {m.StartButton.sprite(), m.CancelButton.sprite(), m.HoldButton1.sprite(), m.HoldButton2.sprite(),
          m.HoldButton3.sprite()};
}

// The common starting point of the flasher tests: the counter at the first of its six steps, a
// pair on the first two reels, and the five buttons enabled. Each test changes a few conditions
// and looks at the lamps that result.
class ButtonFlasherTest : public ::testing::Test {
protected:
  void SetUp() override {
    m = &mc.start();
    inside::state(*m).counter101 = 1;
    inside::state(*m).reelone = "cherry";
    inside::state(*m).reeltwo = "cherry";
    inside::state(*m).reelthree = "bell";
    for (Button* b : {&m->StartButton, &m->CancelButton, &m->HoldButton1, &m->HoldButton2, &m->HoldButton3}) {
      b->set_enabled(true);
      // "unset" is not a sprite the flasher writes, so a button it leaves alone can be told from
      // one it switches.
      b->set_sprite("unset");
    }
  }
  // The lamps after each of six ticks.
  std::vector<Lamps> run_cycle() {
    std::vector<Lamps> out;
    // The method is called directly, with the clock standing still, so the machine's own 70 ms
    // runs add no ticks. Six calls bring the counter from 1 back to 1.
    for (int i = 0; i < 6; ++i) {
      inside::machine(*m).ButtonFlasher();
      out.push_back(lamps(*m));
    }
    return out;
  }
  Machine mc;
  ReelController* m = nullptr;
};

const std::string L = "holdbutton_light", D = "holdbutton_dark", U = "unset";

TEST_F(ButtonFlasherTest, PairsBlinkThreeTimesAsFastAsTheOtherLamps) {
  // Holds 1 and 2, the cherries, change on every tick. Start, cancel and hold 3 are lit for ticks
  // 1 to 3 and dark for 4 to 6: a period of 2 ticks against one of 6.
  const std::vector<Lamps> want = {
      {"start", "cancel", L, L, L},   {"start", "cancel", D, D, L},   {"start", "cancel", L, L, L},
      {"start1", "cancel1", D, D, D}, {"start1", "cancel1", L, L, D}, {"start1", "cancel1", D, D, D},
  };
  EXPECT_EQ(run_cycle(), want);
  EXPECT_EQ(m->view().counter101, 1);
}

TEST_F(ButtonFlasherTest, WithNudgesHoldsBlinkSlowlyAndCancelIsTheLookUp) {
  // With nudges to spend, the pair loses its quick blink and the three holds follow the slow
  // rhythm of Start.
  inside::state(*m).nudgenumber = 2;
  const std::vector<Lamps> want = {
      {"start", "lookup", L, L, L},   {"start", "lookup", L, L, L},   {"start", "lookup", L, L, L},
      {"start1", "lookup1", D, D, D}, {"start1", "lookup1", D, D, D}, {"start1", "lookup1", D, D, D},
  };
  EXPECT_EQ(run_cycle(), want);
}

TEST_F(ButtonFlasherTest, HeldReelsStayLitAndDisabledButtonsAreNotLit) {
  // Hold 1 stays lit through the dark half too, while hold 2 goes on blinking quickly although its
  // partner is held.
  inside::state(*m).hold1 = "true";
  m->HoldButton3.set_enabled(false);
  m->StartButton.set_enabled(false);
  m->CancelButton.set_enabled(false);
  // A disabled hold button is still darkened; a disabled cancel button
  // still takes its unlit sprite; a disabled start button is left alone.
  const std::vector<Lamps> want = {
      {U, U, L, L, U},         {U, U, L, D, U},         {U, U, L, L, U},
      {U, "cancel1", L, D, D}, {U, "cancel1", L, L, D}, {U, "cancel1", L, D, D},
  };
  EXPECT_EQ(run_cycle(), want);
}

TEST_F(ButtonFlasherTest, PausedChangesNoLampButStillWritesTheReadOut) {
  m->testlabel.set_shown(true);  // the hidden tap sequence has shown it
  inside::state(*m).pause_buttonflasher = true;
  inside::state(*m).win_bank = 0.44;
  // The sum leaves a rounding remainder on purpose, and the read-out must still show 1.32.
  for (int i = 0; i < 2; ++i) inside::state(*m).win_bank += 0.44;  // 1.3200000000000001
  inside::state(*m).best_win = 2.4;
  inside::state(*m).nudges_needed_for_win = 3;
  inside::state(*m).streak_available = "red";
  inside::state(*m).nudges_needed_for_streak = 4;
  inside::state(*m).counter101 = 4;
  inside::machine(*m).ButtonFlasher();
  EXPECT_EQ(m->testlabel.text(), " WB =1.32   BW = 2.4(3)       SA = red (4 )");
  EXPECT_EQ(lamps(*m), (Lamps{U, U, U, U, U}));
  // The counter stays at 4, so the blinking can go on from the step where it was paused.
  EXPECT_EQ(m->view().counter101, 4);

  inside::state(*m).win_bank = 130;
  inside::state(*m).best_win = 0;
  inside::state(*m).streak_available = "";
  inside::machine(*m).ButtonFlasher();
  EXPECT_EQ(m->testlabel.text(), " WB =130   BW = 0(3)       SA =  (4 )");

  // Hidden, it is kept current all the same, and a figure that moves only
  // in its sign still shows.
  m->testlabel.set_shown(false);
  inside::state(*m).win_bank = 7;
  inside::machine(*m).ButtonFlasher();
  EXPECT_EQ(m->testlabel.text(), " WB =7   BW = 0(3)       SA =  (4 )");
  // -0.0 and 0.0 compare equal, so a check for changes made with == on the numbers would miss this
  // one and leave the old text standing.
  inside::state(*m).best_win = -0.0;
  inside::machine(*m).ButtonFlasher();
  EXPECT_EQ(m->testlabel.text(), " WB =7   BW = -0(3)       SA =  (4 )");
}

TEST(ButtonFlasher, TheReadOutIsCurrentWhenTheTapSequenceShowsIt) {
  Machine mc;
  ReelController& m = mc.start();
  inside::state(m).win_bank = 12.5;
  // 0.1 seconds is longer than one period of 0.07 and shorter than two, so the new value has been
  // written once, while the label was hidden.
  mc.engine.advance(0.1);  // one tick of the flasher
  EXPECT_FALSE(m.testlabel.shown());
  // Shown at once, between two ticks: no stale text in the meantime.
  m.testlabel.set_shown(true);
  // rfind with start position 0 can match just at the beginning of the text, which leaves the
  // figures after "BW = " unchecked.
  EXPECT_EQ(m.testlabel.text().rfind(" WB =12.5   BW = ", 0), 0u) << m.testlabel.text();
}

TEST(ButtonFlasher, RunsFromStartUpEvery70ms) {
  Machine mc;
  ReelController& m = mc.start();
  // The first run is at once, at start-up: Start is enabled and lit.
  EXPECT_EQ(m.view().counter101, 2);
  EXPECT_EQ(m.StartButton.sprite(), "start");
  // Three runs take the counter from 2 to 5. The one at step 4 opens the dark half of the cycle,
  // hence "start1".
  mc.engine.advance(0.22);  // runs at 0.07, 0.14, 0.21: steps 2, 3, 4
  EXPECT_EQ(m.view().counter101, 5);
  EXPECT_EQ(m.StartButton.sprite(), "start1");
}

TEST(InsertCoinArrow, BlinksFourTimesAndEndsHidden) {
  Machine mc([](Store& s) {
    // An empty credit count with 3 in the bank is the state that sets the arrow blinking at
    // start-up.
    testing::first_run_record(s);
    s.set_int("credits", 0);
    s.set_string("bank", "3");
  });
  ReelController& m = mc.start();
  // The first run after start-up is idle (fa was 0).
  EXPECT_FALSE(m.insertcoinarrow.shown());
  EXPECT_EQ(m.view().fa, 1);
  std::string seen;
  // The samples are as far apart as the runs, one run to each: four pairs of shown and hidden,
  // then a last run that leaves the arrow hidden and ends the repetition.
  for (int i = 0; i < 9; ++i) {
    mc.engine.advance(0.5);
    seen += m.insertcoinarrow.shown() ? 'S' : 'h';
  }
  EXPECT_EQ(seen, "ShShShShh");
  EXPECT_EQ(m.view().fa, 1);
  EXPECT_FALSE(pf::headless::Inspect::invoking(*mc.engine.scene(), "flash_arrow"));

  // A later run starts from fa 1: shown at once.
  mc.engine.scene()->invoke_repeating("flash_arrow", 0, 0.5);
  // Carries out the run due at delay 0 without moving the clock, so the check sees that one run
  // alone.
  mc.engine.director().settle();
  EXPECT_TRUE(m.insertcoinarrow.shown());
  EXPECT_EQ(m.view().fa, 2);
}

TEST(InsertCoinArrow, OtherPhasesChangeNothing) {
  Machine mc;
  ReelController& m = mc.start();
  // The arrow is shown beforehand, so that a run which hid it would be noticed.
  m.insertcoinarrow.set_shown(true);
  inside::state(m).fa = -3;
  inside::machine(m).flash_arrow();
  EXPECT_TRUE(m.insertcoinarrow.shown());
  EXPECT_EQ(m.view().fa, -2);
}

TEST(ColourFade, EndsExactlyOnTheTargetAfterAbout12Frames) {
  Machine mc;
  ReelController& m = mc.start();
  m.reelcolour1.set_color(Rgba{1, 1, 1, 1});
  const Rgba target{0.9f, 0.1f, 0.3f, 0.7f};
  // At 60 frames a second, 0.2 seconds make 12 steps, so the first moves by a twelfth of the way:
  // green to 1 - 0.9 / 12 = 0.925 and alpha to 1 - 0.3 / 12 = 0.975.
  inside::machine(m).fadeColor(&m.reelcolour1, target, 0.2f);
  // The first step runs at once.
  const Rgba first = m.reelcolour1.color();
  EXPECT_NEAR(first.g, 1 + (0.1f - 1) / 12, 1e-4);
  EXPECT_NEAR(first.a, 1 + (0.7f - 1) / 12, 1e-4);
  int frames = 0;
  float last_g = first.g;
  // The cap of 100 frames turns a fade that does not end into a failed check instead of an endless
  // loop.
  while (!mc.engine.scene()->running_animations().empty() && frames < 100) {
    mc.engine.frames(1);
    ++frames;
    EXPECT_LE(m.reelcolour1.color().g, last_g);  // moves one way only
    last_g = m.reelcolour1.color().g;
  }
  EXPECT_GE(frames, 11);
  EXPECT_LE(frames, 13);
  // Compared exactly: the fade has to land on the target itself, while a sum of float steps could
  // miss it by a last digit.
  EXPECT_EQ(m.reelcolour1.color(), target);
}

TEST(ColourFade, FadesRunSideBySideAndEdgeCasesEndAtOnce) {
  Machine mc;
  ReelController& m = mc.start();
  const Rgba white{1, 1, 1, 1}, red{1, 0, 0, 1}, blue{0, 0, 1, 1};
  m.reelcolour1.set_color(white);
  m.reelcolour2.set_color(white);
  inside::machine(m).fadeColor(&m.reelcolour1, red, 0.2f);
  inside::machine(m).fadeColor(&m.reelcolour2, blue, 0.4f);
  // 0.3 seconds lie between the two durations of 0.2 and 0.4, so the first fade has arrived while
  // the second is under way. The next 0.2 make 0.5 and complete the second.
  mc.engine.advance(0.3);
  EXPECT_EQ(m.reelcolour1.color(), red);
  EXPECT_GT(m.reelcolour2.color().r, 0.0f);
  mc.engine.advance(0.2);
  EXPECT_EQ(m.reelcolour2.color(), blue);
  EXPECT_TRUE(mc.engine.scene()->running_animations().empty());

  // No object: nothing runs. No time: the colour is set at once.
  inside::machine(m).fadeColor(nullptr, red, 0.2f);
  EXPECT_TRUE(mc.engine.scene()->running_animations().empty());
  inside::machine(m).fadeColor(&m.reelcolour3, red, 0.0f);
  EXPECT_EQ(m.reelcolour3.color(), red);
  EXPECT_TRUE(mc.engine.scene()->running_animations().empty());
}

TEST(SetTransparency, KeepsTheColourAndSetsTheAlpha) {
  Machine mc;
  ReelController& m = mc.start();
  // The four values differ from one another, so a part that was lost or swapped while the alpha
  // changed would show.
  m.R2M2.set_color(Rgba{0.2f, 0.4f, 0.6f, 0.3f});
  Extensions::SetTransparency(&m.R2M2, 1);
  EXPECT_EQ(m.R2M2.color(), (Rgba{0.2f, 0.4f, 0.6f, 1}));
  Extensions::SetTransparency(nullptr, 0.5f);  // a missing image is left alone
}

}  // namespace
}  // namespace pf
