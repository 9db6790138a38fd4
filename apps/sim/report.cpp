/*
 * Does the arithmetic and the input and output of simulation reports. A report is mostly integer
 * sums, so that parts can be merged by addition and the ratios, spreads and intervals worked out
 * afterwards. The kSums table drives the merge, the JSON in both directions and the checks. A
 * report read by from_json goes through check_report before the caller gets it, and can_merge must
 * be asked before merge, which adds without overflow tests. The series is kept as packed
 * differences, in memory and then in a temporary file, and its iterator decodes one point at a
 * time for the writers.
 */
#include "apps/sim/report.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <ostream>
#include <string_view>

namespace pf::sim {

namespace {

// The counters that add up when reports merge, with their names in the JSON.
struct Field {
  const char* name;
  // A pointer to member, so that one loop can reach the same counter in two reports.
  Count Report::*member;
};
// A counter listed here is merged, written, read and checked with no further code. from_json
// requires each name, so adding one makes it refuse files written without it. check_report refuses
// negative values for all but the win_bank_sum entry.
constexpr Field kSums[] = {
    {"spins", &Report::spins},
    {"likeit_spins", &Report::likeit_spins},
    {"credits_played", &Report::credits_played},
    {"staked_cents", &Report::staked},
    {"paid_cents", &Report::paid},
    {"hits", &Report::hits},
    {"ticks", &Report::ticks},
    {"holds_offered", &Report::holds_offered},
    {"holds_taken", &Report::holds_taken},
    {"reels_held", &Report::reels_held},
    {"add_nudges", &Report::add_nudges},
    {"skill_nudges", &Report::skill_nudges},
    {"stop_a_nudge", &Report::stop_a_nudge},
    {"nudges_given", &Report::nudges_given},
    {"nudges_used", &Report::nudges_used},
    {"lookups", &Report::lookups},
    {"letemspin", &Report::letemspin},
    {"dontholdany", &Report::dontholdany},
    {"spinwin", &Report::spinwin},
    {"streaks_red", &Report::streaks_red},
    {"streaks_blue", &Report::streaks_blue},
    {"streaks_mixed", &Report::streaks_mixed},
    {"jackpots", &Report::jackpots},
    {"jackpot_repeats_offered", &Report::jackpot_repeats_offered},
    {"jackpot_repeats_taken", &Report::jackpot_repeats_taken},
    {"streak_repeats_offered", &Report::streak_repeats_offered},
    {"streak_repeats_taken", &Report::streak_repeats_taken},
    {"transfers", &Report::transfers},
    {"new_games", &Report::new_games},
    {"win_bank_samples", &Report::win_bank_samples},
    {"win_bank_sum_cents", &Report::win_bank_sum},
    {"batches", &Report::batches},
    {"batch_s", &Report::batch_s},
    {"batch_p", &Report::batch_p},
    {"batch_ss", &Report::batch_ss},
    {"batch_pp", &Report::batch_pp},
    {"batch_sp", &Report::batch_sp},
    {"log_lines", &Report::log_lines},
    {"spin_pay_n", &Report::spin_pay_n},
    {"spin_pay_sum_cents", &Report::spin_pay_sum},
    {"spin_pay_ss", &Report::spin_pay_ss},
    {"sessions", &Report::sessions},
    {"session_sum_cents", &Report::session_sum},
    {"session_ss", &Report::session_ss},
    {"bankrolls_unfinished", &Report::bankrolls_unfinished},
    {"hopper_refills", &Report::hopper_refills},
};

// Only the names are used: these meters live in RecordCounters, which a pointer into Report cannot
// reach. The order must match the cases of record_field, so that index 2 is the hopper in both.
constexpr Field kRecord[] = {
    {"money_in_cents", nullptr}, {"money_out_cents", nullptr}, {"hopper_cents", nullptr}, {"cashbox_cents", nullptr}};

// Maps 0 to 3 onto the meters in the order of kRecord. It needs a record it may change, so callers
// with a const report copy the record first.
Count* record_field(RecordCounters& r, int i) {
  switch (i) {
    case 0: return &r.money_in;
    case 1: return &r.money_out;
    case 2: return &r.hopper;
    default: return &r.cashbox;
  }
}

// 1234567 cents -> "12,345.67"
std::string money(Count cents) {
  const bool negative = cents < 0;
  // Subtracting from zero in unsigned arithmetic gives the magnitude even of the smallest Count,
  // which a plain minus sign could not represent.
  unsigned long long c =
      negative ? 0ULL - static_cast<unsigned long long>(cents) : static_cast<unsigned long long>(cents);
  std::string whole = std::to_string(c / 100);
  // Commas go in from the right, so the positions still to come do not shift: 12345 gets one at
  // index 2, then i is -1 and the loop ends. The index is signed for that reason.
  for (int i = static_cast<int>(whole.size()) - 3; i > 0; i -= 3) whole.insert(static_cast<std::size_t>(i), ",");
  char frac[4];
  // Two digits with a leading zero, so that -5 cents reads -0.05 and not -0.5.
  std::snprintf(frac, sizeof frac, "%02llu", c % 100);
  return (negative ? "-" : "") + whole + "." + frac;
}

// Groups the digits before the sign is put back, so that the minus is never counted as a digit:
// -123456 gives -123,456.
std::string grouped(Count n) {
  std::string s = std::to_string(n < 0 ? -n : n);
  for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3) s.insert(static_cast<std::size_t>(i), ",");
  return (n < 0 ? "-" : "") + s;
}

// Takes a fraction, not a percentage: 0.9235 gives 92.35%.
std::string percent(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.2f%%", v * 100.0);
  return b;
}

std::string duration(Count ticks) {
  // There are 60,000 ticks to a second, and a part of a second is dropped. 219,660,000 ticks are
  // 3,661 seconds, printed as 1:01:01; the hours are not wrapped into days.
  const long long s = static_cast<long long>(ticks / 60000);
  char b[48];
  std::snprintf(b, sizeof b, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  return b;
}

}  // namespace

// Appends `next` to `into` as if it had been played afterwards, so the order of merging matters
// for the series, the parts and the first log line. The sums are added first and the later steps
// rely on that. The two must be different objects, since `next` is still read after `into` has
// changed.
void merge(Report& into, const Report& next) {
  for (const Field& f : kSums) {
    if (f.member == &Report::win_bank_samples) continue;  // after min and max
    into.*f.member += next.*f.member;
  }
  // A side without samples has no minimum or maximum worth comparing. The old sample count of
  // `into` tells whether it has any, which is why that counter is held back from the loop above.
  if (next.win_bank_samples > 0) {
    if (into.win_bank_samples == 0) {
      into.win_bank_min = next.win_bank_min;
      into.win_bank_max = next.win_bank_max;
    } else {
      into.win_bank_min = std::min(into.win_bank_min, next.win_bank_min);
      into.win_bank_max = std::max(into.win_bank_max, next.win_bank_max);
    }
  }
  into.win_bank_samples += next.win_bank_samples;
  for (const auto& [cents, n] : next.wins) into.wins[cents] += n;
  for (const auto& [spins, n] : next.bankroll_life) into.bankroll_life[spins] += n;
  // The larger run stands; losing runs are not joined across the seam between the two reports.
  into.longest_losing_run = std::max(into.longest_losing_run, next.longest_losing_run);

  // The series of `next` starts where that of `into` ends.
  const Count spins0 = into.spins - next.spins, staked0 = into.staked - next.staked, paid0 = into.paid - next.paid;
  // Only the running totals are moved up; win_bank is a level at that moment and stays as it is.
  // If `into` had 1,000 spins and `next` has 500, the sum is 1,500, spins0 is 1,000, and a point
  // at 200 becomes 1,200.
  for (SeriesPoint p : next.series) {
    p.spins += spins0;
    p.staked += staked0;
    p.paid += paid0;
    into.series.push_back(p);
  }
  // A copy, because record_field hands out pointers that can be written through and `next` is
  // const.
  RecordCounters moved = next.record;
  for (int i = 0; i < 4; ++i) *record_field(into.record, i) += *record_field(moved, i);
  if (into.first_log_line.empty()) into.first_log_line = next.first_log_line;

  // Parts of one run that follow each other are one part.
  for (const RunPart& part : next.parts) {
    if (!into.parts.empty()) {
      RunPart& last = into.parts.back();
      // Blocks 0 to 3 followed by a part that starts at block 4 become one part, if seed, player
      // and block size agree. Only the last part is compared, so parts merged out of order stay
      // separate.
      if (last.seed == part.seed && last.player == part.player && last.block_spins == part.block_spins &&
          last.first_block + last.blocks == part.first_block) {
        last.blocks += part.blocks;
        continue;
      }
    }
    into.parts.push_back(part);
  }
}

// The return as a fraction of the stake, 0 when nothing was staked.
double rtp(const Report& r) { return r.staked > 0 ? static_cast<double>(r.paid) / static_cast<double>(r.staked) : 0.0; }

double hit_rate(const Report& r) {
  return r.spins > 0 ? static_cast<double>(r.hits) / static_cast<double>(r.spins) : 0.0;
}

// Gives the 95% interval of the return from the batch sums alone. Two batches staking 100 each and
// paying 90 and 100 give R = 0.95 and ee = 25 + 25 = 50; the standard error is sqrt(50 / 2) / 100
// = 0.05, and the interval runs from 0.852 to 1.048.
std::optional<Interval> rtp_interval(const Report& r) {
  // One batch shows no spread and would make k - 1 zero; without a stake there is no ratio to
  // estimate.
  if (r.batches < 2 || r.batch_s <= 0) return std::nullopt;
  // The ratio estimator over batch means: the spread of p - R s between batches.
  using LD = long double;
  const LD k = static_cast<LD>(r.batches);
  const LD R = static_cast<LD>(r.batch_p) / static_cast<LD>(r.batch_s);
  // The square of p - R s, multiplied out and summed over the batches. Only the sums of products
  // are needed, so merged reports give the same result as one long run with the same batches.
  LD ee = static_cast<LD>(r.batch_pp) - 2 * R * static_cast<LD>(r.batch_sp) + R * R * static_cast<LD>(r.batch_ss);
  // When the batches hardly differ, rounding can take the sum just below zero, where the square
  // root would give NaN.
  if (ee < 0) ee = 0;
  const LD mean_s = static_cast<LD>(r.batch_s) / k;
  const LD se = std::sqrt(ee / (k * (k - 1))) / mean_s;
  const LD half = 1.96L * se;
  return Interval{static_cast<double>(R - half), static_cast<double>(R + half)};
}

// The result is in whole currency units, while the sum is in cents. Callers that want cents
// multiply by 100 again.
double win_bank_mean(const Report& r) {
  return r.win_bank_samples > 0 ? static_cast<double>(r.win_bank_sum) / static_cast<double>(r.win_bank_samples) / 100.0
                                : 0.0;
}

namespace {
// Sample standard deviation from a count, a sum and a sum of squares, in the unit of the values.
// Pays of 0 and 100 give a mean of 50 and a variance of (10,000 - 2 * 2,500) / 1 = 5,000, so about
// 70.7. Fewer than two values give 0.
double sd_of(Count n, Count sum, Count ss) {
  if (n < 2) return 0.0;
  using LD = long double;
  const LD mean = static_cast<LD>(sum) / static_cast<LD>(n);
  LD var = (static_cast<LD>(ss) - static_cast<LD>(n) * mean * mean) / static_cast<LD>(n - 1);
  // Rounding can leave a tiny negative variance when the values are all but equal.
  if (var < 0) var = 0;
  return static_cast<double>(std::sqrt(var));
}

// The same estimate as rtp_interval, taken from loose sums so that RunningInterval can use it
// after each batch. The two formulas must be changed together, or the last row of the CSV would
// disagree with the summary.
std::optional<Interval> interval_of(Count k, Count s, Count p, Count ss, Count pp, Count sp) {
  if (k < 2 || s <= 0) return std::nullopt;
  using LD = long double;
  const LD R = static_cast<LD>(p) / static_cast<LD>(s);
  LD ee = static_cast<LD>(pp) - 2 * R * static_cast<LD>(sp) + R * R * static_cast<LD>(ss);
  if (ee < 0) ee = 0;
  const LD mean_s = static_cast<LD>(s) / static_cast<LD>(k);
  const LD half = 1.96L * std::sqrt(ee / (static_cast<LD>(k) * static_cast<LD>(k - 1))) / mean_s;
  return Interval{static_cast<double>(R - half), static_cast<double>(R + half)};
}
}  // namespace

double pay_sd_per_spin(const Report& r) { return sd_of(r.spin_pay_n, r.spin_pay_sum, r.spin_pay_ss); }

double session_sd(const Report& r) { return sd_of(r.sessions, r.session_sum, r.session_ss); }

// Counts the wins themselves, not the spins that had one, so it can exceed hits.
Count prizes(const Report& r) {
  Count n = 0;
  for (const auto& [cents, k] : r.wins) n += k;
  return n;
}

Count features(const Report& r) {
  return r.spinwin + r.streaks_red + r.streaks_blue + r.streaks_mixed + r.jackpots + r.letemspin + r.dontholdany +
         r.add_nudges + r.skill_nudges + r.stop_a_nudge;
}

// Returns the smallest life that at least q quarters of the spent bankrolls did not outlast; the
// map's ascending keys make one pass enough. The count needed is rounded up: for 10 bankrolls and
// q = 1 it is 2 * 1 + (2 * 1 + 3) / 4 = 3. With no spent bankroll the answer is 0.
Count bankroll_quartile(const Report& r, int q) {
  Count total = 0;
  for (const auto& [spins, n] : r.bankroll_life) total += n;
  if (total == 0) return 0;
  // seen * 4 >= total * q, without the products (total may be near the
  // largest count).
  const Count needed = total / 4 * q + (total % 4 * q + 3) / 4;
  Count seen = 0;
  for (const auto& [spins, n] : r.bankroll_life) {
    seen += n;
    if (seen >= needed) return spins;
  }
  // For q up to 4 the count needed never exceeds the total, so the loop has returned before this.
  return r.bankroll_life.rbegin()->first;
}

// Takes the points of a series in order and without gaps, since each batch is recovered as the
// difference from the point before. Stakes of 5,000 and then 12,000 so far mean a second batch of
// 7,000. The first call returns no interval, as one batch is not enough.
std::optional<Interval> RunningInterval::add(const SeriesPoint& pt) {
  const Count bs = pt.staked - prev_.staked, bp = pt.paid - prev_.paid;
  ++k_;
  s_ += bs;
  p_ += bp;
  ss_ += bs * bs;
  pp_ += bp * bp;
  sp_ += bs * bp;
  prev_ = pt;
  return interval_of(k_, s_, p_, ss_, pp_, sp_);
}

namespace {
// A difference (wrapping, as the points may be any counts) as a
// little-endian base-128 number, its sign in the low bit.
void put_diff(std::string& out, Count now, Count before) {
  const auto d = static_cast<Count>(static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(before));
  // The shift by 63 gives all ones for a negative difference and zero otherwise, so small
  // differences of either sign become small numbers: 3 becomes 6 and -3 becomes 5.
  std::uint64_t z = (static_cast<std::uint64_t>(d) << 1) ^ static_cast<std::uint64_t>(d >> 63);
  // Seven bits go into each byte, lowest first, and the high bit says that more follow. A
  // difference of 100 is 200 here and takes the bytes 0xC8 0x01. A full 64-bit number takes ten.
  while (z >= 0x80) {
    out.push_back(static_cast<char>(z | 0x80));
    z >>= 7;
  }
  out.push_back(static_cast<char>(z));
}

// The inverse of put_diff: `value` must hold the same field of the previous point, and `at` must
// stand at the start of a number. It moves `at` past the number it has read.
void take_diff(const unsigned char*& at, Count& value) {
  std::uint64_t z = 0;
  for (int shift = 0;; shift += 7) {
    const unsigned char b = *at++;
    z |= static_cast<std::uint64_t>(b & 0x7f) << shift;
    if (b < 0x80) break;
  }
  // The low bit turns into a mask of zeros or ones that undoes the sign folding: 200 gives 100 and
  // 5 gives -3. Unsigned addition wraps, which matches the wrapping subtraction in put_diff.
  value = static_cast<Count>(static_cast<std::uint64_t>(value) + ((z >> 1) ^ (~(z & 1) + 1)));
}

// Reads the fields in the order in which push_back writes them. `p` must hold the point before, as
// only differences are stored.
void take_point(const unsigned char*& at, SeriesPoint& p) {
  take_diff(at, p.spins);
  take_diff(at, p.staked);
  take_diff(at, p.paid);
  take_diff(at, p.win_bank);
}
}  // namespace

// A copy is made point by point: the copy has a file of its own.
Series::Series(const Series& o) {
  for (const SeriesPoint& p : o) push_back(p);
}

Series& Series::operator=(const Series& o) {
  if (this != &o) {
    // The copy is completed before this series is touched, so if reading the other one's file
    // throws, this one keeps its points.
    Series copy(o);
    *this = std::move(copy);
  }
  return *this;
}

// The sizes are compared first because std::equal takes its length from the first range alone.
// Where the bytes are kept, in memory or in a file, makes no difference.
bool Series::operator==(const Series& o) const { return size_ == o.size_ && std::equal(begin(), end(), o.begin()); }

// Stores the four differences from the last point, which therefore must not be replaced until all
// are written. Spilling is considered after a whole point, never within one.
void Series::push_back(const SeriesPoint& p) {
  put_diff(bytes_, p.spins, last_.spins);
  put_diff(bytes_, p.staked, last_.staked);
  put_diff(bytes_, p.paid, last_.paid);
  put_diff(bytes_, p.win_bank, last_.win_bank);
  last_ = p;
  ++size_;
  if (bytes_.size() >= kHeldBytes && !no_file_) spill();
}

// The held bytes, whole points, go on to the file.
void Series::spill() {
  // The file is made at the first spill, so short series never need one. A tmpfile is deleted by
  // itself when it is closed.
  if (!file_) file_.reset(std::tmpfile());
  // The flush is needed because the iterator reads through the descriptor with pread, which does
  // not see what stdio still buffers.
  if (file_ && std::fseek(file_.get(), static_cast<long>(filed_), SEEK_SET) == 0 &&
      std::fwrite(bytes_.data(), 1, bytes_.size(), file_.get()) == bytes_.size() && std::fflush(file_.get()) == 0) {
    // The held bytes are dropped only once the file has them all. If a step fails they stay in
    // memory, no_file_ stops further attempts, and the series goes on growing there without losing
    // a point.
    filed_ += bytes_.size();
    bytes_.clear();
    return;
  }
  // What did land past filed_ is never read.
  no_file_ = true;
}

// The first point is decoded at once, so dereferencing needs no work. An iterator with nothing
// left reads nothing and can serve as the end.
Series::const_iterator::const_iterator(const Series* s, std::size_t left) : s_(s), left_(left) {
  if (left_ > 0) take();
}

Series::const_iterator& Series::const_iterator::operator++() {
  // left_ includes the current point, so it is lowered first; at zero the iterator is at the end
  // and there is nothing more to decode.
  if (--left_ > 0) take();
  return *this;
}

// A point is at most 40 bytes; the window over the file is refilled when
// fewer are left in it. A point never spans the file's end and the held bytes.
void Series::const_iterator::take() {
  const unsigned char* at = nullptr;
  // at_ is an offset into one stream made of the filed bytes followed by the held ones, so
  // subtracting filed_ gives the index into bytes_.
  if (at_ >= s_->filed_) {
    at = reinterpret_cast<const unsigned char*>(s_->bytes_.data()) + (at_ - s_->filed_);
  } else {
    const std::uint64_t window_end = window_at_ + window_.size();
    // With a window over bytes 0 to 65,536 and a longer file, an offset of 65,500 leaves 36 bytes,
    // so the window is read anew from 65,500. A window that already reaches the end of the filed
    // bytes is kept.
    if (at_ < window_at_ || (at_ + 40 > window_end && window_end < s_->filed_)) {
      window_at_ = at_;
      window_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(1 << 16, s_->filed_ - at_)));
      std::size_t got = 0;
      while (got < window_.size()) {
        // pread leaves the file position alone, so several iterators can read one file. It may
        // return fewer bytes than asked for, hence the loop.
        const ssize_t n = pread(fileno(s_->file_.get()), window_.data() + got, window_.size() - got,
                                static_cast<off_t>(window_at_ + got));
        // Zero means that the file is shorter than filed_ says; decoding on would give wrong
        // points.
        if (n <= 0) throw std::runtime_error("the series' temporary file cannot be read");
        got += static_cast<std::size_t>(n);
      }
    }
    at = window_.data() + (at_ - window_at_);
  }
  const unsigned char* const from = at;
  take_point(at, point_);
  // The numbers vary in length, so the step to the next point is known only after this one has
  // been decoded.
  at_ += static_cast<std::uint64_t>(at - from);
}

