// The score submission at the end of a challenge game and the spin tally.
#include <algorithm>

#include "machine_fixture.h"
#include "online/protocol.h"

namespace {

using namespace pf;
using pf::testing::Machine;

// The queued requests are compared with these as whole urls, so the game asks by path alone, with
// no host in front.
const char* kWeekly = "/android/weekly.php";
const char* kSpins = "/android/spins.php";

// Builds on the first-run record, so the keys set here come after it and win. Money and scores are
// stored as text, credit counts as ints. The best score to beat is 5, so a bank of "12.5" raises
// it and "3.99" does not.
void challenge_record(Store& s, const char* bank, int credits) {
  pf::testing::first_run_record(s);
  s.set_int("credits", credits);
  s.set_string("bank", bank);
  s.set_string("game_type", "leaderboard");
  s.set_string("playername", "Ann");
  s.set_string("currentscore", "5");
  s.set_string("savebank", "9.5");
  s.set_int("savecredits", 20);
}

bool has(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// One credit is left, so this single spin ends the game and the submission follows from play, not
// from a direct call to end_of_game(). The bank of 12.5 goes out as 12.
TEST(SubmitScore, ALosingLastSpinSubmitsTheBankCutToWholeUnits) {
  Machine mc([](Store& s) { challenge_record(s, "12.5", 1); });
  ReelController& m = mc.start();
  m.StartButton.set_enabled(true);  // the start panel's button does this
  inside::state(m).win_bank = 60;
  mc.rand({0, 0, 0});
  mc.engine.tap("StartButton");
  // Lets the spin run out and the game end. The request then stays in the pending list until a
  // test calls reply() or fail().
  mc.engine.advance(5);

  const auto& pending = mc.engine.http().pending();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].method, "POST");
  EXPECT_EQ(pending[0].url, kWeekly);
  // Order matters as well as content: tests below pick the score out as fields[4].
  EXPECT_EQ(pending[0].fields, (FormFields{{"action", "0"},
                                           {"game", "moravel"},
                                           {"online", "1"},
                                           {"playername", "Ann"},
                                           {"score", "12"},
                                           {"game_platform", "Android"},
                                           {"game_version", "1.21"},
                                           {"uid", "headless-device"}}));
  // The better score is kept before any answer.
  EXPECT_EQ(m.view().currentscore, 12.0);
  // 12 beats the stored 5, and the store gets it in the same step as the view, as text without
  // decimals.
  EXPECT_EQ(mc.engine.store().get_string("currentscore"), "12");
  // Neither panel may show yet, since the choice between them waits for the answer.
  EXPECT_FALSE(m.panel_leaderboard_end.shown());
  EXPECT_FALSE(m.panel_leaderboard_score.shown());
}

