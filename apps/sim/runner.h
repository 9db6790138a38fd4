// The simulator's runner: a player at a machine scene on the headless
// engine, and a run of many such machines, one block of spins each.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "apps/sim/players.h"
#include "apps/sim/report.h"
#include "machine/reel_controller.h"
#include "platform/headless/headless.h"

namespace pf::sim {

struct RunOptions {
  std::uint64_t seed = 1;
  Count spins = 0;
  std::string player = "casual";
  int threads = 1;
  // Each block is a fresh machine from the first-run record; the blocks of a
  // run are the same whatever the number of threads.
  Count block_spins = 10000;
  Count first_block = 0;  // so that a run can be split over many computers
  bool every_frame = false;
  // Lamps, flashers and sounds run too; the report is the same without.
  bool presentation = false;
  std::atomic<Count>* progress = nullptr;  // spins played so far, as they go
};

// The record the main menu leaves after its first start, as a quick game.
void first_run_record(Store& s);

// The seed of one block's machine (its engine's identifiers) and player.
std::uint64_t block_seed(std::uint64_t run_seed, Count block);

// The record's regulator counters, in cents.
RecordCounters record_counters(const Store& s);

// One player at one machine.
class Cabinet {
public:
  // Throws std::invalid_argument for an unknown player.
  Cabinet(std::string_view player, std::uint64_t seed, bool every_frame = false, bool presentation = false);
  Cabinet(const Cabinet&) = delete;
  Cabinet& operator=(const Cabinet&) = delete;

  // Plays `spins` more spins and on until the machine waits for the next
  // one; answers the report of everything played so far. Throws
  // std::runtime_error when the machine stops answering.
  const Report& play(Count spins, std::atomic<Count>* progress = nullptr);

  // One challenge game from the record as it stands (the first-start record
  // when `fresh`): 50 credits and an empty bank, played until the machine
  // ends it; answers its score in whole currency units (0 when nothing was
  // won). The quick game waiting before it is back afterwards.
  Count challenge(bool fresh);

  headless::Engine& engine() { return engine_; }
  ReelController& machine() { return *m_; }

private:
  enum class Offer { None, GameOver, Transfer, Nudge, Hold, SkillStop, PseudoStop, Repeat, Spin };
  Offer offer() const;
  bool challenge_over() const;
  void bind_machine();
  bool hold_offer_open() const;
  void observe();
  void await();
  void wait(double seconds);
  void act(Offer o);
  void press_spin();
  void close_batch();
  void close_spin();
  [[noreturn]] void stuck(const char* what);

  // Its record ends with the run: no save guards it against a kill.
  headless::Engine engine_{[](Log&) { return std::make_unique<headless::MemoryStore>(false); }};
  ReelController* m_ = nullptr;
  std::unique_ptr<Player> player_;
  Report r_;
  RecordCounters record0_;

  // What was seen at the last look.
  int last_credits_ = 0;
  int last_nudges_ = 0;
  std::string last_feature_;
  bool last_skill_ = false, last_pseudo_ = false, last_add_ = false, last_yesno_ = false, last_dha_ = false,
       last_letem_ = false;
  bool collecting_ = false;
  bool in_challenge_ = false;
  Count collect_from_ = 0;

  // The play of the current spin.
  bool cycle_hit_ = false, hold_decided_ = false, looked_ = false;
  Ticks last_spin_at_ = 0;

  Count batch_spins_ = 0, batch_staked0_ = 0, batch_paid0_ = 0;

  // The spin whose play is being paid: its pay so far and the credits played
  // before it; the session, losing run and bankroll it counts toward.
  bool spin_open_ = false;
  Count spin_paid_ = 0, spin_credits0_ = 0;
  Count session_spins_ = 0, session_paid_ = 0, losing_run_ = 0;
  Count bankroll_ = kBankrollCents, bankroll_spins_ = 0;
  double last_hopper_ = 0;
};

// Challenge scores: how often each was reached.
struct ChallengeReport {
  Count challenges = 0, spins = 0;
  std::map<Count, Count> scores;
};

struct ChallengeOptions {
  std::uint64_t seed = 1;
  Count challenges = 0;
  std::string player = "casual";
  int threads = 1;
  // Each challenge from the first-start record, or from the record of a
  // machine that has played `warmup` spins and every challenge before.
  bool fresh = true;
  Count warmup = 100000;
  Count block_challenges = 1000;
};

ChallengeReport run_challenges(const ChallengeOptions& o);

// One block of a run: its machine plays its share of the run's spins.
Report run_block(const RunOptions& o, Count block);

// The whole run on o.threads threads, merged in block order. Throws
// std::runtime_error when a machine stops answering.
Report run(const RunOptions& o);

}  // namespace pf::sim
