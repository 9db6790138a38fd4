// What a save of the machine's record costs: the saves a spin now makes (the
// stake with the reels' stops, a step of a win counted into the bank) on the
// desktop's SQLite file (WAL, synchronous=FULL: one sync a save) and on the
// in-memory store the simulator keeps.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "machine/controller_access.h"
#include "platform/headless/headless.h"
#include "platform/sqlite/sqlite_store.h"
#include "record/record.h"
#include "scenes/game_scenes.h"

namespace {

namespace fs = std::filesystem;

// A machine on a record file in a fresh folder (PUBFRUIT_BENCH_DIR, or the
// system's temporary folder: put it on the disk the game will use).
struct OnFile {
  fs::path dir;
  std::unique_ptr<pf::headless::Engine> engine;
  pf::ReelController* m = nullptr;

  explicit OnFile(bool sqlite) {
    const char* base = std::getenv("PUBFRUIT_BENCH_DIR");
    std::string tmpl = (fs::path(base ? base : fs::temp_directory_path().c_str()) / "pf-save-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) return;
    dir = tmpl;
    pf::headless::Engine::StoreFactory factory;
    if (sqlite) {
      const std::string db = (dir / "record.db").string();
      factory = [db](pf::Log& log) { return std::make_unique<pf::SqliteStore>(db, log); };
    }
    engine = std::make_unique<pf::headless::Engine>(factory);
    pf::register_game_scenes(engine->director());
    pf::record::write_first_game_record(engine->store());
    engine->start("Main");
    m = engine->controller_as<pf::ReelController>();
  }
  ~OnFile() {
    engine.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// The save a stake makes: credits, the counters, the regulator's money, the
// reels' stops and symbols, and the spin under way.
void stake_save(benchmark::State& state, bool sqlite) {
  OnFile f(sqlite);
  if (!f.m) {
    state.SkipWithError("no machine");
    return;
  }
  pf::ReelController& m = *f.m;
  int n = 0;
  for (auto _ : state) {
    pf::inside::state(m).credits = 40 + n % 10;
    pf::inside::state(m).money_in += 0.5;
    pf::inside::state(m).win_bank += 0.44;
    pf::inside::state(m).profit_bank += 0.04;
    pf::inside::state(m).cashbox += 0.5;
    pf::inside::state(m).totalspins += 1;
    pf::inside::state(m).reel1pos = 1 + n % 16;
    pf::inside::state(m).reel2pos = 1 + (n + 5) % 16;
    pf::inside::state(m).reel3pos = 1 + (n + 9) % 16;
    pf::inside::state(m).reelone = pf::inside::machine(m).assign_fruit(m.view().reel1pos, 1);
    pf::inside::state(m).reeltwo = pf::inside::machine(m).assign_fruit(m.view().reel2pos, 2);
    pf::inside::state(m).reelthree = pf::inside::machine(m).assign_fruit(m.view().reel3pos, 3);
    pf::inside::machine(m).recall().phase = pf::record::kSpinning;
    pf::inside::machine(m).save_data();
    ++n;
  }
  state.SetItemsProcessed(state.iterations());
}

// The save of one count step: the bank, the regulator's money and what is
// left on the win meter.
void count_save(benchmark::State& state, bool sqlite) {
  OnFile f(sqlite);
  if (!f.m) {
    state.SkipWithError("no machine");
    return;
  }
  pf::ReelController& m = *f.m;
  pf::inside::machine(m).recall().phase = pf::record::kCounting;
  for (auto _ : state) {
    pf::inside::state(m).bank += 0.2;
    pf::inside::state(m).win_bank -= 0.2;
    pf::inside::state(m).hopper -= 0.2;
    pf::inside::state(m).money_out += 0.2;
    pf::inside::state(m).percentage = m.view().money_out / m.view().money_in * 100;
    pf::record::Recall& recall = pf::inside::machine(m).recall();
    recall.win = recall.win > 0.2 ? recall.win - 0.2 : 35.0;
    pf::inside::machine(m).save_data();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_StakeSaveSqlite(benchmark::State& state) { stake_save(state, true); }
void BM_CountStepSaveSqlite(benchmark::State& state) { count_save(state, true); }
void BM_StakeSaveMemory(benchmark::State& state) { stake_save(state, false); }
void BM_CountStepSaveMemory(benchmark::State& state) { count_save(state, false); }
BENCHMARK(BM_StakeSaveSqlite)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CountStepSaveSqlite)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_StakeSaveMemory)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CountStepSaveMemory)->Unit(benchmark::kMicrosecond);

}  // namespace
