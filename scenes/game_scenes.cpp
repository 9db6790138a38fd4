/*
 * Gives the director a name, a control layout and a factory for the machine, the menu, the
 * statistics and the two leaderboards. A factory runs with the scene it is given and returns that
 * scene's controller. The settings a factory needs are copied into its lambda, so the caller's
 * GameSettings need not outlive the registration.
 */
#include "scenes/game_scenes.h"

#include "scenes/how_to_play.h"
#include "scenes/leaderboards.h"
#include "scenes/main_menu.h"
#include "scenes/statistics.h"

namespace pf {

namespace {
// The machine's own controls, with the how-to-play panel drawn over them.
std::vector<ControlSpec> main_layout() {
  std::vector<ControlSpec> l = machine_layout();
  // Appended after the machine's own controls, so the panel lies over them and over the dimming
  // layer.
  add_how_to_play(l);
  return l;
}
}  // namespace

void register_game_scenes(Director& d, const GameSettings& settings) {
  d.register_scene("Main", SceneDef{main_layout(), [m = settings.machine, v = settings.service](Scene& s) {
                                      auto c = std::make_unique<ReelController>(s, m, v);
                                      // The raw pointer stays good after the return: ownership of
                                      // the controller moves, the object itself does not.
                                      attach_how_to_play(s, [rc = c.get()] { rc->playSound("click"); });
                                      return c;
                                    }});
  d.register_scene("MainMenu", SceneDef{menu_layout(), [m = settings.menu, v = settings.service](Scene& s) {
                                          return std::make_unique<MenuController>(s, m, v);
                                        }});
  d.register_scene("Statistics",
                   SceneDef{statistics_layout(), [](Scene& s) { return std::make_unique<Statistics_Controller>(s); }});
  // @menu_scenes
  // @leaderboard_scenes
  d.register_scene("Leaderboard_Weekly", SceneDef{weekly_layout(), [v = settings.service](Scene& s) {
                                                    return std::make_unique<Weekly>(s, v);
                                                  }});
  d.register_scene("Leaderboard_Alltime", SceneDef{alltime_layout(), [v = settings.service](Scene& s) {
                                                     return std::make_unique<alltime>(s, v);
                                                   }});
}

}  // namespace pf
