// Nothing a player saw is lost to a crash: a scripted session of the console
// on a record file (a fixed seed: spins, wins, transfers, a jackpot, a win
// streak, a challenge) is killed with SIGKILL at random moments, and each
// time the reopened record must be one of the records a clean run of the
// same session committed, never a mix, with every stake counted as a spin.
// The game is then opened again on it: what was under way is finished, the
// record it reaches is one the clean run reached at or after the kill (no
// stake given back, no win lost), and play goes on with the money booked.
// PUBFRUIT_KILLS sets the number of kills (100 here; scripts/kill-campaign.sh
// runs 1,000), PUBFRUIT_KILL_SEED replays the moments of a failed run.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "apps/console/console.h"
#include "platform/headless/headless.h"
#include "platform/sqlite/sqlite_store.h"
#include "record/money.h"
#include "scenes/main_menu.h"
#include "tests/record_compare.h"

namespace pf {
namespace {

namespace fs = std::filesystem;
using testing::near;
using testing::Record;
using testing::same_record;
using testing::show;

// A store in memory that keeps a copy of the record at every point where the
// SQLite store commits: the end of the outermost batch, and every write or
// clear outside a batch.
class CommitRecorder final : public Store {
public:
  explicit CommitRecorder(std::vector<Record>& states) : states_(states) { states_.push_back({}); }
  std::optional<StoreValue> get(std::string_view key) const override { return mem_.get(key); }
  void set_int(std::string_view key, int value) override {
    mem_.set_int(key, value);
    committed();
  }
  void set_string(std::string_view key, std::string_view value) override {
    mem_.set_string(key, value);
    committed();
  }
  void delete_all() override {
    mem_.delete_all();
    committed();
  }
  void erase(std::string_view key) override {
    mem_.erase(key);
    committed();
  }
  std::vector<std::pair<std::string, StoreValue>> dump() const override { return mem_.dump(); }
  void begin_batch() override { ++depth_; }
  void end_batch() override {
    if (depth_ > 0 && --depth_ == 0) committed();
  }
  std::optional<std::uint64_t> revision() const override { return mem_.revision(); }

private:
  void committed() {
    if (depth_ == 0 && (states_.empty() || states_.back() != mem_.dump())) states_.push_back(mem_.dump());
  }
  headless::MemoryStore mem_;
  std::vector<Record>& states_;
  int depth_ = 0;
};

std::string session_path() { return std::string(PUBFRUIT_SCENARIOS) + "/saving_session.txt"; }

pid_t start_console(const fs::path& db) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int devnull = ::open("/dev/null", O_WRONLY);
    dup2(devnull, STDOUT_FILENO);
    dup2(devnull, STDERR_FILENO);
    execl(PUBFRUIT_CONSOLE, PUBFRUIT_CONSOLE, "--store", db.c_str(), session_path().c_str(), nullptr);
    _exit(127);
  }
  return pid;
}

// --- reading a record ---

double money(const Record& r, std::string_view key) {
  for (const auto& [k, v] : r)
    if (k == key)
      if (const auto* s = std::get_if<std::string>(&v)) return parse_money(*s).value_or(0);
  return 0;
}

int integer(const Record& r, std::string_view key) {
  for (const auto& [k, v] : r)
    if (k == key)
      if (const int* i = std::get_if<int>(&v)) return *i;
  return 0;
}

bool holds(const Record& r, std::string_view key) {
  for (const auto& kv : r)
    if (kv.first == key) return true;
  return false;
}

// Every stake taken is a spin counted: the first start books 200 in.
bool stakes_counted(const Record& r) {
  return !holds(r, "firstrun") || near(money(r, "money_in") - 200, 0.5 * integer(r, "totalspins"));
}
// The player's money and the regulator's: a stake moves half a credit into
// money_in, a count step moves an amount from money_out into the bank, a
// transfer moves the bank into credits; the hopper and cash box take every
// stake and pay every step.
double players_books(const Record& r) {
  return 0.5 * (integer(r, "credits") + integer(r, "savecredits")) + money(r, "bank") + money(r, "savebank") +
         money(r, "money_in") - money(r, "money_out");
}
double machines_books(const Record& r) {
  return money(r, "hopper") + money(r, "cashbox") - money(r, "money_in") + money(r, "money_out");
}

std::string phase_of(const Record& r) {
  for (const auto& [k, v] : r)
    if (k == "recall_phase")
      if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return "rest";
}

long env_number(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::strtol(v, nullptr, 10) : fallback;
}

// The game opened again on the record, as a restart does, until nothing is
// under way; then a spin more. Answers the record once resumed.
Record resume_and_play_on(const fs::path& db, int round) {
  console::Options o;
  o.store_path = db.string();
  console::Console c(o);
  std::ostringstream out;
  for (const char* line : {"seed 5", "net off", "start MainMenu"}) c.run_line(line, out);
  Store& store = c.engine().store();
  for (int i = 0; i < 1200 && store.get("recall_phase"); ++i) c.run_line("wait 0.05", out);
  const Record resumed = store.dump();
  EXPECT_FALSE(store.get("recall_phase")) << "round " << round << ": the game never finished what was under way";
  if (c.engine().controller_as<MenuController>() != nullptr) {
    for (const char* line : {"tap QuickGameButton", "wait 1"}) c.run_line(line, out);
  }
  const Record before = store.dump();
  for (const char* line : {"tap StartButton", "wait 12"}) c.run_line(line, out);
  const Record after = store.dump();
  EXPECT_TRUE(stakes_counted(after)) << "round " << round << ": " << show(after);
  EXPECT_TRUE(near(players_books(after), players_books(before)))
      << "round " << round << ": played on from " << show(before) << "\n to " << show(after);
  EXPECT_TRUE(near(machines_books(after), machines_books(before)))
      << "round " << round << ": played on from " << show(before) << "\n to " << show(after);
  EXPECT_FALSE(c.failed()) << out.str();
  return resumed;
}

