/*
 * Reads and writes the keys that let an interrupted game resume, and a separate pair of keys for
 * an undelivered score. Loading checks the phase, both amounts and the run count, and one bad
 * value puts the whole recall at rest except its two flags. Saving takes three steps: trusts()
 * before anything is written, write() with that answer, and end() after the last write. In
 * between, the writer's copy of the last values decides which keys need touching.
 */
#include "record/recall.h"

#include <cstring>

#include "record/money.h"

namespace pf::record {

namespace {

constexpr const char* kPhase = "recall_phase";
constexpr const char* kWin = "recall_win";
constexpr const char* kFeature = "recall_feature";
constexpr const char* kRuns = "recall_runs";
constexpr const char* kOldbank = "recall_oldbank";
constexpr const char* kChallenge = "challenge_under_way";
constexpr const char* kJackpotWaits = "jackpot_waits";
constexpr const char* kUnsentScore = "unsent_score";
constexpr const char* kUnsentName = "unsent_name";

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Money of a recall key: missing is 0; text that is not a number, or a
// negative amount, is a damaged record.
bool read_amount(const Store& store, const char* key, double& out, Log& log) {
  const std::string text = store.get_string(key);
  if (text.empty()) return true;
  const auto v = parse_money(text);
  // The accepted range is 0 to 1e9 inclusive, so "-5" and "2e9" both fail. out is set only on
  // success; a missing key leaves the caller's default.
  if (!v || !(*v >= 0) || *v > 1e9) {
    log.line(std::string("stored ") + key + " is \"" + text + "\", not an amount; the machine reads it as at rest");
    return false;
  }
  out = *v;
  return true;
}

}  // namespace

Recall load_recall(const Store& store, Log& log) {
  Recall r;
  r.challenge = store.get_int(kChallenge) == 1;
  r.jackpot_waits = store.get_int(kJackpotWaits) == 1;
  r.phase = store.get_string(kPhase);
  const bool known = r.phase == kAtRest || r.phase == kTaken || r.phase == kSpinning || r.phase == kCollecting ||
                     r.phase == kCounting || r.phase == kTransferring;
  bool ok = known;
  if (!known) log.line("stored " + std::string(kPhase) + " \"" + r.phase + "\" is unknown; the machine is at rest");
  // The && chain stops at the first bad value, so one load logs at most one reason.
  ok = ok && read_amount(store, kWin, r.win, log) && read_amount(store, kOldbank, r.oldbank, log);
  r.feature = store.get_string(kFeature);
  r.runs = store.get_int(kRuns);
  if (ok && (r.runs < 0 || r.runs > 2)) {
    log.line("stored " + std::string(kRuns) + " is " + std::to_string(r.runs) + ", not 0 to 2; the machine is at rest");
    ok = false;
  }
  // Nothing of a damaged game is kept: a valid win beside a run count of 3 goes too. The two flags
  // stand apart from the phase and survive, so a set challenge still makes under_way() true.
  if (!ok) {
    Recall at_rest;
    at_rest.challenge = r.challenge;
    at_rest.jackpot_waits = r.jackpot_waits;
    r = at_rest;
  }
  return r;
}

bool RecallWriter::trusts(const Store& store) const {
  const auto rev = store.revision();
  return known_ && rev && *rev == revision_;
}

RecallWriter::RecallWriter()
    : phase_(kPhase),
      win_(kWin),
      feature_(kFeature),
      runs_(kRuns),
      oldbank_(kOldbank),
      challenge_(kChallenge),
      jackpot_waits_(kJackpotWaits) {}

// Untrusted, every key is written or erased whatever written_ holds. Trusted, a win falling from
// 12.5 to 10 in an unchanged phase writes the win key alone.
void RecallWriter::write(const Recall& now, Store& store, bool trusted) {
  Recall& was = written_;
  // A key at its rest value is not kept at all.
  auto text = [&store](StoreKey& key, const std::string& v) {
    if (v.empty()) store.erase_key(key);
    else store.write_string(key, v);
  };
  auto amount = [&store](StoreKey& key, double v) {
    if (v == 0) store.erase_key(key);
    else store.write_number(key, v, money_text);
  };
  auto flag = [&store](StoreKey& key, int v) {
    if (v == 0) store.erase_key(key);
    else store.write_int(key, v);
  };
  if (!trusted || now.phase != was.phase) text(phase_, now.phase);
  if (!trusted || !same_bits(now.win, was.win)) amount(win_, now.win);
  if (!trusted || now.feature != was.feature) text(feature_, now.feature);
  if (!trusted || now.runs != was.runs) flag(runs_, now.runs);
  if (!trusted || !same_bits(now.oldbank, was.oldbank)) amount(oldbank_, now.oldbank);
  if (!trusted || now.challenge != was.challenge) flag(challenge_, now.challenge ? 1 : 0);
  if (!trusted || now.jackpot_waits != was.jackpot_waits) flag(jackpot_waits_, now.jackpot_waits ? 1 : 0);
  was = now;
}

// Without a revision to remember, the next trusts() answers false and the next save covers all
// keys.
void RecallWriter::end(const Store& store) {
  const auto rev = store.revision();
  known_ = rev.has_value();
  revision_ = rev.value_or(0);
}

// The score alone decides: missing, not an int or negative means nothing is waiting, while 0 is a
// real score.
std::optional<UnsentScore> load_unsent_score(const Store& store) {
  const auto score = store.get(kUnsentScore);
  if (!score || !std::holds_alternative<int>(*score) || std::get<int>(*score) < 0) return std::nullopt;
  return UnsentScore{store.get_string(kUnsentName), std::get<int>(*score)};
}

void keep_unsent_score(Store& store, const UnsentScore& s) {
  StoreBatch batch(store);
  store.set_string(kUnsentName, s.name);
  store.set_int(kUnsentScore, s.score);
}

void drop_unsent_score(Store& store) {
  StoreBatch batch(store);
  store.erase(kUnsentScore);
  store.erase(kUnsentName);
}

}  // namespace pf::record
