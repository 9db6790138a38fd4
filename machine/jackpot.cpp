// The jackpot and the cash ladder. (The jackpot itself is still to come.)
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
}  // namespace

void ReelController::bind_jackpot() {}
void ReelController::jackpot() {}

// The ladder uses one sprite set whatever the currency.
void ReelController::cash_light() {
  const auto& names = ladder_sprites(true);
  for (std::size_t i = 0; i < 11; ++i) cash[i]->set_sprite(names[i]);
}

void ReelController::cash_dark() {
  const auto& names = ladder_sprites(false);
  for (std::size_t i = 0; i < 11; ++i) cash[i]->set_sprite(names[i]);
}

}  // namespace pf
