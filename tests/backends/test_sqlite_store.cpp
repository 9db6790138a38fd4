#include "platform/sqlite/sqlite_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using pf::SqliteStore;
using pf::StoreValue;
using Record = std::vector<std::pair<std::string, StoreValue>>;

class RecordingLog final : public pf::Log {
public:
  void line(std::string_view text) override { lines.emplace_back(text); }
  bool mentions(std::string_view part) const {
    for (const auto& l : lines) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }
  std::string all() const {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
  }
  std::vector<std::string> lines;
};

std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(byte(rng));
  return out;
}

Record sorted(const std::map<std::string, StoreValue>& m) { return {m.begin(), m.end()}; }

// Runs one statement on a plain connection, outside the store.
void raw_exec(const fs::path& db, const char* sql) {
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
  char* err = nullptr;
  EXPECT_EQ(sqlite3_exec(h, sql, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  sqlite3_free(err);
  sqlite3_close(h);
}

class SqliteStoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "pf-sqlite-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    db = dir / "store.db";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Files in the directory named "<db>.corrupt-..." without a side suffix.
  std::vector<fs::path> asides() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("store.db.corrupt-", 0) == 0 && name.find("-wal") == std::string::npos &&
          name.find("-shm") == std::string::npos && name.find("-journal") == std::string::npos) {
        out.push_back(e.path());
      }
    }
    return out;
  }

  fs::path dir;
  fs::path db;
  RecordingLog log;
};

TEST_F(SqliteStoreTest, KeysAndValuesOfAnyShapeSurviveReopen) {
  const std::map<std::string, StoreValue> cases = {
      {"coins", 42},
      {"", std::string("empty key")},
      {"min", INT_MIN},
      {"max", INT_MAX},
      {"zero", 0},
      {"empty value", std::string()},
      {std::string("a\0b", 3), std::string("NUL inside the key")},
      {std::string("a\0", 2), -7},
      {"a", std::string("x\0y", 3)},
      {"\xff\xfe\x80", std::string("bytes that are not UTF-8")},
      {"line\nbreak", -1},
      {"'); DROP TABLE record; --", std::string("it's \"quoted\"")},
      {"caf\xc3\xa9", std::string("caf\xc3\xa9")},
      {std::string(5000, 'k'), std::string(200000, 'v')},
  };
  {
    SqliteStore store(db.string(), log);
    ASSERT_TRUE(store.persistent()) << log.all();
    // Empty views are passed as default views, whose data() is null.
    auto view = [](const std::string& s) {
      return s.empty() ? std::string_view() : std::string_view(s);
    };
    for (const auto& [key, value] : cases) {
      if (const int* i = std::get_if<int>(&value)) {
        store.set_int(view(key), *i);
      } else {
        store.set_string(view(key), view(std::get<std::string>(value)));
      }
    }
    EXPECT_EQ(store.dump(), sorted(cases));
  }
  SqliteStore reopened(db.string(), log);
  ASSERT_TRUE(reopened.persistent());
  for (const auto& [key, value] : cases) EXPECT_EQ(reopened.get(key), value) << "key " << key;
  EXPECT_EQ(reopened.dump(), sorted(cases));
  EXPECT_TRUE(log.lines.empty()) << log.all();
}

TEST_F(SqliteStoreTest, AWriteReplacesAValueOfEitherType) {
  struct Step {
    std::optional<int> i;
    std::string s;
  };
  const std::vector<std::vector<Step>> sequences = {
      {{1, ""}, {std::nullopt, "one"}},
      {{std::nullopt, "one"}, {2, ""}},
      {{1, ""}, {2, ""}},
      {{std::nullopt, "one"}, {std::nullopt, ""}},
      {{1, ""}, {std::nullopt, "one"}, {3, ""}},
  };
  for (std::size_t n = 0; n < sequences.size(); ++n) {
    SCOPED_TRACE("sequence " + std::to_string(n));
    const std::string key = "key" + std::to_string(n);
    StoreValue last;
    {
      SqliteStore store(db.string(), log);
      for (const Step& step : sequences[n]) {
        if (step.i) {
          store.set_int(key, *step.i);
          last = *step.i;
        } else {
          store.set_string(key, step.s);
          last = step.s;
        }
        EXPECT_EQ(store.get(key), last);
      }
    }
    SqliteStore reopened(db.string(), log);
    EXPECT_EQ(reopened.get(key), last);
    EXPECT_EQ(reopened.dump().size(), n + 1);
  }
}

