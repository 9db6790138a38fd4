// The jackpot and the cash ladder: the banner frame by frame, the lamp
// switches of each cycle, the hand-over to the collection, and the ladder.
#include <algorithm>

#include "machine_fixture.h"

namespace pf {
namespace {

using testing::answer_repeats;
using testing::Machine;
using testing::pending;

// Builds the sprite path expected of one ladder lamp: level 3 lit gives
// "cash/cash_gbp/Light/cash3gbp". Levels count from 1 and the cash array from 0, so callers
// compare the result with cash[level - 1].
std::string ladder(int level, bool lit) {
  return std::string("cash/cash_gbp/") + (lit ? "Light" : "Dark") + "/cash" + std::to_string(level) + "gbp";
}

// Three bells on the win line: stops 5, 10, 1 travel 4, 9 and 16 to stop 1.
// With a budget of 35 or more the regulator lets the third bell stand.
void three_bells(Machine& mc, ReelController& m) {
  // Set these before the tap on Start, since the travel is counted from them: 5 - 4 and 10 - 9
  // give stop 1, and the third reel makes a whole turn of 16 stops back to where it stood.
  inside::state(m).reel1pos = 5;
  inside::state(m).reel2pos = 10;
  inside::state(m).reel3pos = 1;
  inside::state(m).win_bank = 40;
  mc.rand({0, 0, 0});
}

// One row for each jpx from 1 to 19, read as kFrames[jpx - 1]. The strings are compared exactly,
// so leading and trailing spaces count, and the empty rows are the blank phases of the blink.
const char* const kFrames[] = {
    "    K                  P",
    "    CK                PO",
    "    ACK              POT",
    "    JACK            POT ",
    "     JACK          POT ",
    "      JACK        POT ",
    "       JACK      POT ",
    "        JACK    POT ",
    "         JACK  POT ",
    "          JACKPOT ",
    "",
    "          JACKPOT ",
    "",
    "          JACKPOT ",
    "",
    "          JACKPOT ",
    "          ^^^^^^^ ",
    "          _______ ",
    "",
};

// The banner is started by a direct call, without a spin, and sampled after each tick. One idle
// tick plus 6 cycles of 19 frames makes 115 ticks; 114 are recorded, and the last is run apart to
// see the hand-over.
TEST(Jackpot, BannerRunsSixCyclesAfterAnIdleTickThenHandsTheWinToTheCollection) {
  Machine mc;
  ReelController& m = mc.start();
  // A marker that matches no frame, so a first tick that wrote to the display would be noticed.
  inside::state(m).displayline = "before";
  inside::machine(m).jackpot();

  // One record per banner tick: the text, and the lamp switch seen on the
  // nudge panel (lamp_on lights "N_1234", lamp_off shows "N_0").
  std::vector<std::string> texts;
  std::vector<std::string> panel;
  auto tick = [&] {
    texts.push_back(m.view().displayline);
    panel.push_back(m.NudgePanel.sprite());
  };
  // settle() runs the tick that is due at once without moving the clock, so record 0 is tick 1 and
  // each advance of 0.05 below adds one more.
  mc.engine.director().settle();
  tick();
  for (int k = 2; k <= 114; ++k) {
    mc.engine.advance(0.05);
    tick();
  }
  ASSERT_TRUE(pending(mc, "jackpot_display_timer")) << "114 ticks are not yet the end";
  EXPECT_FALSE(pending(mc, "wintobank_timer"));
  mc.engine.advance(0.05);
  EXPECT_FALSE(pending(mc, "jackpot_display_timer"));

  // The first tick only redraws.
  EXPECT_EQ(texts[0], "before");
  for (int cycle = 0; cycle < 6; ++cycle) {
    int on = 0, off = 0;
    for (int jpx = 1; jpx <= 19; ++jpx) {
      // Record 0 is the idle tick, so the frames start at 1: cycle 0 with jpx 1 reads record 1.
      // Cycle 5 with jpx 19 would read record 114, one past the last, and that is the case the
      // break catches.
      const std::size_t k = static_cast<std::size_t>(1 + cycle * 19 + jpx - 1);
      if (k >= texts.size()) break;  // the last tick ends the banner
      EXPECT_EQ(texts[k], kFrames[jpx - 1]) << "cycle " << cycle << " jpx " << jpx;
      // Lit from each lamp_on (1, 9, 17) to the next lamp_off (5, 13, 19).
      const bool lit = (jpx >= 1 && jpx <= 4) || (jpx >= 9 && jpx <= 12) || jpx == 17 || jpx == 18;
      EXPECT_EQ(panel[k], lit ? "N_1234" : "N_0") << "cycle " << cycle << " jpx " << jpx;
      // A switch is counted when the panel differs from the tick before. It goes on at jpx 1, 9
      // and 17 and off at 5, 13 and 19, three times each.
      const bool switched = k == 0 || panel[k] != panel[k - 1];
      if (switched && lit) ++on;
      if (switched && !lit) ++off;
    }
    // The last cycle is left out because its nineteenth tick was not recorded: the samples hold
    // just two of its three switch-offs, those at 5 and 13.
    if (cycle < 5) {
      EXPECT_EQ(on, 3);
      EXPECT_EQ(off, 3);
    }
  }

  // The hand-over: the collection counts the 35.00 with the top lamp blinking.
  EXPECT_EQ(m.view().win, 35.0);
  EXPECT_EQ(m.view().current_feature, "jackpot");
  EXPECT_TRUE(pending(mc, "wintobank_timer"));
  EXPECT_TRUE(pending(mc, "flash_win_timer"));
  EXPECT_TRUE(m.view().flashwinenabled);
  EXPECT_EQ(m.view().cashlevel, 11);
  EXPECT_FALSE(pending(mc, "mixedstreak_timer"));
  EXPECT_EQ(m.view().jpx, 0);
  EXPECT_EQ(m.view().jpy, 0);
  for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(m.grid[i]->sprite(), "none") << "grid" << i + 1;
}

// Here the jackpot is reached by a real spin. The run stops as soon as the banner timer is
// pending, so the checks see the state set up for the banner, not what the banner leaves behind.
TEST(Jackpot, ThreeBellsStopTheLoopDisableTheCabinetAndLightOnlyTheWinLine) {
  Machine mc;
  ReelController& m = mc.start();
  three_bells(mc, m);
  // Nudges are handed out first, so that the 0 checked below shows they were taken away.
  inside::state(m).nudgenumber = 2;
  mc.engine.tap("StartButton");
  ASSERT_TRUE(mc.engine.run_until([&] { return pending(mc, "jackpot_display_timer"); }, 5));
  EXPECT_EQ(m.view().reelone, "bell");
  EXPECT_EQ(m.view().reeltwo, "bell");
  EXPECT_EQ(m.view().reelthree, "bell");
  EXPECT_EQ(m.view().current_feature, "jackpot");
  EXPECT_EQ(m.view().win, 35.0);
  EXPECT_EQ(m.view().cashlevel, 11);
  EXPECT_EQ(m.view().nudgenumber, 0);
  EXPECT_FALSE(m.view().holder);
  EXPECT_TRUE(m.view().pause_buttonflasher);
  EXPECT_TRUE(pending(mc, "mixedstreak_timer"));
  const auto sounds = mc.sounds();
  EXPECT_NE(std::find(sounds.begin(), sounds.end(), "play JACKPOT"), sounds.end());
  EXPECT_NE(std::find(sounds.begin(), sounds.end(), "stop "), sounds.end());
  for (Image* mask : {&m.R1M1, &m.R1M2, &m.R2M1, &m.R2M2, &m.R3M1, &m.R3M2})
    EXPECT_EQ(mask->sprite(), "mask_dark") << mask->name();
  for (Image* mask : {&m.R1M3, &m.R2M3, &m.R3M3}) EXPECT_EQ(mask->sprite(), "mask_light");

  // During the banner the cabinet ignores every touch.
  mc.engine.advance(1.0);
  // One second into a banner of 114 * 0.05 = 5.7 seconds, these taps land while it is still
  // running. The 4.7 seconds left fit into the limit of 6 at the end.
  for (const char* b : {"StartButton", "HoldButton1", "HoldButton2", "HoldButton3", "CancelButton"})
    EXPECT_EQ(mc.engine.tap(b), Director::PressResult::Ignored) << b;
  // The spin took one credit; the ignored tap on Start took no second one.
  EXPECT_EQ(m.view().credits, 49);

  // After the banner's 115 ticks the 35.00 is collected.
  ASSERT_TRUE(mc.engine.run_until([&] { return pending(mc, "wintobank_timer"); }, 6));
}

TEST(Jackpot, BannerTakes115TicksFromThePressToTheCollection) {
  Machine mc;
  ReelController& m = mc.start();
  three_bells(mc, m);
  mc.engine.tap("StartButton");
  ASSERT_TRUE(mc.engine.run_until([&] { return pending(mc, "jackpot_display_timer"); }, 5));
  // The clock is read when the timer is first seen pending, 5.7 seconds before the expected
  // hand-over. One frame of 1/60 is allowed because timers run on whole frames.
  const double t0 = mc.engine.time();
  ASSERT_TRUE(mc.engine.run_until([&] { return pending(mc, "wintobank_timer"); }, 10));
  // The first tick runs at once, the 115th 114 periods later.
  EXPECT_NEAR(mc.engine.time() - t0, 114 * 0.05, 1.0 / 60);
}

TEST(Jackpot, LampSwitchesChangeOnlySprites) {
  Machine mc;
  ReelController& m = mc.start();
  // A mixed state on purpose: a lamp method that enabled or disabled the buttons all alike would
  // break one of the two checks at the end.
  m.StartButton.set_enabled(true);
  m.HoldButton2.set_enabled(false);
  inside::machine(m).lamp_on();
  EXPECT_EQ(m.NudgePanel.sprite(), "N_1234");
  EXPECT_EQ(m.nudgenow.sprite(), "nudge_light");
  EXPECT_EQ(m.TransferButton.sprite(), "coin_light");
  EXPECT_EQ(m.CancelButton.sprite(), "cancel");
  // Hold button 2 is disabled and still takes the light sprite. lamp_on ignores the enabled state,
  // unlike ButtonFlasher, which does not light a disabled hold button.
  for (Button* b : {&m.HoldButton1, &m.HoldButton2, &m.HoldButton3}) EXPECT_EQ(b->sprite(), "holdbutton_light");
  EXPECT_EQ(m.StartButton.sprite(), "start");
  for (int level = 1; level <= 11; ++level)
    EXPECT_EQ(m.cash[static_cast<std::size_t>(level - 1)]->sprite(), ladder(level, true));

  inside::machine(m).lamp_off();
  EXPECT_EQ(m.NudgePanel.sprite(), "N_0");
  EXPECT_EQ(m.nudgenow.sprite(), "nudge_dark");
  EXPECT_EQ(m.TransferButton.sprite(), "coin_dark");
  EXPECT_EQ(m.CancelButton.sprite(), "cancel1");
  for (Button* b : {&m.HoldButton1, &m.HoldButton2, &m.HoldButton3}) EXPECT_EQ(b->sprite(), "holdbutton_dark");
  EXPECT_EQ(m.StartButton.sprite(), "start1");
  for (int level = 1; level <= 11; ++level)
    EXPECT_EQ(m.cash[static_cast<std::size_t>(level - 1)]->sprite(), ladder(level, false));

  EXPECT_TRUE(m.StartButton.enabled());
  EXPECT_FALSE(m.HoldButton2.enabled());
}

TEST(CashLadder, UsesTheOneSpriteSetWhateverTheCurrency) {
  for (const char* currency : {"usdbutton", "eurbutton", "gbpbutton"}) {
    // A fresh machine for each currency, so no lamps are carried over. Dark is checked before
    // light, so the light check needs a real change of the sprites.
    Machine mc;
    ReelController& m = mc.start();
    mc.engine.tap(currency);
    inside::machine(m).cash_dark();
    for (int level = 1; level <= 11; ++level)
      EXPECT_EQ(m.cash[static_cast<std::size_t>(level - 1)]->sprite(), ladder(level, false)) << currency;
    inside::machine(m).cash_light();
    for (int level = 1; level <= 11; ++level)
      EXPECT_EQ(m.cash[static_cast<std::size_t>(level - 1)]->sprite(), ladder(level, true)) << currency;
  }
}

TEST(Jackpot, CollectionEndsWithTheLadderLitAndOffersTheRepeat) {
  Machine mc;
  ReelController& m = mc.start();
  three_bells(mc, m);
  const double bank = m.view().bank;
  mc.engine.tap("StartButton");
  // The limit of 30 seconds has to span the spin, the 5.7 seconds of the banner and the counting
  // of the win into the bank.
  ASSERT_TRUE(mc.engine.run_until([&] { return pending(mc, "start_repeatchance_timer"); }, 30));
  EXPECT_NEAR(m.view().bank, bank + 35.0, 1e-9);
  EXPECT_EQ(m.view().win, 0.0);
  EXPECT_FALSE(m.view().pause_buttonflasher);
  for (int level = 1; level <= 11; ++level)
    EXPECT_EQ(m.cash[static_cast<std::size_t>(level - 1)]->sprite(), ladder(level, true));
}

TEST(Jackpot, ThreeBellsToTheRepeatChancesNoGiveStartBack) {
  Machine mc;
  ReelController& m = mc.start();
  three_bells(mc, m);
  mc.engine.tap("StartButton");
  ASSERT_TRUE(mc.engine.run_until([&] { return m.view().yesnoenabled == "true"; }, 30));
  // The budget is 5.44 now: only a draw of 0 would repeat.
  mc.rand({3, 3, 3});
  // With draws of 3 the repeat is refused, so the credits stay at 49, and Start and Transfer are
  // given back for the next game.
  ASSERT_TRUE(answer_repeats(mc));
  EXPECT_FALSE(m.view().repeater);
  EXPECT_EQ(m.view().credits, 49);
  EXPECT_NEAR(m.view().bank, 35.0, 1e-9);
  EXPECT_TRUE(m.StartButton.enabled());
  EXPECT_TRUE(m.TransferButton.enabled());
  EXPECT_FALSE(m.view().pause_buttonflasher);
}

TEST(Jackpot, RepeatedJackpotSkipsTheBannerAndCostsOneCredit) {
  Machine mc;
  ReelController& m = mc.start();
  three_bells(mc, m);
  mc.engine.tap("StartButton");
  // Both conditions are needed: the offer must be open and Start enabled, or the tap that takes up
  // the repeat would be ignored.
  ASSERT_TRUE(mc.engine.run_until([&] { return m.view().yesnoenabled == "true" && m.StartButton.enabled(); }, 30));
  inside::state(m).win_bank = 100;  // a quick game with more than 45: always YES
  mc.engine.tap("StartButton");
  ASSERT_TRUE(mc.engine.run_until([&] { return pending(mc, "wintobank_timer"); }, 5));
  EXPECT_EQ(m.view().credits, 48);
  EXPECT_FALSE(pending(mc, "jackpot_display_timer"));
  EXPECT_EQ(m.view().cashlevel, 11);
  ASSERT_TRUE(mc.engine.run_until([&] { return pending(mc, "start_repeatchance_timer"); }, 20));
  // The prize is banked twice, 35.00 + 35.00, once from the spin and once from the repeat.
  EXPECT_NEAR(m.view().bank, 70.0, 1e-9);
}

TEST(Jackpot, WonWithTheLastCreditOfAChallengeEndsItOnceWithTheJackpotBanked) {
  Machine mc(testing::last_credit_challenge_record);
  ReelController& m = mc.start();
  testing::skip_start_panel(m);
  three_bells(mc, m);
  mc.engine.tap("StartButton");
  ASSERT_TRUE(mc.engine.run_until([&] { return m.view().current_feature.empty(); }, 30));
  // Another 30 seconds pass, so that a score sent a second time by some later timer would be among
  // the requests counted below.
  mc.engine.advance(30);
  const auto& reqs = mc.engine.http().pending();
  const auto scores = std::count_if(
      reqs.begin(), reqs.end(), [](const auto& r) { return r.url.find("/android/weekly.php") != std::string::npos; });
  // An exact count catches a missing score as well as a doubled one.
  EXPECT_EQ(scores, 1);
  EXPECT_NEAR(m.view().bank, 35.0, 1e-9);
  EXPECT_FALSE(m.panel_leaderboard_end.shown());
  EXPECT_FALSE(m.StartButton.enabled());
  EXPECT_FALSE(m.view().jpnc);
}

TEST(Jackpot, WonWithTheLastCreditOfAQuickGameOffersTheRepeatAfterATransfer) {
  Machine mc([](Store& s) {
    // The prepared record is written first and the credits after it; in the other order the record
    // could overwrite the single credit this test depends on.
    testing::first_run_record(s);
    s.set_int("credits", 1);
  });
  ReelController& m = mc.start();
  three_bells(mc, m);
  mc.engine.tap("StartButton");
  ASSERT_TRUE(mc.engine.run_until([&] { return m.view().jpnc; }, 30));
  // The spin used the one credit, so the repeat offer has to wait. Three seconds give its timer
  // time to appear if it were started wrongly.
  mc.engine.advance(3);
  EXPECT_FALSE(pending(mc, "start_repeatchance_timer")) << "no credit to pay for a repeat";
  EXPECT_FALSE(m.StartButton.enabled());
  ASSERT_TRUE(m.TransferButton.enabled());
  // The transfer lifts the credits from 0 to 4, and the offer then opens without another spin.
  mc.engine.tap("TransferButton");
  ASSERT_TRUE(mc.engine.run_until([&] { return m.view().yesnoenabled == "true"; }, 5));
  EXPECT_FALSE(m.view().pause_buttonflasher);
  EXPECT_EQ(m.view().credits, 4);
  mc.rand({3, 3, 3});
  ASSERT_TRUE(answer_repeats(mc));
  EXPECT_TRUE(m.StartButton.enabled());
  EXPECT_FALSE(m.panel_gameover.shown());
}

}  // namespace
}  // namespace pf
