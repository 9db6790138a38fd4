// Game recall: what is under way on the machine, kept in the record beside
// its keys so that a game closed at any moment resumes with the money the
// uninterrupted game would have had. Every key here is absent while the
// machine is at rest, so a record at rest reads as it always has, and an
// older record (which has none of them) loads as one at rest.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/services.h"

namespace pf::record {

// The phases of a game under way, stored under "recall_phase".
inline constexpr std::string_view kAtRest = "";
inline constexpr std::string_view kTaken = "taken";            // a stake taken, nothing decided yet
inline constexpr std::string_view kSpinning = "spin";          // a stake taken, the reels' stops decided
inline constexpr std::string_view kCollecting = "collect";     // a win decided, its count not begun
inline constexpr std::string_view kCounting = "count";         // a win being counted into the bank
inline constexpr std::string_view kTransferring = "transfer";  // the bank being fed into credits

struct Recall {
  std::string phase;       // "recall_phase"
  double win = 0;          // "recall_win": collecting, counting: still to count, bonus included
  std::string feature;     // "recall_feature": collecting: the feature the win belongs to
  int runs = 0;            // "recall_runs": transferring: runs of the transfer made
  double oldbank = 0;      // "recall_oldbank": transferring: the bank at the press
  bool challenge = false;  // "challenge_under_way": a challenge's spins have begun and it has not ended
  // "jackpot_waits": a jackpot collected with no credits left waits for the
  // next transfer to offer its repeat chance (it holds at rest too).
  bool jackpot_waits = false;

  // Whether the machine must be opened again to finish what is under way.
  bool under_way() const { return !phase.empty() || challenge; }
};

// Reads the recall keys; a phase the machine does not know, or a value out of
// range, reads as at rest and the log says which.
Recall load_recall(const Store& store, Log& log);

// Writes the recall keys that changed since its last write (removing those
// back at rest). Trust in that memory is decided before the holder's own
// save, so the two writers of one save share one revision.
class RecallWriter {
public:
  RecallWriter();
  bool trusts(const Store& store) const;
  void write(const Recall& now, Store& store, bool trusted);
  void end(const Store& store);

private:
  Recall written_;
  std::uint64_t revision_ = 0;
  bool known_ = false;
  // The keys, bound once.
  StoreKey phase_, win_, feature_, runs_, oldbank_, challenge_, jackpot_waits_;
};

// A challenge score that could not be delivered, kept until the service
// answers it ("unsent_score", "unsent_name").
struct UnsentScore {
  std::string name;
  int score = 0;
};
std::optional<UnsentScore> load_unsent_score(const Store& store);
void keep_unsent_score(Store& store, const UnsentScore& s);
void drop_unsent_score(Store& store);

}  // namespace pf::record
