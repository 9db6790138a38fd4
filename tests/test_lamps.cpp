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
  for (int reel = 0; reel < 3; ++reel) {
    for (const auto& c : cases) {
      m.init_grid_current();
      m.reel1pos = m.reel2pos = m.reel3pos = 1;
      m.colour1 = m.colour2 = m.colour3 = "old";
      int* pos[3] = {&m.reel1pos, &m.reel2pos, &m.reel3pos};
      *pos[reel] = c.stop;
      m.light_grid();
      std::vector<std::string> want(9, "none");
      std::array<std::string, 3> colours = {"old", "old", "old"};
      if (c.row >= 0) {
        want[static_cast<std::size_t>(c.row * 3 + reel)] = c.colour;
        colours[static_cast<std::size_t>(reel)] = c.colour;
      }
      EXPECT_EQ(grid_sprites(m), want) << "reel " << reel + 1 << " stop " << c.stop;
      EXPECT_EQ(m.colour1, colours[0]);
      EXPECT_EQ(m.colour2, colours[1]);
      EXPECT_EQ(m.colour3, colours[2]);
    }
  }
}

TEST(LightGrid, CurrentPositionsLightTheGlowButLeaveTheColours) {
  Machine mc;
  ReelController& m = mc.start();
  m.colour1 = m.colour2 = m.colour3 = "";
  m.reel1poscurrent = 16;
  m.reel2poscurrent = 9;
  m.reel3poscurrent = 3;
  m.reel2pos = 12;
  m.init_grid_current();
  m.light_grid_current();
  EXPECT_EQ(grid_sprites(m),
            (std::vector<std::string>{"red", "none", "none", "none", "blue", "none", "none", "none", "none"}));
  EXPECT_EQ(m.colour1, "");
  EXPECT_EQ(m.colour2, "");
  // Only the cells are cleared.
  m.colour2 = "blue";
  m.s2pos = 2;
  m.init_grid_current();
  EXPECT_EQ(grid_sprites(m), std::vector<std::string>(9, "none"));
  EXPECT_EQ(m.colour2, "blue");
  EXPECT_EQ(m.s2pos, 2);
}

TEST(LightGrid, InitAndFadeKeepOnlyTheHeldReelsColours) {
  for (auto op : {&ReelController::init_grid, &ReelController::fade_grid}) {
    Machine mc;
    ReelController& m = mc.start();
    m.reel1pos = 15;
    m.reel2pos = 8;
    m.reel3pos = 10;
    m.light_grid();
    m.s1pos = 1;
    m.s2pos = 3;
    m.s3pos = 2;
    m.hold1 = "false";
    m.hold2 = "true";
    m.hold3 = "False";  // not exactly "false": counts as held
    (m.*op)();
    EXPECT_EQ(grid_sprites(m), std::vector<std::string>(9, "none"));
    EXPECT_EQ(m.colour1, "");
    EXPECT_EQ(m.s1pos, 0);
    EXPECT_EQ(m.colour2, "blue");
    EXPECT_EQ(m.s2pos, 3);
    EXPECT_EQ(m.colour3, "blue");
    EXPECT_EQ(m.s3pos, 2);
  }
}

// The three masks of a reel, top (M1), middle (M3), bottom (M2), as "L"/"D".
std::string masks(Image& top, Image& middle, Image& bottom) {
  std::string s;
  for (Image* i : {&top, &middle, &bottom})
    s += i->sprite() == "mask_light" ? 'L' : i->sprite() == "mask_dark" ? 'D' : '?';
  return s;
}

