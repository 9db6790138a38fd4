// What the leaderboard service's writer spends on a score, without the
// network: the name's owner looked up (or registered) and the score put
// through, 256 to a commit as the writer groups them, on a SQLite file in a
// fresh folder (PUBFRUIT_BENCH_DIR, or the system's temporary folder).
// New names are the service's heaviest case (every score registers and
// places); a returning player's lower score is its commonest.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "apps/board/board_store.h"

namespace {

namespace fs = std::filesystem;

constexpr int kBatch = 256;
constexpr long long kClaimAfter_us = 30LL * 86'400'000'000LL;

struct OnFile {
  fs::path dir;
  std::unique_ptr<pf::board::BoardStore> store;

  OnFile() {
    const char* base = std::getenv("PUBFRUIT_BENCH_DIR");
    std::string tmpl = (fs::path(base ? base : fs::temp_directory_path().c_str()) / "pf-board-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) return;
    dir = tmpl;
    store = std::make_unique<pf::board::BoardStore>((dir / "board.db").string(), 1, "normal");
  }
  ~OnFile() {
    store.reset();
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }

  // One score as the writer takes it: the owner, then the score.
  void score(const std::string& name, const std::string& uid, long long score, long long now_us) {
    pf::board::Passing passed;
    store->own(
        name, uid, false, now_us, kClaimAfter_us, [] { return true; }, passed);
    store->submit("2026-12-31", name, uid, score, now_us);
  }
};

void BM_NewNamesScore(benchmark::State& state) {
  OnFile f;
  if (!f.store) return state.SkipWithError("no temporary folder");
  long long n = 0, now_us = 1'800'000'000'000'000LL;
  for (auto _ : state) {
    f.store->begin_batch();
    for (int i = 0; i < kBatch; ++i, ++n)
      f.score("p" + std::to_string(n % 2) + "x" + std::to_string(n), "dev" + std::to_string(n % 2), n % 280 + 1,
              ++now_us);
    f.store->end_batch();
  }
  state.SetItemsProcessed(n);
}
BENCHMARK(BM_NewNamesScore)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ReturningPlayersScoreLower(benchmark::State& state) {
  OnFile f;
  if (!f.store) return state.SkipWithError("no temporary folder");
  constexpr int kPlayers = 20'000;
  long long now_us = 1'800'000'000'000'000LL;
  f.store->begin_batch();
  for (int p = 0; p < kPlayers; ++p) f.score("p" + std::to_string(p), "dev" + std::to_string(p), 300, ++now_us);
  f.store->end_batch();
  long long n = 0;
  for (auto _ : state) {
    f.store->begin_batch();
    for (int i = 0; i < kBatch; ++i, ++n) {
      const int p = static_cast<int>((n * 7919) % kPlayers);
      f.score("p" + std::to_string(p), "dev" + std::to_string(p), n % 280 + 1, ++now_us);
    }
    f.store->end_batch();
  }
  state.SetItemsProcessed(n);
}
BENCHMARK(BM_ReturningPlayersScoreLower)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
