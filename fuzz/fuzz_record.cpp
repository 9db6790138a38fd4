// The record's typed values: a record holding any values of either type
// under its keys (or others, and the keys of a game under way) is loaded by
// every scene, which then runs (finishing what the record says was under
// way) and saves without fault.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "record/record.h"
#include "scenes/game_scenes.h"

using namespace pf;

namespace {
const std::vector<std::string>& keys() {
  static const std::vector<std::string> k = {
#define PF_FUZZ_KEY(key, type, copy, read, written) #key,
      PF_RECORD_KEYS(PF_FUZZ_KEY)
#undef PF_FUZZ_KEY
      // what is under way, and a challenge score not yet delivered
      "recall_phase",
      "recall_win",
      "recall_feature",
      "recall_runs",
      "recall_oldbank",
      "challenge_under_way",
      "jackpot_waits",
      "unsent_score",
      "unsent_name",
      "",
  };
  return k;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  static const char* scenes[] = {"MainMenu", "Main", "Statistics", "Leaderboard_Weekly", "Leaderboard_Alltime"};
  const char* scene = scenes[in.ConsumeIntegralInRange<int>(0, 4)];
  headless::Engine e;
  register_game_scenes(e.director());
  if (in.ConsumeBool()) record::write_first_game_record(e.store());
  while (in.remaining_bytes() > 0) {
    const auto& k = keys();
    std::string key = k[in.ConsumeIntegralInRange<std::size_t>(0, k.size() - 1)];
    if (key.empty()) key = in.ConsumeRandomLengthString(16);
    if (in.ConsumeBool()) e.store().set_int(key, in.ConsumeIntegral<int>());
    else e.store().set_string(key, in.ConsumeRandomLengthString(40));
  }
  e.start(scene);
  e.director().settle();
  for (const char* press : {"StartButton", "TransferButton", "QuickGameButton", "MenuButton"}) {
    e.tap(press);
    e.advance(2);
    if (!e.scene()) break;
  }
  return 0;
}
