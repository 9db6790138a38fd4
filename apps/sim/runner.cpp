/*
 * Plays simulated machines with a scripted player and counts what happens into a Report. A Cabinet
 * loops through await(), which runs the engine until something can be pressed, offer(), which says
 * what that is, and act(), which lets the player answer it. observe() compares the machine's view
 * with the values it saw last, so it has to run as time passes, or changes between two looks are
 * missed. A spin's pay is booked by close_spin() only when the next spin is pressed or play ends,
 * since its prizes arrive after the press. run() and run_challenges() split the work into blocks,
 * each with its own cabinet and seed, and spread them over threads.
 */
#include "apps/sim/runner.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "machine/controller_access.h"
#include "record/record.h"
#include "scenes/game_scenes.h"

namespace pf::sim {

namespace {

// Mixes a number so that neighbouring inputs, such as blocks 0 and 1, give unrelated seeds. The
// unsigned arithmetic wraps by design, and no two inputs give the same result.
std::uint64_t splitmix64(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

// The machine's switches hold "true" or "false"; this is looked at every frame.
bool on(const std::string& flag) { return flag.size() == 4 && std::memcmp(flag.data(), "true", 4) == 0; }
// Not the opposite of on(): for a text that is neither "true" nor "false" both return false.
bool off(const std::string& flag) { return flag.size() == 5 && std::memcmp(flag.data(), "false", 5) == 0; }

// Rounds to the nearest cent, because a product such as 0.29 * 100.0 comes out just below 29 and a
// plain cast would make it 28.
Count cents(double v) { return static_cast<Count>(std::llround(v * 100.0)); }

// Amounts are stored as text in currency units; an empty text counts as 0, and so does one that
// does not start with a number.
Count money_key(const Store& s, const char* key) {
  const std::string text = s.get_string(key);
  return text.empty() ? 0 : cents(std::strtod(text.c_str(), nullptr));
}

// An hour of game time without a spin: the machine no longer answers.
constexpr Ticks kNoSpinLimit = 3600 * kTicksPerSecond;

}  // namespace

void first_run_record(Store& s) { record::write_first_game_record(s); }

// The run seed is mixed before the block number goes in; with a plain xor, seed 1 block 0 and seed
// 0 block 1 would be the same game. The result depends on these two numbers alone, so a block gets
// the same seed whichever thread plays it.
std::uint64_t block_seed(std::uint64_t run_seed, Count block) {
  return splitmix64(splitmix64(run_seed) ^ static_cast<std::uint64_t>(block));
}

RecordCounters record_counters(const Store& s) {
  return RecordCounters{money_key(s, "money_in"), money_key(s, "money_out"), money_key(s, "hopper"),
                        money_key(s, "cashbox")};
}

// ---- one cabinet ----

Cabinet::Cabinet(std::string_view player, std::uint64_t seed, bool every_frame, bool presentation) {
  // The player gets a seed derived from the cabinet's but different from the one the engine uses,
  // so its choices do not run in step with the machine's draws.
  player_ = make_player(player, splitmix64(seed ^ 0x706C61796572ULL));
  if (!player_) throw std::invalid_argument("unknown player " + std::string(player));
  register_game_scenes(engine_.director());
  // The record and the seed are set before bind_machine() starts the scene, so that the machine
  // starts from both.
  first_run_record(engine_.store());
  engine_.random().seed(seed);
  engine_.audio().set_keep_history(false);
  // No submissions leave the simulator, whatever the player's name.
  engine_.device().set_network(false);
  engine_.set_every_frame(every_frame);
  // Nobody watches: the clock goes from one game event to the next.
  engine_.set_presentation(presentation);
  bind_machine();
  // The starting point for the record's counters: play() reports only how far they moved from
  // here.
  record0_ = record_counters(engine_.store());
  // The spin count of this part stays 0 until play() fills it in.
  r_.parts.push_back(RunPart{seed, std::string(player_->name()), 0, 0, 1});
}

// (Re)starts the machine scene on the record and looks at it afresh.
void Cabinet::bind_machine() {
  // Starting the scene gives a new controller, so a pointer taken from m_ before this call must be
  // read again after it. The last_ values are set to what the new scene shows; otherwise observe()
  // would take the jump for play. Going from 50 credits to 8 on a restart, for example, would
  // count as 42 credits played.
  engine_.start("Main");
  m_ = engine_.controller_as<ReelController>();
  if (!m_) throw std::runtime_error("the machine scene did not start");
  last_credits_ = m_->view().credits;
  last_feature_ = m_->view().current_feature;
  last_hopper_ = m_->view().hopper;
  last_nudges_ = m_->view().nudgenumber;
  collecting_ = false;
  hold_decided_ = false;
}

// Outside a challenge this is false whatever is on show, so await() then stops for offers only. A
// waiting request ends the challenge too, since nothing in the loop answers it.
bool Cabinet::challenge_over() const {
  return in_challenge_ && (m_->panel_leaderboard_end.visible() || !engine_.http().pending().empty());
}

// Plays one leaderboard challenge to its end and returns its score. With `fresh` the store is
// wiped and a first-game record written; without it the challenge starts from the record as played
// so far. Afterwards the cabinet is back in the quick game and can play on.
Count Cabinet::challenge(bool fresh) {
  ReelController* m = m_;
  if (fresh) {
    engine_.store().delete_all();
    first_run_record(engine_.store());
    bind_machine();
    m = m_;
  }
  // As the menu starts one: the quick game waits in savecredits/savebank.
  // The simulator stands in for the menu here, so it writes the record's
  // keys through the machine's declared way in.
  state::Record& s = inside::state(*m);
  // The quick game's credits and bank are parked before the next lines overwrite them. The state
  // must be saved before bind_machine(), which restarts the scene on the record.
  s.savecredits = s.credits;
  s.savebank = s.bank;
  s.credits = 50;
  s.bank = 0;
  s.game_type = "leaderboard";
  inside::machine(*m).save_data();
  bind_machine();
  engine_.tap("button_start_challenege");
  in_challenge_ = true;
  // The hour without a spin is measured from here, not from the last spin before the challenge.
  last_spin_at_ = engine_.director().total_ticks();
  for (;;) {
    await();
    if (challenge_over()) break;
    act(offer());
    if (engine_.director().total_ticks() - last_spin_at_ > kNoSpinLimit) stuck("no spin for an hour");
  }
  in_challenge_ = false;
  // The score sent, or nothing won.
  Count score = 0;
  // The score is read from the request the machine wanted to send; with no request, or none with a
  // score field, it stays 0.
  for (const auto& req : engine_.http().pending())
    for (const auto& [name, value] : req.fields)
      if (name == "score") score = std::strtoll(value.c_str(), nullptr, 10);
  std::vector<int> ids;
  // The ids are gathered first, so that the list is not being walked while fail() settles its
  // entries.
  for (const auto& req : engine_.http().pending()) ids.push_back(req.id);
  for (int id : ids) engine_.http().fail(id, "the simulator has no service");
  // The challenge's last spin has no next press to close it, so it is booked here, before the
  // quick game's credits return.
  close_spin();
  // The waiting quick game comes back and the record keeps the regulator.
  m = m_;
  inside::machine(*m).restore_parked_game();  // as leaving the challenge does
  // The type is set back before saving, so that the restart below finds a normal game in the
  // record.
  inside::state(*m).game_type = "normal";
  inside::machine(*m).save_data();
  bind_machine();
  for (auto& line : engine_.log().take()) {
    if (r_.log_lines++ == 0) r_.first_log_line = line;
  }
  return score;
}

// Hold and nudge offers use the same three buttons; no nudges left and no feature running tell a
// hold apart. The switches must read exactly "false". act() asks again before each button, because
// the offer can lapse while the player reacts.
bool Cabinet::hold_offer_open() const {
  const ReelController& m = *m_;
  // Looked at every frame: the hold buttons, mostly dark, are tested first.
  return m.view().holder && m.view().nudgenumber == 0 &&
         (m.HoldButton1.enabled() || m.HoldButton2.enabled() || m.HoldButton3.enabled()) &&
         m.view().current_feature.empty() && off(m.view().winafternudge) && off(m.view().cancelwinafternudge) &&
         off(m.view().skillnudgesenabled) && off(m.view().pseudonudgesenabled);
}

// The order of the tests decides between offers open together. A hold comes before a spin because
// Start may be lit during it; once hold_decided_ is set, the same state falls through to Spin.
// Start also stops the nudge features and answers the repeat question, so those switches are
// tested before a lit Start is taken for a spin.
Cabinet::Offer Cabinet::offer() const {
  const ReelController& m = *m_;
  if (m.panel_gameover.visible()) return Offer::GameOver;
  if (m.blackout.visible()) return Offer::None;  // a panel covers the cabinet
  if (m.view().nudgenumber > 0 && (m.HoldButton1.enabled() || m.HoldButton2.enabled() || m.HoldButton3.enabled()))
    return Offer::Nudge;
  if (!hold_decided_ && hold_offer_open()) return Offer::Hold;
  if (m.StartButton.enabled()) {
    if (on(m.view().skillnudgesenabled)) return Offer::SkillStop;
    if (on(m.view().pseudonudgesenabled)) return Offer::PseudoStop;
    if (on(m.view().yesnoenabled)) return Offer::Repeat;
    if (m.view().credits > 0 && m.view().nudgenumber == 0) return Offer::Spin;
  }
  if (m.view().credits == 0 && m.TransferButton.enabled()) return Offer::Transfer;
  return Offer::None;
}

// Only a fall in credits is play: from 10 to 9 adds one, while a rise, as after a transfer, just
// moves the mark.
void Cabinet::observe() {
  const ReelController& m = *m_;
  if (m.view().credits < last_credits_) r_.credits_played += last_credits_ - m.view().credits;
  last_credits_ = m.view().credits;

  // A feature is counted when its name appears, not for as long as it lasts; the change back to an
  // empty name is only remembered.
  if (m.view().current_feature != last_feature_) {
    if (m.view().current_feature == "spinwin") {
      ++r_.spinwin;
    } else if (m.view().current_feature == "jackpot") {
      ++r_.jackpots;
    } else if (m.view().current_feature == "winstreak") {
      if (m.view().streak_type == "red") ++r_.streaks_red;
      else if (m.view().streak_type == "blue") ++r_.streaks_blue;
      else ++r_.streaks_mixed;
    }
    last_feature_ = m.view().current_feature;
  }

  // These switches stay on over many looks, so each is counted only when it goes from off to on.
  const bool skill = on(m.view().skillnudgesenabled);
  if (skill && !last_skill_) ++r_.skill_nudges;
  last_skill_ = skill;
  const bool pseudo = on(m.view().pseudonudgesenabled);
  if (pseudo && !last_pseudo_) ++r_.stop_a_nudge;
  last_pseudo_ = pseudo;
  const bool add = on(m.view().add_nudges_enabled);
  if (add && !last_add_) ++r_.add_nudges;
  last_add_ = add;
  // Counted when nudges appear: 0 to 3 adds three, and the steps down to 2, 1 and 0 add nothing.
  if (m.view().nudgenumber > 0 && last_nudges_ == 0) r_.nudges_given += m.view().nudgenumber;
  last_nudges_ = m.view().nudgenumber;

  const bool yesno = on(m.view().yesnoenabled);
  if (!yesno && last_yesno_) {
    // The answer is final when the alternation stops.
    if (m.view().current_feature == "jackpot") {
      ++r_.jackpot_repeats_offered;
      if (m.view().repeater) ++r_.jackpot_repeats_taken;
    } else if (m.view().current_feature == "winstreak") {
      ++r_.streak_repeats_offered;
      if (m.view().repeater) ++r_.streak_repeats_taken;
    }
  }
  last_yesno_ = yesno;

  const bool dha = on(m.view().winafternudge);
  if (dha && !last_dha_) ++r_.dontholdany;
  last_dha_ = dha;
  const bool letem = m.view().timesheld >= 3 && on(m.view().spinthewin);
  if (letem && !last_letem_) ++r_.letemspin;
  last_letem_ = letem;

  // A collection: from the win meter filling to its emptying.
  if (!collecting_ && m.view().win > 0) {
    collecting_ = true;
    collect_from_ = cents(m.view().money_out);
    // Several collections can follow one spin; only the first makes it a hit. press_spin() clears
    // the mark.
    if (!cycle_hit_) {
      cycle_hit_ = true;
      ++r_.hits;
    }
  } else if (collecting_ && m.view().win <= 0) {
    collecting_ = false;
    // The win meter is empty by now, so the amount comes from the rise of money_out: from 12.50 to
    // 14.50 is 1450 - 1250 = 200 cents. It goes to the wins table, the total and the open spin
    // alike.
    const Count amount = cents(m.view().money_out) - collect_from_;
    ++r_.wins[amount];
    r_.paid += amount;
    spin_paid_ += amount;
  }

  // A count step that finds the hopper empty sets it to 1.00; a stake adds 0.50.
  if (m.view().hopper != last_hopper_) {
    // A move from 0.50 to 1.00 is read as a stake, one from 0 to 1.00 as a refill. Both 1.0 and
    // 0.5 are exact in binary, so they can be compared directly.
    if (m.view().hopper == 1.0 && m.view().hopper - last_hopper_ != 0.5) ++r_.hopper_refills;
    last_hopper_ = m.view().hopper;
  }
}

// Never returns: it throws with the machine's state in the message, which run() puts behind the
// block's number. A feature name too long for the buffer is cut off.
void Cabinet::stuck(const char* what) {
  const ReelController& m = *m_;
  std::string s = what;
  char b[256];
  std::snprintf(b, sizeof b, " at %.2f s of game time after %lld spins: credits %d, bank %.2f, feature \"%s\"",
                engine_.total_time(), static_cast<long long>(r_.spins), m.view().credits, m.view().bank,
                m.view().current_feature.c_str());
  s += b;
  s += "; pending timers:";
  if (Scene* sc = engine_.scene())
    for (const auto& t : headless::Inspect::pending_timers(*sc)) s += " " + t;
  throw std::runtime_error(s);
}

// An offer already open returns at once, without spending game time. Otherwise observe() runs
// before each test, so that what happens while waiting is counted.
void Cabinet::await() {
  if (offer() != Offer::None || challenge_over()) return;
  const bool seen = engine_.run_until(
      [this] {
        observe();
        return offer() != Offer::None || challenge_over();
      },
      600);
  if (!seen) stuck("the machine offers nothing to press");
}

// The offer may be gone once the time has passed, so act() checks the state again after waiting
// and before it presses.
void Cabinet::wait(double seconds) {
  engine_.advance(seconds);
  observe();
}

void Cabinet::press_spin() {
  ReelController& m = *m_;
  // A full batch is closed at the press after it, not at its last spin, so that the prizes of that
  // spin still fall into it.
  if (batch_spins_ == kBatchSpins) close_batch();
  const Count wb = cents(m.view().win_bank);
  // The first sample sets both bounds; starting from the fields' zeros, a budget that stays above
  // zero would report a minimum of 0.
  if (r_.win_bank_samples == 0) {
    r_.win_bank_min = wb;
    r_.win_bank_max = wb;
  } else {
    r_.win_bank_min = std::min(r_.win_bank_min, wb);
    r_.win_bank_max = std::max(r_.win_bank_max, wb);
  }
  ++r_.win_bank_samples;
  r_.win_bank_sum += wb;

  // Read before the tap, which may change both the switch and money_in.
  const bool likeit = on(m.view().spinthewin);
  const Count before = cents(m.view().money_in);
  close_spin();
  // Taken before the tap, so that the credit this press spends is charged to the new spin and not
  // to the one just closed.
  const Count credits0 = r_.credits_played;
  engine_.tap("StartButton");
  // A rise of money_in is the proof that the press took a stake; without it no spin is counted or
  // opened.
  if (cents(m.view().money_in) > before) {
    spin_open_ = true;
    spin_paid_ = 0;
    spin_credits0_ = credits0;
    ++r_.spins;
    ++batch_spins_;
    if (likeit) ++r_.likeit_spins;
    cycle_hit_ = false;
    hold_decided_ = false;
    looked_ = false;
    last_spin_at_ = engine_.director().total_ticks();
  }
  observe();

  // Nothing of the recording backends is kept: a machine stays small however long it plays.
  engine_.audio().take();
  engine_.device().vibrations.clear();
  for (auto& line : engine_.log().take()) {
    if (r_.log_lines++ == 0) r_.first_log_line = line;
  }
}

void Cabinet::act(Offer o) {
  ReelController& m = *m_;
  Player& p = *player_;
  switch (o) {
    case Offer::None: return;
    case Offer::GameOver:
      wait(p.reaction());
      if (m.panel_gameover.visible() && engine_.tap("button_panel_play") == Director::PressResult::Done) ++r_.new_games;
      return;
    case Offer::Transfer:
      wait(p.reaction());
      if (m.view().credits == 0 && engine_.tap("TransferButton") == Director::PressResult::Done) ++r_.transfers;
      return;
    case Offer::Nudge: {
      // Reel 0 means the player presses Cancel to look first, and 1 to 3 name a hold button.
      // looked_ tells the player at the next nudge that it has looked, until a new spin clears it.
      const int reel = p.nudge(m, looked_);
      wait(p.reaction());
      if (reel == 0) {
        looked_ = true;
        if (m.view().nudgenumber > 0 && engine_.tap("CancelButton") == Director::PressResult::Done) ++r_.lookups;
        return;
      }
      static const char* kButtons[] = {"HoldButton1", "HoldButton2", "HoldButton3"};
      if (m.view().nudgenumber > 0 && engine_.tap(kButtons[reel - 1]) == Director::PressResult::Done) ++r_.nudges_used;
      return;
    }
    case Offer::Hold: {
      // Set even if the player holds nothing; otherwise offer() would return the same hold again
      // and the spin would never be pressed.
      hold_decided_ = true;
      ++r_.holds_offered;
      bool taken = false;
      static const char* kButtons[] = {"HoldButton1", "HoldButton2", "HoldButton3"};
      for (int reel : p.holds(m)) {
        wait(p.reaction());
        // If the offer closed during the wait, the remaining reels are left alone. Reels held so
        // far still count, and the offer as a whole counts once as taken.
        if (!hold_offer_open()) break;
        if (engine_.tap(kButtons[reel - 1]) == Director::PressResult::Done) {
          ++r_.reels_held;
          taken = true;
        }
      }
      if (taken) ++r_.holds_taken;
      return;
    }
    case Offer::SkillStop: {
      // With a target, the machine is watched until that number shows with Start lit, the feature
      // ends or the limit is reached. If the feature is still on, Start is pressed then, even when
      // the target never came.
      if (const int target = p.skill_target(); target > 0) {
        engine_.run_until(
            [&] {
              observe();
              return !on(m.view().skillnudgesenabled) ||
                     (m.view().skillnudgenumber == target && m.StartButton.enabled());
            },
            30);
      } else {
        wait(p.stop_delay());
      }
      if (on(m.view().skillnudgesenabled)) engine_.tap("StartButton");
      observe();
      return;
    }
    case Offer::PseudoStop:
      wait(p.stop_delay());
      if (on(m.view().pseudonudgesenabled)) engine_.tap("StartButton");
      observe();
      return;
    case Offer::Repeat:
      wait(p.reaction());
      if (on(m.view().yesnoenabled)) engine_.tap("StartButton");
      observe();
      return;
    case Offer::Spin:
      wait(p.reaction());
      // Another offer may have opened during the wait; in that case nothing is pressed and the
      // calling loop looks again.
      if (offer() == Offer::Spin) press_spin();
      return;
  }
}

// Books the open spin once; a second call does nothing, so press_spin(), play() and challenge()
// can all call it.
void Cabinet::close_spin() {
  if (!spin_open_) return;
  spin_open_ = false;
  const Count x = spin_paid_;
  ++r_.spin_pay_n;
  r_.spin_pay_sum += x;
  r_.spin_pay_ss += x * x;
  if (x == 0) {
    // The run is raised before it is compared, so this spin is part of it.
    r_.longest_losing_run = std::max(r_.longest_losing_run, ++losing_run_);
  } else {
    losing_run_ = 0;
  }
  session_paid_ += x;
  // Only full sessions are counted; the spins of an unfinished one stay out of the session sums.
  if (++session_spins_ == kSessionSpins) {
    ++r_.sessions;
    r_.session_sum += session_paid_;
    r_.session_ss += session_paid_ * session_paid_;
    session_spins_ = 0;
    session_paid_ = 0;
  }
  // The bankroll pays every credit the spin took (a repeat takes more) and
  // gets its pay; it is spent when it cannot pay for the next spin.
  bankroll_ += x - 50 * (r_.credits_played - spin_credits0_);
  ++bankroll_spins_;
  // A new bankroll of 1000 cents that loses 20 single-credit spins in a row stands at 0 after the
  // last, so 20 is entered as its life. One at exactly 50 can still pay and goes on.
  if (bankroll_ < 50) {
    ++r_.bankroll_life[bankroll_spins_];
    bankroll_ = kBankrollCents;
    bankroll_spins_ = 0;
  }
}

// The batch is the difference between the running totals and the marks left by the batch before. A
// thousand single-credit spins that pay 44000 cents give s = 50000 and p = 44000, a return of
// 0.88. The squares and the product are kept as sums, so the interval can be worked out without
// the single batches.
void Cabinet::close_batch() {
  const Count staked = 50 * r_.credits_played;
  const Count s = staked - batch_staked0_, p = r_.paid - batch_paid0_;
  ++r_.batches;
  r_.batch_s += s;
  r_.batch_p += p;
  r_.batch_ss += s * s;
  r_.batch_pp += p * p;
  r_.batch_sp += s * p;
  r_.series.push_back(SeriesPoint{r_.spins, staked, r_.paid, cents(m_->view().win_bank)});
  batch_staked0_ = staked;
  batch_paid0_ = r_.paid;
  batch_spins_ = 0;
}

// Plays `spins` more and returns the cabinet's own report, which later calls go on changing; a
// caller that needs the values as they are now must copy them. play(0) only plays on to the next
// spin offer and brings the totals up to date.
const Report& Cabinet::play(Count spins, std::atomic<Count>* progress) {
  const Count target = r_.spins + spins;
  Count reported = r_.spins;
  last_spin_at_ = engine_.director().total_ticks();
  for (;;) {
    await();
    const Offer o = offer();
    // The end comes only when the machine is ready for another spin, so features, nudges and
    // prizes of the last one are played out first.
    if (o == Offer::Spin && r_.spins >= target) break;
    act(o);
    // The shared counter is raised in steps of at least 256 spins, so that threads seldom meet on
    // it; the rest is added after the loop.
    if (progress && r_.spins - reported >= 256) {
      progress->fetch_add(r_.spins - reported, std::memory_order_relaxed);
      reported = r_.spins;
    }
    if (engine_.director().total_ticks() - last_spin_at_ > kNoSpinLimit) stuck("no spin for an hour");
  }
  if (progress) progress->fetch_add(r_.spins - reported, std::memory_order_relaxed);
  // The last batch may be short: 2500 spins give batches of 1000, 1000 and 500.
  if (batch_spins_ > 0) close_batch();
  close_spin();
  r_.bankrolls_unfinished = bankroll_spins_ > 0 ? 1 : 0;

  // Set, not added: these are totals since the cabinet was made, so a second play() does not count
  // the first one twice.
  r_.staked = 50 * r_.credits_played;
  r_.ticks = engine_.director().total_ticks();
  const RecordCounters now = record_counters(engine_.store());
  r_.record = RecordCounters{now.money_in - record0_.money_in, now.money_out - record0_.money_out,
                             now.hopper - record0_.hopper, now.cashbox - record0_.cashbox};
  r_.parts.front().block_spins = r_.spins;
  return r_;
}

// ---- a run ----

Report run_block(const RunOptions& o, Count block) {
  // `block` is numbered over all runs of a seed, while the index counts within this run. With 2500
  // spins in blocks of 1000, index 2 gets min(1000, 500) = 500 spins.
  const Count index = block - o.first_block;
  const Count spins = std::min(o.block_spins, o.spins - index * o.block_spins);
  Cabinet c(o.player, block_seed(o.seed, block), o.every_frame, o.presentation);
  Report r = c.play(spins, o.progress);
  // Replaces the cabinet's own part, which names the block's seed, with the run's seed and the
  // block's number.
  r.parts = {RunPart{o.seed, o.player, o.block_spins, block, 1}};
  return r;
}

Report run(const RunOptions& o) {
  if (o.block_spins <= 0) throw std::invalid_argument("a block needs at least one spin");
  if (!make_player(o.player, 0)) throw std::invalid_argument("unknown player " + o.player);
  // Rounded up, so 2500 spins in blocks of 1000 make 3 blocks; zero or fewer spins make none.
  const Count blocks = o.spins > 0 ? (o.spins + o.block_spins - 1) / o.block_spins : 0;
  // Finished blocks go into the total in block order as soon as every block
  // before them is in; only those that finished early wait, so what a run
  // holds does not grow with its length.
  Report total;
  std::map<Count, Report> early;
  Count merged = 0;
  std::string error;
  Count error_block = -1;
  std::mutex guard;
  std::atomic<Count> next{0};
  std::atomic<bool> failed{false};
  auto worker = [&] {
    for (;;) {
      // Each call hands out a different index, so no block is played twice. After a failure no new
      // block is begun, but those already running finish.
      const Count i = next.fetch_add(1);
      if (i >= blocks || failed.load()) return;
      try {
        // The block is played without the lock, which is held only for storing and merging.
        Report r = run_block(o, o.first_block + i);
        std::lock_guard<std::mutex> lock(guard);
        early.emplace(i, std::move(r));
        // If blocks 1 and 2 finish first they wait in `early`; when block 0 arrives all three are
        // merged in order and `merged` becomes 3. The order matters because the series and the
        // parts follow it.
        for (auto it = early.begin(); it != early.end() && it->first == merged; it = early.erase(it), ++merged)
          merge(total, it->second);
      } catch (const std::exception& e) {
        std::lock_guard<std::mutex> lock(guard);
        // The first block in order that failed is the one reported.
        if (error_block < 0 || i < error_block) {
          error_block = i;
          error = "block " + std::to_string(o.first_block + i) + ": " + e.what();
        }
        failed = true;
      }
    }
  };
  // At least one worker and no more than there are blocks, so a thread count of zero or below
  // still runs.
  const int threads = static_cast<int>(std::max<Count>(1, std::min<Count>(o.threads, blocks)));
  if (threads == 1) {
    worker();
  } else {
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(worker);
    for (auto& t : pool) t.join();
  }
  // All workers have ended here, so the error can be read without the lock.
  if (!error.empty()) throw std::runtime_error(error);
  // A run without blocks still says which seed and player it was for.
  if (total.parts.empty()) total.parts.push_back(RunPart{o.seed, o.player, o.block_spins, o.first_block, 0});
  return total;
}

// Works like run(), but sums and score counts do not depend on order, so each block is added as
// soon as it is done.
ChallengeReport run_challenges(const ChallengeOptions& o) {
  if (o.block_challenges <= 0) throw std::invalid_argument("a block needs at least one challenge");
  if (!make_player(o.player, 0)) throw std::invalid_argument("unknown player " + o.player);
  const Count blocks = (o.challenges + o.block_challenges - 1) / o.block_challenges;
  ChallengeReport total;
  std::mutex guard;
  std::string error;
  std::atomic<Count> next{0};
  auto worker = [&] {
    for (;;) {
      const Count b = next.fetch_add(1);
      if (b >= blocks) return;
      try {
        ChallengeReport r;
        // The seed is changed first, so that these blocks do not repeat the games run() plays from
        // the same seed.
        Cabinet c(o.player, block_seed(o.seed ^ 0x6368616C6CULL, b));
        if (!o.fresh) c.play(o.warmup);
        const Count n = std::min(o.block_challenges, o.challenges - b * o.block_challenges);
        // Taken after the warm-up, so that only spins of the challenges are reported.
        const Count spins0 = c.play(0).spins;
        for (Count i = 0; i < n; ++i) ++r.scores[c.challenge(o.fresh)];
        r.challenges = n;
        r.spins = c.play(0).spins - spins0;
        std::lock_guard<std::mutex> lock(guard);
        total.challenges += r.challenges;
        total.spins += r.spins;
        for (const auto& [score, k] : r.scores) total.scores[score] += k;
      } catch (const std::exception& e) {
        std::lock_guard<std::mutex> lock(guard);
        error = "block " + std::to_string(b) + ": " + e.what();
        // Makes the other workers stop when they ask for their next block.
        next = blocks;
      }
    }
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < std::max(1, o.threads); ++t) pool.emplace_back(worker);
  for (auto& t : pool) t.join();
  if (!error.empty()) throw std::runtime_error(error);
  return total;
}

}  // namespace pf::sim
