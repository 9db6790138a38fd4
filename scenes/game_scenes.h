// Every scene of the game, registered with a director by name, and the
// settings they read.
#pragma once

#include <string>

#include "machine/reel_controller.h"
#include "platform/engine.h"

namespace pf {

struct MenuSettings {
  // Addresses the link buttons open.
  std::string website = "https://pubfruit.example";
  std::string facebook = "https://www.facebook.com/pubfruit";
  std::string twitter = "https://twitter.com/pubfruit";
  std::string store_list = "https://play.google.com/store/apps/developer?id=pubfruit";
  std::string review = "https://play.google.com/store/apps/details?id=example.pubfruit";
  // Presses of the hidden reset within one visit.
  int reset_count = 10;
};

// What the app sets for its scenes; the service is described once and
// handed to every scene that talks to it.
struct GameSettings {
  ServiceSettings service;
  MachineSettings machine;
  MenuSettings menu;
};

void register_game_scenes(Director& d, const GameSettings& settings = {});

}  // namespace pf
