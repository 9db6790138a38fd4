/*
 * Turns a finished challenge report into the text summary. The figures come from r.scores, which
 * pairs each score with the number of challenges that reached it and runs from low to high:
 * quantile adds the counts from the bottom, the list of highest scores reads from the top. With no
 * challenges only the head is printed, which keeps the divisions by their number from meeting
 * zero.
 */
#include "apps/sim/challenge.h"

#include <cstdio>
#include <ostream>

#include "apps/sim/runner.h"

namespace pf::sim {

namespace {

// The smallest score that at least `share` of the challenges stayed at or below.
Count quantile(const ChallengeReport& r, double share) {
  // Rounded to the nearest whole challenge: 0.99 of 1030 is 1019.7, so the score where the running
  // count reaches 1020 is the answer.
  const auto need = static_cast<Count>(share * static_cast<double>(r.challenges) + 0.5);
  Count seen = 0;
  for (const auto& [score, n] : r.scores)
    if ((seen += n) >= need) return score;
  // When the counts never add up to `need`, the highest score stands in; an empty map gives 0.
  return r.scores.empty() ? 0 : r.scores.rbegin()->first;
}

}  // namespace

void write_challenges(const ChallengeOptions& o, const ChallengeReport& r, std::ostream& out) {
  char line[256];
  std::snprintf(line, sizeof line, "pubfruit-sim challenge: %lld challenges by %s from %s, seed %llu\n",
                static_cast<long long>(r.challenges), o.player.c_str(),
                o.fresh ? "the first-start record" : "a long-played record", static_cast<unsigned long long>(o.seed));
  out << line;
  if (!o.fresh)
    out << "  record        each block's machine played " << o.warmup << " spins first, then its challenges in turn\n";
  if (r.challenges == 0) return;
  Count sum = 0, zero = 0;
  for (const auto& [score, n] : r.scores) {
    // Each score weighs by its count: three challenges at 20 and one at 0 sum to 60, a mean of 15.
    sum += score * n;
    if (score == 0) zero = n;
  }
  const double c = static_cast<double>(r.challenges);
  std::snprintf(line, sizeof line, "  spins         %.1f a challenge\n", static_cast<double>(r.spins) / c);
  out << line;
  std::snprintf(line, sizeof line, "  score 0       %.2f%% (nothing won, or less than 1.00)\n",
                100.0 * static_cast<double>(zero) / c);
  out << line;
  std::snprintf(line, sizeof line, "  mean score    %.2f\n", static_cast<double>(sum) / c);
  out << line;
  std::snprintf(line, sizeof line,
                "  quantiles     50%% %lld   90%% %lld   99%% %lld   99.9%% %lld   99.99%% %lld   99.999%% %lld\n",
                static_cast<long long>(quantile(r, 0.5)), static_cast<long long>(quantile(r, 0.9)),
                static_cast<long long>(quantile(r, 0.99)), static_cast<long long>(quantile(r, 0.999)),
                static_cast<long long>(quantile(r, 0.9999)), static_cast<long long>(quantile(r, 0.99999)));
  out << line;
  out << "  highest       ";
  int shown = 0;
  // The limit of eight counts different scores, not challenges; a score reached many times takes
  // one place.
  for (auto it = r.scores.rbegin(); it != r.scores.rend() && shown < 8; ++it, ++shown)
    out << (shown ? ", " : "") << it->first << " (" << it->second << "x)";
  out << "\n";
}

}  // namespace pf::sim
