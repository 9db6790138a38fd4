#include "record/record.h"

#include <string>

#include "record/money.h"

namespace pf::record {

namespace {

struct Key {
  std::string_view name;
  bool read[3];   // Machine, Menu, Statistics
  bool write[3];
};

// In the order the record lists them; loading follows this order.
constexpr Key kKeys[] = {
    {"firstrun", {false, true, false}, {false, true, false}},
    {"sound_status", {true, true, true}, {false, true, false}},
    {"vibrate_status", {true, false, false}, {false, false, false}},
    {"currency_selection", {true, false, false}, {false, false, false}},
    {"playername", {true, true, true}, {true, true, true}},
    {"currentscore", {true, true, true}, {true, true, true}},
    {"credits", {true, true, true}, {true, true, true}},
    {"bank", {true, true, true}, {true, true, true}},
    {"money_in", {true, true, true}, {true, true, true}},
    {"money_out", {true, true, true}, {true, true, true}},
    {"lastwin", {true, true, true}, {true, true, true}},
    {"streak_bank", {true, true, true}, {true, true, true}},
    {"hopper", {true, true, true}, {true, true, true}},
    {"win_bank", {true, true, true}, {true, true, true}},
    {"profit_bank", {true, true, true}, {true, true, true}},
    {"cashbox", {true, true, true}, {true, true, true}},
    {"percentage", {true, true, true}, {true, true, true}},
    {"totalspins", {true, true, true}, {true, true, true}},
    {"reelone", {true, true, true}, {true, true, true}},
    {"reeltwo", {true, true, true}, {true, true, true}},
    {"reelthree", {true, true, true}, {true, true, true}},
    {"game_type", {true, true, true}, {true, true, true}},
    {"reel1pos", {true, true, true}, {true, true, true}},
    {"reel2pos", {true, true, true}, {true, true, true}},
    {"reel3pos", {true, true, true}, {true, true, true}},
    {"view_highscores", {true, true, true}, {true, true, true}},
    {"savebank", {true, true, true}, {true, true, true}},
    {"savecredits", {true, true, true}, {true, true, true}},
    {"globalholder", {true, true, true}, {true, true, true}},
};

int index(Holder h) { return static_cast<int>(h); }

void load_one(std::string_view key, const FieldRef& ref, const Store& store, Log& log) {
  if (auto* i = std::get_if<int*>(&ref)) {
    **i = store.get_int(key);
  } else if (auto* b = std::get_if<bool*>(&ref)) {
    **b = store.get_int(key) == 1;
  } else if (auto* s = std::get_if<std::string*>(&ref)) {
    **s = store.get_string(key);
  } else if (auto* d = std::get_if<double*>(&ref)) {
    auto text = store.get_string(key);
    auto v = parse_money(text);
    if (!v) {
      std::string line = "stored money key ";
      line += key;
      line += text.empty() ? " is missing; it reads as 0" : " is not a number (\"" + text + "\"); it reads as 0";
      log.line(line);
    }
    **d = v.value_or(0.0);
  } else if (auto* f = std::get_if<float*>(&ref)) {
    **f = static_cast<float>(parse_money(store.get_string(key)).value_or(0.0));
  }
}

}  // namespace

void save_key(std::string_view key, const FieldRef& ref, Store& store) {
  if (auto* i = std::get_if<int*>(&ref)) store.set_int(key, **i);
  else if (auto* b = std::get_if<bool*>(&ref)) store.set_int(key, **b ? 1 : 0);
  else if (auto* s = std::get_if<std::string*>(&ref)) store.set_string(key, **s);
  else if (auto* d = std::get_if<double*>(&ref)) store.set_string(key, money_text(**d));
  else if (auto* f = std::get_if<float*>(&ref)) store.set_string(key, money_text(**f));
}

void load(Holder holder, Controller& c, const Store& store, Log& log) {
  for (const Key& k : kKeys) {
    if (!k.read[index(holder)]) continue;
    if (auto ref = c.field(k.name)) load_one(k.name, *ref, store, log);
  }
}

void save(Holder holder, Controller& c, Store& store) {
  StoreBatch batch(store);
  for (const Key& k : kKeys) {
    if (!k.write[index(holder)]) continue;
    if (auto ref = c.field(k.name)) save_key(k.name, *ref, store);
  }
}

void write_first_game_record(Store& s) {
  StoreBatch batch(s);
  s.set_int("firstrun", 1);
  s.set_string("sound_status", "on");
  s.set_string("playername", " ");
  s.set_string("currentscore", "0");
  s.set_int("credits", 50);
  for (const char* k : {"bank", "lastwin", "streak_bank", "win_bank", "profit_bank", "cashbox", "percentage",
                        "savebank"})
    s.set_string(k, "0");
  s.set_string("money_in", "200");
  s.set_string("money_out", "160");
  s.set_string("hopper", "250");
  s.set_int("totalspins", 0);
  for (const char* k : {"reelone", "reeltwo", "reelthree", "view_highscores"}) s.set_string(k, "");
  s.set_string("game_type", "normal");
  for (const char* k : {"reel1pos", "reel2pos", "reel3pos"}) s.set_int(k, 1);
  s.set_int("savecredits", 0);
  s.set_int("globalholder", 0);
}

}  // namespace pf::record
