/*
 * Shows the stored record's counters as a column of labels and can set them back to fresh values.
 * start() loads the record, works out the percentage and fills the labels; reset_button() changes
 * the same fields, refills the labels and saves. A repeating timer swaps the sprites of the two
 * buttons and touches no record field.
 */
#include "scenes/statistics.h"

#include <cmath>

#include "record/money.h"
#include "record/record.h"
#include "rules/rules.h"

namespace pf {

std::string pound_text(double v) { return "£" + format_N(v); }

std::string general_text(double v) {
  // A record holding no money in gives no percentage at all.
  if (std::isnan(v)) return "NaN";
  // Reached when money went out but none came in: 5.0 / 0.0 is infinite, while 0.0 / 0.0 is the
  // NaN handled above.
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  return money_text(v);
}

Statistics_Controller::Statistics_Controller(Scene& s)
    : scene(s),
      l_games(s.label("l_games")),
      l_percentage(s.label("l_percentage")),
      l_moneyin(s.label("l_moneyin")),
      l_moneyout(s.label("l_moneyout")),
      l_cashbox(s.label("l_cashbox")),
      l_hopper(s.label("l_hopper")),
      l_lastwin(s.label("l_lastwin")),
      resetbutton(s.button("resetbutton")),
      returnbutton(s.button("returnbutton")) {
  // The flasher only lights the buttons.
  scene.define_timer(
      "buttonflasher", [this] { buttonflasher(); }, Work::Presentation);
  // Each handler answers to two names; the layout below places "resetbutton" and "returnbutton".
  scene.on_press("resetbutton", [this] { reset_button(); });
  scene.on_press("reset_button", [this] { reset_button(); });
  scene.on_press("returnbutton", [this] { back_button(); });
  scene.on_press("back_button", [this] { back_button(); });
}

void Statistics_Controller::start() {
  // The name must match the timer defined in the constructor.
  scene.invoke_repeating("buttonflasher", 0.0, 0.1);
  // Has to come before the music, since sound_status is read from the record.
  load_data();
  AudioChannel& music = scene.channel(1);
  music.set_sound("Sounds/loop100");
  music.set_loop(true);
  music.set_volume(0.2f);
  if (sound_status == "on") music.play();
  // Shown only; the record keeps its own percentage.
  percentage = round2(money_out / money_in * 100.0);
  // Runs after the percentage is worked out: 150 out of 200 in shows as 75 percent.
  fill_labels();
}

void Statistics_Controller::frame(const FrameInput& in) {
  if (in.back_key) back_button();
}

void Statistics_Controller::click() {
  if (sound_status == "on") scene.channel(1).play_once("Sounds/click");
}

void Statistics_Controller::fill_labels() {
  // Labels do not follow the fields by themselves, so a method that changes a shown field must
  // call this again.
  l_games.set_text(std::to_string(totalspins));
  l_percentage.set_text(general_text(percentage));
  l_moneyin.set_text(pound_text(money_in));
  l_moneyout.set_text(pound_text(money_out));
  l_cashbox.set_text(pound_text(cashbox));
  l_hopper.set_text(pound_text(hopper));
  l_lastwin.set_text(pound_text(lastwin));
}

void Statistics_Controller::back_button() {
  click();
  // Nothing to save on the way out, because reset_button() has already stored its changes.
  scene.switch_scene("MainMenu");
}

void Statistics_Controller::reset_button() {
  click();
  // win_bank, credits, bank and streak_bank are reset too, though they have no label here. The
  // percentage comes from kFresh, not from the division in start(). sound_status is left as it
  // was.
  hopper = kFresh.hopper;
  win_bank = 0;
  credits = kFresh.credits;
  bank = 0;
  money_in = kFresh.money_in;
  money_out = kFresh.money_out;
  cashbox = 0;
  percentage = kFresh.percentage;
  totalspins = 0;
  lastwin = 0;
  streak_bank = 0;
  fill_labels();
  save_data();
}

void Statistics_Controller::buttonflasher() {
  // The counter runs from 1 to 6 and round again. Sprites change at 1 and 4 only, so each look
  // lasts three ticks, with one button light while the other is dark.
  if (counter101 == 1) {
    resetbutton.set_sprite("reset_light");
    returnbutton.set_sprite("back_dark");
  } else if (counter101 == 4) {
    resetbutton.set_sprite("reset_dark");
    returnbutton.set_sprite("back_light");
  }
  counter101 = counter101 == 6 ? 1 : counter101 + 1;
}

void Statistics_Controller::load_data() {
  // Load, save and field() share the record::Statistics tag, so they cover the same set of fields.
  record::load<Statistics_Controller, record::Statistics>(*this, scene.store(), scene.log());
}
void Statistics_Controller::save_data() {
  record::save<Statistics_Controller, record::Statistics>(*this, scene.store(), record_written_);
}

std::optional<FieldRef> Statistics_Controller::field(std::string_view name) {
  using S = Statistics_Controller;
  // Adds the flasher's counter to the record's own rows; the table is built once and shared.
  static const FieldTable<S> kFields(record::field_rows<S, record::Statistics>(), {
                                                                                      {"counter101", &S::counter101},
                                                                                  });
  return kFields.find(*this, name);
}

const std::vector<ControlSpec>& statistics_layout() {
  static const std::vector<ControlSpec> layout = [] {
    using K = ControlKind;
    std::vector<ControlSpec> l;
    auto add = [&](std::string name, K kind, Rect r, std::string sprite = {}, std::string text = {}) {
      l.push_back(ControlSpec{std::move(name), kind, r, std::move(sprite), std::move(text), true, {}});
    };
    add("statistics_background", K::Image, {0, 0, 720, 1280}, "statistics_background");
    const char* captions[] = {"Games played", "Percentage", "Money in", "Money out", "Cash box", "Hopper", "Last win"};
    const char* labels[] = {"l_games", "l_percentage", "l_moneyin", "l_moneyout", "l_cashbox", "l_hopper", "l_lastwin"};
    // Captions and labels pair up by index, so both arrays and the bound of 7 must change
    // together. The last row, i = 6, has y = 820 and ends at 900, above the buttons at 1020.
    for (int i = 0; i < 7; ++i) {
      const float y = 220.0f + 100.0f * static_cast<float>(i);
      add(std::string("caption_") + labels[i], K::Label, {60, y, 320, 80}, {}, captions[i]);
      // Added without text; fill_labels() supplies it. The names must match those the constructor
      // looks up.
      add(labels[i], K::Label, {400, y, 260, 80});
    }
    add("resetbutton", K::Button, {80, 1020, 260, 130}, "reset_dark");
    add("returnbutton", K::Button, {380, 1020, 260, 130}, "back_dark");
    return l;
  }();
  return layout;
}

}  // namespace pf
