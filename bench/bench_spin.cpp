// Whole spins on the headless engine, from the press of Start until Start is
// offered again, with the clock jumping over frames where nothing happens.
#include <benchmark/benchmark.h>

#include "machine/reel_controller.h"
#include "platform/headless/headless.h"
#include "platform/rand_number.h"
#include "scenes/game_scenes.h"

namespace {

void first_run_record(pf::Store& s) {
  s.set_int("firstrun", 1);
  s.set_string("sound_status", "on");
  s.set_string("playername", "Bench");
  s.set_int("credits", 50);
  s.set_string("money_in", "200");
  s.set_string("money_out", "160");
  s.set_string("hopper", "250");
  s.set_string("game_type", "normal");
  for (const char* k : {"reel1pos", "reel2pos", "reel3pos"}) s.set_int(k, 1);
}

// A spin the regulator keeps losing: the win budget stays far below every
// threshold, so no win, hold or nudge is granted and Start comes straight back.
void losing_spins(benchmark::State& state, bool every_frame) {
  pf::headless::Engine engine;
  pf::register_game_scenes(engine.director());
  first_run_record(engine.store());
  engine.set_every_frame(every_frame);
  engine.start("Main");
  auto* m = engine.controller_as<pf::ReelController>();
  std::int64_t spins = 0;
  for (auto _ : state) {
    m->win_bank = -1.0e6;
    m->credits = 50;
    engine.tap("StartButton");
    if (!engine.run_until([m] { return m->StartButton.enabled(); }, 60)) {
      state.SkipWithError("Start never came back");
      break;
    }
    ++spins;
  }
  state.counters["spins/s"] = benchmark::Counter(static_cast<double>(spins), benchmark::Counter::kIsRate);
  state.counters["game s/spin"] = engine.time() / static_cast<double>(spins ? spins : 1);
}

// With the clock jumping over frames where nothing happens.
void BM_LosingSpin(benchmark::State& state) { losing_spins(state, false); }
BENCHMARK(BM_LosingSpin);

// Stepping every frame: the figure fast-forward is measured against.
void BM_LosingSpinEveryFrame(benchmark::State& state) { losing_spins(state, true); }
BENCHMARK(BM_LosingSpinEveryFrame);

// One draw: a fresh identifier, a fresh generator, a uniform pick.
void BM_RandNumber(benchmark::State& state) {
  pf::headless::SeededRandom source(7);
  int sum = 0;
  for (auto _ : state) {
    sum += pf::rand_number(source, 0, 16);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_RandNumber);

}  // namespace
