// The declared way into the machine for tests, benchmarks and fuzzers.
//
// Scenes, shells, the console and the simulator press controls and read the
// machine's view; nothing of theirs may set a field or run one topic's step
// on its own. A test of one rule must do both: put the machine in the state
// the rule starts from, then run that rule's step. It does so here, and only
// here, so a reader sees at once which code reaches past the machine's face.
// The simulator comes in here once, where it stands in for the menu that
// parks a quick game for a challenge. The game's own code never includes
// this header (scripts/check-layers.sh sees to it).
#pragma once

#include <utility>

#include "machine/reel_controller.h"

namespace pf {

// The steps a test may run on their own, by their own names.
// clang-format off
#define PF_MACHINE_TEST_STEPS(X) \
  X(assign_colours) X(assign_fruit) X(assign_win_values) X(bluestreak_timer) X(ButtonFlasher) \
  X(calculate_nudge_win) X(cash_dark) X(cash_light) X(cashwin_timer) X(check_repeat) \
  X(collection_finish) X(disable_transferbutton) X(dontholdany_timer) X(enable_transferbutton) \
  X(end_of_game) X(fade_grid) X(fadeColor) X(flash_arrow) X(flash_win_timer) X(hold_decide) \
  X(init_grid) X(init_grid_current) X(insert_coin) X(jackpot) X(lamp_off) X(lamp_on) \
  X(letemspin_timer) X(light_grid) X(light_grid_current) X(mixedstreak_timer) X(MoveToTarget) \
  X(new_game) X(nudges_decide) X(nudgetimer_timer) X(playSound2) X(playSoundLoop) X(playSoundReel) \
  X(playSoundVoice) X(pseudo_nudges_timer) X(RandNumber) X(redstreak_timer) X(reel_control) \
  X(reel_lamp_effect) X(resethold) X(restore_parked_game) X(resync_reels) X(roundup) X(save_data) \
  X(set_reels_by_fruit) X(settle_collection) X(show_creds) X(skill_nudges_timer) X(startmixedstreak) \
  X(update_display) X(win_after_nudge) X(win_streak) X(win_to_cashlevel) X(wins) X(wintobank_timer) \
  X(wobble1) X(wobble2) X(wobble3) X(yes_no_timer)
// clang-format on

struct ControllerTestAccess {
  ReelController& m;

  state::Record& state() { return m; }
  record::Recall& recall() { return m.recall; }

#define PF_FORWARD_STEP(name)             \
  template <class... A>                   \
  decltype(auto) name(A&&... a) {         \
    return m.name(std::forward<A>(a)...); \
  }
  PF_MACHINE_TEST_STEPS(PF_FORWARD_STEP)
#undef PF_FORWARD_STEP
};

namespace inside {

// The machine's state, to set up what a test starts from.
inline state::Record& state(ReelController& m) { return ControllerTestAccess{m}.state(); }

// The machine's own steps and private records, to run one on its own.
inline ControllerTestAccess machine(ReelController& m) { return ControllerTestAccess{m}; }

}  // namespace inside

}  // namespace pf