TEST(ReelChase, ALightRunsDownEachSpinningReelAndStoppedReelsAreLit) {
  Machine mc;
  ReelController& m = mc.start();
  m.t1 = 1;
  m.reel1stop = m.reel2stop = m.reel3stop = false;
  const char* want[] = {"LDD", "DLD", "DDL", "LDD"};
  for (const char* w : want) {
    m.reel_lamp_effect();
    EXPECT_EQ(masks(m.R1M1, m.R1M3, m.R1M2), w);
    EXPECT_EQ(masks(m.R3M1, m.R3M3, m.R3M2), w);
  }
  EXPECT_EQ(m.t1, 2);
  // Two reels stopped: only the third shows the running light.
  m.reel1stop = m.reel2stop = true;
  m.reel_lamp_effect();
  EXPECT_EQ(masks(m.R1M1, m.R1M3, m.R1M2), "LLL");
  EXPECT_EQ(masks(m.R2M1, m.R2M3, m.R2M2), "LLL");
  EXPECT_EQ(masks(m.R3M1, m.R3M3, m.R3M2), "DLD");
  EXPECT_EQ(m.t1, 3);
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
  EXPECT_FALSE(pf::headless::Inspect::invoking(*mc.engine.scene(), "reel_lamp_effect"));
  EXPECT_EQ(masks(m.R1M1, m.R1M3, m.R1M2), "LLL");
  EXPECT_EQ(masks(m.R3M1, m.R3M3, m.R3M2), "LLL");
}

TEST(WinFlasher, BlinksTheLevelsLampAndTheWinLine) {
  Machine mc;
  ReelController& m = mc.start();
  // No level: nothing changes, not even the phase.
  m.cashlevel = 0;
  m.fw = 1;
  m.R1M3.set_sprite("mask_dark");
  m.flash_win_timer();
  EXPECT_EQ(m.fw, 1);
  EXPECT_EQ(m.R1M3.sprite(), "mask_dark");

  m.cashlevel = 3;
  struct Tick {
    int fw_after;
    const char* lamp;
    const char* mask;
  } ticks[] = {{2, "cash/cash_gbp/Light/cash3gbp", "mask_light"},
               {1, "cash/cash_gbp/Dark/cash3gbp", "mask_dark"},
               {2, "cash/cash_gbp/Light/cash3gbp", "mask_light"}};
  for (const auto& t : ticks) {
    m.flash_win_timer();
    EXPECT_EQ(m.fw, t.fw_after);
    EXPECT_EQ(m.cash[2]->sprite(), t.lamp);
    for (Image* i : {&m.R1M3, &m.R2M3, &m.R3M3}) EXPECT_EQ(i->sprite(), t.mask);
    EXPECT_EQ(m.R1M1.sprite(), "mask_light");  // only the win line blinks
  }
  // A phase left at 0 starts dark.
  m.fw = 0;
  m.cashlevel = 11;
  m.flash_win_timer();
  EXPECT_EQ(m.cash[10]->sprite(), "cash/cash_gbp/Dark/cash11gbp");
  EXPECT_EQ(m.fw, 1);
  // A level off the ladder touches no lamp.
  m.cashlevel = 12;
  m.flash_win_timer();
  EXPECT_EQ(m.R2M3.sprite(), "mask_light");
}

