/*
 * Drives a key and value store kept in a SQLite file and checks both what the store answers and
 * what reaches the disk. The fixture gives a test its own folder, database path and log; results
 * are read back through a second store, a plain SQLite connection or the raw bytes of the file.
 * Stores sit in inner blocks where closing them matters, because closing is what ends the locks
 * and settles the side files before the next look. Where a second process is needed, the tests
 * fork a child and keep in step with it through pipes, so that a store can be killed, hold the
 * record or vanish without closing. The full-disk and read-only tests mount a small file system
 * for themselves.
 */
#include "platform/sqlite/sqlite_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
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
#include <tuple>
#include <vector>

#include "platform/record_text.h"

namespace {

namespace fs = std::filesystem;
using pf::SqliteStore;
using pf::StoreValue;
using Record = std::vector<std::pair<std::string, StoreValue>>;

// Keeps the log lines so that a test can ask for silence or look for a phrase. A store can still
// log while it is being destroyed, as the unfinished batch test shows, so the log must be declared
// before the store and outlive it.
class RecordingLog final : public pf::Log {
public:
  // The text is only a view, so it is copied into a string of its own.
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

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty string.
std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  // Writing by length and not up to a NUL lets the contents hold zero bytes.
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The same size and seed give the same bytes, so a failing case can be repeated. The distribution
// draws int because the standard does not allow it for char types.
std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(byte(rng));
  return out;
}

// The map orders keys by their bytes taken as unsigned, with a shorter key before a longer one
// that it begins. A dump must come back in this same order to compare equal.
Record sorted(const std::map<std::string, StoreValue>& m) { return {m.begin(), m.end()}; }

// Runs one statement on a plain connection, outside the store.
void raw_exec(const fs::path& db, const char* sql) {
  sqlite3* h = nullptr;
  // An ASSERT in a helper returns from the helper only, and the calling test goes on with the
  // failure recorded.
  ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
  char* err = nullptr;
  // sqlite3_exec runs all the statements in the string, parted by semicolons, and callers below
  // rely on that. SQLite allocates the error text, so sqlite3_free must release it; a null pointer
  // is fine there.
  EXPECT_EQ(sqlite3_exec(h, sql, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  sqlite3_free(err);
  sqlite3_close(h);
}

class SqliteStoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "pf-sqlite-XXXXXX").string();
    // mkdtemp writes the finished name into its argument, so it needs a string that can be
    // changed.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    // Only the path is set. The file does not exist until a store, a plain connection or
    // write_bytes makes it.
    db = dir / "store.db";
  }
  void TearDown() override {
    std::error_code ec;
    // With an error code the removal does not throw, so a problem in clearing up cannot hide the
    // result of the test.
    fs::remove_all(dir, ec);
  }

  // Files in the directory named "<db>.KIND-..." without a side suffix.
  std::vector<fs::path> asides(const std::string& kind = "corrupt") const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      // rfind with position 0 tests for a prefix. The side files are passed over so that a
      // database moved together with its -wal counts as one.
      if (name.rfind("store.db." + kind + "-", 0) == 0 && name.find("-wal") == std::string::npos &&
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

// An integer edited into the record from outside reads the same on the
// desktop (this file) and in the browser (its record text): a value the
// record cannot hold reads as missing, any other as it stands.
TEST_F(SqliteStoreTest, AnOutsideIntegerReadsAsTheBrowserReadsIt) {
  { SqliteStore create(db.string(), log); }
  // The values sit on and just past the limits of a 32-bit int: 2147483647 must still read as
  // itself, while -2147483649 is one too low and must read as missing.
  const long long cases[] = {99999999999LL, -7, 2147483647, -2147483648LL, -2147483649LL, LLONG_MAX};
  std::string text;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string key = "k" + std::to_string(i), n = std::to_string(cases[i]);
    // The key is cast to a BLOB because that is how the store looks keys up; plain text in that
    // column would not compare equal to it.
    raw_exec(db, ("INSERT INTO record(key, ival) VALUES(CAST('" + key + "' AS BLOB), " + n + ")").c_str());
    // The browser's form of the same row, for example "i", a tab, "k1", a tab and "-7".
    text += "i\t" + key + "\t" + n + "\n";
  }
  SqliteStore desktop(db.string(), log);
  const pf::RecordRead browser = pf::read_record_text(text);
  ASSERT_FALSE(browser.damaged);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string key = "k" + std::to_string(i);
    const auto in_browser = browser.values.find(key);
    const std::optional<StoreValue> b =
        in_browser == browser.values.end() ? std::nullopt : std::optional<StoreValue>(in_browser->second);
    EXPECT_EQ(desktop.get(key), b) << cases[i];
    // Agreement alone would also hold if both sides read nothing, so this pins down which values
    // have to be there.
    EXPECT_EQ(b.has_value(), cases[i] >= INT_MIN && cases[i] <= INT_MAX) << cases[i];
  }
}

