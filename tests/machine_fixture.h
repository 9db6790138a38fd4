// A machine on the headless engine, started from a chosen record.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>

#include "machine/reel_controller.h"
#include "platform/headless/headless.h"
#include "scenes/game_scenes.h"

namespace pf::testing {

// The record as the main menu leaves it after the first start.
inline void first_run_record(Store& s) {
  s.set_int("firstrun", 1);
  s.set_string("sound_status", "on");
  s.set_string("vibrate_status", "on");
  s.set_string("playername", " ");
  s.set_string("currentscore", "0");
  s.set_int("credits", 50);
  for (const char* k : {"bank", "lastwin", "streak_bank", "win_bank", "profit_bank", "cashbox",
                        "percentage", "savebank"})
    s.set_string(k, "0");
  s.set_string("money_in", "200");
  s.set_string("money_out", "160");
  s.set_string("hopper", "250");
  s.set_int("totalspins", 0);
  s.set_string("game_type", "normal");
  for (const char* k : {"reel1pos", "reel2pos", "reel3pos"}) s.set_int(k, 1);
  s.set_int("savecredits", 0);
  s.set_int("globalholder", 0);
}

class Machine {
public:
  explicit Machine(const std::function<void(Store&)>& record = first_run_record) {
    register_game_scenes(engine.director());
    if (record) record(engine.store());
  }
  ReelController& start() {
    engine.start("Main");
    m = engine.controller_as<ReelController>();
    return *m;
  }
  // Queues the next RandNumber results.
  void rand(std::initializer_list<int> values) {
    for (int v : values) engine.random().queue(v);
  }
  // Runs until Start is enabled again; false if it never is.
  bool until_start(double limit = 30) {
    return engine.run_until([this] { return m->StartButton.enabled(); }, limit);
  }
  // Sounds of one channel since the last call, as "op name" texts.
  std::vector<std::string> sounds(int ch = 0) {
    std::vector<std::string> out;
    for (const auto& e : engine.audio().take())
      if (ch == 0 || e.ch == ch) out.push_back(e.op + " " + e.name);
    return out;
  }

  headless::Engine engine;
  ReelController* m = nullptr;
};

}  // namespace pf::testing