// The body is matched whole: "0:Score was lower than before" picks the losing panel, while the
// same text with a newline at its end picks the winning one. Among failures, a timeout and status
// 503 promise a later sending, and status 400 does not.
TEST(SubmitScore, TheAnswerPicksThePanel) {
  struct Case {
    bool ok;
    const char* body;
    const char* panel;  // nullptr: none
    const char* sound;
    const char* text;
    const char* log;
  } cases[] = {
      {true, "0:Score was lower than before", "panel_leaderboard_end", "play lose",
       "Unlucky Ann, you did not beat your current highscore...",
       "Results from SubmitScore\n0:Score was lower than before"},
      {true, "0:Score was lower than before\n", "panel_leaderboard_score", "play clap",
       "Congratulations, Ann!  Your score of £12 was updated on the weekly and all-time leaderboards!",
       "Results from SubmitScore\n0:Score was lower than before\n"},
      {true, "1", "panel_leaderboard_score", "play clap",
       "Congratulations, Ann!  Your score of £12 was updated on the weekly and all-time leaderboards!",
       "Results from SubmitScore\n1"},
      // Undelivered: kept and sent later, and the panel says so.
      {false, "timed out", "panel_leaderboard_end", "play lose",
       "Sorry Ann, your score of £12 could not be sent just now.  It is kept, and will be sent when the "
       "leaderboard can be reached.",
       "Something went wrong while submitting the score"},
      {false, "HTTP status 503", "panel_leaderboard_end", "play lose",
       "Sorry Ann, your score of £12 could not be sent just now.  It is kept, and will be sent when the "
       "leaderboard can be reached.",
       "Something went wrong while submitting the score"},
      // Refused: final.
      {false, "HTTP status 400", "panel_leaderboard_end", "play lose",
       "Sorry Ann, the leaderboard did not take your score of £12.", "Something went wrong while submitting the score"},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh machine, so no panel, sound or log line carries over from the case
    // before. With no credits left, end_of_game() can be called without a spin.
    Machine mc([](Store& s) { challenge_record(s, "12.5", 0); });
    ReelController& m = mc.start();
    inside::machine(m).end_of_game();
    ASSERT_EQ(mc.engine.http().pending().size(), 1u);
    // Empties what start and game end have left behind, so the checks below see only what the
    // answer causes.
    mc.sounds();
    mc.engine.log().take();
    // The id is copied out first because answering a request takes it off the pending list.
    int id = mc.engine.http().pending()[0].id;
    if (c.ok) mc.engine.http().reply(id, c.body);
    else mc.engine.http().fail(id, c.body);

    // The whole log is compared, so a second line would fail the case too.
    EXPECT_EQ(mc.engine.log().take(), std::vector<std::string>{c.log}) << c.body;
    const bool want_end = c.panel && std::string(c.panel) == "panel_leaderboard_end";
    const bool want_score = c.panel && std::string(c.panel) == "panel_leaderboard_score";
    EXPECT_EQ(m.panel_leaderboard_end.shown(), want_end) << c.body;
    EXPECT_EQ(m.panel_leaderboard_score.shown(), want_score) << c.body;
    if (c.panel) {
      EXPECT_TRUE(m.blackout.shown()) << c.body;
    }
    auto sounds = mc.sounds(1);
    if (c.sound) {
      EXPECT_TRUE(has(sounds, c.sound)) << c.body;
    } else {
      EXPECT_TRUE(sounds.empty()) << c.body;
    }
    if (want_end) {
      EXPECT_EQ(m.score_no.text(), c.text);
    }
    if (want_score) {
      EXPECT_EQ(m.score_yes.text(), c.text);
    }
  }
}

// A bank of 0.5 is cut to a score of 0 yet is still submitted; only an empty bank sends nothing,
// as NothingWonSendsNothing shows.
TEST(SubmitScore, HalfACreditScoresZeroAndAnEqualScoreLeavesTheBest) {
  Machine mc([](Store& s) {
    challenge_record(s, "0.5", 0);
    s.set_string("currentscore", "0");
  });
  ReelController& m = mc.start();
  inside::machine(m).end_of_game();
  ASSERT_EQ(mc.engine.http().pending().size(), 1u);
  EXPECT_EQ(mc.engine.http().pending()[0].fields[4].second, "0");
  EXPECT_EQ(m.view().currentscore, 0);  // 0 is not more than 0
  EXPECT_EQ(mc.engine.store().get_string("currentscore"), "0");
  // The congratulation follows from the server's answer alone: it appears although the best score
  // kept here did not rise.
  mc.engine.http().reply(mc.engine.http().pending()[0].id, "1");
  EXPECT_EQ(m.score_yes.text(),
            "Congratulations, Ann!  Your score of £0 was updated on the weekly and all-time leaderboards!");
}

// 3.99 is cut to 3, not rounded to 4. The 3 is submitted even though the best stays at 5.
TEST(SubmitScore, ALowerScoreThanTheBestKeepsTheBest) {
  Machine mc([](Store& s) { challenge_record(s, "3.99", 0); });
  ReelController& m = mc.start();
  inside::machine(m).end_of_game();
  EXPECT_EQ(m.view().currentscore, 5.0);
  EXPECT_EQ(mc.engine.http().pending()[0].fields[4].second, "3");
}

