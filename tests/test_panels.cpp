// The machine screen's panels, the ways out of it, and the developer controls.
#include <gtest/gtest.h>

#include "machine_fixture.h"
#include "record/money.h"

namespace pf {
namespace {

using testing::first_run_record;
using testing::Machine;

// The record is filled first and overwritten afterwards, so these values stand whatever
// first_run_record stored. The savecredits and savebank arguments are the parked game, the one set
// aside while a leaderboard game runs; 0 and "0" mean that nothing is parked. The bank is passed
// as text because the store keeps it as a string.
void challenge_record(Store& s, int savecredits, const char* savebank) {
  first_run_record(s);
  s.set_string("playername", "Jo");
  s.set_string("game_type", "leaderboard");
  s.set_int("credits", 50);
  s.set_int("savecredits", savecredits);
  s.set_string("savebank", savebank);
}

TEST(PanelsBackKey, AsksDuringASpinAndTheSpinEndsNormally) {
  Machine mc;
  auto& m = mc.start();
  // The three travels are set before the tap, so the spin that StartButton begins runs with known
  // numbers.
  mc.rand({3, 5, 7});  // a spin's travels
  mc.engine.tap("StartButton");
  mc.engine.back();
  mc.engine.frames(1);
  EXPECT_TRUE(m.panel_menu.shown());
  EXPECT_TRUE(m.blackout.shown());
  EXPECT_FALSE(m.StartButton.enabled());
  EXPECT_FALSE(m.scene.running_animations().empty());  // the reels keep turning
  // Refusing takes away both the panel and the blackout. The spin underneath was not stopped, so
  // the machine must still reach its ready state by itself.
  mc.engine.tap("menu_no");
  EXPECT_FALSE(m.panel_menu.shown());
  EXPECT_FALSE(m.blackout.shown());
  EXPECT_TRUE(mc.until_start());
  // Read after the spin has ended, so a second charge or a refund caused by the panel would show
  // in the count.
  EXPECT_EQ(m.view().credits, 49);
}

TEST(PanelsLeave, EveryRouteSavesAndGoesToTheMenu) {
  // Each route gets its own Machine, because a successful tap leaves the machine scene and the
  // next route needs it again.
  for (const char* route : {"MenuButton", "menu_yes", "button_panel_close"}) {
    Machine mc([](Store& s) {
      first_run_record(s);
      s.set_string("game_type", "leaderboard");  // saved whatever the game type
      s.set_string("playername", "Jo");
    });
    auto& m = mc.start();
    // Changed in memory after the scene has started, so 17 and the hold can reach the store only
    // through the save made on leaving.
    inside::state(m).credits = 17;
    inside::state(m).holder = true;
    mc.engine.tap(route);
    // From here the results are read through the engine and the store, not through m, since its
    // scene has been replaced.
    EXPECT_EQ(mc.engine.scene()->name(), "MainMenu") << route;
    EXPECT_EQ(mc.engine.store().get_int("credits"), 17) << route;
    // The flag is stored as an integer, so a true holder is expected as 1.
    EXPECT_EQ(mc.engine.store().get_int("globalholder"), 1) << route;
  }
}

TEST(PanelsLeave, AWinBeingCountedIsPaidIntoTheBankFirst) {
  // The same winning line counted to its end, and left in the middle.
  auto bank_after = [](bool leave_early) {
    Machine mc;
    auto& m = mc.start();
    mc.engine.tap("debugbutton3");  // Cheat_Button2: a line of red sevens
    // One second falls inside the count and thirty seconds lets it run out, so the two calls
    // differ only in when MenuButton is tapped.
    mc.engine.advance(leave_early ? 1.0 : 30.0);
    // Makes sure the early case really leaves in mid-count. Without a pending timer both runs
    // would compare the same finished state and prove nothing.
    if (leave_early) {
      EXPECT_TRUE(m.scene.is_invoking("wintobank_timer") || m.scene.is_invoking("cashwin_timer"));
    }
    mc.engine.tap("MenuButton");
    // Text that cannot be read as money becomes -1, which the check for a bank above zero then
    // rejects.
    return std::pair{parse_money(mc.engine.store().get_string("bank")).value_or(-1),
                     parse_money(mc.engine.store().get_string("win_bank")).value_or(-1)};
  };
  const auto whole = bank_after(false);
  const auto left = bank_after(true);
  // Needed before the comparisons, because two banks of 0 or two of -1 would also be equal.
  EXPECT_GT(whole.first, 0);
  EXPECT_DOUBLE_EQ(left.first, whole.first);
  EXPECT_DOUBLE_EQ(left.second, whole.second);
}

TEST(PanelsOverlay, OptionsAndPaytableOpenAndClose) {
  Machine mc;
  auto& m = mc.start();
  // Reading the sounds also empties the list, so a call with its result dropped clears what was
  // played before the step under test.
  mc.sounds();
  mc.engine.tap("OptionsButton");
  EXPECT_TRUE(m.panel_options.shown());
  EXPECT_TRUE(m.blackout.shown());
  mc.engine.tap("close_options");
  EXPECT_FALSE(m.panel_options.shown());
  mc.sounds();
  mc.engine.tap("PayTableButton");
  EXPECT_TRUE(m.wintable.shown());
  EXPECT_EQ(mc.sounds(), (std::vector<std::string>{"play click", "play swoosh"}));
  mc.engine.tap("close_wintable");
  EXPECT_FALSE(m.wintable.shown());
  EXPECT_FALSE(m.blackout.shown());
}

TEST(PanelsGameOver, PlayStartsAFreshQuickGame) {
  Machine mc([](Store& s) {
    first_run_record(s);
    s.set_int("credits", 0);
  });
  auto& m = mc.start();
  // The game-over state is set by hand instead of being played out: panel and blackout shown,
  // Start disabled. The tap must undo all three.
  m.panel_gameover.set_shown(true);
  m.blackout.set_shown(true);
  m.StartButton.set_enabled(false);
  mc.engine.tap("button_panel_play");
  EXPECT_EQ(m.view().credits, 50);
  EXPECT_EQ(m.view().bank, 0);
  EXPECT_TRUE(m.StartButton.enabled());
  EXPECT_FALSE(m.panel_gameover.shown());
  EXPECT_FALSE(m.blackout.shown());
}

TEST(PanelsChallenge, StartPanelGivesFiftyCredits) {
  Machine mc([](Store& s) { challenge_record(s, 0, "0"); });
  auto& m = mc.start();
  EXPECT_TRUE(m.panel_leaderboard_start.shown());
  // Start stays disabled while the panel is up, so no spin can begin before the challenge has been
  // started.
  EXPECT_FALSE(m.StartButton.enabled());
  mc.engine.tap("button_start_challenege");
  EXPECT_EQ(m.view().credits, 50);
  EXPECT_TRUE(m.StartButton.enabled());
  EXPECT_FALSE(m.panel_leaderboard_start.shown());
}

// One way of ending a challenge: the button tapped, the parked credits and bank, the values then
// expected in the store, and the scene reached. The want_bank text is compared exactly, so "3.5"
// and "3.50" would differ.
struct EndCase {
  const char* button;
  int savecredits;
  const char* savebank;
  int want_credits;
  const char* want_bank;
  const char* scene;
};
// Named in ctest by its button and what was parked.
void PrintTo(const EndCase& c, std::ostream* os) {
  *os << c.button << ", parked " << c.savecredits << " and " << c.savebank;
}

class PanelsChallengeEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(PanelsChallengeEnd, RestoresTheParkedGameAndStoresIt) {
  const auto c = GetParam();
  Machine mc([&](Store& s) { challenge_record(s, c.savecredits, c.savebank); });
  auto& m = mc.start();
  inside::state(m).credits = 0;
  // Differs from each parked bank in the cases, so the stored text tells which of the two games
  // was kept.
  inside::state(m).bank = 7.5;  // the challenge's own bank
  mc.engine.tap(c.button);
  Store& s = mc.engine.store();
  EXPECT_EQ(mc.engine.scene()->name(), c.scene);
  EXPECT_EQ(s.get_int("credits"), c.want_credits);
  EXPECT_EQ(s.get_string("bank"), c.want_bank);
  // The parked values are cleared once they have been used, so the same game cannot be restored
  // twice.
  EXPECT_EQ(s.get_int("savecredits"), 0);
  EXPECT_EQ(s.get_string("savebank"), "0");
}

// Either parked value is enough for a restore. With 0 and "0.5" the bank becomes 0.5 although no
// credits were parked; with 0 and "0" the running game's 0 credits and 7.5 are stored instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, PanelsChallengeEnd,
    ::testing::Values(EndCase{"button_end", 12, "3.5", 12, "3.5", "MainMenu"},
                      EndCase{"score_submit_highscore", 12, "3.5", 12, "3.5", "Leaderboard_Weekly"},
                      EndCase{"end_end", 0, "0", 0, "7.5", "MainMenu"},  // nothing parked
                      EndCase{"button_submit_highscore", 0, "0.5", 0, "0.5", "Leaderboard_Weekly"}));

TEST(PanelsDeveloper, TheHiddenSequenceShowsTheReadOut) {
  // The engine is put together by hand here because the cheat counts must be in the settings
  // before the scenes are registered.
  MachineSettings settings;
  settings.cheat_count0 = 2;
  settings.cheat_count = 3;
  headless::Engine engine;
  GameSettings game;
  game.machine = settings;
  register_game_scenes(engine.director(), game);
  first_run_record(engine.store());
  engine.start("Main");
  auto* m = engine.controller_as<ReelController>();
  engine.tap("activate_cheat0");
  engine.tap("activate_cheat");
  engine.tap("activate_cheat");
  engine.tap("activate_cheat0");
  // So far activate_cheat0 has been tapped twice, which meets its setting of 2, but activate_cheat
  // only twice out of 3, so nothing shows yet.
  EXPECT_FALSE(m->testlabel.shown());
  engine.tap("activate_cheat");  // both counts stand at their settings
  EXPECT_TRUE(m->testlabel.shown());
  EXPECT_EQ(m->view().credits, 5);
}

TEST(PanelsDeveloper, Operations) {
  Machine mc;
  auto& m = mc.start();
  mc.engine.tap("Cheat_Button5");
  EXPECT_EQ(m.view().win_bank, 20.0);
  mc.engine.tap("Cheat_Button");
  EXPECT_TRUE(m.view().holder);
  EXPECT_TRUE(m.HoldButton2.enabled());
  EXPECT_EQ(m.HoldButton3.sprite(), "holdbutton_light");
  mc.engine.tap("Cheat_Button3");
  EXPECT_EQ(m.view().displayline, "     * SKILL NUDGES *");
  // This flag is held as text, so it is compared with the word and not with a boolean.
  EXPECT_EQ(m.view().skillnudgesenabled, "true");
  EXPECT_TRUE(m.scene.is_invoking("skill_nudges_timer"));
}

}  // namespace
}  // namespace pf
