// The nudge search runs after every losing spin that reaches the nudge
// offer, so it must stay far below a frame.
#include <benchmark/benchmark.h>

#include "machine/controller_access.h"
#include "platform/headless/headless.h"
#include "scenes/game_scenes.h"

namespace {

struct Bench {
  pf::headless::Engine engine;
  pf::ReelController* m = nullptr;
  Bench() {
    pf::register_game_scenes(engine.director());
    engine.store().set_int("credits", 50);
    engine.store().set_string("game_type", "normal");
    engine.start("Main");
    m = engine.controller_as<pf::ReelController>();
  }
};

// Lines that the search walks from: a few kinds of reachable result.
constexpr int kLines[][3] = {{1, 1, 1}, {3, 3, 15}, {14, 10, 10}, {1, 2, 13}, {12, 6, 13}};

void search(benchmark::State& state, int depth) {
  Bench b;
  std::size_t k = 0;
  for (auto _ : state) {
    const auto& l = kLines[k++ % std::size(kLines)];
    pf::inside::state(*b.m).reel1pos = l[0];
    pf::inside::state(*b.m).reel2pos = l[1];
    pf::inside::state(*b.m).reel3pos = l[2];
    pf::inside::state(*b.m).potential_nudgenumber = depth;
    benchmark::DoNotOptimize(pf::inside::machine(*b.m).calculate_nudge_win());
  }
}

void BM_calculate_nudge_win_34(benchmark::State& s) { search(s, 4); }
void BM_calculate_nudge_win_2023(benchmark::State& s) { search(s, 0); }

// The whole offer, with the one-in-five draw scripted to make it.
void BM_nudges_decide(benchmark::State& state) {
  Bench b;
  for (auto _ : state) {
    pf::inside::state(*b.m).reel1pos = 1;
    pf::inside::state(*b.m).reel2pos = 2;
    pf::inside::state(*b.m).reel3pos = 13;
    pf::inside::state(*b.m).win_bank = 5;
    pf::inside::state(*b.m).skillnudgesenabled = pf::inside::state(*b.m).pseudonudgesenabled =
        pf::inside::state(*b.m).add_nudges_enabled = "false";
    b.engine.random().queue(1);
    b.engine.random().queue(0);
    pf::inside::machine(*b.m).nudges_decide();
    state.PauseTiming();
    b.engine.scene()->cancel_invoke("add_nudges_timer");
    state.ResumeTiming();
  }
}

BENCHMARK(BM_calculate_nudge_win_34);
BENCHMARK(BM_calculate_nudge_win_2023);
BENCHMARK(BM_nudges_decide);

}  // namespace
