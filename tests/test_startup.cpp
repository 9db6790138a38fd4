// The machine's start-up from the stored record, a new game and RandNumber.
#include <array>

#include "machine_fixture.h"

namespace pf {
namespace {

using testing::Machine;

// A stored record counts as fresh only while money_in and money_out are both below 1. The cases
// step each figure across that limit: 0.5 and 0.99 still give the factory figures, while exactly 1
// in either one keeps the player's record. The 80 per cent is 160 paid out of 200 taken.
TEST(StartUp, FreshRecordStartsTheRegulatorAt80PerCent) {
  struct Case {
    const char *in, *out;
    bool fresh;
  } cases[] = {{"0.5", "0", true}, {"0", "0.99", true}, {"1", "0", false}, {"0", "1", false}};
  for (const auto& c : cases) {
    // Each value written here differs from what a fresh start gives, so the checks below can tell
    // a replaced figure from a kept one.
    Machine mc([&](Store& s) {
      testing::first_run_record(s);
      s.set_string("money_in", c.in);
      s.set_string("money_out", c.out);
      s.set_string("hopper", "12");
      s.set_string("bank", "4.5");
      s.set_int("credits", 9);
      s.set_string("playername", "Zed");
      s.set_string("vibrate_status", "off");
    });
    ReelController& m = mc.start();
    if (c.fresh) {
      EXPECT_EQ(m.view().money_in, 200.0) << c.in;
      EXPECT_EQ(m.view().money_out, 160.0);
      EXPECT_EQ(m.view().hopper, 250.0);
      EXPECT_EQ(m.view().playername, " ");
      EXPECT_EQ(m.view().vibrate_status, "on");
      EXPECT_EQ(mc.engine.store().get_string("money_in"), "200");  // saved at once
    } else {
      EXPECT_EQ(m.view().hopper, 12.0) << c.in;
      EXPECT_EQ(m.view().playername, "Zed");
      EXPECT_EQ(m.view().vibrate_status, "off");
    }
    // Kept either way.
    EXPECT_EQ(m.view().credits, 9);
    EXPECT_EQ(m.view().bank, 4.5);
  }
}

// A stop becomes a strip offset by y = 1 - stop * 0.0625, so the corrected stop 1 gives 0.9375 and
// stop 7 gives 0.5625. Checking y as well shows that the picture follows the corrected stop and
// not the stored 0.
TEST(StartUp, StoredStopZeroBecomesStopOne) {
  Machine mc([](Store& s) {
    testing::first_run_record(s);
    s.set_int("reel1pos", 0);
    s.set_int("reel3pos", 7);
  });
  ReelController& m = mc.start();
  EXPECT_EQ(m.view().reel1pos, 1);
  EXPECT_FLOAT_EQ(m.Reel1.y(), 0.9375f);
  EXPECT_FLOAT_EQ(m.Reel3.y(), 1.0f - 7 * 0.0625f);
}

// With no credits but 3 in the bank the player can go on only by a transfer. The quick game points
// at it straight away; the challenge puts its start panel and the blackout up first, so the arrow
// must not run there. The transfer itself is enabled in both.
TEST(StartUp, NoCreditsWithABankFlashesTheArrowOnlyInAQuickGame) {
  for (const char* type : {"normal", "leaderboard"}) {
    Machine mc([&](Store& s) {
      testing::first_run_record(s);
      s.set_int("credits", 0);
      s.set_string("bank", "3");
      s.set_string("game_type", type);
    });
    ReelController& m = mc.start();
    // The stored game_type of a quick game is "normal"; "leaderboard" is the challenge.
    const bool quick = std::string(type) == "normal";
    EXPECT_FALSE(m.StartButton.enabled());
    EXPECT_EQ(pf::headless::Inspect::invoking(*mc.engine.scene(), "flash_arrow"), quick) << type;
    EXPECT_EQ(m.panel_leaderboard_start.shown(), !quick) << type;
    EXPECT_EQ(m.blackout.shown(), !quick) << type;
    EXPECT_TRUE(m.TransferButton.enabled());
  }
}

// Only the game type is set on top of the first-run record, with no credit count forced to 0 as in
// the test before, so this ties the disabled start button to the waiting panel.
TEST(StartUp, ChallengeGameWaitsForItsStartPanel) {
  Machine mc([](Store& s) {
    testing::first_run_record(s);
    s.set_string("game_type", "leaderboard");
  });
  ReelController& m = mc.start();
  EXPECT_FALSE(m.StartButton.enabled());
  EXPECT_TRUE(m.panel_leaderboard_start.shown());
}

TEST(StartUp, ControlsAndPanelsAsTheMachineOpens) {
  Machine mc;
  ReelController& m = mc.start();
  EXPECT_TRUE(m.StartButton.enabled());
  for (Control* c : {&m.HoldButton1, &m.HoldButton2, &m.HoldButton3, &m.CancelButton})
    EXPECT_FALSE(c->enabled()) << c->name();
  for (Control* c :
       {&m.panel_gameover, &m.panel_leaderboard_start, &m.panel_leaderboard_end, &m.panel_leaderboard_score,
        &m.wintable, &m.panel_options, &m.panel_menu, &m.blackout, &m.insertcoinarrow, &m.testlabel, &m.autobutton})
    EXPECT_FALSE(c->shown()) << c->name();
  // The menu panel is hidden at this point but must already be in its centred place.
  EXPECT_TRUE(m.panel_menu.centred());
  EXPECT_EQ(m.NudgePanel.sprite(), "N_0");
  EXPECT_EQ(m.nudgenow.sprite(), "nudge_dark");
  EXPECT_EQ(m.TransferButton.sprite(), "coin_dark");
  // The array counts from 0 and the sprite names from 1, so cash[10] carries cash11.
  EXPECT_EQ(m.cash[10]->sprite(), "cash/cash_gbp/Light/cash11gbp");
  EXPECT_EQ(m.R2M3.opacity(), 1.0f);
  EXPECT_TRUE(pf::headless::Inspect::invoking(*mc.engine.scene(), "ButtonFlasher"));
  EXPECT_EQ(mc.engine.scene()->target_frame_rate(), 60);
}

// Each option drives a pair or a trio of buttons, of which exactly one shows as chosen. The
// currency reaches further: it also picks the reel strip and the win table, so a new currency
// needs both of those sprites besides its button.
TEST(StartUp, OptionSpritesFollowTheStoredOptions) {
  struct Case {
    const char *sound, *vibrate, *currency;
    const char *on, *off, *von, *voff, *gbp, *usd, *eur, *strip, *table;
  } cases[] = {
      {"on", "on", "usd", "on_active", "off_deactive", "on_active", "off_deactive", "gbp_off", "usd_on", "eur_off",
       "MASTER_USD", "wins_usd"},
      {"off", "off", "eur", "on_deactive", "off_active", "on_deactive", "off_active", "gbp_off", "usd_off", "eur_on",
       "MASTER_EUR", "wins_eur"},
      // Never chosen: the screen's own defaults stay.
      {"", "", "", "on_deactive", "off_active", "on_deactive", "off_active", "gbp_on", "usd_off", "eur_off",
       "MASTER_GBP", "wins_gbp"},
  };
  for (const auto& c : cases) {
    Machine mc([&](Store& s) {
      testing::first_run_record(s);
      s.set_string("sound_status", c.sound);
      s.set_string("vibrate_status", c.vibrate);
      s.set_string("currency_selection", c.currency);
    });
    ReelController& m = mc.start();
    EXPECT_EQ(m.soundonbutton.sprite(), c.on) << c.currency;
    EXPECT_EQ(m.soundoffbutton.sprite(), c.off);
    EXPECT_EQ(m.vibrateonbutton.sprite(), c.von);
    EXPECT_EQ(m.vibrateoffbutton.sprite(), c.voff);
    EXPECT_EQ(m.gbpbutton.sprite(), c.gbp);
    EXPECT_EQ(m.usdbutton.sprite(), c.usd);
    EXPECT_EQ(m.eurbutton.sprite(), c.eur);
    EXPECT_EQ(m.Reel2Image.sprite(), c.strip);
    EXPECT_EQ(m.wintable.sprite(), c.table);
  }
}

TEST(NewGame, FiftyCreditsAndAnEmptyBank) {
  Machine mc;
  ReelController& m = mc.start();
  // The state is spoiled after start-up, so that every figure checked below must have been written
  // by new_game and not left over from the start. The 0.4 in the bank is dropped, not carried into
  // the new game.
  inside::state(m).credits = 0;
  inside::state(m).bank = 0.4;
  inside::state(m).gamespins = 30;
  inside::state(m).hold2 = "true";
  // Writing the state directly does not touch the controls, so the button is switched off by hand
  // to show that new_game enables it.
  m.StartButton.set_enabled(false);
  // Empties the sounds collected during start-up; the exact list compared at the end would
  // otherwise hold those too.
  mc.sounds();
  inside::machine(m).new_game();
  EXPECT_EQ(m.view().credits, 50);
  EXPECT_EQ(m.view().bank, 0.0);
  EXPECT_EQ(m.view().gamespins, 0);
  EXPECT_EQ(m.view().hold2, "false");
  EXPECT_TRUE(m.StartButton.enabled());
  EXPECT_EQ(mc.sounds(1), std::vector<std::string>{"play insert_coin"});
}

// The range is half open: the lower bound can be drawn and the upper one cannot. RandNumber(0, 5)
// gives 0 to 4 and RandNumber(-3, 2) gives -3 to 1.
TEST(RandNumber, StaysInItsRangeAndCoversIt) {
  Machine mc;
  ReelController& m = mc.start();
  std::array<int, 5> counts{};
  for (int i = 0; i < 50000; ++i) {
    int v = inside::machine(m).RandNumber(0, 5);
    // These two must be ASSERTs: they leave the test on a bad value, before it is used as an index
    // into the five counts.
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 5);
    ++counts[static_cast<std::size_t>(v)];
  }
  // With 50000 draws over 5 values the mean is 10000 and the standard deviation is sqrt(50000 *
  // 0.2 * 0.8), about 89. A narrower margin would start to fail on sound draws.
  for (int c : counts) EXPECT_NEAR(c, 10000, 500);  // about 5 standard deviations
  for (int i = 0; i < 100; ++i) EXPECT_EQ(inside::machine(m).RandNumber(0, 1), 0);
  // An empty range is allowed and gives its lower bound.
  EXPECT_EQ(inside::machine(m).RandNumber(3, 3), 3);
  for (int i = 0; i < 100; ++i) {
    int v = inside::machine(m).RandNumber(-3, 2);
    EXPECT_TRUE(v >= -3 && v < 2) << v;
  }
}

TEST(RandNumber, ScriptedValuesComeFirstAndABadOneGivesAnErrorAndANormalDraw) {
  Machine mc;
  ReelController& m = mc.start();
  // The script is used up in order. 4 fits 0 to 4 and is returned; 9 does not fit, so it is thrown
  // away with one error and an ordinary draw takes its place; 2 is then still next in line.
  mc.rand({4, 9, 2});
  EXPECT_EQ(inside::machine(m).RandNumber(0, 5), 4);
  int v = inside::machine(m).RandNumber(0, 5);
  EXPECT_TRUE(v >= 0 && v < 5);
  EXPECT_EQ(mc.engine.random().take_errors().size(), 1u);
  EXPECT_EQ(inside::machine(m).RandNumber(0, 5), 2);
}

TEST(RandNumber, TheSameSeedRepeatsTheDraws) {
  auto draws = [](std::uint64_t seed) {
    Machine mc;
    // Seeded before the start, so that any draw made while the machine opens belongs to the
    // repeated sequence too.
    mc.engine.random().seed(seed);
    ReelController& m = mc.start();
    std::vector<int> out;
    for (int i = 0; i < 20; ++i) out.push_back(inside::machine(m).RandNumber(0, 1000));
    return out;
  };
  // Every call builds its own machine, so nothing but the seed links two runs. Twenty draws from
  // 1000 values make an accidental match between seeds 3 and 4 practically impossible.
  EXPECT_EQ(draws(3), draws(3));
  EXPECT_NE(draws(3), draws(4));
}

}  // namespace
}  // namespace pf

