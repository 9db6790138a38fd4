// Every scene of the game, registered with a director by name, and the
// settings they read.
#pragma once

#include <string>

#include "machine/reel_controller.h"
#include "platform/engine.h"

namespace pf {

struct MenuSettings {
  // Addresses the link buttons open; a button without one is shown
  // disabled.
  std::string website, facebook, twitter, store_list, review;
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
