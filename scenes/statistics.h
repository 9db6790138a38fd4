// The statistics screen: the machine's running figures and the factory reset.
#pragma once

#include <string>

#include "platform/engine.h"

namespace pf {

class Statistics_Controller final : public Controller {
public:
  explicit Statistics_Controller(Scene& scene);

  void start() override;
  void frame(const FrameInput& in) override;
  std::optional<FieldRef> field(std::string_view name) override;

  // The statistics' copy of the record.
  std::string sound_status = "on";
  std::string playername = " ";
  double currentscore = 0;
  int credits = 50;
  double bank = 0, money_in = 0, money_out = 0, lastwin = 0, streak_bank = 0, hopper = 0,
         win_bank = 0, profit_bank = 0, cashbox = 0, percentage = 0;
  int totalspins = 0;
  std::string reelone, reeltwo, reelthree, game_type;
  int reel1pos = 1, reel2pos = 1, reel3pos = 1;
  std::string view_highscores;
  double savebank = 0;
  int savecredits = 0;
  bool globalholder = false;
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
};

const std::vector<ControlSpec>& statistics_layout();

// "£" and the value with two decimals and thousands grouping.
std::string pound_text(double v);
// The general decimal form of a double as the screen shows it.
std::string general_text(double v);

}  // namespace pf