TEST(Durability, AGameKilledAtAnyMomentResumesWithTheMoneyOfTheUninterruptedGame) {
  // Every record the clean run committed, in order.
  std::vector<Record> states;
  {
    console::Options o;
    o.make_store = [&states](Log&) { return std::make_unique<CommitRecorder>(states); };
    console::Console clean(o);
    std::ifstream in(session_path());
    ASSERT_TRUE(in) << session_path();
    std::ostringstream out;
    EXPECT_EQ(clean.run_stream(in, out), 0) << out.str();
  }
  ASSERT_GT(states.size(), 40u) << "the session should save often";
  std::map<Record, std::size_t> index;
  for (std::size_t i = 0; i < states.size(); ++i) {
    index.emplace(states[i], i);
    EXPECT_TRUE(stakes_counted(states[i])) << "clean record " << i << ": " << show(states[i]);
  }

  char tmpl[] = "/tmp/pubfruit-durability-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  const fs::path db = dir / "record.db";

  // The whole session, unkilled, ends on the clean run's last record.
  const auto t0 = std::chrono::steady_clock::now();
  {
    const pid_t pid = start_console(db);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  const double whole_us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
  std::printf("durability: %zu committed records; a whole run takes %.0f ms\n", states.size(), whole_us / 1000);
  {
    headless::RecordingLog log;
    SqliteStore reopened(db.string(), log);
    ASSERT_EQ(reopened.dump(), states.back()) << show(reopened.dump());
  }

  const unsigned seed = static_cast<unsigned>(env_number("PUBFRUIT_KILL_SEED", std::random_device{}()));
  SCOPED_TRACE("PUBFRUIT_KILL_SEED=" + std::to_string(seed));
  std::mt19937 rng(seed);
  // Kill moments inside the run as measured: a busy machine slows some runs and
  // not others, and a moment past the end only wastes a round.
  // A run that finishes before its kill was no longer than it lived, so the
  // moments close in on the run (the first run may have met a busy
  // machine that later ones do not).
  double window_us = whole_us;
  const long kKills = env_number("PUBFRUIT_KILLS", 100);
  // A slow machine (the sanitizer build beside other tests) stops here.
  const double kHardStopSeconds = 6.0 * static_cast<double>(kKills);
  int kills = 0, finished = 0;
  std::set<std::size_t> seen;
  std::map<std::string, int> phases;
  const auto begin = std::chrono::steady_clock::now();
  for (int round = 0; kills < kKills; ++round) {
    const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    if (spent > kHardStopSeconds) break;
    fs::remove_all(dir);
    fs::create_directories(dir);
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = start_console(db);
    ASSERT_GT(pid, 0);
    const double moment_us = std::uniform_real_distribution<double>(0, 0.9 * window_us)(rng);
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(moment_us)));
    kill(pid, SIGKILL);
    const double lived_us =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started).count();
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFSIGNALED(status)) {
      ++finished;
      window_us = std::min(window_us, lived_us);
      continue;
    }
    ++kills;

    Record found;
    {
      headless::RecordingLog log;
      SqliteStore reopened(db.string(), log);
      ASSERT_EQ(reopened.mode(), SqliteStore::Mode::kept) << log.lines().size();
      found = reopened.dump();
      for (const auto& line : log.lines()) EXPECT_EQ(line.find("corrupt"), std::string::npos) << line;
    }
    auto it = index.find(found);
    ASSERT_NE(it, index.end()) << "round " << round << ": a record no clean run committed: " << show(found);
    seen.insert(it->second);
    ++phases[phase_of(found)];
    if (integer(found, "challenge_under_way") == 1) ++phases["challenge"];
    ASSERT_TRUE(stakes_counted(found)) << "round " << round << ": a stake without its spin: " << show(found);
    if (it->second == 0) continue;  // killed before the first start wrote anything

    const Record resumed = resume_and_play_on(db, round);
    bool reached = false;
    for (std::size_t k = it->second; k < states.size() && !reached; ++k) reached = same_record(resumed, states[k]);
    ASSERT_TRUE(reached) << "round " << round << ": killed on " << show(found) << "\nresumed to a record no clean run "
                         << "reached after it: " << show(resumed);
  }
  fs::remove_all(dir);
  std::string met;
  for (const auto& [phase, n] : phases) met += " " + phase + " " + std::to_string(n);
  std::printf("durability: %d kills (killed in:%s), %d runs finished first, %zu of %zu committed records met\n", kills,
              met.c_str(), finished, seen.size(), states.size());
  EXPECT_EQ(kills, kKills) << "the hard stop came first";
  EXPECT_GT(seen.size(), 10u) << "the kills should land all through the session";
  // Most moments fall inside counts and spins; over a long campaign every
  // kind of moment is met.
  EXPECT_GE(phases.size(), 3u) << met;
  if (kKills >= 1000) {
    for (const char* phase : {"spin", "collect", "count", "transfer", "challenge"})
      EXPECT_GT(phases[phase], 0) << "no kill landed with a " << phase << " under way";
  }
}

}  // namespace
}  // namespace pf
