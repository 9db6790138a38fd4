#include "apps/sim/challenge.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>

#include "apps/sim/runner.h"

namespace pf::sim {

namespace {

int bad(const std::string& message) {
  std::cerr << "pubfruit-sim challenge: " << message << "\n(pubfruit-sim --help tells the options)\n";
  return 2;
}

bool whole(const std::string& text, Count low, Count& out) {
  Count v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || v < low) return false;
  out = v;
  return true;
}

// The smallest score that at least `share` of the challenges stayed at or below.
Count quantile(const ChallengeReport& r, double share) {
  const auto need = static_cast<Count>(share * static_cast<double>(r.challenges) + 0.5);
  Count seen = 0;
  for (const auto& [score, n] : r.scores)
    if ((seen += n) >= need) return score;
  return r.scores.empty() ? 0 : r.scores.rbegin()->first;
}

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
  for (auto it = r.scores.rbegin(); it != r.scores.rend() && shown < 8; ++it, ++shown)
    out << (shown ? ", " : "") << it->first << " (" << it->second << "x)";
  out << "\n";
}

}  // namespace

int challenge_main(const std::vector<std::string>& args) {
  ChallengeOptions o;
  bool have_count = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const std::string v = i + 1 < args.size() ? args[i + 1] : "";
    Count n = 0;
    if (a == "--challenges" && whole(v, 1, o.challenges)) have_count = true;
    else if (a == "--seed" && whole(v, 0, n)) o.seed = static_cast<std::uint64_t>(n);
    else if (a == "--player" && make_player(v, 0)) o.player = v;
    else if (a == "--threads" && whole(v, 1, n) && n <= 1024) o.threads = static_cast<int>(n);
    else if (a == "--record" && (v == "first" || v == "played")) o.fresh = v == "first";
    else if (a == "--warmup" && whole(v, 0, o.warmup)) {
    } else if (a == "--block" && whole(v, 1, o.block_challenges)) {
    } else return bad("bad option " + a + (v.empty() ? "" : " " + v));
    ++i;
  }
  if (!have_count) return bad("--challenges N is needed");
  const auto t0 = std::chrono::steady_clock::now();
  ChallengeReport r;
  try {
    r = run_challenges(o);
  } catch (const std::exception& e) {
    std::cerr << "pubfruit-sim challenge: " << e.what() << "\n";
    return 1;
  }
  write_challenges(o, r, std::cout);
  std::fprintf(stderr, "pubfruit-sim challenge: %lld challenges (%lld spins) in %.1f s on %d threads\n",
               static_cast<long long>(r.challenges), static_cast<long long>(r.spins),
               std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), o.threads);
  return 0;
}

}  // namespace pf::sim
