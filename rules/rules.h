// The rulebook: the game's rules as data, written once. The reel strip, the
// paytable, the cash ladder, the stake, the bank's transfer steps and the
// first-start record. The machine plays by them; the simulator's players,
// the painted strip and pay table, the how-to pages and the menu's and the
// statistics' fresh records read them. Nothing here draws, plays or saves.
#pragma once

#include <array>
#include <string_view>

namespace pf {

// --- the reel strip ---

struct StripStop {
  std::string_view symbol;
  std::string_view colour;  // the win-streak colour block, "" outside the blocks
  int place;                // place in the colour block, 1..3; 0 outside
};

inline constexpr int kStops = 16;

// The 16 stops all three reels carry, stop 1 first; moving a reel forward
// lowers its stop (1 is followed by 16).
inline constexpr std::array<StripStop, kStops> kStrip{{
    {"bell", "", 0},
    {"pound", "", 0},
    {"bseven", "", 0},
    {"ybar", "", 0},
    {"cherry", "", 0},
    {"melon", "", 0},
    {"pound", "", 0},
    {"rbar", "blue", 1},
    {"blue", "blue", 2},
    {"pound", "blue", 3},
    {"gbar", "", 0},
    {"bseven", "", 0},
    {"melon", "", 0},
    {"rseven", "red", 1},
    {"red", "red", 2},
    {"cherry", "red", 3},
}};

// The family of a symbol: its name without the first letter ("rseven" and
// "bseven" are sevens, the three bars are bars).
constexpr std::string_view symbol_family(std::string_view symbol) { return symbol.empty() ? symbol : symbol.substr(1); }

// --- the paytable ---

// One line of the paytable, in the order the pay table shows them: three of
// one symbol, or (`family`) any three of one family. `shown` are the stops
// its picture shows.
struct PaytableLine {
  std::string_view symbol;  // or the family's name
  bool family;
  double pays;
  std::string_view caption;
  std::array<std::string_view, 3> shown;
};

inline constexpr std::array<PaytableLine, 11> kPaytable{{
    {"bell", false, 35.0, "JACKPOT", {"bell", "bell", "bell"}},
    {"rseven", false, 20.0, "", {"rseven", "rseven", "rseven"}},
    {"bseven", false, 15.0, "", {"bseven", "bseven", "bseven"}},
    {"rbar", false, 10.0, "", {"rbar", "rbar", "rbar"}},
    {"ybar", false, 7.0, "", {"ybar", "ybar", "ybar"}},
    {"gbar", false, 5.0, "", {"gbar", "gbar", "gbar"}},
    {"melon", false, 3.0, "", {"melon", "melon", "melon"}},
    {"bar", true, 2.4, "ANY BARS", {"rbar", "ybar", "gbar"}},
    {"cherry", false, 2.0, "", {"cherry", "cherry", "cherry"}},
    {"seven", true, 2.0, "ANY 7s", {"rseven", "bseven", "rseven"}},
    {"pound", false, 1.0, "", {"pound", "pound", "pound"}},
}};

// The jackpot: three bells.
inline constexpr double kJackpot = 35.0;

// What a win line of three symbols pays: three of a kind first, then any
// three of a family; 0 for a losing line.
constexpr double line_pays(std::string_view a, std::string_view b, std::string_view c) {
  if (a == b && b == c)
    for (const PaytableLine& l : kPaytable)
      if (!l.family && l.symbol == a) return l.pays;
  const std::string_view f = symbol_family(a);
  if (f == symbol_family(b) && f == symbol_family(c))
    for (const PaytableLine& l : kPaytable)
      if (l.family && l.symbol == f) return l.pays;
  return 0.0;
}

// --- the cash ladder ---

// The lamps on the left, bottom to top: level n lights for a win of kLadder[n - 1].
inline constexpr std::array<double, 11> kLadder{1.0, 1.6, 2.0, 2.4, 3.0, 5.0, 7.0, 10.0, 15.0, 20.0, 35.0};

// --- money in and out ---

// A spin costs one credit, which is worth the stake.
inline constexpr double kStake = 0.50;

// The transfer button feeds the bank back into credits in steps, two steps
// a press; the bank at the press fixes the step for the whole transfer.
struct TransferStep {
  double takes;  // from the bank
  int credits;   // into credits
};
inline constexpr double kBigStepAbove = 2.00;  // a bank above this takes big steps
inline constexpr TransferStep kBigStep{1.00, 2};
inline constexpr TransferStep kSmallStep{kStake, 1};
inline constexpr int kStepsAPress = 2;
inline constexpr int kTransferBelowCredits = 80;  // no transfer at or above this many credits

constexpr const TransferStep& transfer_step(double bank_at_press) {
  return bank_at_press > kBigStepAbove ? kBigStep : kSmallStep;
}

// --- a fresh record ---

// What a first start (or the statistics' reset) puts in the record, and the
// credits every new game starts with. The regulator starts at 80 per cent:
// 160 out of 200 in.
struct FreshRecord {
  int credits = 50;
  double hopper = 250.0;
  double money_in = 200.0;
  double money_out = 160.0;
  double percentage = 80.0;
};
inline constexpr FreshRecord kFresh{};

}  // namespace pf
