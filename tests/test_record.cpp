// The stored record's save writes only the keys that changed since its last
// save, yet always leaves the record a whole save would leave.
#include <gtest/gtest.h>

#include <functional>

#include "machine_fixture.h"
#include "record/money.h"
#include "scenes/main_menu.h"
#include "scenes/statistics.h"

namespace pf {
namespace {

// What a whole save of the machine's fields leaves, on a copy of the store.
std::vector<std::pair<std::string, StoreValue>> whole_save(ReelController& m, const Store& from) {
  headless::MemoryStore copy;
  for (const auto& [k, v] : from.dump()) {
    if (auto* i = std::get_if<int>(&v)) copy.set_int(k, *i);
    else copy.set_string(k, std::get<std::string>(v));
  }
  record::Written fresh;
  record::save<ReelController, record::Machine>(m, copy, fresh);
  return copy.dump();
}

TEST(RecordSave, WritesOnlyWhatChangedAndLeavesWhatAWholeSaveLeaves) {
  struct Case {
    const char* name;
    std::function<void(ReelController&, Store&)> between;  // after one save, before the next
    int writes;                                            // keys the next save writes
  } cases[] = {
      {"nothing", [](ReelController&, Store&) {}, 0},
      {"a field", [](ReelController& m, Store&) { inside::state(m).credits = 7; }, 1},
      {"a money field", [](ReelController& m, Store&) { inside::state(m).bank = 0.1 + 0.2; }, 1},
      {"a string field", [](ReelController& m, Store&) { inside::state(m).reelone = "bell"; }, 1},
      // Anyone else's write: the next save writes every key it holds.
      {"a key written by someone else", [](ReelController&, Store& s) { s.set_int("credits", 9); }, 25},
      {"an option key", [](ReelController&, Store& s) { s.set_string("sound_status", "off"); }, 25},
      {"the record cleared", [](ReelController&, Store& s) { s.delete_all(); }, 25},
  };
  for (const auto& c : cases) {
    testing::Machine mc;
    ReelController& m = mc.start();
    auto& s = dynamic_cast<headless::MemoryStore&>(mc.engine.store());
    inside::machine(m).save_data();
    c.between(m, s);
    const auto expected = whole_save(m, s);
    const auto batches = s.batches();
    const auto before = *s.revision();
    inside::machine(m).save_data();
    EXPECT_EQ(s.dump(), expected) << c.name;
    EXPECT_EQ(*s.revision() - before, static_cast<std::uint64_t>(c.writes)) << c.name;
    EXPECT_EQ(s.batches(), batches + 1) << c.name << ": a save is one batch";
  }
}

// A bound key writes what a write by its name writes, however the record
// changed in between (its key erased, the record cleared, another store),
// and a number held for its text reads as that text.
TEST(StoreKeys, ABoundKeyWritesWhatItsNameWouldAfterAnyChangeOfTheRecord) {
  struct Case {
    const char* name;
    std::function<void(Store&)> between;
  } cases[] = {
      {"nothing", [](Store&) {}},
      {"its key erased", [](Store& s) { s.erase("bank"); }},
      {"another key erased", [](Store& s) { s.erase("credits"); }},
      {"the record cleared", [](Store& s) { s.delete_all(); }},
      {"its key written by name", [](Store& s) { s.set_int("bank", 4); }},
  };
  for (const auto& c : cases) {
    headless::MemoryStore by_key, by_name, other;
    StoreKey bank("bank"), credits("credits"), reel("reelone");
    by_key.write_number(bank, 0.1 + 0.2, money_text);
    by_key.write_int(credits, 3);
    by_key.write_string(reel, "bell");
    EXPECT_EQ(by_key.get_string("bank"), "0.3") << c.name;
    by_name.set_string("bank", "0.3");
    by_name.set_int("credits", 3);
    by_name.set_string("reelone", "bell");
    other.write_number(bank, 2, money_text);  // the keys bound to another store meanwhile
    c.between(by_key);
    c.between(by_name);
    by_key.write_number(bank, 1e15, money_text);
    by_key.write_string(reel, "cherry");
    by_name.set_string("bank", money_text(1e15));
    by_name.set_string("reelone", "cherry");
    EXPECT_EQ(by_key.dump(), by_name.dump()) << c.name;
    EXPECT_EQ(other.dump(), (std::vector<std::pair<std::string, StoreValue>>{{"bank", "2"}})) << c.name;
  }
}

// A store that keeps no revision gets every key on every save.
class UncountedStore final : public Store {
public:
  std::optional<StoreValue> get(std::string_view key) const override { return inner.get(key); }
  void set_int(std::string_view key, int value) override {
    ++writes;
    inner.set_int(key, value);
  }
  void set_string(std::string_view key, std::string_view value) override {
    ++writes;
    inner.set_string(key, value);
  }
  void delete_all() override { inner.delete_all(); }
  std::vector<std::pair<std::string, StoreValue>> dump() const override { return inner.dump(); }
  headless::MemoryStore inner;
  int writes = 0;
};

TEST(RecordSave, AStoreWithoutARevisionGetsTheWholeKeySetEachTime) {
  testing::Machine mc;
  ReelController& m = mc.start();
  UncountedStore s;
  record::Written written;
  record::save<ReelController, record::Machine>(m, s, written);
  record::save<ReelController, record::Machine>(m, s, written);
  EXPECT_EQ(s.writes, 2 * 25);
}

// Each holder's fields by name: the record's keys it holds and its own.
TEST(RecordFields, EachHolderAnswersTheKeysItHoldsAndNoOthers) {
  headless::Engine engine;
  register_game_scenes(engine.director());
  record::write_first_game_record(engine.store());
  struct Case {
    const char* scene;
    std::vector<const char*> known, unknown;
  } cases[] = {
      {"MainMenu", {"firstrun", "sound_status", "globalholder", "currency_selection", "ab"}, {"vibrate_status"}},
      {"Statistics",
       {"sound_status", "money_in", "globalholder", "counter101"},
       {"firstrun", "vibrate_status", "currency_selection"}},
      {"Main", {"sound_status", "vibrate_status", "currency_selection", "globalholder", "yn"}, {"firstrun"}},
  };
  for (const auto& c : cases) {
    engine.start(c.scene);
    for (const char* name : c.known)
      EXPECT_TRUE(engine.controller()->field(name).has_value()) << c.scene << " " << name;
    for (const char* name : c.unknown)
      EXPECT_FALSE(engine.controller()->field(name).has_value()) << c.scene << " " << name;
  }
}

}  // namespace
}  // namespace pf
