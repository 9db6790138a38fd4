// The message display's redraw and the bank and credits line, on the
// headless engine.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "machine/controller_access.h"
#include "platform/headless/headless.h"
#include "scenes/game_scenes.h"

// Counts heap allocations, so that each benchmark can report how many a
// call makes (the redraw is meant to make none).
static std::atomic<long> g_allocations{0};
void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// The replaced new hands out malloc's memory, so free is the right release.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

void report_allocations(benchmark::State& state, long before) {
  state.counters["allocs/call"] =
      benchmark::Counter(static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations()));
}

pf::ReelController& machine(pf::headless::Engine& e) {
  pf::register_game_scenes(e.director());
  e.store().set_int("firstrun", 1);
  e.store().set_string("money_in", "200");
  e.store().set_string("money_out", "160");
  e.store().set_string("bank", "12.5");
  e.store().set_int("credits", 50);
  e.start("Main");
  return *e.controller_as<pf::ReelController>();
}

// A redraw of the same text: what an animation tick that repeats a frame costs.
void BM_update_display_same(benchmark::State& state) {
  pf::headless::Engine e;
  pf::ReelController& m = machine(e);
  pf::inside::state(m).displayline =
      "    YOU'VE WON \xC2\xA3"
      "2.00";
  pf::inside::machine(m).update_display();
  const long before = g_allocations.load();
  for (auto _ : state) {
    pf::inside::machine(m).update_display();
    benchmark::DoNotOptimize(m.LED[15]);
  }
  report_allocations(state, before);
}
BENCHMARK(BM_update_display_same);

// Alternating texts: every cell changes on each redraw (a flashing banner).
void BM_update_display_alternating(benchmark::State& state) {
  pf::headless::Engine e;
  pf::ReelController& m = machine(e);
  const std::string a = "ABCDEFGHIJKLMNOPQRSTUVWXYZ", b = "*=+-_?!,./\\<>'^0123456789\xC2\xA3";
  bool flip = false;
  pf::inside::state(m).displayline.reserve(64);
  pf::inside::state(m).displayline = b;
  pf::inside::machine(m).update_display();
  const long before = g_allocations.load();
  for (auto _ : state) {
    pf::inside::state(m).displayline = flip ? a : b;
    flip = !flip;
    pf::inside::machine(m).update_display();
    benchmark::DoNotOptimize(m.LED[25]);
  }
  report_allocations(state, before);
}
BENCHMARK(BM_update_display_alternating);

void BM_show_creds(benchmark::State& state) {
  pf::headless::Engine e;
  pf::ReelController& m = machine(e);
  const long before = g_allocations.load();
  for (auto _ : state) {
    pf::inside::state(m).bank += 0.5;
    if (m.view().bank > 20000) pf::inside::state(m).bank = 0;
    pf::inside::machine(m).show_creds();
    benchmark::DoNotOptimize(m.LED[24]);
  }
  report_allocations(state, before);
}
BENCHMARK(BM_show_creds);

}  // namespace
