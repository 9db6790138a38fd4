// Every scene of the game, registered with a director by name.
#pragma once

#include "machine/reel_controller.h"
#include "platform/engine.h"

namespace pf {

struct GameSettings {
  MachineSettings machine;
};

void register_game_scenes(Director& d, const GameSettings& settings = {});

}  // namespace pf