namespace {
// Everything but the series, which is left an empty array.
nlohmann::json json_head(const Report& r) {
  using nlohmann::json;
  json j;
  j["format"] = "pubfruit-sim report";
  j["version"] = 1;
  json parts = json::array();
  for (const RunPart& p : r.parts)
    parts.push_back({{"seed", p.seed},
                     {"player", p.player},
                     {"block_spins", p.block_spins},
                     {"first_block", p.first_block},
                     {"blocks", p.blocks}});
  j["parts"] = parts;
  for (const Field& f : kSums) j[f.name] = r.*f.member;
  j["win_bank_min_cents"] = r.win_bank_min;
  j["win_bank_max_cents"] = r.win_bank_max;
  json wins = json::array();
  for (const auto& [cents, n] : r.wins) wins.push_back(json::array({cents, n}));
  j["wins"] = wins;
  // write_json searches the dumped text for this empty array and puts the points in its place.
  j["series"] = json::array();
  json record;
  RecordCounters rc = r.record;
  for (int i = 0; i < 4; ++i) record[kRecord[i].name] = *record_field(rc, i);
  j["record"] = record;
  j["first_log_line"] = r.first_log_line;
  j["longest_losing_run"] = r.longest_losing_run;
  json life = json::array();
  for (const auto& [spins, n] : r.bankroll_life) life.push_back(json::array({spins, n}));
  j["bankroll_life"] = life;

  // Derived figures, for readers; a merge recomputes them from the counters.
  json derived;
  derived["rtp"] = rtp(r);
  // null, and not a missing key, tells a reader that there were too few batches.
  if (auto ci = rtp_interval(r)) derived["rtp_ci95"] = json::array({ci->low, ci->high});
  else derived["rtp_ci95"] = nullptr;
  derived["hit_rate"] = hit_rate(r);
  derived["game_seconds"] = static_cast<double>(r.ticks) / 60000.0;
  derived["staked"] = static_cast<double>(r.staked) / 100.0;
  derived["paid"] = static_cast<double>(r.paid) / 100.0;
  derived["win_bank_mean"] = win_bank_mean(r);
  derived["win_bank_min"] = static_cast<double>(r.win_bank_min) / 100.0;
  derived["win_bank_max"] = static_cast<double>(r.win_bank_max) / 100.0;
  derived["prizes"] = prizes(r);
  derived["pay_sd_per_spin"] = pay_sd_per_spin(r) / 100.0;
  derived["session_spins"] = kSessionSpins;
  derived["session_sd"] = session_sd(r) / 100.0;
  // Both sides are in cents: a session stakes 50 for each of its spins.
  derived["session_rtp_sd"] = session_sd(r) / static_cast<double>(50 * kSessionSpins);
  derived["bankroll"] = static_cast<double>(kBankrollCents) / 100.0;
  derived["bankroll_spins_quartiles"] =
      json::array({bankroll_quartile(r, 1), bankroll_quartile(r, 2), bankroll_quartile(r, 3)});
  const double hours = static_cast<double>(r.ticks) / 60000.0 / 3600.0;
  derived["features_per_hour"] = hours > 0 ? static_cast<double>(features(r)) / hours : 0.0;
  derived["target_rtp"] = kTargetRtp;
  j["derived"] = derived;
  return j;
}
}  // namespace

