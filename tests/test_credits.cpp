// Credits and the bank transfer: when the button is offered, the two steps of
// a press, the bank that never goes below zero, challenge games, and the
// jackpot that waits for credits before its repeat chance.
#include "machine_fixture.h"
#include "record/money.h"

namespace pf {
namespace {

using testing::Machine;
using testing::pending;

// A quick game at rest with the given credits and bank.
ReelController& at_rest(Machine& mc, int credits, double bank) {
  ReelController& m = mc.start();
  inside::state(m).credits = credits;
  inside::state(m).bank = bank;
  inside::machine(m).disable_transferbutton();
  inside::machine(m).enable_transferbutton();
  m.StartButton.set_enabled(true);
  mc.sounds();
  return m;
}

TEST(TransferButton, OfferedOnlyBelow80CreditsWithHalfACreditInTheBank) {
  const struct {
    int credits;
    double bank;
    bool offered;
  } cases[] = {{0, 10, true},    {79, 10, true}, {80, 10, false}, {5, 0.5, true},
               {5, 0.49, false}, {5, 0, false},  {5, -1, false}};
  for (const auto& c : cases) {
    Machine mc;
    ReelController& m = at_rest(mc, c.credits, c.bank);
    EXPECT_EQ(m.TransferButton.enabled(), c.offered) << c.credits << " " << c.bank;
    EXPECT_EQ(m.TransferButton.sprite(), c.offered ? "coin_light" : "coin_dark");
  }
}

TEST(TransferButton, EnablingNeverWithdrawsAnOffer) {
  Machine mc;
  ReelController& m = at_rest(mc, 5, 3);
  inside::state(m).credits = 90;
  inside::machine(m).enable_transferbutton();
  EXPECT_TRUE(m.TransferButton.enabled());
  inside::machine(m).disable_transferbutton();
  EXPECT_FALSE(m.TransferButton.enabled());
  EXPECT_EQ(m.TransferButton.sprite(), "coin_dark");
}

TEST(Transfer, OnePressMakesTwoStepsSizedByTheBankAtThePress) {
  const struct {
    const char* what;
    int credits;
    double bank;
    int credits_after;
    double bank_after;
    bool offered_after;
  } cases[] = {
      {"large steps", 0, 10.0, 4, 8.0, true},
      {"2.00 is not above 2.00", 3, 2.0, 5, 1.0, true},
      {"2.40 keeps the large step", 3, 2.4, 7, 0.4, false},
      {"the bank emptied", 5, 1.0, 7, 0.0, false},
      {"80 credits withdraw the offer", 78, 5.0, 82, 3.0, false},
      // The bank never pays what it does not hold.
      {"only one small step fits", 5, 0.7, 6, 0.2, false},
      {"exactly one small step", 5, 0.5, 6, 0.0, false},
      {"the step is fixed at the press", 0, 2.1, 4, 0.1, false},
  };
  for (const auto& c : cases) {
    Machine mc;
    ReelController& m = at_rest(mc, c.credits, c.bank);
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(m.TransferButton.enabled());
    EXPECT_EQ(mc.engine.tap("TransferButton"), Director::PressResult::Done);
    mc.engine.advance(1);
    EXPECT_EQ(m.view().credits, c.credits_after);
    EXPECT_NEAR(m.view().bank, c.bank_after, 1e-9);
    EXPECT_GE(m.view().bank, 0.0);
    EXPECT_EQ(m.view().oldbank, c.bank);
    EXPECT_EQ(m.TransferButton.enabled(), c.offered_after);
    EXPECT_TRUE(m.StartButton.enabled());
    EXPECT_EQ(m.view().counter6, 0);
    EXPECT_FALSE(pending(mc, "banktocredits_timer"));
    // The record holds the money as it was left.
    EXPECT_EQ(mc.engine.store().get_int("credits"), c.credits_after);
    EXPECT_NEAR(parse_money(mc.engine.store().get_string("bank")).value_or(-9), c.bank_after, 1e-9);
  }
}

TEST(Transfer, BankThatCannotPayAStepIsNotTransferred) {
  for (double bank : {0.1, 0.3, 0.49}) {
    Machine mc;
    ReelController& m = at_rest(mc, 5, bank);
    m.TransferButton.set_enabled(true);  // whatever the button shows
    mc.engine.tap("TransferButton");
    mc.engine.advance(1);
    EXPECT_EQ(m.view().credits, 5) << bank;
    EXPECT_EQ(m.view().bank, bank);
    EXPECT_TRUE(m.StartButton.enabled());
    EXPECT_TRUE(mc.sounds().empty());
  }
}

TEST(Transfer, StepsAt0And02SecondsAndStartBackAt04) {
  Machine mc;
  ReelController& m = at_rest(mc, 0, 10.0);
  const double t0 = mc.engine.time();
  mc.engine.tap("TransferButton");
  // The first step runs as soon as the press is handled.
  EXPECT_EQ(m.view().credits, 2);
  EXPECT_EQ(m.view().bank, 9.0);
  EXPECT_FALSE(m.StartButton.enabled());
  EXPECT_FALSE(m.TransferButton.enabled());
  EXPECT_EQ(mc.sounds(1), std::vector<std::string>{"play insert_coin"});
  mc.engine.advance_ticks(seconds_to_ticks(t0 + 0.2) - mc.engine.director().now() - 1);
  EXPECT_EQ(m.view().credits, 2);
  mc.engine.advance_ticks(1);
  EXPECT_EQ(m.view().credits, 4);
  EXPECT_EQ(m.view().bank, 8.0);
  EXPECT_FALSE(m.StartButton.enabled());
  mc.engine.advance_ticks(seconds_to_ticks(t0 + 0.4) - mc.engine.director().now() - 1);
  EXPECT_FALSE(m.StartButton.enabled());
  mc.engine.advance_ticks(1);
  EXPECT_TRUE(m.StartButton.enabled());
  EXPECT_TRUE(m.TransferButton.enabled());
  EXPECT_TRUE(mc.sounds(1).empty());  // one coin sound a press
}

TEST(Transfer, StartStaysDisabledWhenPressedJustAfterALosingSpin) {
  Machine mc([](Store& s) {
    testing::first_run_record(s);
    s.set_string("bank", "10");
  });
  ReelController& m = mc.start();
  inside::state(m).win_bank = 0;  // no offers
  mc.rand({0, 0, 0});
  mc.engine.tap("StartButton");
  // The reels have stopped and Start is due back 0.35 s later.
  ASSERT_TRUE(mc.engine.run_until([&] { return pending(mc, "Start_Delay"); }, 10));
  ASSERT_TRUE(m.TransferButton.enabled());
  mc.engine.tap("TransferButton");
  mc.engine.advance(0.39);
  EXPECT_FALSE(m.StartButton.enabled());
  mc.engine.advance(0.02);
  EXPECT_TRUE(m.StartButton.enabled());
  EXPECT_EQ(m.view().credits, 53);
  // The next spin's end gives Start back after its own 0.35 s.
  EXPECT_EQ(m.view().sd, 0);
}

TEST(Transfer, ChallengeGameIgnoresThePress) {
  Machine mc;
  ReelController& m = at_rest(mc, 0, 10.0);
  inside::state(m).game_type = "leaderboard";
  m.TransferButton.set_enabled(true);
  m.TransferButton.set_sprite("coin_light");
  mc.engine.tap("TransferButton");
  mc.engine.advance(1);
  EXPECT_EQ(m.view().credits, 0);
  EXPECT_EQ(m.view().bank, 10.0);
  EXPECT_FALSE(pending(mc, "banktocredits_timer"));
}

TEST(Transfer, WithdrawnButtonIgnoresThePressByEitherName) {
  for (const char* name : {"TransferButton", "TransferButtonDown"}) {
    Machine mc;
    ReelController& m = at_rest(mc, 0, 10.0);
    inside::machine(m).disable_transferbutton();
    mc.engine.tap(name);
    mc.engine.advance(1);
    EXPECT_EQ(m.view().credits, 0) << name;
    EXPECT_EQ(m.view().bank, 10.0) << name;
  }
}

TEST(Transfer, EveryRunIsKeptInBothKindsOfGame) {
  for (const char* type : {"normal", "leaderboard"}) {
    Machine mc;
    ReelController& m = at_rest(mc, 0, 10.0);
    inside::state(m).game_type = type;
    inside::machine(m).insert_coin();  // reached only directly in a challenge: the press ignores it
    mc.engine.advance(0.1);
    EXPECT_EQ(mc.engine.store().get_int("credits"), 2) << type;  // the first step, kept
    EXPECT_EQ(mc.engine.store().get_string("recall_phase"), "transfer") << type;
    mc.engine.advance(1);
    EXPECT_EQ(m.view().credits, 4) << type;
    EXPECT_EQ(mc.engine.store().get_int("credits"), 4) << type;
    EXPECT_FALSE(mc.engine.store().get("recall_phase")) << type << ": nothing under way at rest";
  }
}

// A jackpot collected with no credits left.
ReelController& jackpot_waiting(Machine& mc) {
  ReelController& m = at_rest(mc, 0, 0);
  inside::state(m).win_bank = 100;
  inside::state(m).win = 35.0;
  inside::state(m).current_feature = "jackpot";
  inside::state(m).pause_buttonflasher = true;
  inside::state(m).ul = 1;
  m.StartButton.set_enabled(false);
  mc.engine.scene()->invoke_repeating("wintobank_timer", 0, 0.05);
  mc.engine.advance(10);
  return m;
}

TEST(JackpotWaitingForCredits, CollectionWithNoCreditsWaitsForTheTransfer) {
  Machine mc;
  ReelController& m = jackpot_waiting(mc);
  EXPECT_EQ(m.view().bank, 35.0);
  EXPECT_TRUE(m.view().jpnc);
  EXPECT_FALSE(pending(mc, "start_repeatchance_timer"));
  EXPECT_FALSE(m.StartButton.enabled());
  EXPECT_TRUE(m.TransferButton.enabled());
  EXPECT_TRUE(m.view().pause_buttonflasher);
}

TEST(JackpotWaitingForCredits, NextTransferStartsTheRepeatChance) {
  Machine mc;
  ReelController& m = jackpot_waiting(mc);
  mc.engine.tap("TransferButton");
  mc.engine.advance(0.39);
  EXPECT_FALSE(pending(mc, "start_repeatchance_timer"));
  mc.engine.advance(0.02);
  EXPECT_EQ(m.view().credits, 4);
  EXPECT_EQ(m.view().bank, 33.0);
  EXPECT_FALSE(m.view().jpnc);
  EXPECT_EQ(m.view().current_feature, "jackpot");
  EXPECT_TRUE(pending(mc, "start_repeatchance_timer") || m.view().startrep > 0);
  EXPECT_FALSE(m.StartButton.enabled());
  // The button flasher is no longer paused, and no second transfer can run
  // beside the offer.
  EXPECT_FALSE(m.view().pause_buttonflasher);
  EXPECT_FALSE(m.TransferButton.enabled());
}

// The wait is kept with the record: a game closed and opened again still
// offers the repeat chance after its next transfer, and only once.
TEST(JackpotWaitingForCredits, TheWaitOutlivesTheGameBeingClosed) {
  Machine mc;
  jackpot_waiting(mc);
  EXPECT_EQ(mc.engine.store().get_int("jackpot_waits"), 1);
  ReelController& m = mc.start();  // opened again on the same record
  EXPECT_TRUE(m.view().jpnc);
  mc.engine.tap("TransferButton");
  mc.engine.advance(0.5);
  EXPECT_EQ(m.view().current_feature, "jackpot");
  EXPECT_FALSE(m.view().jpnc);
  EXPECT_FALSE(mc.engine.store().get("jackpot_waits"));
}

TEST(JackpotWaitingForCredits, OnlyTheFirstTransferReleasesIt) {
  Machine mc;
  ReelController& m = at_rest(mc, 0, 10.0);
  inside::state(m).jpnc = false;
  mc.engine.tap("TransferButton");
  mc.engine.advance(1);
  EXPECT_FALSE(pending(mc, "start_repeatchance_timer"));
  EXPECT_EQ(m.view().current_feature, "");
  EXPECT_TRUE(m.StartButton.enabled());
}

}  // namespace
}  // namespace pf
