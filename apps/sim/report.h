// What a simulated run measured. Every counter is a whole number (money in
// cents, time in engine ticks), so reports merge exactly and in any grouping:
// the merge of the reports of two runs equals the report of the run that
// played both one after the other.
#pragma once

#include <cstdint>
#include <iterator>
#include <memory>
#include <cstdio>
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

// A session, for the spread of what a sitting at the machine returns.
inline constexpr Count kSessionSpins = 100;
// The bankroll whose life is measured: spins until it can no longer pay a spin.
inline constexpr Count kBankrollCents = 1000;
// What the machine aims to return: the win budget's share of a stake (0.44 of 0.50).
inline constexpr double kTargetRtp = 0.88;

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

// The series, kept compactly: each point as the differences from the one
// before it, in a few bytes each (a run of blocks of one spin has a point a
// spin). Past a megabyte the bytes go on to an unnamed temporary file, so a
// series of any length holds a bounded room (where no such file can be made
// they stay in memory). Read front to back.
class Series {
public:
  Series() = default;
  Series(const Series& o);
  Series& operator=(const Series& o);
  Series(Series&&) noexcept = default;
  Series& operator=(Series&&) noexcept = default;
  ~Series() = default;

  void push_back(const SeriesPoint& p);
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const SeriesPoint& back() const { return last_; }

  class const_iterator {
  public:
    using iterator_category = std::input_iterator_tag;
    using value_type = SeriesPoint;
    using difference_type = std::ptrdiff_t;
    using pointer = const SeriesPoint*;
    using reference = const SeriesPoint&;
    const SeriesPoint& operator*() const { return point_; }
    const SeriesPoint* operator->() const { return &point_; }
    const_iterator& operator++();
    bool operator==(const const_iterator& o) const { return left_ == o.left_; }
    bool operator!=(const const_iterator& o) const { return left_ != o.left_; }

  private:
    friend class Series;
    const_iterator(const Series* s, std::size_t left);
    void take();
    const Series* s_;
    std::uint64_t at_ = 0;  // the next point's first byte
    std::size_t left_;      // points from this one to the end
    SeriesPoint point_;
    std::vector<unsigned char> window_;  // of the file, from window_at_
    std::uint64_t window_at_ = 0;
  };
  const_iterator begin() const { return const_iterator(this, size_); }
  const_iterator end() const { return const_iterator(nullptr, 0); }

  bool operator==(const Series& o) const;

private:
  static constexpr std::size_t kHeldBytes = std::size_t{1} << 20;
  struct Close {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  void spill();
  std::unique_ptr<std::FILE, Close> file_;
  bool no_file_ = false;     // none could be made or written: all in memory
  std::uint64_t filed_ = 0;  // bytes in the file; the rest are in bytes_
  std::string bytes_;
  std::size_t size_ = 0;
  SeriesPoint last_;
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

  Count spins = 0;              // presses of Start that took a credit for a spin
  Count likeit_spins = 0;       // of them, the like-it spins of the hold features
  Count credits_played = 0;     // every credit spent, repeated jackpots included
  Count staked = 0;             // cents: 50 for each credit played
  Count paid = 0;               // cents counted into the bank
  Count hits = 0;               // spins whose play paid at least one win
  Count ticks = 0;              // game time simulated, in engine ticks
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

  Series series;

  // How the stored record moved over the run, summed over its machines.
  RecordCounters record;

  Count log_lines = 0;
  std::string first_log_line;

  // Spin by spin: the pay of each spin (cents), a prize counted to the spin
  // whose play paid it. n spins, their sum and sum of squares.
  Count spin_pay_n = 0, spin_pay_sum = 0, spin_pay_ss = 0;
  // Sessions of kSessionSpins spins of one machine: their pay, summed and squared.
  Count sessions = 0, session_sum = 0, session_ss = 0;
  // The most spins in a row without a prize, on one machine.
  Count longest_losing_run = 0;
  // A bankroll of kBankrollCents, each spin's stake taken and its pay added,
  // until it cannot pay for a spin: spins it lasted -> how often. A new one
  // starts at once; one still going when its machine stops is only counted.
  std::map<Count, Count> bankroll_life;
  Count bankrolls_unfinished = 0;
  // Count steps that found the hopper empty, so that it was refilled.
  Count hopper_refills = 0;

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

double rtp(const Report& r);                            // paid / staked, 0 when nothing was staked
double hit_rate(const Report& r);                       // hits / spins
std::optional<Interval> rtp_interval(const Report& r);  // 95%, batch means; needs 2 batches
double win_bank_mean(const Report& r);                  // in currency units
// Standard deviation of one spin's pay and of a session's pay, in cents; 0 without data.
double pay_sd_per_spin(const Report& r);
double session_sd(const Report& r);
// Prizes counted (collections), a paying spin counting each of its prizes.
Count prizes(const Report& r);
// Features started: spin-win, streaks, jackpots, hold and nudge features.
Count features(const Report& r);
// Spins a bankroll lasted at the quarter q (1 median-below, 2 the median, 3), or 0.
Count bankroll_quartile(const Report& r, int q);
// The 95% interval of the return after each point of the series (batches
// so far), taken point by point.
class RunningInterval {
public:
  std::optional<Interval> add(const SeriesPoint& pt);

private:
  Count k_ = 0, s_ = 0, p_ = 0, ss_ = 0, pp_ = 0, sp_ = 0;
  SeriesPoint prev_;
};

nlohmann::json to_json(const Report& r);
// to_json(r).dump(1) and a line end, written without making the tree of
// the series.
void write_json(const Report& r, std::ostream& out);
// Reads a report written by to_json; false with a message when it is not one
// or is impossible (check_report).
bool from_json(const nlohmann::json& j, Report& out, std::string& message);

// The readable summary.
void write_summary(const Report& r, std::ostream& out);
// The series: spins, return to player, win budget.
void write_csv(const Report& r, std::ostream& out);

}  // namespace pf::sim
