// Whole hold features driven from the console by taps and waits alone, from
// the offer to the paid win.
#include "scenario.h"

namespace {

using pf::testing::expect_in_order;
using pf::testing::run_script;

// A hold that leaves two reels standing does not raise timesheld, which is why the value 1 is
// expected twice. The wanted reads are therefore 1, 1, 2 and 3, and only after the 3 may
// spinthewin turn true.
TEST(HoldScenarios, LetEmSpinFromThePairsToTheWin) {
  const auto lines = run_script("let_em_spin.txt");
  // The order matters more than the lines: the melon on reel three and the win of 3.0 have to come
  // after spinthewin is true, and the flag has to fall back to false before the bank shows the
  // 3.0.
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
  // The script has to end on an answer that carries an enabled field, since the last line alone is
  // searched.
  EXPECT_NE(lines.back().find(R"("enabled":true)"), std::string::npos) << lines.back();
}

TEST(HoldScenarios, DontHoldAnyFromTheLastNudgeToTheWin) {
  const auto lines = run_script("dont_hold_any.txt");
  // The nudge count goes from 1 to 0 as the cherry arrives, winafternudge comes before spinthewin,
  // and the three pounds then pay 1.0 into lastwin and the bank.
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