TEST_F(SqliteStoreTest, KeysAndValuesOfAnyShapeSurviveReopen) {
  // The strings with a NUL are built with a length, since a plain literal would end at the NUL.
  // That makes "a", "a\0" and "a\0b" three different keys, which a store that cut keys at a NUL
  // would fold into one.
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
    auto view = [](const std::string& s) { return s.empty() ? std::string_view() : std::string_view(s); };
    for (const auto& [key, value] : cases) {
      if (const int* i = std::get_if<int>(&value)) {
        store.set_int(view(key), *i);
      } else {
        store.set_string(view(key), view(std::get<std::string>(value)));
      }
    }
    // The dump is compared before closing and again after reopening, so a fault in the live store
    // can be told from one in the file.
    EXPECT_EQ(store.dump(), sorted(cases));
  }
  SqliteStore reopened(db.string(), log);
  ASSERT_TRUE(reopened.persistent());
  for (const auto& [key, value] : cases) EXPECT_EQ(reopened.get(key), value) << "key " << key;
  EXPECT_EQ(reopened.dump(), sorted(cases));
  EXPECT_TRUE(log.lines.empty()) << log.all();
}

TEST_F(SqliteStoreTest, AWriteReplacesAValueOfEitherType) {
  // One step is one write: an integer when i is set, otherwise the string s, which may be empty.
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
    // The sequences share one file but have a key each, so the record grows by one key with each
    // round.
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
    // After sequence n there must be n + 1 keys. A change of type that added a second row under
    // the same key would make it more.
    EXPECT_EQ(reopened.dump().size(), n + 1);
  }
}

TEST_F(SqliteStoreTest, MissingKeysReadAsNothing) {
  SqliteStore store(db.string(), log);
  EXPECT_EQ(store.get("anything"), std::nullopt);
  EXPECT_EQ(store.get(""), std::nullopt);
  store.set_int("a", 1);
  // These differ from the stored key by case, a trailing blank, a trailing NUL or length, so a
  // lookup that folds case or stops at a NUL would wrongly find "a".
  const std::string_view near_misses[] = {"A", "a ", "", std::string_view("a\0", 2), "aa"};
  for (std::string_view near : near_misses) {
    EXPECT_EQ(store.get(near), std::nullopt) << "near miss '" << near << "'";
  }
  EXPECT_EQ(store.get("a"), StoreValue(1));
}

