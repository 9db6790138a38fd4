// Whole hold features driven from the console by taps and waits alone, from
// the offer to the paid win.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "apps/console/console.h"

namespace {

std::vector<std::string> run_script(const std::string& file) {
  std::ifstream in(std::string(PUBFRUIT_SCENARIOS) + "/" + file);
  EXPECT_TRUE(in) << file;
  pf::console::Console console({});
  std::ostringstream out;
  EXPECT_EQ(console.run_stream(in, out), 0) << out.str();
  std::vector<std::string> lines;
  std::istringstream lines_in(out.str());
  for (std::string l; std::getline(lines_in, l);) lines.push_back(l);
  return lines;
}

// Every expected answer turns up, in this order.
void expect_in_order(const std::vector<std::string>& lines, const std::vector<std::string>& want) {
  std::size_t at = 0;
  for (const auto& w : want) {
    while (at < lines.size() && lines[at] != w) ++at;
    ASSERT_LT(at, lines.size()) << "missing, or out of order: " << w;
    ++at;
  }
}

TEST(HoldScenarios, LetEmSpinFromThePairsToTheWin) {
  const auto lines = run_script("let_em_spin.txt");
  expect_in_order(lines, {
      R"({"name":"reelthree","value":"bell"})",
      R"({"name":"timesheld","value":1})",
      R"({"name":"reelthree","value":"bseven"})",
      R"({"name":"timesheld","value":1})",  // two reels held: the count stays
      R"({"name":"timesheld","value":2})",
      R"({"name":"reelthree","value":"rbar"})",
      R"({"name":"timesheld","value":3})",
      R"({"name":"spinthewin","value":"true"})",
      R"({"name":"credits","value":46})",
      R"({"name":"reelthree","value":"melon"})",
      R"({"name":"lastwin","value":3.0})",
      R"({"name":"spinthewin","value":"false"})",
      R"({"name":"bank","value":3.0})",
  });
  EXPECT_NE(lines.back().find(R"("enabled":true)"), std::string::npos) << lines.back();
}

TEST(HoldScenarios, DontHoldAnyFromTheLastNudgeToTheWin) {
  const auto lines = run_script("dont_hold_any.txt");
  expect_in_order(lines, {
      R"({"name":"nudgenumber","value":1})",
      R"({"name":"displayline","value":"     YOU HAVE 1 NUDGE"})",
      R"({"name":"reelthree","value":"cherry"})",
      R"({"name":"nudgenumber","value":0})",
      R"({"name":"winafternudge","value":"true"})",
      R"({"name":"spinthewin","value":"true"})",
      R"({"name":"credits","value":48})",
      R"({"name":"reelone","value":"pound"})",
      R"({"name":"reeltwo","value":"pound"})",
      R"({"name":"reelthree","value":"pound"})",
      R"({"name":"lastwin","value":1.0})",
      R"({"name":"bank","value":1.0})",
  });
}

}  // namespace
