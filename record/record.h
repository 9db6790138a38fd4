// The stored game record, described once: every key with its type, the
// default of a scene's copy, and which controllers read and write it. The
// load and save of every holder, its `field()` rows for the record's keys and
// the menu's and statistics' copies are all made from this one list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/engine.h"
#include "platform/field_table.h"

namespace pf::record {

// The controllers that hold a copy of the record.
enum Holder : unsigned { Machine = 1, Menu = 2, Statistics = 4 };

namespace keys {
inline constexpr unsigned M = Machine, U = Menu, S = Statistics, MUS = M | U | S, none = 0;
}  // namespace keys

// One line a key, in the record's order (loading follows it). The key is the
// field's name in every controller that holds it, and the field's type gives
// the stored form: int an integer, double money text, std::string a string,
// bool an integer 1 or 0 (read back as true only when 1). "read" and
// "written" say which holders load and save the key (M machine, U menu,
// S statistics); the option keys are also written by their buttons at once.
// `copy` is the value a scene's copy holds before it loads.
#define PF_RECORD_KEYS(X)                                        \
  /* key                 type         copy   read     written */ \
  X(firstrun, int, 0, U, U)                                      \
  X(sound_status, std::string, "on", MUS, U)                     \
  X(vibrate_status, std::string, "", M, none)                    \
  X(currency_selection, std::string, "gbp", M, none)             \
  X(playername, std::string, " ", MUS, MUS)                      \
  X(currentscore, double, 0, MUS, MUS)                           \
  X(credits, int, 50, MUS, MUS)                                  \
  X(bank, double, 0, MUS, MUS)                                   \
  X(money_in, double, 0, MUS, MUS)                               \
  X(money_out, double, 0, MUS, MUS)                              \
  X(lastwin, double, 0, MUS, MUS)                                \
  X(streak_bank, double, 0, MUS, MUS)                            \
  X(hopper, double, 0, MUS, MUS)                                 \
  X(win_bank, double, 0, MUS, MUS)                               \
  X(profit_bank, double, 0, MUS, MUS)                            \
  X(cashbox, double, 0, MUS, MUS)                                \
  X(percentage, double, 0, MUS, MUS)                             \
  X(totalspins, int, 0, MUS, MUS)                                \
  X(reelone, std::string, "", MUS, MUS)                          \
  X(reeltwo, std::string, "", MUS, MUS)                          \
  X(reelthree, std::string, "", MUS, MUS)                        \
  X(game_type, std::string, "", MUS, MUS)                        \
  X(reel1pos, int, 1, MUS, MUS)                                  \
  X(reel2pos, int, 1, MUS, MUS)                                  \
  X(reel3pos, int, 1, MUS, MUS)                                  \
  X(view_highscores, std::string, "", MUS, MUS)                  \
  X(savebank, double, 0, MUS, MUS)                               \
  X(savecredits, int, 0, MUS, MUS)                               \
  X(globalholder, bool, false, MUS, MUS)

// A scene's copy of the whole record (the menu and the statistics screen
// hold one; the machine keeps its keys in its own sections).
struct Copy {
#define PF_RECORD_COPY_FIELD(key, type, copy, read, written) type key = copy;
  PF_RECORD_KEYS(PF_RECORD_COPY_FIELD)
#undef PF_RECORD_COPY_FIELD
};

// One key as a holder H keeps it.
template <class H>
struct Binding {
  std::string_view key;
  unsigned read = 0, written = 0;
  typename FieldTable<H>::Member member;
};

// The keys H holds (those it reads or writes), in the record's order.
template <class H, Holder kHolder>
const std::vector<Binding<H>>& bindings() {
  static const std::vector<Binding<H>> rows = [] {
    using namespace keys;
    std::vector<Binding<H>> out;
#define PF_RECORD_BIND(key, type, copy, read, written)                               \
  if constexpr ((((read) | (written)) & kHolder) != 0) {                             \
    out.push_back(Binding<H>{#key, read, written, static_cast<type H::*>(&H::key)}); \
  }
    PF_RECORD_KEYS(PF_RECORD_BIND)
#undef PF_RECORD_BIND
    return out;
  }();
  return rows;
}

// The `field()` rows of the record's keys that H holds.
template <class H, Holder kHolder>
std::vector<typename FieldTable<H>::Row> field_rows() {
  std::vector<typename FieldTable<H>::Row> out;
  for (const auto& b : bindings<H, kHolder>()) out.push_back({b.key, b.member});
  return out;
}

// Loads one key into a field. A money key that is missing or not a number,
// and a credit count below zero, read as 0 and the log says which.
void load_key(std::string_view key, const FieldRef& field, const Store& store, Log& log);

// Writes one key from a field (the option buttons store their key at once).
void save_key(std::string_view key, const FieldRef& value, Store& store);

// What a holder last wrote, key by key, so that its next save writes only
// the keys whose value changed since. It trusts its memory only while nobody
// else has written to the store (the same store, at the revision it left);
// otherwise, and on a store that keeps no revision, the save writes every key.
class Written {
public:
  // Writes `key` as an integer when it differs from what was written last.
  void put_int(std::size_t slot, std::string_view key, int v, Store& store);
  // Money: written only when the value moved, as a number whose text the
  // store makes when it needs it.
  void put_money(std::size_t slot, std::string_view key, double v, Store& store);
  void put_string(std::size_t slot, std::string_view key, const std::string& v, Store& store);

  // Around a save: decides whether memory can be trusted, then remembers the
  // store's revision.
  void begin(const Store& store, std::size_t slots);
  void end(const Store& store);

private:
  struct Slot {
    StoreKey key;  // bound on its first write
    bool known = false;
    int i = 0;
    std::uint64_t bits = 0;  // a double's bits: -0 and 0 are different texts
    std::string s;
  };
  static StoreKey& key(Slot& s, std::string_view name);
  std::vector<Slot> slots_;
  std::uint64_t revision_ = 0;
  const Store* store_ = nullptr;  // the store it wrote to
  bool trusted_ = false;
};

// Reads the keys that H reads, in the record's order, into its fields.
template <class H, Holder kHolder>
void load(H& h, const Store& store, Log& log) {
  for (const auto& b : bindings<H, kHolder>()) {
    if ((b.read & kHolder) == 0) continue;
    load_key(b.key, FieldTable<H>::ref(h, b.member), store, log);
  }
}

// Writes the keys that H writes inside a batch the caller holds: the store
// ends holding every one of them with its field's value, however many were
// actually written.
template <class H, Holder kHolder>
void write_keys(H& h, Store& store, Written& written) {
  const auto& rows = bindings<H, kHolder>();
  written.begin(store, rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Binding<H>& b = rows[i];
    if ((b.written & kHolder) == 0) continue;
    std::visit(
        [&](auto member) {
          const auto& v = h.*member;
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, int>) written.put_int(i, b.key, v, store);
          else if constexpr (std::is_same_v<T, bool>) written.put_int(i, b.key, v ? 1 : 0, store);
          else if constexpr (std::is_same_v<T, double>) written.put_money(i, b.key, v, store);
          else if constexpr (std::is_same_v<T, std::string>) written.put_string(i, b.key, v, store);
          else written.put_money(i, b.key, static_cast<double>(v), store);
        },
        b.member);
  }
  written.end(store);
}

// write_keys as one batch.
template <class H, Holder kHolder>
void save(H& h, Store& store, Written& written) {
  StoreBatch batch(store);
  write_keys<H, kHolder>(h, store, written);
}

// The record as the machine first sees it on a new device: the main menu's
// first-start defaults with a quick game chosen. Tests, benchmarks and the
// simulator start their machines from it.
void write_first_game_record(Store& store);

}  // namespace pf::record