nlohmann::json to_json(const Report& r) {
  using nlohmann::json;
  // Holds every point as a JSON array in memory; write_json gives the text without doing so.
  json j = json_head(r);
  json& series = j["series"];
  for (const SeriesPoint& p : r.series) series.push_back(json::array({p.spins, p.staked, p.paid, p.win_bank}));
  return j;
}

void write_json(const Report& r, std::ostream& out) {
  // The series is written point by point, in the layout dump(1) gives it,
  // so that a long run's report is never held as a tree or a text at once.
  const std::string head = json_head(r).dump(1);
  // The line break and the single space match only a key at the top level. Text inside a JSON
  // string cannot match, as a line break there is written as an escape.
  constexpr std::string_view kEmpty = "\n \"series\": []";
  // With an empty series the head is already the complete report and goes out as it is.
  const std::size_t at = r.series.empty() ? std::string::npos : head.find(kEmpty);
  if (at == std::string::npos) {
    out << head << "\n";
    return;
  }
  out.write(head.data(), static_cast<std::streamsize>(at));
  out << "\n \"series\": [";
  // The first point follows the opening bracket directly; later ones need a comma before them, so
  // the separator changes after the first.
  const char* sep = "\n  [\n   ";
  for (const SeriesPoint& p : r.series) {
    out << sep << p.spins << ",\n   " << p.staked << ",\n   " << p.paid << ",\n   " << p.win_bank << "\n  ]";
    sep = ",\n  [\n   ";
  }
  out << "\n ]";
  out.write(head.data() + at + kEmpty.size(), static_cast<std::streamsize>(head.size() - at - kEmpty.size()));
  out << "\n";
}

