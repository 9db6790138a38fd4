#include "scenes/game_scenes.h"

namespace pf {

void register_game_scenes(Director& d, const GameSettings& settings) {
  d.register_scene("Main", SceneDef{machine_layout(), [m = settings.machine](Scene& s) {
                                      return std::make_unique<ReelController>(s, m);
                                    }});
  // @menu_scenes
  // @leaderboard_scenes
}

}  // namespace pf
