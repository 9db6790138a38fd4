// The rulebook and those who read it: the machine and the simulator pay
// every line alike, the painted strip carries the rulebook's stops, and the
// how-to pages' figures are what the machine really does.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "apps/sim/players.h"
#include "art/font.h"
#include "art/painter.h"
#include "record/money.h"
#include "rules/rules.h"
#include "scenes/how_to_play.h"
#include "tests/machine_fixture.h"

namespace pf {
namespace {

using testing::Machine;

std::string_view symbol_at(int stop) { return kStrip[static_cast<std::size_t>(stop - 1)].symbol; }

TEST(Rulebook, TheMachineAndTheSimulatorPayEveryLineAsThePaytableSays) {
  Machine mc;
  ReelController& m = mc.start();
  int paying = 0;
  for (int a = 1; a <= kStops; ++a)
    for (int b = 1; b <= kStops; ++b)
      for (int c = 1; c <= kStops; ++c) {
        const std::string s1(symbol_at(a)), s2(symbol_at(b)), s3(symbol_at(c));
        const double machine = inside::machine(m).assign_win_values(s1, s2, s3);
        ASSERT_EQ(sim::line_pays(a, b, c), machine) << s1 << " " << s2 << " " << s3;
        ASSERT_EQ(line_pays(s1, s2, s3), machine) << s1 << " " << s2 << " " << s3;
        paying += machine > 0;
      }
  EXPECT_GT(paying, 50);  // not a machine that pays nothing
  // Every line of the pay table pays its prize on the machine, with the
  // stops its picture shows, and lights its lamp on the ladder.
  for (const PaytableLine& l : kPaytable) {
    const std::string s1(l.shown[0]), s2(l.shown[1]), s3(l.shown[2]);
    EXPECT_EQ(inside::machine(m).assign_win_values(s1, s2, s3), l.pays) << l.symbol;
    inside::state(m).win = l.pays;
    inside::state(m).cashlevel = 0;
    inside::machine(m).win_to_cashlevel();
    ASSERT_GE(m.view().cashlevel, 1) << l.symbol;
    EXPECT_EQ(kLadder[static_cast<std::size_t>(m.view().cashlevel - 1)], l.pays) << l.symbol;
  }
  EXPECT_EQ(line_pays("bell", "bell", "bell"), kJackpot);
}

TEST(Rulebook, ThePaintedStripCarriesTheRulebooksStopsOnTheirColours) {
  const auto font = art::Font::from_file(art::find_font(PUBFRUIT_ASSET_DIR));
  const art::Painter painter(font.get());
  const art::Image strip = painter.strip("gbp", 1.0f);
  ASSERT_EQ(strip.h % kStops, 0);
  const int cell = strip.h / kStops;
  auto cell_pixels = [&](int stop) {
    const auto* first = strip.pixel(0, (stop - 1) * cell);
    return std::vector<std::uint8_t>(first, first + static_cast<std::size_t>(cell) * strip.w * 4);
  };
  // The same stop (symbol and colour block) paints the same cell; another
  // paints another.
  std::map<std::pair<std::string_view, std::string_view>, std::vector<std::uint8_t>> seen;
  for (int s = 1; s <= kStops; ++s) {
    const StripStop& stop = kStrip[static_cast<std::size_t>(s - 1)];
    const auto pixels = cell_pixels(s);
    const auto it = seen.emplace(std::make_pair(stop.symbol, stop.colour), pixels).first;
    EXPECT_EQ(it->second, pixels) << "stop " << s << " " << stop.symbol;
    for (const auto& [key, other] : seen) {
      if (key == it->first) continue;
      EXPECT_NE(other, pixels) << "stop " << s << " paints as " << key.first;
    }
    // The cell's corner is the colour block's: blue, red or plain.
    const std::uint8_t* corner = strip.pixel(1, (s - 1) * cell + 1);
    const bool blue = corner[2] > corner[0] + 40, red = corner[0] > corner[2] + 40;
    EXPECT_EQ(blue, stop.colour == "blue") << "stop " << s;
    EXPECT_EQ(red, stop.colour == "red") << "stop " << s;
  }
}

// A transfer press on the machine: the credits it moves from a bank.
int credits_a_press_moves(double bank) {
  Machine mc;
  ReelController& m = mc.start();
  inside::state(m).credits = 10;
  inside::state(m).bank = bank;
  m.StartButton.set_enabled(true);
  inside::machine(m).enable_transferbutton();
  mc.engine.tap("TransferButton");
  mc.engine.advance(1.0);
  return m.view().credits - 10;
}

TEST(Rulebook, TheHowToPagesSayWhatTheMachineDoes) {
  std::map<std::string, std::string> text;
  for (const auto& p : how_to_play_pages()) text[p.picture] = p.text;
  // A spin: one credit, the stake booked as money in.
  Machine mc;
  ReelController& m = mc.start();
  inside::state(m).credits = 10;
  const double in = m.view().money_in;
  mc.engine.tap("StartButton");
  EXPECT_EQ(m.view().money_in - in, kStake);
  EXPECT_NE(text["howto_winline"].find("one credit (" + format_N(kStake) + ")"), std::string::npos)
      << text["howto_winline"];
  // A transfer press: small steps from a bank of 2.00, big ones above it.
  const int small = credits_a_press_moves(kBigStepAbove), big = credits_a_press_moves(kBigStepAbove + 3);
  EXPECT_EQ(small, kSmallStep.credits * kStepsAPress);
  EXPECT_EQ(big, kBigStep.credits * kStepsAPress);
  EXPECT_NE(text["howto_bank"].find(std::to_string(small) + " credits a press, or " + std::to_string(big) +
                                    " while the bank holds more than " + format_N(kBigStepAbove)),
            std::string::npos)
      << text["howto_bank"];
  EXPECT_NE(
      text["howto_jackpot"].find(format_N(inside::machine(m).assign_win_values("bell", "bell", "bell")) + " JACKPOT"),
      std::string::npos)
      << text["howto_jackpot"];
}

}  // namespace
}  // namespace pf
