// Win streaks: the rows of the streak symbols, the explosion, the
// introduction, the prize draws with their caps, the light bar and whole
// streaks from the spin to the end, with the last credit too.
#include <algorithm>
#include <stdexcept>

#include "machine_fixture.h"

namespace pf {
namespace {

using testing::answer_repeats;
using testing::Machine;
using testing::pending;

bool has(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// Timers run on the frames: a run due at t falls on the first frame at or
// after it. Runs the clock to just past tick k (0 = the first, at t0).
void after_tick(Machine& mc, double t0, int k, double period) {
  mc.engine.advance(t0 + k * period + 1.0 / 60 - mc.engine.time());
}

TEST(Streaks, AssignColoursGivesRowsThatRunTheOtherWayFromThePlaces) {
  struct Case {
    int stop;
    const char* colour;
    int row;
  } cases[] = {{8, "blue", 3}, {9, "blue", 2}, {10, "blue", 1}, {14, "red", 3}, {15, "red", 2}, {16, "red", 1}};
  for (const auto& c : cases) {
    Machine mc;
    ReelController& m = mc.start();
    inside::state(m).reel1pos = inside::state(m).reel2pos = inside::state(m).reel3pos = c.stop;
    inside::machine(m).assign_fruit(c.stop, 1);  // the strip look-up writes the place
    inside::machine(m).assign_colours();
    EXPECT_EQ(m.view().colour1, c.colour) << c.stop;
    EXPECT_EQ(m.view().s1pos, c.row) << c.stop;
    EXPECT_EQ(m.view().colour3, c.colour) << c.stop;
    EXPECT_EQ(m.view().s3pos, c.row) << c.stop;
  }
  // Any other stop leaves the reel's colour and row as they were.
  Machine mc;
  ReelController& m = mc.start();
  inside::state(m).reel1pos = 9;
  inside::state(m).reel2pos = 15;
  inside::state(m).reel3pos = 10;
  inside::machine(m).assign_colours();
  EXPECT_EQ(m.view().colour1, "blue");
  EXPECT_EQ(m.view().colour2, "red");
  EXPECT_EQ(m.view().colour3, "blue");
  EXPECT_EQ(m.view().s1pos, 2);
  EXPECT_EQ(m.view().s2pos, 2);
  EXPECT_EQ(m.view().s3pos, 1);
  inside::state(m).reel2pos = 12;
  inside::machine(m).assign_colours();
  EXPECT_EQ(m.view().colour2, "red");
  EXPECT_EQ(m.view().s2pos, 2);
}

TEST(Streaks, ExplosionMarksEachReelInTurnWithThreeExplosions) {
  Machine mc;
  ReelController& m = mc.start();
  inside::state(m).reel1pos = 9;   // blue, middle row
  inside::state(m).reel2pos = 15;  // red, middle row
  inside::state(m).reel3pos = 10;  // blue, top row
  inside::state(m).bf = 1;
  mc.sounds();
  inside::machine(m).startmixedstreak();
  EXPECT_EQ(m.view().streak_type, "mixed");
  EXPECT_EQ(m.view().current_feature, "winstreak");
  EXPECT_EQ(m.view().displayline, "     * MIXED STREAK *");
  mc.engine.director().settle();  // bf 1: reel 1 goes dark
  EXPECT_EQ(m.R1M1.sprite(), "mask_dark");
  EXPECT_EQ(m.R1M3.sprite(), "mask_dark");
  EXPECT_EQ(m.R1M2.sprite(), "mask_dark");
  after_tick(mc, 0, 1, 0.08);  // bf 2: its streak symbol's row lights
  EXPECT_EQ(m.R1M3.sprite(), "mask_light");
  EXPECT_EQ(m.R1M1.sprite(), "mask_dark");
  EXPECT_FALSE(m.StartButton.enabled());
  after_tick(mc, 0, 21, 0.08);  // bf 22: reel 3's top row
  EXPECT_EQ(m.R3M1.sprite(), "mask_light");
  EXPECT_EQ(m.R3M3.sprite(), "mask_dark");
  after_tick(mc, 0, 29, 0.08);  // bf 30
  EXPECT_TRUE(pending(mc, "bomb_effect_timer"));
  after_tick(mc, 0, 30, 0.08);  // bf 31: all lit, the introduction starts
  EXPECT_FALSE(pending(mc, "bomb_effect_timer"));
  EXPECT_TRUE(pending(mc, "start_winstreak_timer"));
  EXPECT_EQ(m.view().bf, 1);
  for (Image* mask : {&m.R1M1, &m.R1M2, &m.R1M3, &m.R2M1, &m.R2M2, &m.R2M3, &m.R3M1})
    EXPECT_EQ(mask->sprite(), "mask_light") << mask->name();

  std::vector<double> explosions;
  mc.engine.audio().take();  // all() holds what was taken
  for (const auto& e : mc.engine.audio().all())
    if (e.ch == 1 && e.op == "play" && e.name == "explosion") explosions.push_back(e.t);
  ASSERT_EQ(explosions.size(), 3u);
  // Ticks 1, 11 and 21: on the frames at or after 0, 0.80 and 1.60 s.
  EXPECT_NEAR(explosions[0], 0, 1e-9);
  EXPECT_NEAR(explosions[1], 0.8, 1.0 / 60);
  EXPECT_NEAR(explosions[2], 1.6, 1.0 / 60);
}

TEST(Streaks, FirstExplosionAfterStartSpendsAnIdleTick) {
  Machine mc;
  ReelController& m = mc.start();
  ASSERT_EQ(m.view().bf, 0);
  inside::machine(m).startmixedstreak();
  mc.engine.director().settle();
  EXPECT_EQ(m.view().bf, 1);
  EXPECT_FALSE(has(mc.sounds(1), "play explosion"));
  after_tick(mc, 0, 1, 0.08);
  EXPECT_TRUE(has(mc.sounds(1), "play explosion"));
}

TEST(Streaks, IntroductionBlinksTheBannerTintsTheReelsAndDrawsThePrize) {
  Machine mc;
  ReelController& m = mc.start();
  inside::state(m).streak_type = "mixed";
  inside::state(m).current_feature = "winstreak";
  inside::state(m).featurestart = 1;
  inside::state(m).totalwin = 0;
  mc.sounds();
  m.scene.invoke_repeating("start_winstreak_timer", 0, 0.08);
  mc.engine.director().settle();
  EXPECT_TRUE(has(mc.sounds(1), "play winner"));
  after_tick(mc, 0, 1, 0.08);
  EXPECT_EQ(m.view().displayline, "");
  after_tick(mc, 0, 2, 0.08);
  EXPECT_EQ(m.view().displayline, "     * MIXED STREAK *");
  // After 0.2 s the overlays have faded to the mixed colours.
  after_tick(mc, 0, 3, 0.08);
  EXPECT_EQ(m.reelcolour1.color(), (Rgba{61.0f / 255, 1, 0, 1}));
  EXPECT_EQ(m.reelcolour2.color(), (Rgba{219.0f / 255, 18.0f / 255, 4.0f / 255, 1}));
  EXPECT_EQ(m.reelcolour3.color(), (Rgba{61.0f / 255, 1, 0, 1}));

  mc.rand({6});                 // prize 7
  after_tick(mc, 0, 18, 0.08);  // featurestart 19
  EXPECT_TRUE(pending(mc, "start_winstreak_timer"));
  after_tick(mc, 0, 19, 0.08);  // 20
  EXPECT_FALSE(pending(mc, "start_winstreak_timer"));
  EXPECT_TRUE(pending(mc, "mixedstreak_timer"));
  EXPECT_EQ(m.view().displayline, "     ** HERE WE GO **");
  EXPECT_EQ(m.view().featurestart, 1);
  EXPECT_EQ(m.view().counter8, 7);
  EXPECT_EQ(m.view().win, 7.0);
  EXPECT_EQ(m.view().cashlevel, 7);
  EXPECT_EQ(m.view().spinfruit1, "ybar");
  EXPECT_FALSE(m.StartButton.enabled());
}

struct DrawCase {
  const char* type;
  double win_bank, totalwin;
  std::vector<int> draws;
  int counter8;
};

TEST(Streaks, PrizeDrawsWithTheirEarlyBoostAndTheirCaps) {
  const DrawCase cases[] = {
      // Red, full budget: early in the streak 1 to 3 become 4 to 6.
      {"red", 50, 0, {0}, 4},
      {"red", 50, 0, {1}, 5},
      {"red", 50, 0, {2}, 6},
      {"red", 50, 0, {9}, 10},
      {"red", 50, 20, {0}, 1},
      {"red", 50, 20, {2}, 3},
      // A poor budget draws again and caps the prize at 10.00.
      {"red", 39.99, 20, {9, 7}, 8},
      {"red", 39.99, 0, {9, 0}, 4},
      // Blue: early prizes 1 to 3 become 3 to 5.
      {"blue", 50, 0, {0}, 3},
      {"blue", 50, 0, {8}, 9},
      {"blue", 50, 15, {1}, 2},
      {"blue", 19.99, 20, {8, 7}, 8},
      // Mixed: a first draw of 0 becomes prize 5 below 6.00 of total.
      {"mixed", 0, 0, {0}, 5},
      {"mixed", 0, 5.99, {0}, 5},
      {"mixed", 0, 6.0, {0}, 1},
      {"mixed", 0, 7.0, {0}, 1},
      {"mixed", 0, 7.0, {6}, 7},
      {"mixed", 0, 8.0, {5}, 6},
  };
  static const double kWins[] = {1.0, 1.6, 2.0, 2.4, 3.0, 5.0, 7.0, 10.0, 15.0, 20.0};
  for (const auto& c : cases) {
    Machine mc;
    ReelController& m = mc.start();
    inside::state(m).streak_type = c.type;
    inside::state(m).current_feature = "winstreak";
    inside::state(m).win_bank = c.win_bank;
    inside::state(m).totalwin = c.totalwin;
    for (int d : c.draws) mc.engine.random().queue(d);
    inside::machine(m).win_streak();
    EXPECT_EQ(m.view().counter8, c.counter8) << c.type << " " << c.win_bank << " " << c.totalwin;
    EXPECT_EQ(m.view().win, kWins[c.counter8 - 1]) << c.type;
    EXPECT_EQ(mc.engine.random().queued(), 0u) << c.type << ": draws used";
    EXPECT_TRUE(mc.engine.random().take_errors().empty()) << c.type << ": draws in range";
  }
}

TEST(Streaks, DrawRangesKeepBlueBelow20AndMixedAtMost7) {
  struct Range {
    const char* type;
    double win_bank, totalwin;
    int top;  // the first value the first draw may not take
  } ranges[] = {{"red", 50, 20, 10}, {"blue", 50, 20, 9}, {"mixed", 0, 7.0, 7}, {"mixed", 0, 8.0, 6}};
  for (const auto& r : ranges) {
    Machine mc;
    ReelController& m = mc.start();
    inside::state(m).streak_type = r.type;
    inside::state(m).win_bank = r.win_bank;
    inside::state(m).totalwin = r.totalwin;
    mc.rand({r.top});  // rejected by the draw: a normal draw is made
    inside::machine(m).win_streak();
    EXPECT_FALSE(mc.engine.random().take_errors().empty()) << r.type << " " << r.top;
  }
  // Over every draw: blue never pays 20.00, mixed never more than 7.00, no
  // streak pays the jackpot.
  for (const char* type : {"red", "blue", "mixed"}) {
    for (double wb : {0.0, 50.0}) {
      for (double total : {0.0, 20.0}) {
        for (int first = 0; first < 10; ++first) {
          for (int second = 0; second < 8; ++second) {
            Machine mc;
            ReelController& m = mc.start();
            inside::state(m).streak_type = type;
            inside::state(m).win_bank = wb;
            inside::state(m).totalwin = total;
            const int top = std::string(type) == "red" ? 10 : std::string(type) == "blue" ? 9 : total < 8 ? 7 : 6;
            if (first >= top) continue;
            mc.rand({first, second});
            inside::machine(m).win_streak();
            const double cap = std::string(type) == "mixed"  ? 7.0
                               : wb < 20                     ? 10.0
                               : std::string(type) == "blue" ? 15.0
                                                             : 20.0;
            EXPECT_LE(m.view().win, cap) << type << " " << wb << " " << total << " " << first;
          }
        }
      }
    }
  }
}

TEST(Streaks, LightBarTurnsAroundTheCentre) {
  const std::size_t outer[4][2] = {{0, 8}, {1, 7}, {2, 6}, {3, 5}};
  Machine mc;
  ReelController& m = mc.start();
  inside::state(m).gflash = 0;
  inside::machine(m).redstreak_timer();  // outside 1..12: nothing lit, only advanced
  EXPECT_EQ(m.view().gflash, 1);
  for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(m.grid[i]->sprite(), "none");
  for (int g = 1; g <= 12; ++g) {
    inside::machine(m).redstreak_timer();
    const auto& o = outer[(g - 1) % 4];
    for (std::size_t i = 0; i < 9; ++i) {
      const bool lit = i == 4 || i == o[0] || i == o[1];
      EXPECT_EQ(m.grid[i]->sprite(), lit ? "red" : "none") << "gflash " << g << " grid" << i + 1;
    }
  }
  EXPECT_EQ(m.view().gflash, 1);

  inside::machine(m).bluestreak_timer();
  EXPECT_EQ(m.grid[0]->sprite(), "blue");
  EXPECT_EQ(m.grid[4]->sprite(), "blue");
  EXPECT_EQ(m.grid[8]->sprite(), "blue");

  // Mixed: blue outside and red in the centre, except at gflash 2.
  inside::state(m).gflash = 1;
  inside::machine(m).mixedstreak_timer();
  EXPECT_EQ(m.grid[0]->sprite(), "blue");
  EXPECT_EQ(m.grid[4]->sprite(), "red");
  inside::machine(m).mixedstreak_timer();
  EXPECT_EQ(m.grid[1]->sprite(), "red");
  EXPECT_EQ(m.grid[7]->sprite(), "red");
  EXPECT_EQ(m.grid[4]->sprite(), "blue");
  inside::state(m).gflash = 6;
  inside::machine(m).mixedstreak_timer();
  EXPECT_EQ(m.grid[1]->sprite(), "blue");
  EXPECT_EQ(m.grid[4]->sprite(), "red");
}

// The light bar is presentation: no rule may ask after it, a machine run
// without pictures never runs it, and where it runs it lights only the
// lamps, leaving the reels' streak colours and rows to the rules.
TEST(Streaks, LightBarIsPresentationThatLeavesTheReelsColoursAlone) {
  for (const char* bar : {"redstreak_timer", "bluestreak_timer", "mixedstreak_timer"}) {
    for (const bool presentation : {true, false}) {
      Machine mc;
      mc.engine.set_presentation(presentation);
      ReelController& m = mc.start();
      state::Record& s = inside::state(m);
      s.colour1 = "red";
      s.colour2 = "blue";
      s.colour3 = "red";
      s.s1pos = 1;
      s.s2pos = 2;
      s.s3pos = 3;
      s.gflash = 1;
      mc.engine.scene()->invoke_repeating(bar, 0, 0.15);
      mc.engine.advance(0.5);
      EXPECT_THROW(mc.engine.scene()->is_invoking(bar), std::logic_error) << bar;
      EXPECT_EQ(pending(mc, bar), presentation) << bar;
      // Four runs turn the bar four places on, or it never ran.
      EXPECT_EQ(m.view().gflash, presentation ? 5 : 1) << bar;
      EXPECT_EQ(m.grid[4]->sprite() != "none", presentation) << bar;
      EXPECT_EQ(m.view().colour1, "red") << bar;
      EXPECT_EQ(m.view().colour2, "blue") << bar;
      EXPECT_EQ(m.view().colour3, "red") << bar;
      EXPECT_EQ(m.view().s1pos, 1) << bar;
      EXPECT_EQ(m.view().s2pos, 2) << bar;
      EXPECT_EQ(m.view().s3pos, 3) << bar;
    }
  }
}

TEST(Streaks, PrizeSpinBringsThePrizeToTheLineAndCollectsIt) {
  Machine mc;
  ReelController& m = mc.start();
  inside::state(m).streak_type = "red";
  inside::state(m).current_feature = "winstreak";
  inside::state(m).win_bank = 50;
  inside::state(m).totalwin = 3;
  mc.rand({7});  // prize 8: three red bars
  mc.sounds();
  inside::machine(m).win_streak();
  ASSERT_TRUE(mc.engine.run_until([&] { return pending(mc, "cashwin_timer"); }, 10));
  EXPECT_EQ(m.view().reelone, "rbar");
  EXPECT_EQ(m.view().reeltwo, "rbar");
  EXPECT_EQ(m.view().reelthree, "rbar");
  EXPECT_EQ(m.view().lastwin, 10.0);
  EXPECT_EQ(m.view().totalwin, 13.0);
  EXPECT_TRUE(pending(mc, "flash_win_timer"));
  const auto fx = mc.sounds(1);
  EXPECT_TRUE(has(fx, "play overdrive"));
  EXPECT_TRUE(has(fx, "play winner2"));
}

// A red streak from the spin: stops 3, 8, 15 travel 4, 9 and 16 to stop 15
// on every reel; a budget of 50 or more lets the third reel stand.
void red_streak_spin(Machine& mc, ReelController& m, double win_bank) {
  inside::state(m).reel1pos = 3;
  inside::state(m).reel2pos = 8;
  inside::state(m).reel3pos = 15;
  inside::state(m).win_bank = win_bank;
  mc.rand({0, 0, 0});
  mc.engine.tap("StartButton");
}

TEST(Streaks, RedStreakThroughTwoPrizes) {
  Machine mc;
  ReelController& m = mc.start();
  const double bank = m.view().bank;
  red_streak_spin(mc, m, 60.56);  // 61.00 after the spin
  ASSERT_TRUE(mc.engine.run_until([&] { return pending(mc, "bomb_effect_timer"); }, 5));
  EXPECT_EQ(m.view().streak_type, "red");
  EXPECT_EQ(m.view().displayline, "      * RED STREAK *");
  // First prize 10 (20.00): the budget keeps above 20, so the streak repeats.
  mc.rand({9});
  ASSERT_TRUE(mc.engine.run_until([&] { return pending(mc, "start_repeatchance_timer"); }, 30));
  EXPECT_EQ(m.view().totalwin, 20.0);
  EXPECT_NEAR(m.view().bank, bank + 20.0, 1e-9);
  EXPECT_TRUE(pending(mc, "redstreak_timer"));
  // Second prize: the budget (41) keeps the first draw; prize 8 (10.00). Then
  // the budget of 31 still says YES; make the budget poor for a NO.
  mc.rand({7});
  ASSERT_TRUE(mc.engine.run_until(
      [&] {
        if (m.view().yesnoenabled == "true" && m.StartButton.enabled()) mc.engine.tap("StartButton");
        return m.view().totalwin == 30.0 && pending(mc, "start_repeatchance_timer");
      },
      60));
  inside::state(m).win_bank = 10;
  ASSERT_TRUE(answer_repeats(mc));
  EXPECT_NEAR(m.view().bank, bank + 30.0, 1e-9);
  EXPECT_EQ(m.view().totalwin, 0);
  EXPECT_FALSE(pending(mc, "redstreak_timer"));
  EXPECT_TRUE(m.StartButton.enabled());
  EXPECT_EQ(m.view().credits, 49);
}

TEST(Streaks, StreakWonWithTheLastCreditEndsAChallengeOnceOnTheFinalBank) {
  Machine mc(testing::last_credit_challenge_record);
  ReelController& m = mc.start();
  testing::skip_start_panel(m);
  red_streak_spin(mc, m, 60);
  mc.rand({9});  // 20.00, then the budget of 40.44 repeats
  ASSERT_TRUE(mc.engine.run_until([&] { return pending(mc, "start_repeatchance_timer"); }, 30));
  EXPECT_TRUE(mc.engine.http().pending().empty()) << "not yet: the repeat chance follows";
  mc.rand({0});
  ASSERT_TRUE(mc.engine.run_until(
      [&] {
        if (m.view().yesnoenabled == "true" && m.StartButton.enabled()) mc.engine.tap("StartButton");
        return m.view().totalwin > 20.0 && pending(mc, "start_repeatchance_timer");
      },
      60));
  inside::state(m).win_bank = 0;  // NO
  ASSERT_TRUE(answer_repeats(mc));
  const auto& reqs = mc.engine.http().pending();
  const auto scores = std::count_if(
      reqs.begin(), reqs.end(), [](const auto& r) { return r.url.find("/android/weekly.php") != std::string::npos; });
  EXPECT_EQ(scores, 1);
  EXPECT_FALSE(m.panel_leaderboard_end.shown());
  EXPECT_FALSE(m.StartButton.enabled());
  EXPECT_EQ(m.view().credits, 0);
  mc.engine.advance(5);
  EXPECT_EQ(mc.engine.http().pending().size(), reqs.size()) << "no second end";
}

TEST(Streaks, StreakWonWithTheLastCreditOfAQuickGamePointsAtTheTransfer) {
  Machine mc([](Store& s) {
    testing::first_run_record(s);
    s.set_int("credits", 1);
  });
  ReelController& m = mc.start();
  red_streak_spin(mc, m, 60);
  mc.rand({3});  // prize 4 (2.40, collected as 3.00)
  ASSERT_TRUE(mc.engine.run_until([&] { return pending(mc, "start_repeatchance_timer"); }, 30));
  EXPECT_FALSE(pending(mc, "flash_arrow")) << "the streak is not over yet";
  inside::state(m).totalwin = 100;  // NO
  ASSERT_TRUE(answer_repeats(mc));
  EXPECT_TRUE(pending(mc, "flash_arrow"));
  EXPECT_TRUE(m.TransferButton.enabled());
  EXPECT_FALSE(m.StartButton.enabled());
  EXPECT_FALSE(m.panel_gameover.shown());
}

}  // namespace
}  // namespace pf
