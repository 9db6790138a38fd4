// Every scene of the game, registered with a director by name, and the
// settings they read.
#pragma once

#include <string>

#include "machine/reel_controller.h"
#include "platform/engine.h"

namespace pf {

struct MenuSettings {
  // Empty: no service is set, and the shells take the no-network path.
  std::string service_base;
  bool online = true;  // sent with every request
  // Addresses the link buttons open.
  std::string website = "https://pubfruit.example";
  std::string facebook = "https://www.facebook.com/pubfruit";
  std::string twitter = "https://twitter.com/pubfruit";
  std::string store_list = "https://play.google.com/store/apps/developer?id=pubfruit";
  std::string review = "https://play.google.com/store/apps/details?id=example.pubfruit";
  // Presses of the hidden reset within one visit.
  int reset_count = 10;
};

struct LeaderboardSettings {
  // Empty: no service is set, and the shells take the no-network path.
  std::string service_base;
  // Where the boards are fetched when the online switch is off.
  std::string development_base = "http://127.0.0.1:8080";
  bool online = true;
};

// NOTE: each scene keeps its own copy of the service address and the online
// switch (a scene is built from its own settings alone); set them here, for
// all three at once.
struct GameSettings {
  MachineSettings machine;
  MenuSettings menu;
  LeaderboardSettings leaderboards;
  void set_online(bool on) {
    machine.online = on;
    menu.online = on;
    leaderboards.online = on;
  }
  // Sets the service base address everywhere it is used.
  void set_service_base(const std::string& base) {
    machine.service_base = base;
    menu.service_base = base;
    leaderboards.service_base = base;
  }
};

void register_game_scenes(Director& d, const GameSettings& settings = {});

}  // namespace pf
