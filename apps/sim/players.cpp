/*
 * Decides what the simulated players press. Both kinds read the controller's fields and button
 * states and answer with reel numbers, leaving the pressing to the caller; their timings are drawn
 * from the player's own generator. The casual one takes the first lit reel, while the expert rates
 * pairs to hold and tries every order of nudges on copied reel positions.
 */
#include "apps/sim/players.h"

#include <algorithm>
#include <cmath>

#include "machine/reel_strip.h"

namespace pf::sim {

namespace {

// Stops count from 1 and the strip from 0. Adding 16 before the remainder keeps stop 0 from giving
// a negative index: it lands on 15, the same as stop 16.
const StripStop& at(int stop) { return kStrip[static_cast<std::size_t>((stop - 1 + 16) % 16)]; }

// A nudge lowers the stop on the win line by one, 1 becoming 16.
int nudged(int stop) { return stop == 1 ? 16 : stop - 1; }

// What three of one symbol pay, by the rulebook.
double three_of(std::string_view s) { return pf::line_pays(s, s, s); }

bool coloured(int stop) { return !at(stop).colour.empty(); }

// The logarithm of the median is the mean of the underlying normal, so half the draws fall below
// `median` before the limits are applied.
double lognormal(std::mt19937_64& rng, double median, double sigma, double low, double high) {
  std::lognormal_distribution<double> d(std::log(median), sigma);
  return std::clamp(d(rng), low, high);
}

}  // namespace

double line_pays(int stop1, int stop2, int stop3) {
  return pf::line_pays(at(stop1).symbol, at(stop2).symbol, at(stop3).symbol);
}

double Player::reaction() { return lognormal(rng_, 0.35, 0.4, 0.12, 3.0); }

// reaction() is virtual, so the expert's quicker one counts here too.
double Player::stop_delay() { return reaction() + uniform(0.0, 1.5); }

// ---- casual ----

std::vector<int> CasualPlayer::holds(const ReelController&) { return {}; }

int CasualPlayer::nudge(const ReelController& m, bool) {
  if (m.HoldButton1.enabled()) return 1;
  if (m.HoldButton2.enabled()) return 2;
  if (m.HoldButton3.enabled()) return 3;
  return 1;
}

// ---- expert ----

double ExpertPlayer::reaction() { return lognormal(rng_, 0.28, 0.35, 0.12, 2.0); }

std::vector<int> ExpertPlayer::holds(const ReelController& m) {
  // A hold now would break a hold feature that is waiting for Start.
  if (m.view().winafternudge == "true" || m.view().cancelwinafternudge == "true" || m.view().timesheld >= 3 ||
      m.view().spinthewin == "true")
    return {};
  const std::string* line[3] = {&m.view().reelone, &m.view().reeltwo, &m.view().reelthree};
  const Button* buttons[3] = {&m.HoldButton1, &m.HoldButton2, &m.HoldButton3};
  double best = 0;
  std::vector<int> pick;
  for (int i = 0; i < 3; ++i)
    for (int j = i + 1; j < 3; ++j) {
      const std::string& a = *line[i];
      const std::string& b = *line[j];
      if (a.empty() || symbol_family(a) != symbol_family(b)) continue;
      if (!buttons[i]->enabled() || !buttons[j]->enabled()) continue;
      double v;
      if (a == "red" || a == "blue") v = 4.0;  // a streak if the third comes in; it does not count toward let 'em spin
      else if (a == b) v = three_of(a) + 1.0;
      else v = (symbol_family(a) == "seven" ? 2.0 : 2.4) + 1.0;
      // Only a strictly better pair replaces the pick, so on a tie the pair found first stays.
      if (v > best) {
        best = v;
        pick = {i + 1, j + 1};
      }
    }
  return pick;
}

int ExpertPlayer::nudge(const ReelController& m, bool looked) {
  if (!looked) return 0;
  const int n = std::clamp(m.view().nudgenumber, 1, 4);
  // Every order of pressing: a line that pays or makes a streak ends the
  // nudges there; otherwise all of them are used and a pair may bring the
  // don't-hold-any feature.
  double best_value = -1;
  int best_steps = 99, best_first = 1;
  int total = 1;
  // Each order is a number in base 3, one digit per press, lowest first. With two nudges there are
  // 9, and code 5 (2 + 1 * 3) presses reel 3, then reel 2.
  for (int k = 0; k < n; ++k) total *= 3;
  for (int code = 0; code < total; ++code) {
    int pos[3] = {m.view().reel1pos, m.view().reel2pos, m.view().reel3pos};
    int c = code, first = 0, steps = 0;
    double value = 0;
    bool ended = false;
    for (int k = 0; k < n && !ended; ++k) {
      const int reel = c % 3;
      c /= 3;
      if (k == 0) first = reel + 1;
      pos[reel] = nudged(pos[reel]);
      ++steps;
      const double pays = line_pays(pos[0], pos[1], pos[2]);
      if (pays > 0) {
        // The 10 puts any paying line above a mere pair. Three colours rate 13, or 16 when all are
        // the same, so a line paying more than 6 beats both.
        value = 10.0 + pays;
        ended = true;
      } else if (coloured(pos[0]) && coloured(pos[1]) && coloured(pos[2])) {
        const std::string_view c0 = at(pos[0]).colour;
        value = (c0 == at(pos[1]).colour && c0 == at(pos[2]).colour) ? 16.0 : 13.0;
        ended = true;
      }
    }
    if (!ended) {
      const std::string_view s[3] = {at(pos[0]).symbol, at(pos[1]).symbol, at(pos[2]).symbol};
      for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j)
          if (s[i] == s[j] && s[i] != "red" && s[i] != "blue")
            value = std::max(value, 0.1 * three_of(s[i]) / kJackpot + 0.5);
    }
    // Among equal values the order with fewer presses wins.
    if (value > best_value || (value == best_value && steps < best_steps)) {
      best_value = value;
      best_steps = steps;
      best_first = first;
    }
  }
  const Button* buttons[3] = {&m.HoldButton1, &m.HoldButton2, &m.HoldButton3};
  // The best reel's button may be dark; then the first lit one is taken.
  if (buttons[best_first - 1]->enabled()) return best_first;
  for (int r = 1; r <= 3; ++r)
    if (buttons[r - 1]->enabled()) return r;
  return best_first;
}

std::vector<std::string> player_names() { return {"casual", "expert"}; }

std::unique_ptr<Player> make_player(std::string_view name, std::uint64_t seed) {
  if (name == "casual") return std::make_unique<CasualPlayer>(seed);
  if (name == "expert") return std::make_unique<ExpertPlayer>(seed);
  return nullptr;
}

}  // namespace pf::sim
