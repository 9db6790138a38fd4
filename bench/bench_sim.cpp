// The simulator's speed: spins a second on one core for each player, and a
// run on one and on two threads (the speed-up is the ratio of their spins/s).
// Beside them, a reference: one spin's arithmetic as a bare loop with the
// game's own random source, so a figure taken on a busy machine is read as
// a ratio to what that machine does in the same run (bench/sim_speed.sh).
#include <benchmark/benchmark.h>

#include "apps/sim/runner.h"
#include "platform/rand_number.h"

namespace {

// A spin reduced to its sums: the stake into the win budget, three reels
// moved by the game's draws, the line looked up on the paytable, a win paid
// when the budget holds it, and the draw of the feature chance.
void BM_ReferenceSpin(benchmark::State& state) {
  pf::headless::SeededRandom source(1);
  int pos[3] = {1, 1, 1};
  double win_bank = 0, money_in = 0, money_out = 0;
  std::int64_t spins = 0;
  for (auto _ : state) {
    money_in += 0.5;
    win_bank += 0.44;
    for (int& p : pos) {
      p -= 4 + pf::rand_number(source, 0, 5);
      while (p < 1) p += 16;
    }
    const double pays = pf::sim::line_pays(pos[0], pos[1], pos[2]);
    if (pays > 0 && pays <= win_bank) {
      win_bank -= pays;
      money_out += pays;
    }
    if (pf::rand_number(source, 0, 10) == 0) win_bank -= 0.01;
    ++spins;
  }
  benchmark::DoNotOptimize(money_in + money_out + win_bank);
  state.counters["spins/s"] = benchmark::Counter(static_cast<double>(spins), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReferenceSpin);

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
