// The simulator: the same seed gives the same report whatever the threads,
// reports merge into the report of the combined run, the report's money
// agrees with the machine's stored record, and a bad command line says so.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <limits>
#include <fstream>
#include <sstream>
#include <string>

#include "apps/sim/report.h"
#include "apps/sim/runner.h"

namespace pf::sim {
namespace {

// Options not set here keep their RunOptions defaults, and the tests change threads, first_block,
// every_frame or seed on the copy they get. The seed is fixed, so two calls with equal arguments
// describe the same run.
RunOptions small_run(const std::string& player, Count spins, Count block) {
  RunOptions o;
  o.seed = 7;
  o.player = player;
  o.spins = spins;
  o.block_spins = block;
  return o;
}

// The parameter is the player's name, handed on as RunOptions::player or to a Cabinet.
class SimPlayers : public ::testing::TestWithParam<const char*> {};

TEST_P(SimPlayers, TheSameSeedGivesTheSameReportOnOneAndTwoThreads) {
  // 900 spins in blocks of 300 make 3 blocks, which two threads cannot share evenly, so the
  // outcome must not hang on which thread plays which block.
  RunOptions o = small_run(GetParam(), 900, 300);
  const Report one = run(o);
  o.threads = 2;
  const Report two = run(o);
  // Comparing the text first prints both reports on a mismatch, where the == below could only say
  // that they differ.
  EXPECT_EQ(to_json(one).dump(), to_json(two).dump());
  EXPECT_TRUE(one == two);
  EXPECT_EQ(one.spins, 900);
  ASSERT_EQ(one.parts.size(), 1u);
  EXPECT_EQ(one.parts[0].blocks, 3);

  // The options still ask for two threads here. That does not blur the result, since the two
  // thread counts have just been shown to agree.
  o.seed = 8;
  EXPECT_FALSE(run(o) == one) << "another seed plays another game";
}

TEST_P(SimPlayers, FastForwardPlaysAsSteppingEveryFrame) {
  // One block covers the whole run, and every_frame is the only option that differs between the
  // two runs, so a difference can come only from how the frames are passed over.
  RunOptions o = small_run(GetParam(), 400, 400);
  const Report jumping = run(o);
  o.every_frame = true;
  EXPECT_EQ(to_json(run(o)).dump(), to_json(jumping).dump());
}

TEST_P(SimPlayers, TwoRunsMergeIntoTheReportOfTheCombinedRun) {
  // 800 spins in blocks of 200 are four blocks, numbered 0 to 3. The two halves below must cover
  // exactly these numbers with the same seed, or the merged report would describe another game.
  RunOptions whole = small_run(GetParam(), 800, 200);
  const Report combined = run(whole);

  RunOptions first = small_run(GetParam(), 400, 200);
  RunOptions second = first;
  // The start is counted in blocks, not spins: the first run plays 400 / 200 = 2 blocks, numbers 0
  // and 1, so the second goes on at number 2.
  second.first_block = 2;
  Report merged = run(first);
  const Report b = run(second);
  // Through the JSON form, as reports made elsewhere arrive.
  Report b_read;
  std::string message;
  // The report goes through text and not just through the JSON tree, so a value that printing or
  // parsing changed would show up in the comparison that follows.
  ASSERT_TRUE(from_json(nlohmann::json::parse(to_json(b).dump()), b_read, message)) << message;
  EXPECT_TRUE(b_read == b);
  merge(merged, b_read);

  EXPECT_EQ(to_json(merged).dump(), to_json(combined).dump());
  ASSERT_EQ(merged.parts.size(), 1u) << "adjacent blocks of one run are one part";
  EXPECT_EQ(merged.parts[0].blocks, 4);
}

TEST_P(SimPlayers, TheReportAgreesWithTheStoredRecord) {
  Cabinet c(GetParam(), 11);
  // The cabinet keeps a running report, and play adds its spins to it; the challenge test below
  // reads the same totals with play(0).
  const Report& r = c.play(1000);
  ASSERT_EQ(r.spins, 1000);
  const RecordCounters now = record_counters(c.engine().store());
  const ReelController& m = c.machine();

  // Every spin, ordinary or like-it, books its 0.50 into money in.
  EXPECT_EQ(r.record.money_in, 50 * r.spins);
  // r.record holds the change over the run, while the stored record holds totals that start from
  // an opening figure. With 1000 spins the total is 20000 + 50 * 1000 = 70000 cents.
  EXPECT_EQ(now.money_in, 20000 + 50 * r.spins);
  // What the player saw counted into the bank is what the machine paid out.
  EXPECT_EQ(r.record.money_out, r.paid);
  EXPECT_EQ(now.money_out, 16000 + r.paid);
  // Ordinary stakes go to the hopper or the cash box; count steps leave the hopper.
  ASSERT_GT(now.hopper, 0);
  // Like-it spins are left out of the stakes here although they count as money in. For example,
  // 1000 spins with 20 like-it and 30000 cents paid must leave 50 * 980 - 30000 = 19000 cents
  // between hopper and cash box.
  EXPECT_EQ(r.record.hopper + r.record.cashbox, 50 * (r.spins - r.likeit_spins) - r.paid);
  // At rest the record holds what the machine holds.
  EXPECT_EQ(now.money_in, std::llround(m.view().money_in * 100));
  // The view's amounts times 100 are cents. Such a product can land a hair below a whole number,
  // so it is rounded and not cut off, which could lose a cent.
  EXPECT_EQ(now.money_out, std::llround(m.view().money_out * 100));
  EXPECT_EQ(now.hopper, std::llround(m.view().hopper * 100));
  EXPECT_EQ(now.cashbox, std::llround(m.view().cashbox * 100));

  // The report's own sums hold together.
  Count from_wins = 0;
  // The wins are keyed by the prize in cents with the number of times it was paid: an entry of 250
  // with a count of 3 adds 750.
  for (const auto& [cents, n] : r.wins) from_wins += cents * n;
  EXPECT_EQ(from_wins, r.paid);
  EXPECT_EQ(r.staked, 50 * r.credits_played);
  EXPECT_GE(r.credits_played, r.spins);
  // This has to stop the test on failure, because back() is called on the series next.
  ASSERT_FALSE(r.series.empty());
  EXPECT_EQ(r.series.back().spins, r.spins);
  EXPECT_EQ(r.series.back().paid, r.paid);
  EXPECT_EQ(r.win_bank_samples, r.spins);
  EXPECT_EQ(r.log_lines, 0) << r.first_log_line;

  // Spin by spin: every prize counted to a spin, sessions of whole 100 spins,
  // bankrolls that each paid for at least ten spins.
  EXPECT_EQ(r.spin_pay_n, r.spins);
  EXPECT_EQ(r.spin_pay_sum, r.paid);
  EXPECT_GE(r.spin_pay_ss, r.spin_pay_sum);  // whole cents: x * x >= x
  // Whole-number division drops an unfinished session at the end: at 100 spins a session, 1000
  // spins give 10 sessions, and 1050 would give 10 as well.
  EXPECT_EQ(r.sessions, r.spins / kSessionSpins);
  EXPECT_EQ(r.session_sum > 0, r.paid > 0);
  EXPECT_LE(r.session_sum, r.paid);
  EXPECT_GE(r.longest_losing_run, 1);
  EXPECT_LE(r.longest_losing_run, r.spins);
  Count bankroll_spins = 0;
  // The key is how many spins a bankroll lasted and the value how many bankrolls lasted that long,
  // so an entry of 12 with a count of 3 stands for 36 spins.
  for (const auto& [spins, n] : r.bankroll_life) {
    EXPECT_GE(spins, 10);
    bankroll_spins += spins * n;
  }
  // The bankrolls are played one after another, so their lives together cannot exceed the spins
  // played, and no more than one can still be running at the end.
  EXPECT_LE(bankroll_spins, r.spins);
  EXPECT_LE(r.bankrolls_unfinished, 1);
  EXPECT_GE(prizes(r), r.hits) << "a paying spin counts one prize or more";
  EXPECT_GT(pay_sd_per_spin(r), 0);
  EXPECT_LE(bankroll_quartile(r, 1), bankroll_quartile(r, 2));
  EXPECT_LE(bankroll_quartile(r, 2), bankroll_quartile(r, 3));
  // The interval after each point of a report's series.
  auto running_intervals = [](const Report& rep) {
    // A fresh RunningInterval is fed the points in order, so entry i of the result is the interval
    // known after points 0 to i, and nothing carries over from one report to the next.
    std::vector<std::optional<Interval>> out;
    RunningInterval band;
    for (const SeriesPoint& p : rep.series) out.push_back(band.add(p));
    return out;
  };
  EXPECT_FALSE(running_intervals(r).back().has_value()) << "one batch has no interval";

  // 1500 / 300 = 5 blocks give five points, so the band has five entries. The first has a single
  // batch behind it and must be empty, while the last has all five.
  const Report five = run(small_run(GetParam(), 1500, 300));  // five batches, one a block
  const auto band = running_intervals(five);
  ASSERT_EQ(band.size(), 5u);
  EXPECT_FALSE(band[0].has_value());
  ASSERT_TRUE(band.back().has_value());
  // The bounds are compared with no tolerance: adding points one at a time must end on the same
  // value as working from the finished report.
  EXPECT_EQ(band.back()->low, rtp_interval(five)->low) << "the band ends at the report's interval";
  EXPECT_EQ(band.back()->high, rtp_interval(five)->high);
}

// Each TEST_P above runs once for each name. These are the two players that the program's --player
// option names as its choices.
INSTANTIATE_TEST_SUITE_P(Players, SimPlayers, ::testing::Values("casual", "expert"));

// The compact series gives back every point as it was put in, large,
// negative and repeated values included, and compares as its points do.
TEST(SimReport, TheSeriesGivesBackEveryPointPutIn) {
  // Neighbouring points cover the awkward steps: a repeat with no change at all, a fall of staked
  // from 2^40 to 0, and values at both ends of the Count range. A packed form that lost a sign or
  // some high bits would give back a different point.
  const std::vector<SeriesPoint> points = {
      {1, 50, 0, 0},
      {2, 100, 250, -40},
      {2, 100, 250, -40},
      {1000, 50000, 3500, 13000},
      {std::numeric_limits<Count>::max() / 2, 1LL << 40, 1LL << 41, -(1LL << 50)},
      {std::numeric_limits<Count>::max(), 0, 0, std::numeric_limits<Count>::min()}};
  Series s, same, other;
  for (const SeriesPoint& p : points) {
    s.push_back(p);
    same.push_back(p);
    // The other series differs by one cent of paid in its points and has the same length, so the
    // comparison must look at the values and not just at the size.
    other.push_back(SeriesPoint{p.spins, p.staked, p.paid + 1, p.win_bank});
  }
  EXPECT_EQ(std::vector<SeriesPoint>(s.begin(), s.end()), points);
  EXPECT_EQ(s.size(), points.size());
  EXPECT_EQ(s.back(), points.back());
  EXPECT_EQ(s, same);
  EXPECT_FALSE(s == other);
  EXPECT_TRUE(Series().empty());
  // The two iterators come from two separate empty series, so being at the end must not depend on
  // which object an iterator came from.
  EXPECT_EQ(Series().begin(), Series().end());
}

// A long series (megabytes of points, past what it holds in memory) reads
// back whole, as does its copy, and a change of one point tells them apart.
TEST(SimReport, ALongSeriesReadsBackWholeAsDoesItsCopy) {
  std::vector<SeriesPoint> points;
  // The shifts and xors below make a fixed sequence, so the test uses the same points each time.
  // The starting value must not be zero, because zero would give zero for ever.
  std::uint64_t x = 88172645463325252ULL;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // Dropping two bits leaves at most 2^62 - 1, so the value fits a signed Count and can be
    // negated without overflow.
    return static_cast<Count>(x >> 2);
  };
  // 80000 points of four 64-bit numbers are 2,560,000 bytes unpacked, and numbers this scattered
  // leave little to pack. The braces evaluate the calls from left to right, which keeps the points
  // the same on each compiler.
  for (int i = 0; i < 80000; ++i) points.push_back(SeriesPoint{next(), next(), next(), -next()});
  Series s;
  for (const SeriesPoint& p : points) s.push_back(p);
  EXPECT_EQ(std::vector<SeriesPoint>(s.begin(), s.end()), points);
  const Series copy = s;
  EXPECT_EQ(copy, s);
  EXPECT_EQ(std::vector<SeriesPoint>(copy.begin(), copy.end()), points);
  // Only the last of the 80000 points is changed, so a comparison that stopped early, or looked at
  // the length alone, would take the two for equal.
  Series changed;
  for (std::size_t i = 0; i < points.size(); ++i)
    changed.push_back(i + 1 == points.size() ? SeriesPoint{1, 2, 3, 4} : points[i]);
  EXPECT_FALSE(changed == s);
}

TEST(SimReport, TheStreamedJsonIsTheTreesText) {
  // Without a series, with one point and with many (blocks of 1 spin make a
  // point each, the run with the most points for its length).
  for (const RunOptions& o : {small_run("casual", 0, 1), small_run("casual", 300, 300), small_run("expert", 60, 1)}) {
    // Zero spins are not run at all; an empty Report stands in, to cover a report without a
    // series.
    const Report r = o.spins > 0 ? run(o) : Report{};
    std::ostringstream streamed;
    write_json(r, streamed);
    // dump(1) indents by one space, and the streaming writer ends with a newline that the tree's
    // text lacks. Both forms must stay in step, so a field added to one has to be added to the
    // other at the same place.
    EXPECT_EQ(streamed.str(), to_json(r).dump(1) + "\n") << o.spins << " spins in blocks of " << o.block_spins;
  }
}

TEST(SimChallenge, AChallengeSpendsItsFiftyCreditsAndGivesTheQuickGameBack) {
  Cabinet c("casual", 3);
  c.play(300);
  const int credits = c.machine().view().credits;
  const double bank = c.machine().view().bank, win_bank = c.machine().view().win_bank;
  // play(0) adds no spins and gives the running total, so the difference of two such readings is
  // what the challenge itself played.
  const Count spins = c.play(0).spins;
  c.challenge(false);
  const Count played = c.play(0).spins - spins;
  EXPECT_GT(played, 0);
  // A spin can play more than one credit, so fifty credits last for fifty spins at the most.
  EXPECT_LE(played, 50);
  EXPECT_EQ(c.machine().view().game_type, "normal");
  EXPECT_EQ(c.machine().view().credits, credits);
  EXPECT_EQ(c.machine().view().bank, bank);
  EXPECT_NE(c.machine().view().win_bank, win_bank)
      << "the long-played record keeps what the challenge did to the budget";
}

TEST(SimChallenge, TheSameSeedGivesTheSameScoresOnOneAndTwoThreads) {
  for (const bool fresh : {true, false}) {
    ChallengeOptions o;
    // 12 challenges in blocks of 4 make 3 blocks for the two threads to share.
    o.challenges = 12;
    o.block_challenges = 4;
    o.fresh = fresh;
    o.warmup = 500;
    const ChallengeReport one = run_challenges(o);
    o.threads = 2;
    const ChallengeReport two = run_challenges(o);
    EXPECT_EQ(one.scores, two.scores);
    EXPECT_EQ(one.spins, two.spins);
    // The scores map a score to how many challenges reached it, so the counts must add up to 12. A
    // block lost or counted twice when the threads' results are joined would change that sum.
    Count n = 0;
    for (const auto& [score, k] : one.scores) n += k;
    EXPECT_EQ(n, 12);
  }
}

TEST(SimReport, ReadingRejectsWhatIsNotAReport) {
  Report r;
  std::string message;
  // This is sound JSON without the marks of a report, so it is refused as a whole. The case below
  // is a real report with one field of the wrong type, and there the message must name the field.
  EXPECT_FALSE(from_json(nlohmann::json::parse(R"({"spins": 3})"), r, message));
  EXPECT_NE(message.find("not a pubfruit-sim report"), std::string::npos) << message;

  nlohmann::json j = to_json(run(small_run("casual", 50, 50)));
  j["paid_cents"] = "lots";
  EXPECT_FALSE(from_json(j, r, message));
  EXPECT_NE(message.find("paid_cents"), std::string::npos) << message;
}

// ---- the program ----

struct Outcome {
  // A status of -1 means that no exit code was obtained, so it cannot be taken for one of the
  // codes the tests expect.
  int status = -1;
  std::string err;
};

// The arguments go through the shell unquoted, so spaces split them and a caller must not pass
// characters that the shell treats specially. Standard output is dropped; only the error text
// comes back.
Outcome run_sim(const std::string& args) {
  char name[] = "/tmp/pubfruit-sim-err-XXXXXX";
  // mkstemp fills in the Xs in the name and creates the file. The descriptor is closed at once,
  // since the shell opens the file again by its name.
  const int fd = mkstemp(name);
  close(fd);
  const std::string command = std::string(PUBFRUIT_SIM) + " " + args + " >/dev/null 2>" + name;
  const int raw = std::system(command.c_str());
  Outcome o;
  // std::system returns a wait status and not the exit code itself, so the code has to be taken
  // out of it.
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::ifstream in(name);
  std::stringstream ss;
  ss << in.rdbuf();
  o.err = ss.str();
  std::remove(name);
  return o;
}

TEST(SimProgram, ABadCommandLineSaysWhatIsWrongAndExitsWith2) {
  struct Case {
    const char* args;
    const char* says;
  };
  // The last cases sit at the edge of 2^63 - 1. Two blocks from number 9223372036854775806 would
  // end past it, and even one block from 9223372036854775807 would, so 9223372036854775806 is the
  // highest start for a single block.
  const Case cases[] = {
      {"", "--spins N is needed"},
      {"--spins 0", "--spins needs a whole number above 0, not '0'"},
      {"--spins 12x", "not '12x'"},
      {"--spins", "--spins needs a whole number above 0"},
      {"--spins 10 --player nobody", "--player needs one of casual, expert, not 'nobody'"},
      {"--spins 10 --threads 0", "--threads needs a whole number from 1 to 1024"},
      {"--spins 10 --seed -3", "--seed needs a whole number from 0 up"},
      {"--spins 10 --json", "--json needs a file name"},
      {"--spins 10 --frobnicate", "unknown argument '--frobnicate'"},
      {"merge", "merge needs at least one report"},
      {"merge --fast a.json", "unknown option --fast for merge"},
      // The blocks are counted and numbered within 64 bits.
      {"--spins 9223372036854775807", "--spins 9223372036854775807 in blocks of 10000 is too many to count"},
      {"--spins 20 --block 10 --first-block 9223372036854775806", "--first-block 9223372036854775806 leaves no room"},
      {"--spins 10 --first-block 9223372036854775807", "for the run's 1 block; at most 9223372036854775806"},
  };
  for (const Case& c : cases) {
    const Outcome o = run_sim(c.args);
    EXPECT_EQ(o.status, 2) << c.args;
    // The expected text may stand anywhere in the error output, so a message can say more around
    // it.
    EXPECT_NE(o.err.find(c.says), std::string::npos) << c.args << "\n" << o.err;
  }
}

TEST(SimProgram, MergesReportFilesIntoTheCombinedRunsReport) {
  char dir[] = "/tmp/pubfruit-sim-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string d = dir;
  // One run of 200 spins plays blocks 0 and 1. The two runs after it play block 0 and, through
  // --first-block 1, block 1, all with seed 3, which is what lets the merged file equal this one
  // byte for byte.
  ASSERT_EQ(run_sim("--spins 200 --block 100 --seed 3 --quiet --json " + d + "/all.json").status, 0);
  ASSERT_EQ(run_sim("--spins 100 --block 100 --seed 3 --quiet --json " + d + "/a.json").status, 0);
  ASSERT_EQ(run_sim("--spins 100 --block 100 --seed 3 --first-block 1 --quiet --json " + d + "/b.json").status, 0);
  ASSERT_EQ(run_sim("merge --json " + d + "/m.json --csv " + d + "/m.csv " + d + "/a.json " + d + "/b.json").status, 0);
  auto read = [](const std::string& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  EXPECT_EQ(read(d + "/m.json"), read(d + "/all.json"));
  const std::string csv = read(d + "/m.csv");
  // rfind with position 0 can match only at the very start, so the header must be the first line
  // of the file.
  EXPECT_EQ(csv.rfind("spins,rtp_percent,win_bank,rtp_low_percent,rtp_high_percent\n", 0), 0u) << csv;
  // A row starting with 200 shows that the table reaches the spins of both runs together.
  EXPECT_NE(csv.find("\n200,"), std::string::npos) << csv;

  // The stream is a temporary that closes at the end of the statement, so the text is on disk
  // before the program reads it.
  std::ofstream(d + "/bad.json") << "{\"spins\": 1}";
  const Outcome bad = run_sim("merge " + d + "/bad.json");
  // A file that is not a report exits with 1, apart from the 2 that a bad command line gives.
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("not a pubfruit-sim report"), std::string::npos) << bad.err;
  for (const char* f : {"all.json", "a.json", "b.json", "m.json", "m.csv", "bad.json"})
    std::remove((d + "/" + f).c_str());
  // rmdir takes only an empty folder, which is why the files are removed by name first.
  rmdir(dir);
}

TEST(SimProgram, AnOutputThatCannotBeWrittenIsRefusedBeforeTheRun) {
  char dir[] = "/tmp/pubfruit-sim-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string d = dir;
  struct Case {
    std::string args, says;
  } cases[] = {
      {"--json /no/such/dir/x.json", "cannot write /no/such/dir/x.json: there is no folder /no/such/dir"},
      {"--csv " + d, "cannot write " + d + ": it is a folder"},
      {"--plot /no/such/dir/p.svg", "cannot write /no/such/dir/p.svg"},
  };
  for (const Case& c : cases) {
    // A run long enough that finishing it first would show in the time.
    const auto t0 = std::chrono::steady_clock::now();
    // The output must be refused before a hundred million spins are played; the ten-second limit
    // below is how the test notices a refusal that came only after the run.
    const Outcome o = run_sim("--spins 100000000 --quiet " + c.args);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(o.status, 2) << c.args << "\n" << o.err;
    EXPECT_NE(o.err.find(c.says), std::string::npos) << c.args << "\n" << o.err;
    EXPECT_LT(secs, 10) << c.args;
    // The merge command must refuse the same outputs. No in.json is made in the folder, and the
    // status asked for is still 2, the one for a bad command line.
    const Outcome m = run_sim("merge " + c.args + " " + d + "/in.json");
    EXPECT_EQ(m.status, 2) << c.args << "\n" << m.err;
  }
  rmdir(dir);
}

TEST(SimReport, ImpossibleReportsAreRefusedWithWhatIsWrong) {
  // 2000 spins in blocks of 1000 are there to give at least two series points, which the
  // out-of-order case needs to swap.
  const Report good = run(small_run("casual", 2000, 1000));
  ASSERT_GE(good.series.size(), 2u);
  std::string message;
  // The unedited report has to pass, so that a refusal further down can be put down to the edit
  // alone.
  ASSERT_TRUE(check_report(good, message)) << message;
  const nlohmann::json j = to_json(good);
  struct Case {
    const char* what;
    std::function<void(nlohmann::json&)> edit;
    const char* says;
  };
  const Case cases[] = {
      {"a count of -2^63", [](nlohmann::json& r) { r["spins"] = std::numeric_limits<Count>::min(); }, "spins is"},
      {"negative hits", [](nlohmann::json& r) { r["hits"] = -1; }, "hits is -1, below zero"},
      {"more hits than spins", [](nlohmann::json& r) { r["hits"] = r["spins"].get<Count>() + 1; }, "hits ("},
      {"a stake that is not 50 a credit", [](nlohmann::json& r) { r["staked_cents"] = 7; }, "staked_cents (7)"},
      {"wins that do not add up", [](nlohmann::json& r) { r["paid_cents"] = r["paid_cents"].get<Count>() + 1; },
       "the wins add up to"},
      {"a win of no money",
       [](nlohmann::json& r) {
         // Three wins of 0 cents add nothing to the total, so the sums still agree and only a
         // check of the entry itself can refuse it.
         r["wins"].push_back({0, 3});
       },
       "is not a win paid"},
      {"more taken than offered", [](nlohmann::json& r) { r["holds_taken"] = r["holds_offered"].get<Count>() + 1; },
       "holds_taken"},
      {"a part of no blocks' size", [](nlohmann::json& r) { r["parts"][0]["block_spins"] = 0; }, "impossible blocks"},
      {"a series out of order", [](nlohmann::json& r) { std::swap(r["series"][0], r["series"][1]); }, "series point"},
      // Numbers are read as whole numbers of 64 bits, never cast from floats.
      {"a float count", [](nlohmann::json& r) { r["ticks"] = 1e30; }, "ticks is not a whole number within 64 bits"},
      {"a count past 64 bits", [](nlohmann::json& r) { r["ticks"] = std::numeric_limits<std::uint64_t>::max(); },
       "ticks is not a whole number within 64 bits"},
      {"a float win",
       [](nlohmann::json& r) {
         r["wins"].push_back({1e300, 1});
       },
       "a wins entry is not a whole number"},
      {"a float series point", [](nlohmann::json& r) { r["series"][0][0] = -1e300; }, "a series point is not a whole"},
      {"a float seed", [](nlohmann::json& r) { r["parts"][0]["seed"] = 1e30; }, "a seed is not a whole number"},
      {"a float version", [](nlohmann::json& r) { r["version"] = 1e300; }, "report version 1e+300 is not known"},
      {"bankroll counts past 64 bits",
       [](nlohmann::json& r) {
         // The two counts together pass 2^63 - 1 although each fits by itself, so the reader has
         // to notice the overflow while adding.
         r["bankroll_life"].push_back({1, std::numeric_limits<Count>::max()});
         r["bankroll_life"].push_back({1, std::numeric_limits<Count>::max()});
       },
       "the bankroll_life entries add up past 64 bits"},
      {"bankrolls lasting past the report's spins",
       [](nlohmann::json& r) {
         // Half the largest Count times 3 is past 64 bits, so the comparison with the report's
         // spins must not rest on a product that has wrapped round.
         r["bankroll_life"].push_back({std::numeric_limits<Count>::max() / 2, 3});
       },
       "the bankroll_life entries last more spins than the report has"},
  };
  for (const Case& c : cases) {
    nlohmann::json bad = j;
    c.edit(bad);
    Report r;
    // The message is shared by the cases, and clearing it keeps the text of an earlier refusal
    // from matching here.
    message.clear();
    EXPECT_FALSE(from_json(bad, r, message)) << c.what;
    EXPECT_NE(message.find(c.says), std::string::npos) << c.what << ": " << message;
  }

  // Two sound reports whose sums would pass the largest count.
  Report big = good;
  // Alone this count is valid, since it is still below the limit. Added to the ticks of a run that
  // played 2000 spins it is not, so the refusal must come from looking at the sum before merging.
  big.ticks = std::numeric_limits<Count>::max() - 1;
  ASSERT_TRUE(check_report(big, message)) << message;
  Report into = good;
  EXPECT_FALSE(can_merge(into, big, message));
  EXPECT_NE(message.find("ticks"), std::string::npos) << message;
  // The same target accepts another report, which shows that the refusal above came from the large
  // count.
  EXPECT_TRUE(can_merge(into, good, message)) << message;
}

}  // namespace
}  // namespace pf::sim
