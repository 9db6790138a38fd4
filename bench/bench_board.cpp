// A leaderboard answer of 200,000 rows (about 2.7 MB) taken by the all-time
// screen: the time of the answer's handler and the memory the board keeps.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>

#include "platform/headless/headless.h"
#include "scenes/game_scenes.h"

namespace {

std::string big_board() {
  std::string body = "0";
  for (int i = 0; i < 200000; ++i) body += ":PL" + std::to_string(100000 + i) + "=" + std::to_string(i % 100) + ".50";
  return body;
}

void BM_BoardOf200000Rows(benchmark::State& state) {
  const std::string body = big_board();
  double kept_mb = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto e = std::make_unique<pf::headless::Engine>();
    pf::register_game_scenes(e->director());
    e->start("Leaderboard_Alltime");
    const int id = e->http().pending().back().id;
    const std::size_t before = mallinfo2().uordblks;
    state.ResumeTiming();
    e->http().reply(id, body);
    e->director().settle();
    state.PauseTiming();
    kept_mb = static_cast<double>(mallinfo2().uordblks - before) / 1e6;
    benchmark::DoNotOptimize(e->scene()->control("scoreparent").rows().size());
    e.reset();
    state.ResumeTiming();
  }
  state.counters["kept_MB"] = kept_mb;
  state.counters["body_MB"] = static_cast<double>(body.size()) / 1e6;
}
BENCHMARK(BM_BoardOf200000Rows)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