TEST_F(SqliteStoreTest, MissingKeysReadAsNothing) {
  SqliteStore store(db.string(), log);
  EXPECT_EQ(store.get("anything"), std::nullopt);
  EXPECT_EQ(store.get(""), std::nullopt);
  store.set_int("a", 1);
  const std::string_view near_misses[] = {"A", "a ", "", std::string_view("a\0", 2), "aa"};
  for (std::string_view near : near_misses) {
    EXPECT_EQ(store.get(near), std::nullopt) << "near miss '" << near << "'";
  }
  EXPECT_EQ(store.get("a"), StoreValue(1));
}

TEST_F(SqliteStoreTest, DeleteAllEmptiesTheFileAndLeavesItWritable) {
  for (bool in_batch : {false, true}) {
    SCOPED_TRACE(in_batch ? "inside a batch" : "outside a batch");
    {
      SqliteStore store(db.string(), log);
      store.set_int("coins", 5);
      store.set_string("name", "Ann");
      if (in_batch) store.begin_batch();
      store.delete_all();
      EXPECT_TRUE(store.dump().empty());
      store.set_int("after", 1);
      if (in_batch) store.end_batch();
    }
    SqliteStore reopened(db.string(), log);
    EXPECT_EQ(reopened.dump(), (Record{{"after", 1}}));
  }
  EXPECT_TRUE(log.lines.empty()) << log.all();
}

// A second store opened on the file sees only what has been committed.
TEST_F(SqliteStoreTest, ABatchLandsOnlyAtItsOutermostEnd) {
  for (int depth : {1, 2}) {
    SCOPED_TRACE("depth " + std::to_string(depth));
    std::error_code ec;
    fs::remove(db, ec);
    SqliteStore store(db.string(), log);
    store.set_int("x", 1);
    for (int d = 0; d < depth; ++d) store.begin_batch();
    store.set_int("x", 2);
    store.set_string("y", "two");
    for (int d = depth; d > 0; --d) {
      SqliteStore reader(db.string(), log);
      ASSERT_TRUE(reader.persistent()) << log.all();
      EXPECT_EQ(reader.dump(), (Record{{"x", 1}})) << "before end number " << depth - d + 1;
      store.end_batch();
    }
    SqliteStore reader(db.string(), log);
    EXPECT_EQ(reader.dump(), (Record{{"x", 2}, {"y", std::string("two")}}));
  }
  EXPECT_TRUE(log.lines.empty()) << log.all();
}

TEST_F(SqliteStoreTest, ABatchNeverEndedIsRolledBack) {
  {
    SqliteStore store(db.string(), log);
    store.set_int("x", 1);
    store.begin_batch();
    store.set_int("x", 2);
    store.set_int("y", 2);
  }
  EXPECT_TRUE(log.mentions("rolled it back")) << log.all();
  SqliteStore reopened(db.string(), log);
  EXPECT_EQ(reopened.dump(), (Record{{"x", 1}}));
}

TEST_F(SqliteStoreTest, EndWithoutBeginIsLoggedAndHarmless) {
  SqliteStore store(db.string(), log);
  store.end_batch();
  EXPECT_EQ(log.lines.size(), 1u) << log.all();
  store.set_int("x", 1);
  SqliteStore reader(db.string(), log);
  EXPECT_EQ(reader.get("x"), StoreValue(1));
}

// The child saves a batch over and over, each write of it carrying the same
// generation, and is killed at a random moment. The record the parent then
// finds must be one whole generation.
constexpr int kBatchKeys = 30;

std::string batch_key(int i) { return "k" + std::to_string(100 + i); }