namespace {

// The builtin returns true on overflow, so the result is turned round: true means that the sum
// fits. `out` is written in either case and is meaningless after false.
bool add_checked(Count a, Count b, Count& out) { return !__builtin_add_overflow(a, b, &out); }

bool mul_checked(Count a, Count b, Count& out) { return !__builtin_mul_overflow(a, b, &out); }

// A count of a report: a whole number within 64 bits. A float or a larger
// number is refused, never cast.
Count count_of(const nlohmann::json& v, const std::string& what) {
  // The library counts unsigned numbers as integers too, and they reach beyond Count:
  // 9223372036854775808 is an integer to it but is refused here, where the conversion would turn
  // it negative.
  if (!v.is_number_integer() ||
      (v.is_number_unsigned() &&
       v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<Count>::max())))
    throw std::invalid_argument(what + " is not a whole number within 64 bits");
  return v.get<Count>();
}

// Adds a count read twice for one key (a wins or bankroll_life entry).
void add_count(std::map<Count, Count>& into, Count key, Count n, const char* what) {
  // A key seen for the first time starts at 0. Entries [200, 3] and [200, 4] end as one count of
  // 7.
  if (!add_checked(into[key], n, into[key])) throw std::invalid_argument(std::string(what) + " add up past 64 bits");
}

}  // namespace

