// What a simulated run measured. Every counter is a whole number (money in
// cents, time in engine ticks), so reports merge exactly and in any grouping:
// the merge of the reports of two runs equals the report of the run that
// played both one after the other.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pf::sim {

using Count = std::int64_t;

// Spins are grouped in batches of this many; the batch means give the
// confidence interval of the return, and each batch end is a point of the
// series.
inline constexpr Count kBatchSpins = 1000;

// The record's regulator counters, as cents.
struct RecordCounters {
  Count money_in = 0, money_out = 0, hopper = 0, cashbox = 0;
  bool operator==(const RecordCounters&) const = default;
};

// One point of the series: totals from the start of the report up to the
// end of a batch, and the win budget there.
struct SeriesPoint {
  Count spins = 0, staked = 0, paid = 0, win_bank = 0;
  bool operator==(const SeriesPoint&) const = default;
};

// The run a part of a report came from.
struct RunPart {
  std::uint64_t seed = 0;
  std::string player;
  Count block_spins = 0, first_block = 0, blocks = 0;
  bool operator==(const RunPart&) const = default;
};

struct Report {
  std::vector<RunPart> parts;

  Count spins = 0;          // presses of Start that took a credit for a spin
  Count likeit_spins = 0;   // of them, the like-it spins of the hold features
  Count credits_played = 0; // every credit spent, repeated jackpots included
  Count staked = 0;         // cents: 50 for each credit played
  Count paid = 0;           // cents counted into the bank
  Count hits = 0;           // spins whose play paid at least one win
  Count ticks = 0;          // game time simulated, in engine ticks
  std::map<Count, Count> wins;  // cents paid by one collection -> how often

  // Offers and features.
  Count holds_offered = 0, holds_taken = 0, reels_held = 0;
  Count add_nudges = 0, skill_nudges = 0, stop_a_nudge = 0;
  Count nudges_given = 0, nudges_used = 0, lookups = 0;
  Count letemspin = 0, dontholdany = 0, spinwin = 0;
  Count streaks_red = 0, streaks_blue = 0, streaks_mixed = 0;
  Count jackpots = 0;
  Count jackpot_repeats_offered = 0, jackpot_repeats_taken = 0;
  Count streak_repeats_offered = 0, streak_repeats_taken = 0;
  Count transfers = 0, new_games = 0;

  // The win budget, sampled at every spin (cents).
  Count win_bank_samples = 0, win_bank_sum = 0;
  Count win_bank_min = 0, win_bank_max = 0;

  // Batch sums for the confidence interval (s: staked, p: paid per batch).
  Count batches = 0;
  Count batch_s = 0, batch_p = 0, batch_ss = 0, batch_pp = 0, batch_sp = 0;

  std::vector<SeriesPoint> series;

  // How the stored record moved over the run, summed over its machines.
  RecordCounters record;

  Count log_lines = 0;
  std::string first_log_line;

  bool operator==(const Report&) const = default;
};

// Appends `next` as if its spins were played after those of `into`.
void merge(Report& into, const Report& next);
// False with a message when a sum of the two would pass the largest count.
bool can_merge(const Report& into, const Report& next, std::string& message);
// False with a message when no run could have made `r`: counts below zero,
// more hits than spins, wins that do not add up to what was paid, ...
bool check_report(const Report& r, std::string& message);

struct Interval {
  double low = 0, high = 0;
};

double rtp(const Report& r);               // paid / staked, 0 when nothing was staked
double hit_rate(const Report& r);          // hits / spins
std::optional<Interval> rtp_interval(const Report& r);  // 95%, batch means; needs 2 batches
double win_bank_mean(const Report& r);     // in currency units

nlohmann::json to_json(const Report& r);
// Reads a report written by to_json; false with a message when it is not one
// or is impossible (check_report).
bool from_json(const nlohmann::json& j, Report& out, std::string& message);

// The readable summary.
void write_summary(const Report& r, std::ostream& out);
// The series: spins, return to player, win budget.
void write_csv(const Report& r, std::ostream& out);

}  // namespace pf::sim