Record generation(int gen) {
  std::map<std::string, StoreValue> m;
  for (int i = 0; i < kBatchKeys; ++i) {
    if (i % 2 == 0) {
      m[batch_key(i)] = gen;
    } else {
      m[batch_key(i)] = "generation " + std::to_string(gen);
    }
  }
  return sorted(m);
}

[[noreturn]] void save_batches_forever(const std::string& path, int ready_fd) {
  RecordingLog quiet;
  SqliteStore store(path, quiet);
  if (!store.persistent()) _exit(2);
  int gen = store.get_int(batch_key(0));
  bool told = false;
  for (;;) {
    ++gen;
    {
      pf::StoreBatch batch(store);
      for (int i = 0; i < kBatchKeys; ++i) {
        if (i % 2 == 0) {
          store.set_int(batch_key(i), gen);
        } else {
          store.set_string(batch_key(i), "generation " + std::to_string(gen));
        }
      }
    }
    if (!store.persistent()) _exit(3);
    if (!told) {
      told = write(ready_fd, "r", 1) == 1;
      if (!told) _exit(4);
    }
  }
}

TEST_F(SqliteStoreTest, AKillMidBatchLeavesTheOldRecordOrTheNewNeverAMix) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> delay_ms(0, 20);
  int last_gen = 0;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      save_batches_forever(db.string(), fds[1]);
    }
    ::close(fds[1]);
    char ready = 0;
    const ssize_t got = read(fds[0], &ready, 1);  // the first batch of this life is in
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(rng)));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ::close(fds[0]);
    ASSERT_EQ(got, 1) << "the child stopped before saving (status " << status << ")";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

    SqliteStore store(db.string(), log);
    ASSERT_TRUE(store.persistent()) << log.all();
    const int gen = store.get_int(batch_key(0));
    EXPECT_GT(gen, last_gen);
    ASSERT_EQ(store.dump(), generation(gen));
    last_gen = gen;
  }
  EXPECT_TRUE(log.lines.empty()) << log.all();
}

