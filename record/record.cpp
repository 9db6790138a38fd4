/*
 * Moves single record fields between memory and the store, and lays down the values of a first
 * game. load_key and save_key pick the stored form from the field's type and mirror each other,
 * with money kept as text. Written avoids needless writes: begin() decides whether its slots still
 * match the store, the put calls skip values already there, and end() notes the revision for the
 * next round. The slots are only as good as that revision, so each save has to run in this order.
 */
#include "record/record.h"

#include <cstring>
#include <string>

#include "record/money.h"
#include "rules/rules.h"

namespace pf::record {

namespace {
// Credits are counted, never owed: a count below zero can only come from a
// damaged record, and a machine holding one could take no spin and end no
// game. Such a count reads as none (the menu's fresh start and the game-over
// panel then offer a new game); every other key is read as it stands.
bool is_credit_count(std::string_view key) { return key == "credits" || key == "savecredits"; }
}  // namespace

// A bool is true only for a stored 1, so 2 reads as false. Bad money text reads as 0, which is
// logged for a double but not for a float.
void load_key(std::string_view key, const FieldRef& ref, const Store& store, Log& log) {
  if (auto* i = std::get_if<int*>(&ref)) {
    **i = store.get_int(key);
    if (**i < 0 && is_credit_count(key)) {
      log.line("stored " + std::string(key) + " is " + std::to_string(**i) + ", below none; it reads as 0");
      **i = 0;
    }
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

// A float is widened to double first: 0.1f is stored as "0.100000001490116", enough digits to give
// the same float back.
void save_key(std::string_view key, const FieldRef& ref, Store& store) {
  if (auto* i = std::get_if<int*>(&ref)) store.set_int(key, **i);
  else if (auto* b = std::get_if<bool*>(&ref)) store.set_int(key, **b ? 1 : 0);
  else if (auto* s = std::get_if<std::string*>(&ref)) store.set_string(key, **s);
  else if (auto* d = std::get_if<double*>(&ref)) store.set_string(key, money_text(**d));
  else if (auto* f = std::get_if<float*>(&ref)) store.set_string(key, money_text(**f));
}

// --- writing only what changed ---

void Written::begin(const Store& store, std::size_t slots) {
  if (slots_.size() != slots) slots_.assign(slots, Slot{});
  const auto rev = store.revision();
  // Another store, a revision moved by someone else or no revision at all makes every slot
  // unknown, so the next puts write everything. The bound keys stay.
  trusted_ = trusted_ && &store == store_ && rev && *rev == revision_;
  if (!trusted_)
    for (Slot& s : slots_) s.known = false;
}

void Written::end(const Store& store) {
  // Taken after the save's own writes, so that they do not look like a stranger's at the next
  // begin().
  const auto rev = store.revision();
  trusted_ = rev.has_value();
  revision_ = rev.value_or(0);
  store_ = &store;
}

// A slot's key, bound on its first write.
StoreKey& Written::key(Slot& s, std::string_view name) {
  // Later names are ignored once a key is bound, so a slot index must stand for the same key on
  // every save with the same slot count.
  if (s.key.name().empty()) s.key = StoreKey(std::string(name));
  return s.key;
}

// slot must be below the count given to begin(); it is not checked. The known flag is shared by
// all three value kinds, so a slot must also keep to one kind.
void Written::put_int(std::size_t slot, std::string_view name, int v, Store& store) {
  Slot& s = slots_[slot];
  if (s.known && s.i == v) return;
  store.write_int(key(s, name), v);
  s.i = v;
  s.known = true;
}

void Written::put_money(std::size_t slot, std::string_view name, double v, Store& store) {
  Slot& s = slots_[slot];
  // Comparing bits tells 0.0 from -0.0, whose texts are "0" and "-0", and lets an unchanged NaN be
  // skipped.
  std::uint64_t bits = 0;  // em++'s library has no std::bit_cast
  std::memcpy(&bits, &v, sizeof bits);
  if (s.known && s.bits == bits) return;
  store.write_number(key(s, name), v, money_text);
  s.bits = bits;
  s.known = true;
}

void Written::put_string(std::size_t slot, std::string_view name, const std::string& v, Store& store) {
  Slot& s = slots_[slot];
  if (s.known && s.s == v) return;
  store.write_string(key(s, name), v);
  s.s = v;
  s.known = true;
}

// Sets only the keys named here and removes none, so recall keys already in the store are left as
// they are. The batch groups all the writes, and money goes in as text because load_key parses it
// from a string.
void write_first_game_record(Store& s) {
  StoreBatch batch(s);
  s.set_int("firstrun", 1);
  s.set_string("sound_status", "on");
  s.set_string("playername", " ");
  s.set_string("currentscore", "0");
  s.set_int("credits", kFresh.credits);
  for (const char* k :
       {"bank", "lastwin", "streak_bank", "win_bank", "profit_bank", "cashbox", "percentage", "savebank"})
    s.set_string(k, "0");
  s.set_string("money_in", money_text(kFresh.money_in));
  s.set_string("money_out", money_text(kFresh.money_out));
  s.set_string("hopper", money_text(kFresh.hopper));
  s.set_int("totalspins", 0);
  for (const char* k : {"reelone", "reeltwo", "reelthree", "view_highscores"}) s.set_string(k, "");
  s.set_string("game_type", "normal");
  for (const char* k : {"reel1pos", "reel2pos", "reel3pos"}) s.set_int(k, 1);
  s.set_int("savecredits", 0);
  s.set_int("globalholder", 0);
}

}  // namespace pf::record