// Tests whether the counters can belong together, and on the first contradiction gives the reason
// in `message` and returns false. Negative values are refused first, so the later comparisons and
// products work on counts from 0 up.
bool check_report(const Report& r, std::string& message) {
  auto refuse = [&](const std::string& why) {
    message = why;
    return false;
  };
  for (const Field& f : kSums) {
    // The win budget may stand below zero; nothing else can.
    if (f.member != &Report::win_bank_sum && r.*f.member < 0)
      return refuse(std::string(f.name) + " is " + std::to_string(r.*f.member) + ", below zero");
  }
  auto at_most = [&](Count part, const char* part_name, Count whole, const char* whole_name) {
    if (part <= whole) return true;
    message = std::string(part_name) + " (" + std::to_string(part) + ") exceeds " + whole_name + " (" +
              std::to_string(whole) + ")";
    return false;
  };
  if (!at_most(r.hits, "hits", r.spins, "spins") || !at_most(r.likeit_spins, "likeit_spins", r.spins, "spins") ||
      !at_most(r.spins, "spins", r.credits_played, "credits_played") ||
      !at_most(r.holds_taken, "holds_taken", r.holds_offered, "holds_offered") ||
      !at_most(r.jackpot_repeats_taken, "jackpot_repeats_taken", r.jackpot_repeats_offered,
               "jackpot_repeats_offered") ||
      !at_most(r.streak_repeats_taken, "streak_repeats_taken", r.streak_repeats_offered, "streak_repeats_offered") ||
      !at_most(r.win_bank_samples, "win_bank_samples", r.spins, "spins"))
    return false;
  Count staked = 0;
  // Each credit is 50 cents, so 3 credits must have staked 150. The product is checked because the
  // credits may be any count that fits.
  if (!mul_checked(r.credits_played, 50, staked) || staked != r.staked)
    return refuse("staked_cents (" + std::to_string(r.staked) + ") is not 50 for each of the " +
                  std::to_string(r.credits_played) + " credits played");
  if (r.win_bank_samples > 0 && r.win_bank_min > r.win_bank_max)
    return refuse("win_bank_min_cents is above win_bank_max_cents");
  Count paid = 0;
  // The amounts times their counts must give paid_cents exactly: 3 wins of 200 and 1 of 500 need
  // 1,100.
  for (const auto& [cents, n] : r.wins) {
    Count amount = 0;
    if (cents <= 0 || n <= 0)
      return refuse("a wins entry [" + std::to_string(cents) + ", " + std::to_string(n) + "] is not a win paid");
    if (!mul_checked(cents, n, amount) || !add_checked(paid, amount, paid))
      return refuse("the wins add up past the largest count");
  }
  if (paid != r.paid)
    return refuse("the wins add up to " + std::to_string(paid) + " cents, not paid_cents (" + std::to_string(r.paid) +
                  ")");
  // A batch ends at kBatchSpins spins or at the end of a block, and holds a spin at least.
  if (r.batches > r.spins)
    return refuse("batches (" + std::to_string(r.batches) + ") are more than the spins (" + std::to_string(r.spins) +
                  ")");
  if (static_cast<Count>(r.series.size()) != r.batches)
    return refuse("the series has " + std::to_string(r.series.size()) + " points for " + std::to_string(r.batches) +
                  " batches");
  SeriesPoint prev;
  for (const SeriesPoint& p : r.series) {
    // Spins must rise from point to point, while stake and pay may stand still. Holding each point
    // within the totals is also what lets can_merge leave the points untested.
    if (p.spins <= prev.spins || p.staked < prev.staked || p.paid < prev.paid || p.spins > r.spins ||
        p.staked > r.staked || p.paid > r.paid)
      return refuse("a series point [" + std::to_string(p.spins) + ", ...] does not follow the one before it");
    prev = p;
  }
  // Each spent bankroll lasted its spins within the report's own.
  Count bankroll_spins = 0;
  // Two bankrolls that lasted 300 spins each need a report of at least 600 spins.
  for (const auto& [spins, n] : r.bankroll_life) {
    Count lasted = 0;
    if (!mul_checked(spins, n, lasted) || !add_checked(bankroll_spins, lasted, bankroll_spins) ||
        bankroll_spins > r.spins)
      return refuse("the bankroll_life entries last more spins than the report has (" + std::to_string(r.spins) + ")");
  }
  Count capacity = 0;
  // Adds up the spins that the parts could hold: 4 blocks of 1,000 allow 4,000. Fewer spins than
  // that are accepted, and a report without parts is not held to a limit.
  for (const RunPart& part : r.parts) {
    Count end = 0, spins = 0;
    if (part.block_spins <= 0 || part.first_block < 0 || part.blocks < 0 ||
        !add_checked(part.first_block, part.blocks, end) || !mul_checked(part.blocks, part.block_spins, spins) ||
        !add_checked(capacity, spins, capacity))
      return refuse("a run part has impossible blocks");
  }
  if (!r.parts.empty() && r.spins > capacity)
    return refuse("spins (" + std::to_string(r.spins) + ") are more than its blocks hold");
  return true;
}