// Rows only an outside edit can make: skipped with a log line, left in the file.
TEST_F(SqliteStoreTest, AnUnreadableRowIsSkippedAndLeftInTheFile) {
  {
    SqliteStore store(db.string(), log);
    store.set_int("good", 1);
  }
  raw_exec(db,
           "INSERT INTO record VALUES(CAST('too big' AS BLOB), 4294967296, NULL);"
           "INSERT INTO record VALUES(CAST('a real' AS BLOB), 1.5, NULL);"
           "INSERT INTO record VALUES(CAST('too small' AS BLOB), -2147483649, NULL);");
  {
    SqliteStore store(db.string(), log);
    EXPECT_TRUE(store.persistent());
    EXPECT_EQ(store.dump(), (Record{{"good", 1}}));
    EXPECT_EQ(log.lines.size(), 3u) << log.all();
    for (const char* key : {"too big", "a real", "too small"})
      EXPECT_TRUE(log.mentions(key)) << key;
    store.set_int("later", 2);
  }
  sqlite3* h = nullptr;
  sqlite3_stmt* q = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
  ASSERT_EQ(sqlite3_prepare_v2(h, "SELECT count(*) FROM record", -1, &q, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(q, 0), 5);
  sqlite3_finalize(q);
  sqlite3_close(h);
}

// Contents that are not a usable record, keyed by what they are.
std::map<std::string, std::string> unusable_files(const fs::path& scratch) {
  std::map<std::string, std::string> out;
  out["random bytes"] = random_bytes(8192, 7);
  out["text"] = "coins=5\nname=Ann\nThis is not a database.\n";
  out["header then garbage"] = std::string("SQLite format 3\0", 16) + random_bytes(4080, 8);

  // One of our own files, damaged in the pages a plain read of the record
  // visits, and in the key index, which only an integrity check looks at.
  {
    const fs::path p = scratch / "damaged.db";
    RecordingLog quiet;
    {
      SqliteStore store(p.string(), quiet);
      for (int i = 0; i < 200; ++i)
        store.set_string("key" + std::to_string(i), std::string(300, 'v'));
    }
    sqlite3* h = nullptr;
    sqlite3_stmt* q = nullptr;
    sqlite3_open(p.c_str(), &h);
    sqlite3_prepare_v2(
        h, "SELECT rootpage FROM sqlite_master WHERE type = 'index' AND tbl_name = 'record'", -1,
        &q, nullptr);
    const long index_page = sqlite3_step(q) == SQLITE_ROW ? sqlite3_column_int(q, 0) : 0;
    sqlite3_finalize(q);
    sqlite3_close(h);

    const std::string bytes = read_bytes(p);
    constexpr long kPage = 4096;
    EXPECT_GE(bytes.size(), 3u * kPage);
    EXPECT_GT(index_page, 1);
    std::string table_hit = bytes;
    std::fill(table_hit.begin() + kPage, table_hit.begin() + 3 * kPage, '\xAA');
    out["damaged table pages"] = table_hit;
    std::string index_hit = bytes;
    std::fill(index_hit.begin() + (index_page - 1) * kPage, index_hit.begin() + index_page * kPage,
              '\xAA');
    out["damaged index page"] = index_hit;
  }
  // A sound database of some other program: neither ours to change nor to lose.
  {
    const fs::path p = scratch / "foreign.db";
    raw_exec(p,
             "CREATE TABLE scores(name TEXT, score REAL); INSERT INTO scores VALUES('Ann', 1.5);");
    out["someone else's database"] = read_bytes(p);
  }
  {
    const fs::path p = scratch / "other-layout.db";
    raw_exec(p, "CREATE TABLE record(name TEXT, value TEXT); INSERT INTO record VALUES('a', 'b');");
    out["a record table of another layout"] = read_bytes(p);
  }
  return out;
}

TEST_F(SqliteStoreTest, AnUnusableFileIsMovedAsideIntactAndAFreshRecordStarted) {
  const fs::path scratch = dir / "scratch";
  fs::create_directories(scratch);
  const std::regex aside_name(R"(store\.db\.corrupt-\d{8}T\d{6}Z)");
  for (const auto& [what, bytes] : unusable_files(scratch)) {
    SCOPED_TRACE(what);
    ASSERT_GE(bytes.size(), 16u);
    write_bytes(db, bytes);
    log.lines.clear();

    const std::time_t before = std::time(nullptr);
    {
      SqliteStore store(db.string(), log);
      ASSERT_TRUE(store.persistent()) << log.all();
      EXPECT_TRUE(store.dump().empty());
      store.set_int("fresh", 1);
    }
    const std::time_t after = std::time(nullptr);

    EXPECT_TRUE(log.mentions(db.string())) << log.all();
    EXPECT_TRUE(log.mentions("aside")) << log.all();
    const auto moved = asides();
    ASSERT_EQ(moved.size(), 1u);
    const std::string name = moved[0].filename().string();
    EXPECT_TRUE(std::regex_match(name, aside_name)) << name;
    bool stamped_now = false;
    for (std::time_t t = before; t <= after; ++t) {
      stamped_now =
          stamped_now || pf::sqlite_aside_path(scratch / "none" / "store.db", t).filename() == name;
    }
    EXPECT_TRUE(stamped_now) << name;
    EXPECT_TRUE(read_bytes(moved[0]) == bytes) << "the moved file changed";

    SqliteStore reopened(db.string(), log);
    EXPECT_EQ(reopened.dump(), (Record{{"fresh", 1}}));
    fs::remove(moved[0]);
  }
}

TEST_F(SqliteStoreTest, SideFilesGoAsideWithTheirFile) {
  const std::string main_bytes = "not a database";
  const std::map<std::string, std::string> sides = {{"-wal", random_bytes(500, 1)},
                                                    {"-shm", random_bytes(300, 2)},
                                                    {"-journal", random_bytes(700, 3)}};
  write_bytes(db, main_bytes);
  for (const auto& [suffix, bytes] : sides) write_bytes(db.string() + suffix, bytes);

  {
    SqliteStore store(db.string(), log);
    ASSERT_TRUE(store.persistent()) << log.all();
    EXPECT_TRUE(store.dump().empty());
  }
  const auto moved = asides();
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(read_bytes(moved[0]), main_bytes);
  for (const auto& [suffix, bytes] : sides) {
    EXPECT_EQ(read_bytes(moved[0].string() + suffix), bytes) << suffix;
  }
}

TEST(SqliteAsidePath, StampsUtcTimeAndCountsPastTakenNames) {
  const std::time_t when = 1709618828;  // 2024-03-05 06:07:08 UTC
  struct Case {
    std::vector<std::string> taken;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{}, "s.db.corrupt-20240305T060708Z"},
      {{"s.db.corrupt-20240305T060708Z"}, "s.db.corrupt-20240305T060708Z-1"},
      {{"s.db.corrupt-20240305T060708Z", "s.db.corrupt-20240305T060708Z-1"},
       "s.db.corrupt-20240305T060708Z-2"},
      {{"s.db.corrupt-20240305T060708Z-wal"}, "s.db.corrupt-20240305T060708Z-1"},
      {{"s.db.corrupt-20240305T060707Z", "s.db.corrupt-20240305T060708Z-2"},
       "s.db.corrupt-20240305T060708Z"},
  };
  for (const Case& c : cases) {
    std::string tmpl = (fs::temp_directory_path() / "pf-aside-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const fs::path d = tmpl;
    for (const auto& t : c.taken) write_bytes(d / t, "x");
    EXPECT_EQ(pf::sqlite_aside_path(d / "s.db", when), d / c.expected);
    fs::remove_all(d);
  }
}

TEST_F(SqliteStoreTest, AnUnusableLocationFallsBackToMemory) {
  const fs::path a_file = dir / "a-file";
  write_bytes(a_file, "keep me");
  const fs::path a_dir = dir / "a-dir";
  fs::create_directories(a_dir);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"inside a regular file", (a_file / "sub" / "store.db").string()},
      {"a directory", a_dir.string()},
      {"empty", ""},
      {"holding a NUL", (dir / std::string("bad\0name", 8)).string()},
  };
  for (const auto& [what, path] : cases) {
    SCOPED_TRACE(what);
    log.lines.clear();
    SqliteStore store(path, log);
    EXPECT_FALSE(store.persistent());
    EXPECT_TRUE(log.mentions("memory")) << log.all();
    store.set_int("coins", 3);
    store.begin_batch();
    store.set_string("coins", "three");
    store.set_int("spins", 1);
    store.end_batch();
    EXPECT_EQ(store.dump(), (Record{{"coins", std::string("three")}, {"spins", 1}}));
    store.delete_all();
    EXPECT_TRUE(store.dump().empty());
  }
  EXPECT_EQ(read_bytes(a_file), "keep me");
  EXPECT_TRUE(fs::is_directory(a_dir));
  EXPECT_TRUE(fs::is_empty(a_dir));
  EXPECT_TRUE(asides().empty());
}

// Another connection holds the write lock, so the store's next write fails.
TEST_F(SqliteStoreTest, AFailedWriteKeepsTheValueInMemoryAndTheFileWhole) {
  for (bool in_batch : {false, true}) {
    SCOPED_TRACE(in_batch ? "in a batch" : "a single write");
    std::error_code ec;
    fs::remove(db, ec);
    log.lines.clear();
    SqliteStore store(db.string(), log);
    store.set_int("x", 1);
    store.set_int("y", 1);

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    if (in_batch) store.begin_batch();
    store.set_int("x", 2);
    store.set_int("y", 2);
    if (in_batch) store.end_batch();
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    EXPECT_FALSE(store.persistent());
    EXPECT_TRUE(log.mentions(db.string())) << log.all();
    EXPECT_EQ(store.dump(), (Record{{"x", 2}, {"y", 2}}));
    store.set_int("z", 3);  // no longer reaches the file

    SqliteStore reopened(db.string(), log);
    EXPECT_TRUE(reopened.persistent());
    EXPECT_EQ(reopened.dump(), (Record{{"x", 1}, {"y", 1}}));
  }
}

}  // namespace