TEST_F(SqliteStoreTest, DeleteAllEmptiesTheFileAndLeavesItWritable) {
  // The file is kept between the rounds, so the second starts with "after" from the first and has
  // to delete that as well.
  for (bool in_batch : {false, true}) {
    SCOPED_TRACE(in_batch ? "inside a batch" : "outside a batch");
    {
      SqliteStore store(db.string(), log);
      store.set_int("coins", 5);
      store.set_string("name", "Ann");
      if (in_batch) store.begin_batch();
      store.delete_all();
      EXPECT_TRUE(store.dump().empty());
      // In the batch round this write follows the deletion within the same batch, so both must
      // land together and in this order.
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
  // With depth 2 the first end_batch closes only the inner batch, so a reader before either end
  // must still see x as 1.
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
      // A second store in the same process is let in as a keeper. One in another process is told
      // that the record is in use, as the tests with a child show.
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
    // The block closes with this batch still open, so destroying the store has to undo both writes
    // and leave x at 1.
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
  // Had the unmatched end left the store counting itself inside a batch, this write would not be
  // committed and the reader below would not find it.
  store.set_int("x", 1);
  SqliteStore reader(db.string(), log);
  EXPECT_EQ(reader.get("x"), StoreValue(1));
}

// The child saves a batch over and over, each write of it carrying the same
// generation, and is killed at a random moment. The record the parent then
// finds must be one whole generation.
constexpr int kBatchKeys = 30;

// Adding 100 gives the keys three digits, k100 to k129, so their order as text is the order of
// their numbers.
std::string batch_key(int i) { return "k" + std::to_string(100 + i); }

// Builds what save_batches_forever writes for one generation, with integers under even keys and
// text under odd ones. The two must be changed together.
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
  // Goes on from the generation that an earlier child left in the file, so the numbers keep rising
  // from one round to the next.
  int gen = store.get_int(batch_key(0));
  bool told = false;
  for (;;) {
    ++gen;
    {
      // The batch object ends with this inner block, so the saves have been committed, or have
      // failed, before the store is asked whether it is still keeping them.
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
      // The parent is told once, after the first batch is in, so it cannot kill a child that has
      // saved nothing yet.
      told = write(ready_fd, "r", 1) == 1;
      if (!told) _exit(4);
    }
  }
}

TEST_F(SqliteStoreTest, AKillMidBatchLeavesTheOldRecordOrTheNewNeverAMix) {
  // The seed is new for each run and goes into the trace, so the delays of a failing run can be
  // drawn again.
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
    // This waits until the child has saved, or returns 0 if the child dies first. That works only
    // because the parent has closed its own copy of the writing end; otherwise the read would
    // never see the end of the pipe.
    const ssize_t got = read(fds[0], &ready, 1);  // the first batch of this life is in
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(rng)));
    // SIGKILL cannot be caught, so the child runs no destructor and commits nothing on its way
    // out.
    kill(pid, SIGKILL);
    int status = 0;
    // Waiting for the child makes sure that it is gone, and its locks with it, before the parent
    // opens the file.
    waitpid(pid, &status, 0);
    ::close(fds[0]);
    // The checks come after the kill, the wait and the close, so a failure here leaves no child or
    // descriptor behind.
    ASSERT_EQ(got, 1) << "the child stopped before saving (status " << status << ")";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

    SqliteStore store(db.string(), log);
    ASSERT_TRUE(store.persistent()) << log.all();
    const int gen = store.get_int(batch_key(0));
    // The child reported at least one new batch, so the generation must have moved on and not just
    // stayed whole.
    EXPECT_GT(gen, last_gen);
    // The first key tells the generation, and the other 29 must belong to it. With k100 at 8 and
    // k101 at "generation 7" the record would be a mix and fail.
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
  // The row 4294967296 is 2^32, which would turn into a believable 0 if it were cut to 32 bits. A
  // store that cast without checking the range would give a wrong value where it should skip the
  // row.
  raw_exec(db,
           "INSERT INTO record VALUES(CAST('too big' AS BLOB), 4294967296, NULL);"
           "INSERT INTO record VALUES(CAST('a real' AS BLOB), 1.5, NULL);"
           "INSERT INTO record VALUES(CAST('too small' AS BLOB), -2147483649, NULL);");
  {
    SqliteStore store(db.string(), log);
    EXPECT_TRUE(store.persistent());
    EXPECT_EQ(store.dump(), (Record{{"good", 1}}));
    // One line for each of the three rows, and none of them makes the store give up its file.
    EXPECT_EQ(log.lines.size(), 3u) << log.all();
    for (const char* key : {"too big", "a real", "too small"}) EXPECT_TRUE(log.mentions(key)) << key;
    store.set_int("later", 2);
  }
  sqlite3* h = nullptr;
  sqlite3_stmt* q = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
  ASSERT_EQ(sqlite3_prepare_v2(h, "SELECT count(*) FROM record", -1, &q, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
  // "good", the three skipped rows and "later" make 5, so neither reading nor the later write
  // removed what could not be read.
  EXPECT_EQ(sqlite3_column_int(q, 0), 5);
  sqlite3_finalize(q);
  sqlite3_close(h);
}

// Contents that are not a usable record, keyed by what they are.
std::map<std::string, std::string> unusable_files(const fs::path& scratch) {
  std::map<std::string, std::string> out;
  out["random bytes"] = random_bytes(8192, 7);
  out["text"] = "coins=5\nname=Ann\nThis is not a database.\n";
  // The header text has 15 characters and a NUL, and the length of 16 keeps that NUL. With 4080
  // random bytes after it the file is 4096 bytes long and looks like a database only at its start.
  out["header then garbage"] = std::string("SQLite format 3\0", 16) + random_bytes(4080, 8);

  // One of our own files, damaged in the pages a plain read of the record
  // visits, and in the key index, which only an integrity check looks at.
  {
    const fs::path p = scratch / "damaged.db";
    RecordingLog quiet;
    {
      SqliteStore store(p.string(), quiet);
      // 200 values of 300 bytes are 60000 bytes, enough to spread the table over many pages of
      // 4096 bytes.
      for (int i = 0; i < 200; ++i) store.set_string("key" + std::to_string(i), std::string(300, 'v'));
    }
    sqlite3* h = nullptr;
    sqlite3_stmt* q = nullptr;
    sqlite3_open(p.c_str(), &h);
    sqlite3_prepare_v2(h, "SELECT rootpage FROM sqlite_master WHERE type = 'index' AND tbl_name = 'record'", -1, &q,
                       nullptr);
    // The index's own page is looked up, since its place is SQLite's choice. If none is found this
    // gives 0, and the check that it is above 1 fails.
    const long index_page = sqlite3_step(q) == SQLITE_ROW ? sqlite3_column_int(q, 0) : 0;
    sqlite3_finalize(q);
    sqlite3_close(h);

    // The bytes are read after the store and the plain connection have closed, so that the saves
    // are in the main file and not still in a -wal beside it.
    const std::string bytes = read_bytes(p);
    constexpr long kPage = 4096;
    EXPECT_GE(bytes.size(), 3u * kPage);
    EXPECT_GT(index_page, 1);
    std::string table_hit = bytes;
    // This overwrites bytes 4096 to 12287, which are pages 2 and 3. Page 1, with the file header
    // and the list of tables, stays whole, so the damage shows only when the rows are read.
    std::fill(table_hit.begin() + kPage, table_hit.begin() + 3 * kPage, '\xAA');
    out["damaged table pages"] = table_hit;
    std::string index_hit = bytes;
    // SQLite counts pages from 1, so page n begins at (n - 1) * 4096: page 3 would run from byte
    // 8192 up to 12288.
    std::fill(index_hit.begin() + (index_page - 1) * kPage, index_hit.begin() + index_page * kPage, '\xAA');
    out["damaged index page"] = index_hit;
  }
  return out;
}

// Sound databases of some other program: neither ours to change nor to lose,
// and not damaged either.
std::map<std::string, std::string> foreign_files(const fs::path& scratch) {
  std::map<std::string, std::string> out;
  {
    const fs::path p = scratch / "foreign.db";
    raw_exec(p, "CREATE TABLE scores(name TEXT, score REAL); INSERT INTO scores VALUES('Ann', 1.5);");
    out["someone else's database"] = read_bytes(p);
  }
  {
    const fs::path p = scratch / "other-layout.db";
    // The table has the name the store uses but other columns, so the name alone must not be
    // enough to take the file for one of ours.
    raw_exec(p, "CREATE TABLE record(name TEXT, value TEXT); INSERT INTO record VALUES('a', 'b');");
    out["a record table of another layout"] = read_bytes(p);
  }
  return out;
}

TEST_F(SqliteStoreTest, AnUnusableFileIsMovedAsideIntactAndAFreshRecordStarted) {
  // The scratch folder is inside the test's folder and goes with it at the end. The search for
  // moved files does not look into subfolders, so what lies here is not counted.
  const fs::path scratch = dir / "scratch";
  fs::create_directories(scratch);
  std::vector<std::tuple<std::string, std::string, std::string>> cases;  // what, bytes, kind
  for (const auto& [what, bytes] : unusable_files(scratch)) cases.emplace_back(what, bytes, "corrupt");
  for (const auto& [what, bytes] : foreign_files(scratch)) cases.emplace_back(what, bytes, "foreign");
  for (const auto& [what, bytes, kind] : cases) {
    SCOPED_TRACE(what);
    // The pattern allows no counter after the time, so it holds only while no earlier file has
    // taken the same name.
    const std::regex aside_name("store\\.db\\." + kind + R"(-\d{8}T\d{6}Z)");
    ASSERT_GE(bytes.size(), 16u);
    write_bytes(db, bytes);
    log.lines.clear();

    // The time is noted on both sides of the opening, because the clock may pass into another
    // second while the file is being moved.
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
    const auto moved = asides(kind);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_TRUE(asides(kind == "corrupt" ? "foreign" : "corrupt").empty());
    const std::string name = moved[0].filename().string();
    EXPECT_TRUE(std::regex_match(name, aside_name)) << name;
    bool stamped_now = false;
    for (std::time_t t = before; t <= after; ++t) {
      // The folder "none" does not exist, so no name in it is taken and the function gives the
      // plain stamp without a counter. Only the file name is compared.
      stamped_now = stamped_now || pf::sqlite_aside_path(scratch / "none" / "store.db", t, kind).filename() == name;
    }
    EXPECT_TRUE(stamped_now) << name;
    // The comparison is inside EXPECT_TRUE so that a failure does not print thousands of
    // unreadable bytes.
    EXPECT_TRUE(read_bytes(moved[0]) == bytes) << "the moved file changed";

    SqliteStore reopened(db.string(), log);
    EXPECT_EQ(reopened.dump(), (Record{{"fresh", 1}}));
    // Without this, a next case of the same kind within the same second would get a counter on its
    // name and fail the pattern, and the count of moved files would be wrong.
    fs::remove(moved[0]);
  }
}

TEST_F(SqliteStoreTest, SideFilesGoAsideWithTheirFile) {
  const std::string main_bytes = "not a database";
  // The sizes and seeds differ, so two side files that changed places would be noticed.
  const std::map<std::string, std::string> sides = {
      {"-wal", random_bytes(500, 1)}, {"-shm", random_bytes(300, 2)}, {"-journal", random_bytes(700, 3)}};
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
    // The suffix must follow the whole new name, as in "store.db.corrupt-...Z-wal", because SQLite
    // finds a side file by adding its suffix to the name of the database.
    EXPECT_EQ(read_bytes(moved[0].string() + suffix), bytes) << suffix;
  }
}