// Tries each addition that could overflow in merge, without changing either report; `sum` is only
// a scratch value. bankroll_life needs no test for reports read by from_json: each spent bankroll
// there accounts for at least one spin, and the spins are tested with the other sums.
bool can_merge(const Report& into, const Report& next, std::string& message) {
  Count sum = 0;
  for (const Field& f : kSums) {
    if (!add_checked(into.*f.member, next.*f.member, sum)) {
      message = std::string(f.name) + " would pass the largest count";
      return false;
    }
  }
  for (const auto& [cents, n] : next.wins) {
    auto it = into.wins.find(cents);
    // An amount that `into` does not have yet just takes the count of `next`, so it cannot
    // overflow.
    if (it != into.wins.end() && !add_checked(it->second, n, sum)) {
      message = "a wins count would pass the largest count";
      return false;
    }
  }
  RecordCounters a = into.record, b = next.record;
  for (int i = 0; i < 4; ++i) {
    if (!add_checked(*record_field(a, i), *record_field(b, i), sum)) {
      message = std::string(kRecord[i].name) + " would pass the largest count";
      return false;
    }
  }
  // The series of `next` moves up by the totals of `into`; the totals
  // themselves were checked above, and each point is at most its total.
  return true;
}

// Builds the report in a local variable and moves it to `out` only when it has been read and
// checked, so a failure leaves `out` as it was and explains itself in `message`.
bool from_json(const nlohmann::json& j, Report& out, std::string& message) {
  Report r;
  try {
    if (!j.is_object() || j.value("format", std::string()) != "pubfruit-sim report") {
      message = "not a pubfruit-sim report";
      return false;
    }
    if (j.at("version") != 1) {
      message = "report version " + j.at("version").dump() + " is not known";
      return false;
    }
    for (const auto& p : j.at("parts")) {
      RunPart part;
      // Seeds use the full unsigned range, so count_of, which stops at the largest signed number,
      // would refuse half of them.
      if (!p.at("seed").is_number_unsigned()) throw std::invalid_argument("a seed is not a whole number from 0 up");
      part.seed = p.at("seed").get<std::uint64_t>();
      part.player = p.at("player").get<std::string>();
      part.block_spins = count_of(p.at("block_spins"), "block_spins");
      part.first_block = count_of(p.at("first_block"), "first_block");
      part.blocks = count_of(p.at("blocks"), "blocks");
      r.parts.push_back(part);
    }
    for (const Field& f : kSums) {
      r.*f.member = count_of(j.at(f.name), f.name);
    }
    r.win_bank_min = count_of(j.at("win_bank_min_cents"), "win_bank_min_cents");
    r.win_bank_max = count_of(j.at("win_bank_max_cents"), "win_bank_max_cents");
    for (const auto& w : j.at("wins")) {
      if (!w.is_array() || w.size() != 2) throw std::invalid_argument("a wins entry is not [cents, count]");
      add_count(r.wins, count_of(w[0], "a wins entry"), count_of(w[1], "a wins entry"), "the wins entries");
    }
    for (const auto& p : j.at("series")) {
      if (!p.is_array() || p.size() != 4) throw std::invalid_argument("a series point is not 4 numbers");
      r.series.push_back(SeriesPoint{count_of(p[0], "a series point"), count_of(p[1], "a series point"),
                                     count_of(p[2], "a series point"), count_of(p[3], "a series point")});
    }
    const auto& record = j.at("record");
    for (int i = 0; i < 4; ++i) *record_field(r.record, i) = count_of(record.at(kRecord[i].name), kRecord[i].name);
    // The only field after the format that may be absent; the others are read with at(), which
    // throws when a key is missing.
    r.first_log_line = j.value("first_log_line", std::string());
    r.longest_losing_run = count_of(j.at("longest_losing_run"), "longest_losing_run");
    // Tested here because this value is not in kSums, where check_report looks for negative ones.
    if (r.longest_losing_run < 0) throw std::invalid_argument("longest_losing_run is below zero");
    for (const auto& b : j.at("bankroll_life")) {
      if (!b.is_array() || b.size() != 2 || count_of(b[0], "a bankroll_life entry") <= 0 ||
          count_of(b[1], "a bankroll_life entry") <= 0)
        throw std::invalid_argument("a bankroll_life entry is not [spins, count]");
      // Both numbers have been through count_of in the condition above, so a plain conversion is
      // enough.
      add_count(r.bankroll_life, b[0].get<Count>(), b[1].get<Count>(), "the bankroll_life entries");
    }
  } catch (const std::exception& e) {
    message = std::string("malformed report: ") + e.what();
    return false;
  }
  if (!check_report(r, message)) {
    message = "impossible report: " + message;
    return false;
  }
  out = std::move(r);
  return true;
}

