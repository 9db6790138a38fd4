// A machine on the headless engine, started from a chosen record.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>

#include "machine/controller_access.h"
#include "platform/headless/headless.h"
#include "record/record.h"
#include "scenes/game_scenes.h"

namespace pf::testing {

// The record as the main menu leaves it after the first start, with a quick
// game chosen and vibration switched on.
inline void first_run_record(Store& s) {
  record::write_first_game_record(s);
  s.set_string("vibrate_status", "on");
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

// Puts stops p1, p2, p3 on the win line, as a spin would leave them.
inline void set_line(ReelController& m, int p1, int p2, int p3) {
  inside::state(m).reel1pos = p1;
  inside::state(m).reel2pos = p2;
  inside::state(m).reel3pos = p3;
  inside::state(m).reelone = inside::machine(m).assign_fruit(p1, 1);
  inside::state(m).reeltwo = inside::machine(m).assign_fruit(p2, 2);
  inside::state(m).reelthree = inside::machine(m).assign_fruit(p3, 3);
  inside::machine(m).resync_reels();
}

// Whether a timer of the running scene has a run pending.
inline bool pending(Machine& mc, const char* timer) { return headless::Inspect::invoking(*mc.engine.scene(), timer); }

// A challenge game on its last credit.
inline void last_credit_challenge_record(Store& s) {
  first_run_record(s);
  s.set_string("game_type", "leaderboard");
  s.set_string("playername", "Ann");
  s.set_int("credits", 1);
}

// Closes the challenge's start panel without its 50 credits, so a test can
// play the credits the record holds.
inline void skip_start_panel(ReelController& m) {
  m.panel_leaderboard_start.set_shown(false);
  m.blackout.set_shown(false);
  m.StartButton.set_enabled(true);
}

// Presses Start for every repeat chance until the feature is over.
inline bool answer_repeats(Machine& mc, double limit = 120) {
  ReelController& m = *mc.m;
  return mc.engine.run_until(
      [&] {
        if (m.view().yesnoenabled == "true" && m.StartButton.enabled()) mc.engine.tap("StartButton");
        return m.view().current_feature.empty();
      },
      limit);
}

}  // namespace pf::testing
