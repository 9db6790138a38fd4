// The simulator's speed: spins a second on one core for each player, and a
// run on one and on two threads (the speed-up is the ratio of their spins/s).
#include <benchmark/benchmark.h>

#include "apps/sim/runner.h"

namespace {

const char* kPlayers[] = {"casual", "expert"};

// One machine played by one player, a thousand spins an iteration.
void BM_SimPlayer(benchmark::State& state) {
  const char* player = kPlayers[state.range(0)];
  state.SetLabel(player);
  pf::sim::Cabinet cabinet(player, 1);
  std::int64_t spins = 0;
  double game = 0;
  for (auto _ : state) {
    const pf::sim::Report& r = cabinet.play(1000);
    spins = r.spins;
    game = static_cast<double>(r.ticks) / 60000.0;
  }
  state.counters["spins/s"] = benchmark::Counter(static_cast<double>(spins), benchmark::Counter::kIsRate);
  state.counters["game s/spin"] = game / static_cast<double>(spins ? spins : 1);
}
BENCHMARK(BM_SimPlayer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A whole run of eight blocks on T threads, timed by the wall clock.
void BM_SimThreads(benchmark::State& state) {
  pf::sim::RunOptions o;
  o.threads = static_cast<int>(state.range(0));
  o.block_spins = 1000;
  o.spins = 8 * o.block_spins;
  std::int64_t spins = 0;
  for (auto _ : state) {
    spins += pf::sim::run(o).spins;
    ++o.seed;
  }
  state.counters["spins/s"] = benchmark::Counter(static_cast<double>(spins), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SimThreads)->Arg(1)->Arg(2)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);

}  // namespace