TEST(SqliteAsidePath, StampsUtcTimeAndCountsPastTakenNames) {
  const std::time_t when = 1709618828;  // 2024-03-05 06:07:08 UTC
  struct Case {
    std::vector<std::string> taken;
    std::string expected;
  };
  // A name counts as taken even when only its -wal is there, since the moved file would otherwise
  // join up with a stranger's side file. In the last case another second is taken, and number 2 of
  // this one, but the plain name is free and is used.
  const std::vector<Case> cases = {
      {{}, "s.db.corrupt-20240305T060708Z"},
      {{"s.db.corrupt-20240305T060708Z"}, "s.db.corrupt-20240305T060708Z-1"},
      {{"s.db.corrupt-20240305T060708Z", "s.db.corrupt-20240305T060708Z-1"}, "s.db.corrupt-20240305T060708Z-2"},
      {{"s.db.corrupt-20240305T060708Z-wal"}, "s.db.corrupt-20240305T060708Z-1"},
      {{"s.db.corrupt-20240305T060707Z", "s.db.corrupt-20240305T060708Z-2"}, "s.db.corrupt-20240305T060708Z"},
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
  // The last path is built with its full length of 8 characters. Cut at the NUL it would name a
  // file "bad" in a folder that can be written, and the store would quietly keep its record there.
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
    // Batches, a change of type and deletion must all go on working when there is no file
    // underneath.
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
    // BEGIN IMMEDIATE takes the write lock at once, without waiting for a first change, so the
    // store's own write is refused although nothing in the file has changed.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    if (in_batch) store.begin_batch();
    store.set_int("x", 2);
    store.set_int("y", 2);
    if (in_batch) store.end_batch();
    // The lock is given up before the file is opened again, so the new store meets no obstacle and
    // shows what was left on disk.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    EXPECT_FALSE(store.persistent());
    EXPECT_TRUE(log.mentions(db.string())) << log.all();
    // The store must go on with the new values even though neither reached the file; the player's
    // session does not fall back to the old ones.
    EXPECT_EQ(store.dump(), (Record{{"x", 2}, {"y", 2}}));
    store.set_int("z", 3);  // no longer reaches the file

    SqliteStore reopened(db.string(), log);
    EXPECT_TRUE(reopened.persistent());
    // Both values are still the old ones. An x of 2 beside a y of 1 would mean that part of the
    // failed save had got through.
    EXPECT_EQ(reopened.dump(), (Record{{"x", 1}, {"y", 1}}));
  }
}

}  // namespace