// Start, cancel and the three hold buttons' sprites.
struct Lamps {
  std::string start, cancel, h1, h2, h3;
  bool operator==(const Lamps&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Lamps& l) {
  return o << l.start << ' ' << l.cancel << ' ' << l.h1 << ' ' << l.h2 << ' ' << l.h3;
}
Lamps lamps(ReelController& m) {
  return {m.StartButton.sprite(), m.CancelButton.sprite(), m.HoldButton1.sprite(), m.HoldButton2.sprite(),
          m.HoldButton3.sprite()};
}

class ButtonFlasherTest : public ::testing::Test {
protected:
  void SetUp() override {
    m = &mc.start();
    m->counter101 = 1;
    m->reelone = "cherry";
    m->reeltwo = "cherry";
    m->reelthree = "bell";
    for (Button* b : {&m->StartButton, &m->CancelButton, &m->HoldButton1, &m->HoldButton2, &m->HoldButton3}) {
      b->set_enabled(true);
      b->set_sprite("unset");
    }
  }
  // The lamps after each of six ticks.
  std::vector<Lamps> run_cycle() {
    std::vector<Lamps> out;
    for (int i = 0; i < 6; ++i) {
      m->ButtonFlasher();
      out.push_back(lamps(*m));
    }
    return out;
  }
  Machine mc;
  ReelController* m = nullptr;
};

const std::string L = "holdbutton_light", D = "holdbutton_dark", U = "unset";

TEST_F(ButtonFlasherTest, PairsBlinkThreeTimesAsFastAsTheOtherLamps) {
  const std::vector<Lamps> want = {
      {"start", "cancel", L, L, L},   {"start", "cancel", D, D, L},   {"start", "cancel", L, L, L},
      {"start1", "cancel1", D, D, D}, {"start1", "cancel1", L, L, D}, {"start1", "cancel1", D, D, D},
  };
  EXPECT_EQ(run_cycle(), want);
  EXPECT_EQ(m->counter101, 1);
}

TEST_F(ButtonFlasherTest, WithNudgesHoldsBlinkSlowlyAndCancelIsTheLookUp) {
  m->nudgenumber = 2;
  const std::vector<Lamps> want = {
      {"start", "lookup", L, L, L},   {"start", "lookup", L, L, L},   {"start", "lookup", L, L, L},
      {"start1", "lookup1", D, D, D}, {"start1", "lookup1", D, D, D}, {"start1", "lookup1", D, D, D},
  };
  EXPECT_EQ(run_cycle(), want);
}

TEST_F(ButtonFlasherTest, HeldReelsStayLitAndDisabledButtonsAreNotLit) {
  m->hold1 = "true";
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
  m->pause_buttonflasher = true;
  m->win_bank = 0.44;
  for (int i = 0; i < 2; ++i) m->win_bank += 0.44;  // 1.3200000000000001
  m->best_win = 2.4;
  m->nudges_needed_for_win = 3;
  m->streak_available = "red";
  m->nudges_needed_for_streak = 4;
  m->counter101 = 4;
  m->ButtonFlasher();
  EXPECT_EQ(m->testlabel.text(), " WB =1.32   BW = 2.4(3)       SA = red (4 )");
  EXPECT_EQ(lamps(*m), (Lamps{U, U, U, U, U}));
  EXPECT_EQ(m->counter101, 4);

  m->win_bank = 130;
  m->best_win = 0;
  m->streak_available = "";
  m->ButtonFlasher();
  EXPECT_EQ(m->testlabel.text(), " WB =130   BW = 0(3)       SA =  (4 )");

  // Hidden, it is kept current all the same, and a figure that moves only
  // in its sign still shows.
  m->testlabel.set_shown(false);
  m->win_bank = 7;
  m->ButtonFlasher();
  EXPECT_EQ(m->testlabel.text(), " WB =7   BW = 0(3)       SA =  (4 )");
  m->best_win = -0.0;
  m->ButtonFlasher();
  EXPECT_EQ(m->testlabel.text(), " WB =7   BW = -0(3)       SA =  (4 )");
}

TEST(ButtonFlasher, TheReadOutIsCurrentWhenTheTapSequenceShowsIt) {
  Machine mc;
  ReelController& m = mc.start();
  m.win_bank = 12.5;
  mc.engine.advance(0.1);  // one tick of the flasher
  EXPECT_FALSE(m.testlabel.shown());
  // Shown at once, between two ticks: no stale text in the meantime.
  m.testlabel.set_shown(true);
  EXPECT_EQ(m.testlabel.text().rfind(" WB =12.5   BW = ", 0), 0u) << m.testlabel.text();
}

TEST(ButtonFlasher, RunsFromStartUpEvery70ms) {
  Machine mc;
  ReelController& m = mc.start();
  // The first run is at once, at start-up: Start is enabled and lit.
  EXPECT_EQ(m.counter101, 2);
  EXPECT_EQ(m.StartButton.sprite(), "start");
  mc.engine.advance(0.22);  // runs at 0.07, 0.14, 0.21: steps 2, 3, 4
  EXPECT_EQ(m.counter101, 5);
  EXPECT_EQ(m.StartButton.sprite(), "start1");
}

TEST(InsertCoinArrow, BlinksFourTimesAndEndsHidden) {
  Machine mc([](Store& s) {
    testing::first_run_record(s);
    s.set_int("credits", 0);
    s.set_string("bank", "3");
  });
  ReelController& m = mc.start();
  // The first run after start-up is idle (fa was 0).
  EXPECT_FALSE(m.insertcoinarrow.shown());
  EXPECT_EQ(m.fa, 1);
  std::string seen;
  for (int i = 0; i < 9; ++i) {
    mc.engine.advance(0.5);
    seen += m.insertcoinarrow.shown() ? 'S' : 'h';
  }
  EXPECT_EQ(seen, "ShShShShh");
  EXPECT_EQ(m.fa, 1);
  EXPECT_FALSE(pf::headless::Inspect::invoking(*mc.engine.scene(), "flash_arrow"));

  // A later run starts from fa 1: shown at once.
  mc.engine.scene()->invoke_repeating("flash_arrow", 0, 0.5);
  mc.engine.director().settle();
  EXPECT_TRUE(m.insertcoinarrow.shown());
  EXPECT_EQ(m.fa, 2);
}

TEST(InsertCoinArrow, OtherPhasesChangeNothing) {
  Machine mc;
  ReelController& m = mc.start();
  m.insertcoinarrow.set_shown(true);
  m.fa = -3;
  m.flash_arrow();
  EXPECT_TRUE(m.insertcoinarrow.shown());
  EXPECT_EQ(m.fa, -2);
}

TEST(ColourFade, EndsExactlyOnTheTargetAfterAbout12Frames) {
  Machine mc;
  ReelController& m = mc.start();
  m.reelcolour1.set_color(Rgba{1, 1, 1, 1});
  const Rgba target{0.9f, 0.1f, 0.3f, 0.7f};
  m.fadeColor(&m.reelcolour1, target, 0.2f);
  // The first step runs at once.
  const Rgba first = m.reelcolour1.color();
  EXPECT_NEAR(first.g, 1 + (0.1f - 1) / 12, 1e-4);
  EXPECT_NEAR(first.a, 1 + (0.7f - 1) / 12, 1e-4);
  int frames = 0;
  float last_g = first.g;
  while (!mc.engine.scene()->running_animations().empty() && frames < 100) {
    mc.engine.frames(1);
    ++frames;
    EXPECT_LE(m.reelcolour1.color().g, last_g);  // moves one way only
    last_g = m.reelcolour1.color().g;
  }
  EXPECT_GE(frames, 11);
  EXPECT_LE(frames, 13);
  EXPECT_EQ(m.reelcolour1.color(), target);
}

TEST(ColourFade, FadesRunSideBySideAndEdgeCasesEndAtOnce) {
  Machine mc;
  ReelController& m = mc.start();
  const Rgba white{1, 1, 1, 1}, red{1, 0, 0, 1}, blue{0, 0, 1, 1};
  m.reelcolour1.set_color(white);
  m.reelcolour2.set_color(white);
  m.fadeColor(&m.reelcolour1, red, 0.2f);
  m.fadeColor(&m.reelcolour2, blue, 0.4f);
  mc.engine.advance(0.3);
  EXPECT_EQ(m.reelcolour1.color(), red);
  EXPECT_GT(m.reelcolour2.color().r, 0.0f);
  mc.engine.advance(0.2);
  EXPECT_EQ(m.reelcolour2.color(), blue);
  EXPECT_TRUE(mc.engine.scene()->running_animations().empty());

  // No object: nothing runs. No time: the colour is set at once.
  m.fadeColor(nullptr, red, 0.2f);
  EXPECT_TRUE(mc.engine.scene()->running_animations().empty());
  m.fadeColor(&m.reelcolour3, red, 0);
  EXPECT_EQ(m.reelcolour3.color(), red);
  EXPECT_TRUE(mc.engine.scene()->running_animations().empty());
}

TEST(SetTransparency, KeepsTheColourAndSetsTheAlpha) {
  Machine mc;
  ReelController& m = mc.start();
  m.R2M2.set_color(Rgba{0.2f, 0.4f, 0.6f, 0.3f});
  Extensions::SetTransparency(&m.R2M2, 1);
  EXPECT_EQ(m.R2M2.color(), (Rgba{0.2f, 0.4f, 0.6f, 1}));
  Extensions::SetTransparency(nullptr, 0.5f);  // a missing image is left alone
}

}  // namespace
}  // namespace pf
