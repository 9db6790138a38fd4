// Golden runs: a fixed-seed simulator run for each player and the console's
// whole answers to the scenario scripts, compared byte for byte with the files
// in tests/golden/ (written by scripts/make-golden.sh). A change meant to leave
// play alone (speed work, a refactor) must leave every byte of them alone.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string golden(const std::string& name) { return std::string(PUBFRUIT_GOLDEN) + "/" + name; }

int run(const std::string& command) {
  const int raw = std::system(command.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// Equal, or the first line where they part and the command that remakes them.
void expect_same(const std::string& got, const std::string& want_file) {
  const std::string want = read(want_file);
  ASSERT_FALSE(want.empty()) << "no golden file " << want_file;
  if (got == want) return;
  std::istringstream a(got), b(want);
  std::string la, lb;
  int line = 1;
  while (true) {
    const bool ra = static_cast<bool>(std::getline(a, la)), rb = static_cast<bool>(std::getline(b, lb));
    if (!ra || !rb || la != lb) {
      ADD_FAILURE() << want_file << " differs at line " << line << "\n  now:    " << (ra ? la : "(end)")
                    << "\n  golden: " << (rb ? lb : "(end)")
                    << "\n(scripts/make-golden.sh remakes the golden files when a change of play is meant)";
      return;
    }
    ++line;
  }
}

// The simulator leaves presentation out; with it run as well the bytes must
// be the same, so a rule that ever reads a lamp or a flasher shows at once.
class GoldenSim : public ::testing::TestWithParam<std::tuple<const char*, bool>> {};

TEST_P(GoldenSim, TheFixedSeedRunGivesTheSameSummaryJsonAndCsv) {
  const std::string player = std::get<0>(GetParam());
  const bool presentation = std::get<1>(GetParam());
  char dir[] = "/tmp/pubfruit-golden-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string d = dir;
  ASSERT_EQ(run(std::string(PUBFRUIT_SIM) + " --spins 20000 --seed 1 --player " + player +
                (presentation ? " --presentation" : "") + " --threads 4 --quiet --json " + d + "/r.json --csv " + d +
                "/r.csv >" + d + "/r.txt"),
            0);
  expect_same(read(d + "/r.txt"), golden("sim_" + player + ".txt"));
  expect_same(read(d + "/r.json"), golden("sim_" + player + ".json"));
  expect_same(read(d + "/r.csv"), golden("sim_" + player + ".csv"));
  for (const char* f : {"r.json", "r.csv", "r.txt"}) std::remove((d + "/" + f).c_str());
  rmdir(dir);
}

INSTANTIATE_TEST_SUITE_P(Players, GoldenSim,
                         ::testing::Combine(::testing::Values("casual", "expert"), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<const char*, bool>>& p) {
                           return std::string(std::get<0>(p.param)) +
                                  (std::get<1>(p.param) ? "_with_presentation" : "_without_presentation");
                         });

struct Script {
  std::string name;
  std::string path;  // under the source tree
};

// The scripts of tests/golden/scripts.list, one "NAME PATH" a line.
std::vector<Script> golden_scripts() {
  std::vector<Script> out;
  std::istringstream in(read(golden("scripts.list")));
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    Script s;
    if (words >> s.name >> s.path) out.push_back(s);
  }
  return out;
}

void PrintTo(const Script& s, std::ostream* os) { *os << s.path; }

class GoldenConsole : public ::testing::TestWithParam<Script> {};

TEST_P(GoldenConsole, TheScriptGetsTheSameAnswers) {
  const Script s = GetParam();
  char out[] = "/tmp/pubfruit-golden-console-XXXXXX";
  const int fd = mkstemp(out);
  ASSERT_GE(fd, 0);
  close(fd);
  const std::string script = std::string(PUBFRUIT_SOURCE) + "/" + s.path;
  ASSERT_EQ(run(std::string(PUBFRUIT_CONSOLE) + " " + script + " >" + out), 0) << script;
  expect_same(read(out), golden(std::string("console_") + s.name + ".txt"));
  std::remove(out);
}

INSTANTIATE_TEST_SUITE_P(Scripts, GoldenConsole, ::testing::ValuesIn(golden_scripts()),
                         [](const ::testing::TestParamInfo<Script>& p) { return p.param.name; });

}  // namespace
