// The statistics screen: its labels, the factory reset, the flasher, leaving.
#include <gtest/gtest.h>

#include "machine_fixture.h"
#include "record/money.h"
#include "scenes/statistics.h"

namespace pf {
namespace {

using testing::first_run_record;

// Opens the statistics screen on a record prepared by the test. The order matters: the scenes are
// registered before one is started by name, and the test's own values go in after the first-run
// record, so they win, and before the start, so the screen opens on them. The pointer s is not
// owned; it refers to the controller of the scene started here.
struct Stats {
  explicit Stats(const std::function<void(Store&)>& record) {
    register_game_scenes(engine.director());
    first_run_record(engine.store());
    record(engine.store());
    engine.start("Statistics");
    s = engine.controller_as<Statistics_Controller>();
  }
  headless::Engine engine;
  Statistics_Controller* s = nullptr;
};

// The figure is money_out / money_in * 100, rounded to two places without trailing zeros: 1 of 3
// shows 33.33 and 160 of 200 shows 80. Nothing taken in is not treated specially, so 0 / 0 shows
// NaN and 5 / 0 shows Infinity.
TEST(StatisticsLabels, PercentageRounding) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"200", "160", "80"},   {"3", "1", "33.33"}, {"0", "0", "NaN"},
      {"0", "5", "Infinity"}, {"8", "1", "12.5"},  // 12.5 exactly stays
  };
  for (const auto& [in, out, shown] : cases) {
    Stats st([&](Store& s) {
      s.set_string("money_in", in);
      s.set_string("money_out", out);
    });
    EXPECT_EQ(st.s->l_percentage.text(), shown) << in << "/" << out;
  }
}

// Money is shown with thousands separators and exactly two decimals, so 1234567.891 loses its last
// digit. The games count is a plain number without a separator.
TEST(StatisticsLabels, MoneyAndGames) {
  Stats st([](Store& s) {
    s.set_string("money_in", "1234.5");
    s.set_string("cashbox", "0");
    s.set_string("lastwin", "1234567.891");
    s.set_int("totalspins", 4321);
  });
  EXPECT_EQ(st.s->l_moneyin.text(), "£1,234.50");
  EXPECT_EQ(st.s->l_cashbox.text(), "£0.00");
  EXPECT_EQ(st.s->l_lastwin.text(), "£1,234,567.89");
  EXPECT_EQ(st.s->l_games.text(), "4321");
  // Showing the percentage never writes it.
  EXPECT_EQ(st.engine.store().get_string("percentage"), "0");
}

TEST(StatisticsReset, PutsTheFactoryFiguresBack) {
  Stats st([](Store& s) {
    s.set_string("money_in", "530.5");
    s.set_string("money_out", "410");
    s.set_string("hopper", "12");
    // This and savecredits are not among the figures the reset replaces; both must come through
    // with the values set here.
    s.set_string("profit_bank", "7.25");
    s.set_string("bank", "3");
    s.set_int("credits", 2);
    s.set_int("totalspins", 99);
    s.set_int("savecredits", 8);
  });
  st.engine.tap("resetbutton");
  Store& s = st.engine.store();
  EXPECT_EQ(s.get_string("money_in"), "200");
  EXPECT_EQ(s.get_string("money_out"), "160");
  EXPECT_EQ(s.get_string("hopper"), "250");
  EXPECT_EQ(s.get_string("percentage"), "80");
  EXPECT_EQ(s.get_string("bank"), "0");
  EXPECT_EQ(s.get_int("credits"), 50);
  EXPECT_EQ(s.get_int("totalspins"), 0);
  EXPECT_EQ(s.get_string("profit_bank"), "7.25");
  EXPECT_EQ(s.get_int("savecredits"), 8);
  // The labels must change with the reset itself, without the screen being opened again.
  EXPECT_EQ(st.s->l_percentage.text(), "80");
  EXPECT_EQ(st.s->l_moneyin.text(), "£200.00");
  EXPECT_EQ(st.s->l_hopper.text(), "£250.00");
  // The next visit shows the same figures.
  st.engine.start("Statistics");
  // The controller is fetched again because the second start replaced the scene; st.s belongs to
  // the earlier visit.
  EXPECT_EQ(st.engine.controller_as<Statistics_Controller>()->l_moneyout.text(), "£160.00");
}

// Counting runs from 0, the sprite swaps on runs 1, 4 and 7, which gives one dark entry, three
// light, three dark and then light again.
TEST(StatisticsFlasher, SwapsEveryThreeRunsFromTheSecond) {
  Stats st([](Store&) {});
  auto& s = *st.s;
  std::vector<std::string> seen;
  for (int run = 0; run < 8; ++run) {
    // Read before the clock moves on, so the first entry is the sprite as the screen opens.
    seen.push_back(s.resetbutton.sprite());
    st.engine.advance(0.1);
  }
  // Runs at 0, 0.1, ...: the first (counter 0) changes nothing.
  EXPECT_EQ(seen, (std::vector<std::string>{"reset_dark", "reset_light", "reset_light", "reset_light", "reset_dark",
                                            "reset_dark", "reset_dark", "reset_light"}));
}

// The flasher is presentation: no rule may ask after it, and a scene run
// without pictures never runs it.
TEST(StatisticsFlasher, IsPresentationThatNoRuleReadsAndThatCanBeLeftOut) {
  for (const bool presentation : {true, false}) {
    headless::Engine engine;
    register_game_scenes(engine.director());
    first_run_record(engine.store());
    engine.set_presentation(presentation);
    engine.start("Statistics");
    auto& s = *engine.controller_as<Statistics_Controller>();
    // Long enough for the run at 0.1, which makes the first swap, and too short for the one at
    // 0.2.
    engine.advance(0.15);
    // Asking the scene throws whether the flasher runs or not; tests look through Inspect instead.
    EXPECT_THROW(engine.scene()->is_invoking("buttonflasher"), std::logic_error);
    EXPECT_EQ(headless::Inspect::invoking(*engine.scene(), "buttonflasher"), presentation);
    EXPECT_EQ(s.resetbutton.sprite(), presentation ? "reset_light" : "reset_dark") << presentation;
  }
}

TEST(StatisticsLeave, BackKeyAndButtonClickOnlyWithSound) {
  for (const char* sound : {"on", "off"}) {
    for (bool by_key : {true, false}) {
      Stats st([&](Store& s) { s.set_string("sound_status", sound); });
      // Drops the sounds of opening the screen, so a click found later comes from leaving it.
      st.engine.audio().take();
      if (by_key) {
        st.engine.back();
        // The back key needs a frame to take effect, while the tap below is checked without one.
        st.engine.frames(1);
      } else {
        st.engine.tap("returnbutton");
      }
      EXPECT_EQ(st.engine.scene()->name(), "MainMenu");
      bool clicked = false;
      for (const auto& e : st.engine.audio().take()) clicked |= e.name == "click";
      EXPECT_EQ(clicked, std::string(sound) == "on");
    }
  }
}

}  // namespace
}  // namespace pf
