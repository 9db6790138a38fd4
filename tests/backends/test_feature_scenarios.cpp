// The jackpot and a win streak driven from the console, from the spin to the
// repeat chance's last answer.
#include "scenario.h"

namespace {

using pf::testing::expect_in_order;
using pf::testing::run_script;

// The two taps marked ignored sit between pause_buttonflasher going true and going false, so the
// order pins that presses during the jackpot have no effect. The bank reads 35.0 before the repeat
// chance and again after repeater turns false: the refused repeat adds nothing and takes nothing.
TEST(FeatureScenarios, ThreeBellsFromTheSpinToTheRepeatChancesNo) {
  const auto lines = run_script("three_bells.txt");
  // Some entries, such as the StartButton one, stop before the closing brace and so leave the rest
  // of that answer open.
  expect_in_order(lines, {
                             R"({"name":"reelthree","value":"bell"})",
                             R"({"name":"current_feature","value":"jackpot"})",
                             R"({"name":"pause_buttonflasher","value":true})",
                             R"({"tap":"StartButton","ignored":true})",
                             R"({"tap":"HoldButton1","ignored":true})",
                             R"({"line":"    K                  P")",
                             R"({"name":"cashlevel","value":11})",
                             R"({"name":"bank","value":35.0})",
                             R"({"name":"pause_buttonflasher","value":false})",
                             R"({"name":"repeatstop","value":true})",
                             R"({"name":"repeater","value":false})",
                             R"({"name":"current_feature","value":""})",
                             R"({"name":"credits","value":49})",
                             R"({"name":"bank","value":35.0})",
                             R"({"name":"StartButton","enabled":true)",
                         });
}

TEST(FeatureScenarios, RedStreakThroughTwoPrizes) {
  const auto lines = run_script("red_streak.txt");
  // The reel colour is a fraction of 255 per channel: 0.85882354, 0.07058824 and 0.015686275 are
  // 219, 18 and 4. Its return to all 1.0 shows the streak's tint is taken off again.
  expect_in_order(
      lines,
      {
          R"({"name":"streak_type","value":"red"})",
          R"({"name":"current_feature","value":"winstreak"})",
          R"({"line":"      * RED STREAK *")",
          R"({"name":"totalwin","value":20.0})",
          R"({"name":"bank","value":20.0})",
          R"({"name":"reelcolour1","enabled":true,"visible":true,"sprite":"none","text":"","color":[0.85882354,0.07058824,0.015686275,1.0])",
          R"({"name":"repeater","value":true})",
          R"({"name":"totalwin","value":30.0})",
          R"({"name":"bank","value":30.0})",
          R"({"name":"repeater","value":false})",
          R"({"name":"current_feature","value":""})",
          R"({"name":"totalwin","value":0.0})",
          R"({"name":"reelcolour1","enabled":true,"visible":true,"sprite":"none","text":"","color":[1.0,1.0,1.0,1.0])",
          R"({"name":"StartButton","enabled":true)",
          R"({"timers":["ButtonFlasher"],"animations":[]})",
      });
}

}  // namespace