namespace pf {
namespace {

// A bank too small for one transfer step offers no transfer and points at none.
TEST(StartUp, ABankBelowOneStepOffersNoTransfer) {
  // The two banks lie on either side of the limit: 0.5 is just enough for a step and 0.2 is not.
  // Button and arrow must agree, or the arrow would point at a transfer that cannot be made.
  for (const char* bank : {"0.2", "0.5"}) {
    testing::Machine mc([&](Store& s) {
      testing::first_run_record(s);
      s.set_int("credits", 0);
      s.set_string("bank", bank);
    });
    auto& m = mc.start();
    const bool can_step = std::string(bank) == "0.5";
    EXPECT_EQ(m.TransferButton.enabled(), can_step) << bank;
    EXPECT_EQ(pf::headless::Inspect::invoking(m.scene, "flash_arrow"), can_step) << bank;
  }
}

// A credit count below zero is a damaged record: it reads as none and the
// log says so. The machine then offers what a machine with no credits offers
// (the transfer from the bank; with an empty bank the menu, whose quick game
// gives a broke player a fresh start), and nothing else of the record changes.
TEST(StartUp, NegativeCreditsReadAsNoneAndTheMachineCanBePlayedOn) {
  for (const char* bank : {"0", "3"}) {
    testing::Machine mc([&](Store& s) {
      testing::first_run_record(s);
      s.set_int("credits", -7);
      s.set_string("bank", bank);
      s.set_string("money_in", "300.5");
      s.set_int("totalspins", 201);
    });
    // Drops earlier log lines so that the search below sees only what the start reports.
    mc.engine.log().take();
    auto& m = mc.start();
    const auto log = mc.engine.log().take();
    EXPECT_NE(std::find(log.begin(), log.end(), "stored credits is -7, below none; it reads as 0"), log.end()) << bank;
    EXPECT_EQ(m.view().credits, 0) << bank;
    EXPECT_FALSE(m.StartButton.enabled()) << bank;
    if (std::string(bank) == "0") {
      mc.engine.tap("MenuButton");
      // The store is read here, not the view, because it holds what the next start will load.
      Store& s = mc.engine.store();
      EXPECT_EQ(s.get_int("credits"), 0) << "kept as none, not as the damaged count";
      EXPECT_EQ(s.get_string("money_in"), "300.5");
      EXPECT_EQ(s.get_int("totalspins"), 201);
      // An empty bank has nothing to transfer, so the rest of the test is for the bank of 3 only.
      continue;
    }
    mc.engine.tap("TransferButton");
    mc.engine.advance(1.0);
    EXPECT_EQ(m.view().credits, 4);
    ASSERT_TRUE(m.StartButton.enabled());
    mc.engine.tap("StartButton");
    EXPECT_EQ(m.view().credits, 3) << "a spin is taken";
    EXPECT_EQ(m.view().totalspins, 202);
    // The spin costs 0.5, so money_in goes from 300.5 to 301.0, and the spin count from 201 to
    // 202. Both carry on from the stored figures, which the damaged credit count left alone.
    EXPECT_EQ(m.view().money_in, 301.0);
  }
}

}  // namespace
}  // namespace pf

namespace pf {
namespace {

// Sixteen stops of 0.0625 make up the whole strip, so 17 is the first stop past its end. All three
// bad stops start on 1, but only 17 and -3 are logged as damage.
TEST(StartUp, ReelStopsOffTheStripStartOnStopOne) {
  testing::Machine mc([](Store& s) {
    testing::first_run_record(s);
    s.set_int("reel1pos", 0);
    s.set_int("reel2pos", 17);
    s.set_int("reel3pos", -3);
  });
  mc.engine.log().take();
  auto& m = mc.start();
  EXPECT_EQ(m.view().reel1pos, 1);
  EXPECT_EQ(m.view().reel2pos, 1);
  EXPECT_EQ(m.view().reel3pos, 1);
  EXPECT_EQ(m.Reel2.y(), 1.0f - 0.0625f);
  const auto log = mc.engine.log().take();
  // rfind with position 0 matches only at the start of a line, so this counts the lines that begin
  // with the phrase.
  EXPECT_EQ(
      std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("stored reel stop", 0) == 0; }),
      2);  // 0 is only "never written"
}

}  // namespace
}  // namespace pf
