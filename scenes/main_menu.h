// The main menu: the hub that starts games, sets up the first start, gives a
// nameless player a temporary name and shows the latest winner.
#pragma once

#include <string>

#include "online/protocol.h"
#include "platform/engine.h"
#include "record/record.h"
#include "scenes/game_scenes.h"

namespace pf {

// The menu's copy of the record is its record::Copy.
class MenuController final : public Controller, public record::Copy {
public:
  MenuController(Scene& scene, const MenuSettings& settings = {}, const ServiceSettings& service = {});

  void start() override;
  void frame(const FrameInput& in) override;
  std::optional<FieldRef> field(std::string_view name) override;

  std::string game_version{online::kGameVersion};
  std::string game_platform{online::kGamePlatform};
  bool online = true;
  std::string URL2;
  int ab = 0;

  Scene& scene;
  Label &winnerlabel, &label1;
  Button &soundonbutton, &soundoffbutton, &claimbutton;
  TextField& inputfield;
  Panel &panel_entername, &panel_nointernet, &panel_quitgame, &set_currency, &blackout;

  // Button handlers.
  void QuickGameButton();
  void ChallenegeButton();
  void StatisticsButton();
  void LocalButton();
  void GlobalButton();
  void WebsiteButton();
  void FacebookButton();
  void TwitterButton();
  void LinkButton();
  void review_button();
  void reset_button();
  void sound_on();
  void sound_off();
  void yes_button();
  void no_button();
  void button_pound();
  void button_dollar();
  void button_euro();
  void close_panel();
  // The name-entry panel.
  void submit_button();
  void claim_button();
  void close_entername();

  int RandNumber(int Low, int High);
  void load_data();
  void save_data();

  // Requests to the service.
  void _CheckName(const std::string& name);
  void _assign_temp_name(const std::string& name);
  void _GetScores();

private:
  void click();
  online::Client client() const;
  online::NameCounters name_counters() const;
  void show_sound_buttons();
  void show_no_internet();
  void choose_currency(const char* code);
  void make_temporary_name();
  void start_challenge_for_name();
  // Shows why the service would refuse the name, if it would.
  bool say_refusal();
  bool quick_game_waiting() const { return savebank > 0 || savecredits > 0; }
  MenuSettings settings_;
  ServiceSettings service_;
  record::Written record_written_;
};

const std::vector<ControlSpec>& menu_layout();

// A name that the service has not registered for this player yet.
bool is_temporary_name(const std::string& name);
// What the name panel says of a name the service would refuse.
std::string name_refusal_text(const std::string& why);
// The typed name as it is kept: every ":", "," and "=" removed.
std::string clean_typed_name(std::string_view typed);

}  // namespace pf