namespace {
// The summary's first line: the spins and the run they came from.
void summary_title(const Report& r, std::ostream& out) {
  out << "pubfruit-sim: " << grouped(r.spins) << " spins";
  // A single part can be described in full; after a merge of different runs only their number is
  // given, and without parts the line ends after the spins.
  if (r.parts.size() == 1) {
    const RunPart& p = r.parts.front();
    out << " by " << p.player << ", seed " << p.seed << ", blocks of " << grouped(p.block_spins) << " spins ("
        << grouped(p.blocks) << " machine" << (p.blocks == 1 ? "" : "s") << ")";
    if (p.first_block > 0) out << " from block " << p.first_block;
  } else if (r.parts.size() > 1) {
    out << " in " << r.parts.size() << " merged runs";
  }
  out << "\n";
}

// Time, money, return, hits, prizes, volatility, bankroll, features, budget.
void summary_figures(const Report& r, std::ostream& out) {
  // In seconds, at 60,000 ticks each.
  const double per_spin = r.spins > 0 ? static_cast<double>(r.ticks) / 60000.0 / static_cast<double>(r.spins) : 0;
  char b[160];
  std::snprintf(b, sizeof b, "  game time     %s (%.2f s a spin)\n", duration(r.ticks).c_str(), per_spin);
  out << b;
  out << "  staked        " << money(r.staked) << " (" << grouped(r.credits_played) << " credits)\n";
  out << "  paid          " << money(r.paid) << "\n";
  out << "  return        " << percent(rtp(r));
  if (auto ci = rtp_interval(r))
    out << "  (95% interval " << percent(ci->low) << " to " << percent(ci->high) << ", " << grouped(r.batches)
        << " batches of " << kBatchSpins << " spins)";
  else out << "  (too few batches for an interval)";
  out << "\n";
  out << "  hit rate      " << percent(hit_rate(r));
  if (r.hits > 0) {
    std::snprintf(b, sizeof b, "  (1 in %.2f spins)", static_cast<double>(r.spins) / static_cast<double>(r.hits));
    out << b;
  }
  out << "\n";
  // A spin that pays counts once in the hit rate; its prizes (a streak pays
  // several) are counted here.
  const Count prize_count = prizes(r);
  out << "  prizes        " << grouped(prize_count) << " counted";
  // Both divisors must be above zero. With 1,000 spins, 200 hits and 250 prizes the line says 1 in
  // 4.00 spins and 1.25 to a paying spin.
  if (prize_count > 0 && r.hits > 0) {
    std::snprintf(b, sizeof b, ", 1 in %.2f spins; a paying spin counts %.2f",
                  static_cast<double>(r.spins) / static_cast<double>(prize_count),
                  static_cast<double>(prize_count) / static_cast<double>(r.hits));
    out << b;
  }
  out << "\n";
  // The deviations are in cents and are rounded to whole ones for money. Dividing by 50 turns one
  // into stakes: 212.4 cents print as 2.12 and 4.25 stakes.
  std::snprintf(
      b, sizeof b,
      "  volatility    std dev of a spin's pay %s (%.2f stakes), of a %lld-spin session's %s (%.2f%% of its stake)\n",
      money(std::llround(pay_sd_per_spin(r))).c_str(), pay_sd_per_spin(r) / 50.0, static_cast<long long>(kSessionSpins),
      money(std::llround(session_sd(r))).c_str(), 100.0 * session_sd(r) / static_cast<double>(50 * kSessionSpins));
  out << b;
  Count bankrolls = 0;
  for (const auto& [spins, n] : r.bankroll_life) bankrolls += n;
  out << "  bankroll      " << money(kBankrollCents) << " lasts ";
  // With no spent bankroll the quartiles would all be 0, which would read as if the money were
  // gone at once.
  if (bankrolls > 0)
    out << "a median of " << grouped(bankroll_quartile(r, 2)) << " spins (quartiles "
        << grouped(bankroll_quartile(r, 1)) << " and " << grouped(bankroll_quartile(r, 3)) << "; " << grouped(bankrolls)
        << " bankrolls spent, " << grouped(r.bankrolls_unfinished) << " still going at the end)\n";
  else out << "beyond every run (" << grouped(r.bankrolls_unfinished) << " still going at the end)\n";
  out << "  losing run    the longest " << grouped(r.longest_losing_run) << " spins without a prize\n";
  const double hours = static_cast<double>(r.ticks) / 60000.0 / 3600.0;
  const Count feature_count = features(r);
  std::snprintf(b, sizeof b, "  features      %.1f an hour of play",
                hours > 0 ? static_cast<double>(feature_count) / hours : 0.0);
  out << b;
  if (feature_count > 0) {
    std::snprintf(b, sizeof b, " (1 in %.1f spins)", static_cast<double>(r.spins) / static_cast<double>(feature_count));
    out << b;
  }
  out << ": spin-win, streaks, jackpots, hold and nudge features\n";
  // The mean comes back in currency units and is turned into cents again for money, while the
  // range is in cents already.
  out << "  win budget    mean " << money(std::llround(win_bank_mean(r) * 100.0)) << ", range " << money(r.win_bank_min)
      << " to " << money(r.win_bank_max) << "\n";
}

// Each amount a collection paid: how often, its share and its odds.
void summary_wins(const Report& r, std::ostream& out) {
  char b[160];
  out << "  wins by amount\n";
  // The total is needed before the first line can show a share. An amount paid 25 times among 200
  // wins in 10,000 spins shows 12.50% and 1 in 400.0. Without wins only the heading is printed.
  Count collections = 0;
  for (const auto& [cents, n] : r.wins) collections += n;
  for (const auto& [cents, n] : r.wins) {
    std::snprintf(b, sizeof b, "    %10s  %12s  %6.2f%% of wins  1 in %.1f spins\n", money(cents).c_str(),
                  grouped(n).c_str(), 100.0 * static_cast<double>(n) / static_cast<double>(collections),
                  static_cast<double>(r.spins) / static_cast<double>(n));
    out << b;
  }
}

// Offers and features taken, credits, the record's meters, the log.
void summary_offers(const Report& r, std::ostream& out) {
  out << "  offers and features\n";
  out << "    holds         offered " << grouped(r.holds_offered) << ", taken " << grouped(r.holds_taken) << " ("
      << grouped(r.reels_held) << " reels held)\n";
  out << "    nudges        add " << grouped(r.add_nudges) << ", skill " << grouped(r.skill_nudges) << ", stop-a-nudge "
      << grouped(r.stop_a_nudge) << "; " << grouped(r.nudges_given) << " given, " << grouped(r.nudges_used) << " used, "
      << grouped(r.lookups) << " look-ups\n";
  out << "    hold features let 'em spin " << grouped(r.letemspin) << ", don't hold any " << grouped(r.dontholdany)
      << ", like-it spins " << grouped(r.likeit_spins) << "\n";
  out << "    spin-win      " << grouped(r.spinwin) << "\n";
  out << "    streaks       red " << grouped(r.streaks_red) << ", blue " << grouped(r.streaks_blue) << ", mixed "
      << grouped(r.streaks_mixed) << "\n";
  out << "    jackpots      " << grouped(r.jackpots) << "\n";
  out << "    repeats       jackpot " << grouped(r.jackpot_repeats_taken) << " taken of "
      << grouped(r.jackpot_repeats_offered) << " offered, streak " << grouped(r.streak_repeats_taken) << " of "
      << grouped(r.streak_repeats_offered) << "\n";
  out << "    credits       " << grouped(r.transfers) << " transfers from the bank, " << grouped(r.new_games)
      << " new games\n";
  out << "  record moved  money in " << money(r.record.money_in) << ", money out " << money(r.record.money_out)
      << ", hopper " << money(r.record.hopper) << ", cash box " << money(r.record.cashbox) << "\n";
  // The hopper cannot hold less than nothing: a count step that empties it
  // refills it, so its record can fall; the cash box only fills.
  out << "  meters        the hopper ran dry and was refilled " << grouped(r.hopper_refills)
      << " times; the cash box took in " << money(r.record.cashbox) << "\n";
  // The log line is shown only if something was logged; after a merge it comes from the earliest
  // report that had one.
  if (r.log_lines > 0)
    out << "  the game logged " << grouped(r.log_lines) << " lines, the first: " << r.first_log_line << "\n";
}
}  // namespace

