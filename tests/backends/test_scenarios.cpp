// Whole games driven from the console, as a player and the service would.
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include <nlohmann/json.hpp>

#include "scenario.h"

namespace pf {
namespace {

using testing::expect_in_order;
using testing::find_line;
using testing::run_script;

// One spin takes one credit, adds the stake to money_in and counts once in totalspins.
TEST(Scenarios, FirstSpinFromFiftyCredits) {
  const auto lines = run_script("first_spin.txt");
  expect_in_order(lines, {
                             R"({"name":"credits","value":49})",
                             R"({"name":"money_in","value":200.5})",
                             R"({"name":"totalspins","value":1})",
                         });
  // Start comes back once the reels stand at their new stops.
  EXPECT_NE(lines.back().find(R"("name":"StartButton","enabled":true)"), std::string::npos) << lines.back();
  // find_line gives an empty string when no line matches, so this demands that reel one is never
  // reported at stop 1.
  EXPECT_EQ(find_line(lines, R"({"name":"reel1pos","value":1})"), "");
}

// The values a field took, in order, each change once.
std::vector<double> values_of(const std::vector<std::string>& lines, const std::string& name) {
  // Neighbouring repeats fold into one, but a value that comes back later is listed again: reads
  // of 1, 1, 2, 1 give 1, 2, 1.
  std::vector<double> out;
  for (const auto& l : lines) {
    // With exceptions off, a line that is not JSON parses to a discarded value, which is no object
    // and is skipped below instead of ending the test.
    const auto j = nlohmann::json::parse(l, nullptr, false);
    if (!j.is_object() || j.value("name", "") != name || !j.contains("value") || !j["value"].is_number()) continue;
    const double v = j["value"].get<double>();
    if (out.empty() || out.back() != v) out.push_back(v);
  }
  return out;
}

TEST(Scenarios, AWinningSpinFromStartToTheEndOfItsCollection) {
  const auto lines = run_script("winning_spin.txt");
  expect_in_order(lines, {
                             R"({"name":"reelone","value":"cherry"})",
                             R"({"name":"reeltwo","value":"cherry"})",
                             R"({"name":"reelthree","value":"cherry"})",
                             R"({"name":"win","value":2.0})",
                         });
  // The LED frames of the announcement, in order.
  std::vector<std::string> leds;
  // Searching backwards from position 0 can match only at the very start, so this is a test for a
  // prefix. Only LED lines are parsed.
  for (const auto& l : lines)
    if (l.rfind(R"({"line":)", 0) == 0) leds.push_back(nlohmann::json::parse(l)["line"].get<std::string>());
  expect_in_order(leds, {"      * * WINNER ** *", "      XXX WINNER XXX ", "    YOU'VE WON £2.00"});
  EXPECT_NE(find_line(lines, R"("play","name":"winner")"), "");
  // Ten count steps of 0.20, each booked out of the budget and the hopper.
  const auto bank = values_of(lines, "bank");
  const auto budget = values_of(lines, "win_bank");
  const auto hopper = values_of(lines, "hopper");
  // Asserted rather than expected, because the loop below indexes the bank up to 9 and the budget
  // up to 11.
  ASSERT_EQ(bank.size(), 10u);
  // As set, with the spin's share of the stake, then after each step.
  ASSERT_EQ(budget.size(), 12u);
  EXPECT_EQ(budget[0], 60.0);
  // The spin adds 0.44 to the 60.00 that was set. The comparison is a near one because sums of 0.2
  // are not exact in binary.
  EXPECT_NEAR(budget[1], 60.44, 1e-9);
  // At k = 0 the bank holds 0.20, the budget 60.24 and the hopper 249.80. At k = 9 they are 2.00,
  // 58.44 and 248.00. The budget is read two places further on, past the value as set and the one
  // after the stake.
  for (std::size_t k = 0; k < 10; ++k) {
    EXPECT_NEAR(bank[k], 0.2 * static_cast<double>(k + 1), 1e-9) << k;
    EXPECT_NEAR(budget[k + 2], 60.44 - 0.2 * static_cast<double>(k + 1), 1e-9) << k;
    EXPECT_NEAR(hopper[k], 250.0 - 0.2 * static_cast<double>(k + 1), 1e-9) << k;
  }
  expect_in_order(lines, {R"({"name":"lastwin","value":2.0})"});
  EXPECT_NE(lines.back().find(R"("name":"click")"), std::string::npos);
  // The start button has to be enabled on the line before the last, with the click alone after it.
  EXPECT_NE(lines[lines.size() - 2].find(R"("name":"StartButton","enabled":true)"), std::string::npos);
}

TEST(Scenarios, ChallengeFromTheMenuToTheWeeklyBoard) {
  const auto lines = run_script("challenge_to_weekly_board.txt");
  // The normal game's 12 credits and bank of 3.5 are put away under the save keys before the
  // challenge shows its own 50 credits. The second list below checks that they come back under
  // credits and bank, and that savecredits is then set to 0.
  expect_in_order(lines, {
                             R"({"scene":"Main"})",
                             R"({"key":"game_type","type":"str","value":"leaderboard"})",
                             R"({"key":"savecredits","type":"int","value":12})",
                             R"({"key":"savebank","type":"str","value":"3.5"})",
                             R"({"name":"credits","value":50})",
                         });
  // Only the front part of the request is searched for, so the whole line comes back and the name
  // and score can be checked in it.
  const auto submit =
      find_line(lines, R"("url":"https://leaderboard.pubfruit.example/android/weekly.php","fields":[["action","0"])");
  EXPECT_NE(submit.find(R"(["playername","Jo"],["score","12"])"), std::string::npos) << submit;
  // Rows are numbered from 0 and ranks from 1, so scoreparent[1] shows #2. The player's own row is
  // coloured 255,235,4 while the row above stays white.
  expect_in_order(lines, {
                             R"({"key":"currentscore","type":"str","value":"12"})",
                             R"({"tap":"button_submit_highscore"})",
                             R"({"scene":"Leaderboard_Weekly"})",
                             R"({"key":"credits","type":"int","value":12})",
                             R"({"key":"bank","type":"str","value":"3.5"})",
                             R"({"key":"savecredits","type":"int","value":0})",
                             R"({"name":"scoreparent[1].playername","text":"Jo"})",
                             R"({"name":"scoreparent[1].rank","text":"#2"})",
                             R"({"name":"scoreparent[1].score","text":"£12"})",
                             R"({"name":"scoreparent[1].playername.color","text":"255,235,4"})",
                             R"({"name":"scoreparent[0].playername.color","text":"255,255,255"})",
                         });
  EXPECT_NE(find_line(lines, R"("name":"panel_leaderboard_score","enabled":true,"visible":true)"), "");
}

}  // namespace
}  // namespace pf

namespace pf {
namespace {

// Runs the console program on a script text; its answers.
std::string run_console(const std::string& args, const std::string& script) {
  // mkstemp writes the real name over the X's, so this must be an array that can be changed and
  // not a pointer to a literal.
  char name[] = "/tmp/pubfruit-script-XXXXXX";
  const int fd = mkstemp(name);
  close(fd);
  // The unnamed stream is closed at the end of this statement, so the whole script is on disk
  // before the console opens it.
  std::ofstream(name) << script;
  const std::string command = std::string(PUBFRUIT_CONSOLE) + " " + args + " " + name + " 2>&1";
  std::string out;
  // If the program cannot be started the answer stays empty, and the caller's searches then fail.
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    // Appended by count, since the buffer has no terminating zero; a read of 0 ends the loop.
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
  }
  std::remove(name);
  return out;
}

TEST(Scenarios, TheRecordSurvivesARestartWithAStoreFile) {
  char dir[] = "/tmp/pubfruit-store-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string db = std::string(dir) + "/record.db";
  const std::string first = run_console("--seed 2 --store " + db,
                                        "store set firstrun int 1\nstore set money_in str 200\n"
                                        "store set money_out str 160\nstore set hopper str 250\n"
                                        "store set credits int 50\nstore set game_type str normal\n"
                                        "start Main\nset win_bank -1000\ntap StartButton\nwait 3\nget credits\n");
  EXPECT_NE(first.find(R"({"name":"credits","value":49})"), std::string::npos) << first;
  // A second process that sets nothing itself, so 49 credits and 200.5 of money in (200 and one
  // stake of 0.50) can come only from the file.
  const std::string second =
      run_console("--store " + db, "store get credits\nstore get money_in\nstart Main\nget credits\n");
  EXPECT_NE(second.find(R"({"key":"credits","type":"int","value":49})"), std::string::npos) << second;
  EXPECT_NE(second.find(R"({"key":"money_in","type":"str","value":"200.5"})"), std::string::npos) << second;
  EXPECT_NE(second.find(R"({"name":"credits","value":49})"), std::string::npos) << second;
  std::remove(db.c_str());
  // SQLite may leave these two files beside the database. They have to go before rmdir, which
  // removes only an empty directory.
  std::remove((db + "-wal").c_str());
  std::remove((db + "-shm").c_str());
  rmdir(dir);
}

}  // namespace
}  // namespace pf
