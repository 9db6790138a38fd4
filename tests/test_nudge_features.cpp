// Skill nudges, stop-a-nudge, the count-up that hands nudges over, and the
// NUDGE NOW display.
#include "machine_fixture.h"

namespace pf {
namespace {

using testing::Machine;
using testing::pending;
using testing::set_line;

TEST(SkillNudges, ThePanelCyclesOneToFourAndTheTextBlinks) {
  Machine mc;
  ReelController& m = mc.start();
  std::vector<std::string> panel, text;
  // A marker text: if a tick left the line alone, "x" would show up in the list.
  inside::state(m).displayline = "x";
  for (int tick = 0; tick < 6; ++tick) {
    inside::machine(m).skill_nudges_timer();
    panel.push_back(m.NudgePanel.sprite());
    text.push_back(m.view().displayline);
  }
  // The panel moves on at each tick and returns to 1 after 4, while the text stays two ticks on
  // and two off, starting with on.
  EXPECT_EQ(panel, (std::vector<std::string>{"N_1", "N_2", "N_3", "N_4", "N_1", "N_2"}));
  const std::string on = "     * SKILL NUDGES *";
  EXPECT_EQ(text, (std::vector<std::string>{on, on, "", "", on, on}));
  EXPECT_EQ(m.view().skillnudgesenabled, "true");
  EXPECT_FALSE(m.HoldButton1.enabled());
}

TEST(SkillNudges, StoppedOnTheFirstTickGiveOneNudgeAddedAndArmedOnTheNextTick) {
  Machine mc;
  ReelController& m = mc.start();
  set_line(m, 1, 2, 13);  // nothing reachable
  // With nothing reachable, a bank of 100 leads to the skill kind without a further draw, so the
  // single queued 1, which grants the offer, is enough.
  inside::state(m).win_bank = 100;
  mc.rand({1});
  inside::machine(m).nudges_decide();
  ASSERT_EQ(m.view().skillnudgesenabled, "true");
  ASSERT_TRUE(mc.until_start(0.14));  // Start_Delay's second run, 0.12 s
  EXPECT_EQ(m.NudgePanel.sprite(), "N_1");
  // The result is dropped so that the list read after the tap holds only the sounds of the press.
  mc.sounds();
  mc.engine.tap("StartButton");
  // The press takes the number the panel shows, here 1 from the first tick, and sets the running
  // number back to 0.
  EXPECT_EQ(m.view().nudgenumber, 1);
  EXPECT_EQ(m.view().skillnudgenumber, 0);
  EXPECT_EQ(m.view().skillnudgesenabled, "false");
  EXPECT_FALSE(pending(mc, "skill_nudges_timer"));
  EXPECT_EQ(m.view().credits, 50);  // the press spins nothing
  auto s = mc.sounds();
  EXPECT_EQ(s, (std::vector<std::string>{"play select", "stop "}));

  mc.engine.advance(0.2);  // the count-up's first tick
  EXPECT_EQ(m.NudgePanel.sprite(), "N_1");
  EXPECT_EQ(m.view().displayline, "    * ADDING NUDGES *");
  EXPECT_EQ(mc.sounds(1), std::vector<std::string>{"play addnudge"});
  EXPECT_FALSE(m.HoldButton1.enabled());
  // Counted from the press, the first tick has come by 0.2 s, the buttons are still off at 0.54 s
  // and on at 0.55 s.
  mc.engine.advance(0.34);
  EXPECT_FALSE(m.HoldButton1.enabled());
  mc.engine.advance(0.01);  // 0.35 s later: armed
  EXPECT_TRUE(m.HoldButton1.enabled());
  EXPECT_TRUE(m.CancelButton.enabled());
  EXPECT_FALSE(pending(mc, "add_nudges_timer"));
  // Once the last nudge is added, the count-up stops itself and the NUDGE NOW timer takes over.
  // Start stays off as long as nudges are waiting.
  EXPECT_TRUE(pending(mc, "nudgetimer_timer"));
  EXPECT_EQ(mc.sounds(4), std::vector<std::string>{"play nudgenowsound"});
  EXPECT_FALSE(m.StartButton.enabled());
}

TEST(StopANudge, NeverShowsTheSameNumberTwiceInARow) {
  Machine mc;
  ReelController& m = mc.start();
  // Draws give 1, 1, 4, 4, 2, 2: each repeat moves one up, 4 to 1.
  mc.rand({0, 0, 3, 3, 1, 1});
  std::vector<int> shown;
  for (int tick = 0; tick < 6; ++tick) {
    inside::machine(m).pseudo_nudges_timer();
    shown.push_back(m.view().chosennudge);
    EXPECT_EQ(m.NudgePanel.sprite(), "N_" + std::to_string(m.view().chosennudge));
    EXPECT_EQ(m.view().ps, m.view().chosennudge);
  }
  // The comparison is with the number last shown, not last drawn. The second 1 becomes 2, 4
  // stands, the next 4 wraps to 1, 2 stands, and the last 2 becomes 3.
  EXPECT_EQ(shown, (std::vector<int>{1, 2, 4, 1, 2, 3}));
}

TEST(StopANudge, TheTextBlinksOnTheBlinkPhaseFromItsFirstTickEver) {
  Machine mc;
  ReelController& m = mc.start();
  inside::state(m).displayline = "x";
  std::vector<std::string> text;
  for (int tick = 0; tick < 6; ++tick) {
    // Each tick uses one draw. These rise by one and wrap, so no number repeats and only the
    // blinking is under test.
    mc.rand({tick % 4});
    inside::machine(m).pseudo_nudges_timer();
    text.push_back(m.view().displayline);
  }
  const std::string on = "     * STOP A NUDGE *";
  // xs 0 (nothing), 1 on, 2, 3 off, 4, 1 on.
  EXPECT_EQ(text, (std::vector<std::string>{"x", on, on, "", "", on}));
}

TEST(StopANudge, StartFixesTheShownNumber) {
  Machine mc;
  ReelController& m = mc.start();
  // The flag, the timer and the enabled Start button are set by hand in place of a real offer.
  inside::state(m).pseudonudgesenabled = "true";
  m.scene.invoke_repeating("pseudo_nudges_timer", 0, 0.1);
  // Two ticks run, at 0 and at 0.1 s: the first shows 3, the second 1, and the press must keep the
  // 1.
  mc.rand({2, 0});
  mc.engine.advance(0.1);
  ASSERT_EQ(m.view().chosennudge, 1);
  m.StartButton.set_enabled(true);
  mc.engine.tap("StartButton");
  EXPECT_EQ(m.view().nudgenumber, 1);
  EXPECT_EQ(m.NudgePanel.sprite(), "N_1");
  EXPECT_FALSE(pending(mc, "pseudo_nudges_timer"));
  EXPECT_TRUE(pending(mc, "add_nudges_timer"));
}

TEST(AddNudges, NNudgesTakeNPlusOneTicks) {
  for (int n = 1; n <= 4; ++n) {
    Machine mc;
    ReelController& m = mc.start();
    inside::state(m).nudgenumber = n;
    inside::state(m).add_nudges_enabled = "true";
    m.scene.invoke_repeating("add_nudges_timer", 0, 0.35);
    const char* lamps[] = {"N_1", "N_12", "N_123", "N_1234"};
    // Runs the tick that is due at time 0 without moving the clock, so the first lamp can be
    // checked before any time passes.
    mc.engine.director().settle();
    for (int k = 0; k < n; ++k) {
      EXPECT_EQ(m.NudgePanel.sprite(), lamps[k]) << n;
      EXPECT_FALSE(m.HoldButton1.enabled()) << n;
      mc.engine.advance(0.35);
    }
    // The extra tick adds nothing and only arms the buttons: with n = 3 the lamps come at 0, 0.35
    // and 0.7 s and the buttons at 1.05 s.
    EXPECT_TRUE(m.HoldButton3.enabled()) << n;
    EXPECT_EQ(m.view().add_nudges_enabled, "false");
    EXPECT_EQ(m.view().countern, 0);
    int added = 0;
    // Counts the sounds to show that the extra tick plays none.
    for (const auto& s : mc.sounds(1)) added += s == "play addnudge";
    EXPECT_EQ(added, n);
  }
}

TEST(NudgeNow, TextsForOneAndThreeNudges) {
  struct Case {
    int nudges;
    const char* have;
  } cases[] = {{1, "     YOU HAVE 1 NUDGE"}, {3, "    YOU HAVE 3 NUDGES"}};
  for (const auto& c : cases) {
    Machine mc;
    ReelController& m = mc.start();
    inside::state(m).nudgenumber = c.nudges;
    inside::state(m).displayline = "x";
    std::vector<std::string> text, lamp, panel;
    for (int tick = 0; tick < 10; ++tick) {
      inside::machine(m).nudgetimer_timer();
      text.push_back(m.view().displayline);
      lamp.push_back(m.nudgenow.sprite());
      panel.push_back(m.NudgePanel.sprite());
    }
    // The text changes every four ticks, so a full round takes eight, and the tenth entry is back
    // at the first text.
    const std::string now = "      * NUDGE NOW *", n = "N_" + std::to_string(c.nudges);
    // The very first tick has no phase yet and changes nothing.
    EXPECT_EQ(text, (std::vector<std::string>{"x", c.have, c.have, c.have, c.have, now, now, now, now, c.have}));
    // Lamp and panel flip on every tick, faster than the text. Index 0 is left out because the
    // first tick sets neither.
    EXPECT_EQ(lamp[1] + lamp[2] + lamp[3], "nudge_lightnudge_darknudge_light");
    EXPECT_EQ(panel[1] + panel[2], n + "N_0");
  }
}

TEST(NudgeNow, EndsWhenTheNudgesAreUsedAndItsPhaseCarriesOver) {
  Machine mc;
  ReelController& m = mc.start();
  inside::state(m).nudgenumber = 2;
  m.scene.invoke_repeating("nudgetimer_timer", 0, 0.3);
  mc.engine.advance(1.5);  // ticks with phases 0, 1, 2, 3, 4, 5
  // The timer is not cancelled from outside: it finds the count at 0 on its next tick, puts the
  // lamps out and stops itself.
  inside::state(m).nudgenumber = 0;
  mc.engine.advance(0.3);  // phase 6
  EXPECT_FALSE(pending(mc, "nudgetimer_timer"));
  EXPECT_EQ(m.NudgePanel.sprite(), "N_0");
  EXPECT_EQ(m.nudgenow.sprite(), "nudge_dark");
  // The ending tick still moves the phase on, and nothing resets it. The next run therefore starts
  // at 7, inside the NUDGE NOW phases 5 to 8 and on an odd phase, which lights the lamp.
  EXPECT_EQ(m.view().nudgetext, 7);

  // The next run begins in the NUDGE NOW half.
  inside::state(m).nudgenumber = 1;
  m.scene.invoke_repeating("nudgetimer_timer", 0, 0.3);
  mc.engine.director().settle();
  EXPECT_EQ(m.view().displayline, "      * NUDGE NOW *");
  EXPECT_EQ(m.nudgenow.sprite(), "nudge_light");
}

}  // namespace
}  // namespace pf
