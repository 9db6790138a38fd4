// The jackpot and the cash ladder: the ladder's lamps, the cabinet-wide lamp
// switches of the jackpot show, the start of the jackpot and its banner,
// which hands the 35.00 to the collection.
#include "machine/reel_controller.h"

namespace pf {

namespace {
const std::array<std::string, 11>& ladder_sprites(bool lit) {
  static const auto make = [](const char* shade) {
    std::array<std::string, 11> names;
    for (int n = 1; n <= 11; ++n)
      names[static_cast<std::size_t>(n - 1)] =
          std::string("cash/cash_gbp/") + shade + "/cash" + std::to_string(n) + "gbp";
    return names;
  };
  static const std::array<std::string, 11> light = make("Light"), dark = make("Dark");
  return lit ? light : dark;
}

// The banner's frames by jpx (1 to 19): the halves of the word close in,
// the word blinks, then a row of "^" and a row of "_" flash in its place.
constexpr const char* kBanner[] = {
    nullptr,
    "    K                  P",
    "    CK                PO",
    "    ACK              POT",
    "    JACK            POT ",
    "     JACK          POT ",
    "      JACK        POT ",
    "       JACK      POT ",
    "        JACK    POT ",
    "         JACK  POT ",
    "          JACKPOT ",
    "",
    "          JACKPOT ",
    "",
    "          JACKPOT ",
    "",
    "          JACKPOT ",
    "          ^^^^^^^ ",
    "          _______ ",
    "",
};
}  // namespace

void ReelController::bind_jackpot() { bind_timer("jackpot_display_timer", &ReelController::jackpot_display_timer); }

// The ladder uses one sprite set whatever the currency.
void ReelController::cash_light() {
  const auto& names = ladder_sprites(true);
  for (std::size_t i = 0; i < 11; ++i) cash[i]->set_sprite(names[i]);
}

void ReelController::cash_dark() {
  const auto& names = ladder_sprites(false);
  for (std::size_t i = 0; i < 11; ++i) cash[i]->set_sprite(names[i]);
}

// Only the sprites change: whether a button takes touches stays as it is.
void ReelController::lamp_on() {
  cash_light();
  NudgePanel.set_sprite("N_1234");
  nudgenow.set_sprite("nudge_light");
  TransferButton.set_sprite("coin_light");
  CancelButton.set_sprite("cancel");
  HoldButton1.set_sprite("holdbutton_light");
  HoldButton2.set_sprite("holdbutton_light");
  HoldButton3.set_sprite("holdbutton_light");
  StartButton.set_sprite("start");
  nudgenow.set_sprite("nudge_light");
}

void ReelController::lamp_off() {
  cash_dark();
  NudgePanel.set_sprite("N_0");
  nudgenow.set_sprite("nudge_dark");
  TransferButton.set_sprite("coin_dark");
  CancelButton.set_sprite("cancel1");
  HoldButton1.set_sprite("holdbutton_dark");
  HoldButton2.set_sprite("holdbutton_dark");
  HoldButton3.set_sprite("holdbutton_dark");
  StartButton.set_sprite("start1");
  nudgenow.set_sprite("nudge_dark");
}

void ReelController::jackpot() {
  // 1. Only the win line stays lit.
  R1M1.set_sprite("mask_dark");
  R1M2.set_sprite("mask_dark");
  R1M3.set_sprite("mask_light");
  R2M1.set_sprite("mask_dark");
  R2M2.set_sprite("mask_dark");
  R2M3.set_sprite("mask_light");
  R3M1.set_sprite("mask_dark");
  R3M2.set_sprite("mask_dark");
  R3M3.set_sprite("mask_light");
  win = 35.0;
  current_feature = "jackpot";
  cashlevel = 11;
  nudgenumber = 0;
  holder = false;
  StartButton.set_enabled(false);
  HoldButton1.set_enabled(false);
  HoldButton2.set_enabled(false);
  HoldButton3.set_enabled(false);
  CancelButton.set_enabled(false);
  scene.channel(kLoopChannel).stop();
  playSound("JACKPOT");
  // 5. The banner switches the button lamps itself.
  pause_buttonflasher = true;
  // 6, 7.
  scene.invoke_repeating("mixedstreak_timer", 0, 0.1);
  scene.invoke_repeating("jackpot_display_timer", 0, 0.05);
}

void ReelController::jackpot_display_timer() {
  // NOTE: jpx rests at 0, so the first tick only redraws and advances: the
  // banner takes 1 + 6 x 19 ticks.
  if (jpx >= 1 && jpx <= 19) displayline = kBanner[jpx];
  update_display();

  switch (jpx) {
    case 1:
    case 9:
    case 17: lamp_on(); break;
    case 5:
    case 13:
    case 19: lamp_off(); break;
    default: break;
  }

  ++jpx;
  if (jpx == 20) {
    jpx = 1;
    ++jpy;
  }
  if (jpy < 6) return;

  // The banner is over: the 35.00 goes to the collection, which enters at
  // its announcement.
  jpy = 0;
  jpx = 0;
  scene.cancel_invoke("jackpot_display_timer");
  win = 35.0;
  current_feature = "jackpot";
  scene.invoke_repeating("wintobank_timer", 0, 0.05);
  flashwinenabled = true;
  scene.invoke_repeating("flash_win_timer", 0, 0.1);
  scene.cancel_invoke("mixedstreak_timer");
  init_grid();
}

}  // namespace pf
