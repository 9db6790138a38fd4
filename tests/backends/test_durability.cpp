// Nothing a player saw saved is lost to a crash: a scripted session of the
// console on a record file is killed with SIGKILL at random moments, a few
// hundred times, and each time the reopened record must be one of the
// records a clean run of the same session committed, never a mix.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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

namespace pf {
namespace {

namespace fs = std::filesystem;
using Record = std::vector<std::pair<std::string, StoreValue>>;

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

std::string show(const Record& r) {
  std::ostringstream o;
  for (const auto& [k, v] : r) {
    o << k << "=";
    if (const int* i = std::get_if<int>(&v)) o << *i;
    else o << '"' << std::get<std::string>(v) << '"';
    o << " ";
  }
  return o.str();
}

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

TEST(Durability, AKilledSessionLeavesARecordThatACleanRunCommitted) {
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
  for (std::size_t i = 0; i < states.size(); ++i) index.emplace(states[i], i);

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

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  // Kill moments inside the run as measured: a busy machine slows some runs and
  // not others, and a moment past the end only wastes a round.
  std::uniform_real_distribution<double> when(0, 0.8 * whole_us);
  constexpr int kKills = 300;
  constexpr int kEnoughKills = 40;
  constexpr double kBudgetSeconds = 30;
  // A slow machine (the sanitizer build beside other tests) keeps going past
  // the budget until it has enough kills, up to this hard stop.
  constexpr double kHardStopSeconds = 150;
  int kills = 0, finished = 0, empty = 0;
  std::set<std::size_t> seen;
  const auto begin = std::chrono::steady_clock::now();
  // Up to kKills kills, as many as the budget allows, and never fewer than
  // kEnoughKills unless the hard stop comes first.
  for (int round = 0; kills < kKills; ++round) {
    const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    if (spent > kHardStopSeconds || (spent > kBudgetSeconds && kills >= kEnoughKills)) break;
    fs::remove_all(dir);
    fs::create_directories(dir);
    const pid_t pid = start_console(db);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(when(rng))));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) ++kills;
    else ++finished;

    headless::RecordingLog log;
    SqliteStore reopened(db.string(), log);
    ASSERT_EQ(reopened.mode(), SqliteStore::Mode::kept) << log.lines().size();
    const Record found = reopened.dump();
    auto it = index.find(found);
    ASSERT_NE(it, index.end()) << "round " << round << ": a record no clean run committed: " << show(found);
    seen.insert(it->second);
    if (it->second == 0) ++empty;
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("corrupt"), std::string::npos) << line;
  }
  fs::remove_all(dir);
  std::printf("durability: %d kills, %d runs finished first, %zu of %zu committed records met (%d empty)\n", kills,
              finished, seen.size(), states.size(), empty);
  EXPECT_GE(kills, kEnoughKills);
  EXPECT_GT(seen.size(), 10u) << "the kills should land all through the session";
}

}  // namespace
}  // namespace pf