// With nothing to send there is no answer to wait for, so the losing panel is up as soon as
// end_of_game() returns.
TEST(SubmitScore, NothingWonSendsNothing) {
  Machine mc([](Store& s) { challenge_record(s, "0", 0); });
  ReelController& m = mc.start();
  inside::machine(m).end_of_game();
  EXPECT_TRUE(mc.engine.http().pending().empty());
  EXPECT_TRUE(m.panel_leaderboard_end.shown());
  EXPECT_EQ(m.score_no.text(), "Unlucky Ann, you did not win anything!!");
}

TEST(SubmitScore, AnAnswerAfterTheMachineWasLeftIsDropped) {
  Machine mc([](Store& s) { challenge_record(s, "12.5", 0); });
  ReelController& m = mc.start();
  inside::machine(m).end_of_game();
  int id = mc.engine.http().pending()[0].id;
  mc.start();  // a new machine scene
  mc.engine.log().take();
  // The request outlives the scene that made it, so reply() still finds it and returns true. The
  // empty log shows that the old machine's handler did not run.
  EXPECT_TRUE(mc.engine.http().reply(id, "1"));
  EXPECT_TRUE(mc.engine.log().take().empty());
  // Checked through mc.m, the new machine, because m was bound to the one that was left.
  EXPECT_FALSE(mc.m->panel_leaderboard_score.shown());
}

TEST(SpinTally, TheTwentyFifthSpinSendsTheCountersAndTheFiftiethTheNext) {
  Machine mc([](Store& s) {
    pf::testing::first_run_record(s);
    s.set_string("playername", "Jo");
    s.set_int("totalspins", 100);
    s.set_string("bank", "2.5");
    s.set_string("savebank", "7");
  });
  ReelController& m = mc.start();
  // The first spin makes this 24 and sends nothing; the second makes it 25 and sends.
  inside::state(m).spins_since_submission = 23;
  mc.rand({0, 0, 0});
  mc.engine.tap("StartButton");
  ASSERT_TRUE(mc.until_start());
  EXPECT_TRUE(mc.engine.http().pending().empty());  // the 24th

  inside::state(m).win_bank = 0;  // no offers, so each spin gives Start straight back
  // The tally goes before this spin's stake is booked.
  const online::SpinTally before{102,
                                 m.view().bank,
                                 m.view().savebank,
                                 m.view().win_bank,
                                 m.view().money_in,
                                 m.view().money_out,
                                 m.view().cashbox,
                                 m.view().hopper};
  // The expected tally had to be captured before this tap, which changes the money. Its spin count
  // already includes the coming spin: 100 stored, 101 after the first, 102 now.
  mc.rand({0, 0, 0});
  mc.engine.tap("StartButton");
  const auto& pending = mc.engine.http().pending();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].url, kSpins);
  EXPECT_EQ(pending[0].fields,
            online::submit_spins_fields(online::Client{"1.21", "Android", true, "headless-device"}, "Jo", before));
  // The comparison above builds its expected fields with the library's own function, so these
  // literals pin two of them independently. The record held bank 2.5 and savebank 7, and the field
  // named bank carries the 7.
  EXPECT_EQ(pending[0].fields[4], (std::pair<std::string, std::string>{"spins", "102"}));
  EXPECT_EQ(pending[0].fields[5], (std::pair<std::string, std::string>{"bank", "7"}));
  EXPECT_EQ(m.view().spins_since_submission, 0);
  // Failing the request also clears the pending list, so the loop below counts from zero.
  mc.engine.http().fail(pending[0].id, "no route");  // silent

  // The counter restarted at 0, so spins 1 to 24 must leave the list empty, which also shows that
  // the failed tally is not sent again. Spin 25 queues exactly one.
  for (int spin = 1; spin <= 25; ++spin) {
    ASSERT_TRUE(mc.until_start()) << spin;
    inside::state(m).win_bank = 0;
    // Topped up every round so that the credits cannot run out and end the game before the 25th
    // spin.
    inside::state(m).credits = 50;
    mc.rand({0, 0, 0});
    mc.engine.tap("StartButton");
    EXPECT_EQ(mc.engine.http().pending().size(), spin == 25 ? 1u : 0u) << spin;
  }
}

}  // namespace
