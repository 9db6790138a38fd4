// The statistics screen: the machine's running figures and the factory reset.
#pragma once

#include <string>

#include "platform/engine.h"
#include "record/record.h"

namespace pf {

// The statistics' copy of the record is its record::Copy.
class Statistics_Controller final : public Controller, public record::Copy {
public:
  explicit Statistics_Controller(Scene& scene);

  void start() override;
  void frame(const FrameInput& in) override;
  std::optional<FieldRef> field(std::string_view name) override;

  int counter101 = 0;

  Scene& scene;
  Label &l_games, &l_percentage, &l_moneyin, &l_moneyout, &l_cashbox, &l_hopper, &l_lastwin;
  Button &resetbutton, &returnbutton;

  void back_button();
  void reset_button();
  void buttonflasher();
  void load_data();
  void save_data();

private:
  void click();
  void fill_labels();
  record::Written record_written_;
};

const std::vector<ControlSpec>& statistics_layout();

// "£" and the value with two decimals and thousands grouping.
std::string pound_text(double v);
// The general decimal form of a double as the screen shows it.
std::string general_text(double v);

}  // namespace pf