namespace {

// A small tmpfs of our own, to make a full disk and a read-only mount for
// real. Needs the right to mount (root); the tests skip without it.
class OwnMount {
public:
  OwnMount(const fs::path& where, const char* size) : where_(where) {
    fs::create_directories(where_);
    // The size is passed as text in the form tmpfs reads, such as "256k", and caps what the mount
    // can hold.
    const std::string opts = std::string("size=") + size;
    mounted_ = ::mount("tmpfs", where_.c_str(), "tmpfs", 0, opts.c_str()) == 0;
  }
  ~OwnMount() {
    // MNT_DETACH takes the mount away even if something in it is still open. The object must go
    // before TearDown, so that the folder is an ordinary one again when it is removed.
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  bool set_read_only(bool ro) {
    // A remount changes only the flags, so source and type may be null. The kernel refuses to go
    // read-only while a file is open for writing, so a store on the mount must be closed first.
    return ::mount(nullptr, where_.c_str(), nullptr, MS_REMOUNT | (ro ? MS_RDONLY : 0), nullptr) == 0;
  }

private:
  fs::path where_;
  bool mounted_ = false;
};

// Saves `keys` and leaves the process without closing the store, so the
// saves are still in the -wal file (as after a crash).
void save_and_vanish(const fs::path& db, const Record& keys) {
  const pid_t pid = fork();
  if (pid == 0) {
    RecordingLog quiet;
    // Held by a bare pointer, the store is not destroyed when the child leaves, and _exit runs no
    // clean-up either. A normal close would fold the -wal into the main file and spoil the case.
    auto* store = new SqliteStore(db.string(), quiet);  // never closed
    for (const auto& [k, v] : keys) {
      if (const int* i = std::get_if<int>(&v)) store->set_int(k, *i);
      else store->set_string(k, std::get<std::string>(v));
    }
    _exit(store->persistent() ? 0 : 3);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // The child exits with 0 only if its store was still keeping the saves, so the caller can count
  // on them being on disk.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace

TEST_F(SqliteStoreTest, AStoreThatCannotBeWrittenPlaysTheSavedGameAndKeepsItForLater) {
  const Record saved = {{"bank", std::string("12.5")}, {"credits", 42}};
  for (bool crashed : {false, true}) {
    SCOPED_TRACE(crashed ? "saves still in the -wal" : "closed cleanly");
    // The two rounds use separate folders, so nothing from the first mount can be found in the
    // second.
    const fs::path mnt = dir / (crashed ? "ro-crashed" : "ro-clean");
    OwnMount m(mnt, "1m");
    // The skip returns from the whole test, so without the right to mount neither round is run.
    if (!m.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    const fs::path file = mnt / "record.db";
    if (crashed) {
      save_and_vanish(file, saved);
      // Makes sure the round tests what it is meant to: without a -wal it would be the clean case
      // over again.
      ASSERT_TRUE(fs::exists(file.string() + "-wal"));
    } else {
      SqliteStore store(file.string(), log);
      for (const auto& [k, v] : saved) {
        if (const int* i = std::get_if<int>(&v)) store.set_int(k, *i);
        else store.set_string(k, std::get<std::string>(v));
      }
    }
    ASSERT_TRUE(m.set_read_only(true));
    log.lines.clear();
    {
      SqliteStore store(file.string(), log);
      EXPECT_EQ(store.mode(), SqliteStore::Mode::read_only) << log.all();
      EXPECT_FALSE(store.persistent());
      EXPECT_NE(store.notice().find("Progress will not be kept"), std::string::npos);
      // In the crashed round the values are only in the -wal, so the store must read that too, on
      // a mount where it cannot create or change a file.
      EXPECT_EQ(store.dump(), saved) << log.all();
      store.set_int("credits", 41);  // the session goes on in memory
      EXPECT_EQ(store.get_int("credits"), 41);
    }
    ASSERT_TRUE(m.set_read_only(false));
    SqliteStore later(file.string(), log);
    EXPECT_EQ(later.mode(), SqliteStore::Mode::kept) << log.all();
    EXPECT_TRUE(later.notice().empty());
    // The credits are 42 again and not 41: the change made during the read-only session stayed in
    // memory.
    EXPECT_EQ(later.dump(), saved);
  }
}

TEST_F(SqliteStoreTest, AFullDiskAtStartUpPlaysTheSavedGameAndLosesNothingWhenSpaceComesBack) {
  const Record saved = {{"bank", std::string("7")}, {"credits", 9}, {"playername", std::string("ANN")}};
  for (bool crashed : {false, true}) {
    SCOPED_TRACE(crashed ? "saves still in the -wal" : "closed cleanly");
    const fs::path mnt = dir / (crashed ? "full-crashed" : "full-clean");
    OwnMount m(mnt, "256k");
    if (!m.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    const fs::path file = mnt / "record.db";
    if (crashed) {
      save_and_vanish(file, saved);
      fs::remove(file.string() + "-shm");  // as after a restart: -shm must be made anew
    } else {
      SqliteStore store(file.string(), log);
      for (const auto& [k, v] : saved) {
        if (const int* i = std::get_if<int>(&v)) store.set_int(k, *i);
        else store.set_string(k, std::get<std::string>(v));
      }
    }
    {
      // Blocks of 4096 bytes are written until one fails. The stream then closes but the file
      // stays, so the mount remains full until it is removed below.
      std::ofstream fill(mnt / "fill", std::ios::binary);
      const std::string block(4096, 'x');
      while (fill.write(block.data(), static_cast<std::streamsize>(block.size()))) {
      }
    }
    log.lines.clear();
    {
      SqliteStore store(file.string(), log);
      // The test leaves open which fallback is taken, as long as the store does not claim to keep
      // its saves.
      EXPECT_NE(store.mode(), SqliteStore::Mode::kept) << log.all();
      EXPECT_FALSE(store.notice().empty());
      EXPECT_EQ(store.dump(), saved) << log.all();
      store.set_int("credits", 8);
    }
    // A lack of space must not be taken for damage: moving the file aside would start a fresh
    // record in place of the saved game.
    EXPECT_TRUE(asides().empty());
    fs::remove(mnt / "fill");
    SqliteStore later(file.string(), log);
    EXPECT_EQ(later.mode(), SqliteStore::Mode::kept) << log.all();
    EXPECT_EQ(later.dump(), saved);
  }
}

// A first copy of the game in a child process, holding `db` until told to
// write once more; it exits 0 when that write was kept in the file, 7 when
// the store had gone to memory.
struct FirstCopy {
  // The pid stays at -1 if a pipe or the fork fails, and the tests check for that before they wait
  // on anything.
  pid_t pid = -1;
  int to_parent[2] = {-1, -1}, to_child[2] = {-1, -1};
  explicit FirstCopy(const fs::path& db) {
    if (pipe(to_parent) != 0 || pipe(to_child) != 0) return;
    pid = fork();
    // Only the parent returns from the constructor. The child runs the rest of it and leaves
    // through _exit, so no test code is run twice.
    if (pid != 0) return;
    RecordingLog quiet;
    SqliteStore first(db.string(), quiet);
    first.set_int("credits", 50);
    // The answer is sent after the first save, so a parent that has read 'k' knows that the record
    // exists and is held.
    char c = first.persistent() ? 'k' : 'm';
    if (write(to_parent[1], &c, 1) != 1) _exit(4);
    // The child waits here with its store open, and this is the time in which the parent opens a
    // second copy or takes the file away.
    if (read(to_child[0], &c, 1) != 1) _exit(5);
    first.set_int("credits", 49);
    _exit(first.persistent() ? 0 : 7);
  }
  bool keeping() {
    char c = 0;
    return read(to_parent[0], &c, 1) == 1 && c == 'k';
  }
  // Lets the child make its last write, then waits for it to end, so its hold on the record is
  // gone on return. It closes the pipes, so it can be called only once.
  int write_and_exit() {
    if (write(to_child[1], "g", 1) != 1) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    for (int fd : {to_parent[0], to_parent[1], to_child[0], to_child[1]}) ::close(fd);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(SqliteStoreTest, TheLockIsOnTheRecordItselfSoNoFileBesideItFreesIt) {
  FirstCopy first(db);
  ASSERT_GE(first.pid, 0);
  ASSERT_TRUE(first.keeping());
  // Nothing beside the record is made, so nothing there can be deleted to
  // let a second copy in.
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string().find(".lock"), std::string::npos) << e.path();
  // Removing a file that is not there is no error. If a lock file did exist, this would free it
  // and the second copy below would get in.
  fs::remove(db.string() + ".lock");
  {
    SqliteStore second(db.string(), log);
    EXPECT_EQ(second.mode(), SqliteStore::Mode::in_use) << log.all();
    second.set_int("credits", 1);
  }
  EXPECT_EQ(first.write_and_exit(), 0);
  SqliteStore next(db.string(), log);
  // The 49 is the first copy's last write; the second copy's 1 must not have reached the file.
  EXPECT_EQ(next.dump(), (Record{{"credits", 49}}));
}

TEST_F(SqliteStoreTest, ACopyWhoseRecordFileWasReplacedStopsWritingAndOverwritesNothing) {
  FirstCopy first(db);
  ASSERT_GE(first.pid, 0);
  ASSERT_TRUE(first.keeping());
  // The file is removed while the first copy runs; a second copy starts a
  // record of its own there and keeps it.
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(db.string() + suffix);
  {
    SqliteStore second(db.string(), log);
    // The path now leads to a new file which the first copy does not hold, so the second copy is a
    // proper keeper there.
    ASSERT_EQ(second.mode(), SqliteStore::Mode::kept) << log.all();
    second.set_int("credits", 12);
  }
  EXPECT_EQ(first.write_and_exit(), 7) << "the first copy saw its file was no longer its own";
  SqliteStore next(db.string(), log);
  // The record must still be the second copy's 12. A 49 would mean that the first had written by
  // name into a file that was not its own.
  EXPECT_EQ(next.dump(), (Record{{"credits", 12}}));
}

TEST_F(SqliteStoreTest, APathThatIsNotAFileIsLeftAloneAndNothingIsMadeBesideIt) {
  // Opening a FIFO can wait for somebody at the other end, so the store has to see what kind of
  // thing the path is before it treats it as a database.
  const fs::path fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Such a file may be on the machine already, so it is noted beforehand and compared afterwards.
  const bool dev_null_lock = fs::exists("/dev/null.lock");
  for (const fs::path& p : {fifo, fs::path("/dev/null"), dir}) {
    RecordingLog l;
    SqliteStore store(p.string(), l);
    EXPECT_EQ(store.mode(), SqliteStore::Mode::memory) << p;
    EXPECT_TRUE(l.mentions("not a file")) << l.all();
    store.set_int("credits", 3);
    EXPECT_EQ(store.get_int("credits"), 3);
    EXPECT_FALSE(fs::exists(p.string() + ".lock")) << p;
  }
  EXPECT_EQ(fs::exists("/dev/null.lock"), dev_null_lock);
}

TEST_F(SqliteStoreTest, ASecondCopyOfTheGameIsToldTheRecordIsInUseAndWritesNothing) {
  int to_parent[2], to_child[2];
  ASSERT_EQ(pipe(to_parent), 0);
  ASSERT_EQ(pipe(to_child), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // The steps are those of FirstCopy, but this child also checks that its own value is still 49,
  // not the second copy's 1, and exits with 6 if not.
  if (pid == 0) {
    RecordingLog quiet;
    SqliteStore first(db.string(), quiet);
    first.set_int("credits", 50);
    char c = first.persistent() ? 'k' : 'm';
    if (write(to_parent[1], &c, 1) != 1) _exit(4);
    if (read(to_child[0], &c, 1) != 1) _exit(5);  // the second copy has looked
    first.set_int("credits", 49);                 // still the keeper
    _exit(first.persistent() && first.get_int("credits") == 49 ? 0 : 6);
  }
  char c = 0;
  ASSERT_EQ(read(to_parent[0], &c, 1), 1);
  ASSERT_EQ(c, 'k');
  {
    SqliteStore second(db.string(), log);
    EXPECT_EQ(second.mode(), SqliteStore::Mode::in_use) << log.all();
    EXPECT_NE(second.notice().find("another window"), std::string::npos);
    EXPECT_TRUE(log.mentions("in use")) << log.all();
    // The second copy still shows the saved game, read from the file while the first one holds it.
    EXPECT_EQ(second.dump(), (Record{{"credits", 50}}));
    second.set_int("credits", 1);  // kept in its memory only
    EXPECT_EQ(second.get_int("credits"), 1);
  }
  ASSERT_EQ(write(to_child[1], "g", 1), 1);
  int status = 0;
  // The child has to be gone before the record is opened again, or the next store would also find
  // it in use.
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  for (int fd : {to_parent[0], to_parent[1], to_child[0], to_child[1]}) ::close(fd);

  // The first copy has gone, and its lock with it.
  SqliteStore next(db.string(), log);
  EXPECT_EQ(next.mode(), SqliteStore::Mode::kept) << log.all();
  // The first copy's last write survives, and the 1 set by the second copy does not.
  EXPECT_EQ(next.dump(), (Record{{"credits", 49}}));
}
