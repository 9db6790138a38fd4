// Whole spins on the headless engine, from the press of Start until Start is
// offered again, with the clock jumping over frames where nothing happens.
#include <benchmark/benchmark.h>

#include "machine/controller_access.h"
#include "platform/headless/headless.h"
#include "platform/rand_number.h"
#include "record/record.h"
#include "scenes/game_scenes.h"

namespace {

// A spin the regulator keeps losing: the win budget stays far below every
// threshold, so no win, hold or nudge is granted and Start comes straight back.
void losing_spins(benchmark::State& state, bool every_frame) {
  pf::headless::Engine engine;
  pf::register_game_scenes(engine.director());
  pf::record::write_first_game_record(engine.store());
  engine.set_every_frame(every_frame);
  engine.start("Main");
  auto* m = engine.controller_as<pf::ReelController>();
  std::int64_t spins = 0;
  for (auto _ : state) {
    pf::inside::state(*m).win_bank = -1.0e6;
    pf::inside::state(*m).credits = 50;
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