// The four parts share no state and only append to the stream, so their order here is just the
// order on the page.
void write_summary(const Report& r, std::ostream& out) {
  summary_title(r, out);
  summary_figures(r, out);
  summary_wins(r, out);
  summary_offers(r, out);
}

void write_csv(const Report& r, std::ostream& out) {
  // The last two columns: the 95% interval of the return so far (empty until
  // two batches are in).
  out << "spins,rtp_percent,win_bank,rtp_low_percent,rtp_high_percent\n";
  // Fed from the first point on, so that each row shows the interval as it stood after that batch.
  RunningInterval band;
  char b[160];
  for (const SeriesPoint& p : r.series) {
    // Stake and pay are running totals, so this is the return since the start and not that of the
    // batch.
    const double v = p.staked > 0 ? 100.0 * static_cast<double>(p.paid) / static_cast<double>(p.staked) : 0.0;
    std::snprintf(b, sizeof b, "%lld,%.4f,%.2f", static_cast<long long>(p.spins), v,
                  static_cast<double>(p.win_bank) / 100.0);
    out << b;
    // The buffer can be used again because the row's first half is already out. The first row has
    // empty interval fields but keeps its five columns, such as 200,95.0000,12.34,, for a return
    // of 95%.
    if (const auto i = band.add(p)) std::snprintf(b, sizeof b, ",%.4f,%.4f\n", 100.0 * i->low, 100.0 * i->high);
    else std::snprintf(b, sizeof b, ",,\n");
    out << b;
  }
}

}  // namespace pf::sim
