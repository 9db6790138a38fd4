#include "apps/board/board_store.h"

#include <algorithm>
#include <chrono>
#include <string>

namespace pf::board {

namespace {

long long as_int(const std::optional<std::string>& v) { return v ? std::atoll(v->c_str()) : 0; }

std::vector<BoardRow> rows_of(const Result& r) {
  std::vector<BoardRow> out;
  for (const auto& row : r.rows) out.push_back(BoardRow{row[0].value_or(""), as_int(row[1])});
  return out;
}

// A transaction that rolls back unless committed.
class Transaction {
public:
  explicit Transaction(Db& db) : db_(db) { db_.begin(); }
  ~Transaction() {
    if (!done_) db_.rollback();
  }
  void commit() {
    db_.commit();
    done_ = true;
  }

private:
  Db& db_;
  bool done_ = false;
};

// A table made again with the same rows under a new definition.
void rebuild(Db& db, const std::string& table, const std::string& columns, const std::string& names) {
  db.script("CREATE TABLE " + table + "_new(" + columns + ") WITHOUT ROWID; INSERT INTO " + table + "_new(" + names +
            ") SELECT " + names + " FROM " + table + "; DROP TABLE " + table + "; ALTER TABLE " + table +
            "_new RENAME TO " + table);
}

// A player's best of a week, and of all time: score, moment.
constexpr const char* kReadWeeklyBest = "SELECT score, at_us FROM weekly WHERE week = ? AND name = ?";
constexpr const char* kReadAlltimeBest = "SELECT score, at_us FROM alltime WHERE name = ?";
// Writing one; ?1 the board (the week, or "" for all time), ?2 the name, ?3
// the score, ?4 when.
constexpr const char* kWriteWeeklyBest =
    "INSERT INTO weekly(week, name, score, at_us) VALUES(?1, ?2, ?3, ?4) ON CONFLICT(week, name) DO UPDATE SET "
    "score = excluded.score, at_us = excluded.at_us";
constexpr const char* kWriteAlltimeBest =
    "INSERT INTO alltime(name, score, at_us) VALUES(?2, ?3, ?4) ON CONFLICT(name) DO UPDATE SET score = "
    "excluded.score, at_us = excluded.at_us";

}  // namespace

BoardStore::BoardStore(const std::string& database, int connections, const std::string& synchronous, bool create)
    : pool_(database, connections, synchronous, create) {
  {
    auto db = pool_.take();
    create_schema(*db);
  }
  // A connection of its own that only watches for commits, so a cached
  // board is checked without waiting for the working connection.
  if (!pool_.postgres()) watch_ = open_sqlite(database, synchronous, false);
}

void BoardStore::create_schema(Db& db) {
  const bool pg = db.postgres();
  const std::string big = pg ? "BIGINT" : "INTEGER";
  const std::string real = pg ? "DOUBLE PRECISION" : "REAL";
  const std::string id = pg ? "BIGSERIAL PRIMARY KEY" : "INTEGER PRIMARY KEY";
  // Several service processes may start at once on one PostgreSQL database.
  if (pg) db.script("SELECT pg_advisory_lock(7263001)");
  db.script("CREATE TABLE IF NOT EXISTS players(name TEXT PRIMARY KEY, uid TEXT NOT NULL, registered_us " + big +
            " NOT NULL);"
            "CREATE TABLE IF NOT EXISTS weekly(week TEXT NOT NULL, name TEXT NOT NULL, score " +
            big + " NOT NULL, at_us " + big +
            " NOT NULL, PRIMARY KEY(week, name));"
            "CREATE TABLE IF NOT EXISTS alltime(name TEXT PRIMARY KEY, score " +
            big + " NOT NULL, at_us " + big +
            " NOT NULL);"
            "CREATE TABLE IF NOT EXISTS submissions(id " +
            id + ", at_us " + big + " NOT NULL, week TEXT NOT NULL, name TEXT NOT NULL, uid TEXT NOT NULL, score " +
            big +
            " NOT NULL);"
            "CREATE TABLE IF NOT EXISTS tallies(name TEXT NOT NULL, uid TEXT NOT NULL, spins " +
            big + " NOT NULL, bank " + real + " NOT NULL, win_bank " + real + " NOT NULL, ads_shown " + big +
            " NOT NULL, ads_clicked " + big + " NOT NULL, money_in " + real + " NOT NULL, money_out " + real +
            " NOT NULL, cashbox " + real + " NOT NULL, hopper " + real + " NOT NULL, updated_us " + big +
            " NOT NULL, PRIMARY KEY(name, uid));");
  // SQLite ranks on each board's first rows instead (see migrate).
  if (pg)
    db.script(
        "CREATE INDEX IF NOT EXISTS weekly_rank ON weekly(week, score DESC, at_us);"
        "CREATE INDEX IF NOT EXISTS alltime_rank ON alltime(score DESC, at_us);");
  db.script("CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL)");
  const Result v = db.exec("SELECT value FROM meta WHERE key = 'schema_version'");
  const int version = v.rows.empty() ? 1 : static_cast<int>(as_int(v.rows[0][0]));
  if (version > kSchemaVersion) {
    if (pg) db.script("SELECT pg_advisory_unlock(7263001)");
    throw DbError("the database's schema " + std::to_string(version) + " is newer than this service's " +
                  std::to_string(kSchemaVersion) + "; run the newer service");
  }
  if (version < kSchemaVersion) migrate(db, version);
  if (pg) db.script("SELECT pg_advisory_unlock(7263001)");
}

// Each step brings the schema one version on, in one transaction.
void BoardStore::migrate(Db& db, int from) {
  const std::string big = db.postgres() ? "BIGINT" : "INTEGER";
  const std::string id = db.postgres() ? "BIGSERIAL PRIMARY KEY" : "INTEGER PRIMARY KEY";
  Transaction t(db);
  if (from < 2) {
    // Version 2: when a name's device was last heard of (the silence that
    // lets a name pass is counted from the upgrade, so no one loses a name
    // to it), whether the game drew the name itself, whether the operator
    // let it go; and the scores held for review.
    db.script("ALTER TABLE players ADD COLUMN seen_us " + big +
              " NOT NULL DEFAULT 0;"
              "ALTER TABLE players ADD COLUMN temporary INTEGER NOT NULL DEFAULT 0;"
              "ALTER TABLE players ADD COLUMN released INTEGER NOT NULL DEFAULT 0;"
              "UPDATE players SET seen_us = " +
              std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count()) +
              ";"
              "CREATE TABLE IF NOT EXISTS held(id " +
              id + ", week TEXT NOT NULL, name TEXT NOT NULL, uid TEXT NOT NULL, score " + big + " NOT NULL, at_us " +
              big + " NOT NULL, UNIQUE(week, name));");
  }
  if (from < 3 && !db.postgres()) {
    // Version 3, SQLite alone: the players and the bests kept in their
    // keys' order (one b-tree each, not a table and its key), and the rank
    // indexes replaced by each board's first rows. PostgreSQL keeps its
    // indexes: its service processes write at once, and a board's first
    // rows would make every score wait for the others of its week.
    rebuild(db, "players",
            "name TEXT PRIMARY KEY, uid TEXT NOT NULL, registered_us INTEGER NOT NULL, seen_us INTEGER NOT NULL "
            "DEFAULT 0, temporary INTEGER NOT NULL DEFAULT 0, released INTEGER NOT NULL DEFAULT 0",
            "name, uid, registered_us, seen_us, temporary, released");
    rebuild(db, "weekly",
            "week TEXT NOT NULL, name TEXT NOT NULL, score INTEGER NOT NULL, at_us INTEGER NOT NULL, PRIMARY "
            "KEY(week, name)",
            "week, name, score, at_us");
    rebuild(db, "alltime", "name TEXT PRIMARY KEY, score INTEGER NOT NULL, at_us INTEGER NOT NULL",
            "name, score, at_us");
    // A board is a week's date, or "" for all time.
    db.script(
        "CREATE TABLE board_top(board TEXT NOT NULL, score INTEGER NOT NULL, at_us INTEGER NOT NULL, name TEXT NOT "
        "NULL, PRIMARY KEY(board, score DESC, at_us, name)) WITHOUT ROWID;"
        "CREATE TABLE board_rows(board TEXT PRIMARY KEY, rows INTEGER NOT NULL) WITHOUT ROWID;");
    refill(db, "");
    for (const auto& row : db.exec("SELECT DISTINCT week FROM weekly").rows) refill(db, row[0].value_or(""));
  }
  db.exec("DELETE FROM meta WHERE key = 'schema_version'");
  db.exec("INSERT INTO meta(key, value) VALUES('schema_version', ?)", {std::to_string(kSchemaVersion)});
  t.commit();
}

Ownership BoardStore::own(const std::string& name, const std::string& uid, bool temporary, long long now_us,
                          long long claim_after_us, const std::function<bool()>& may_register, Passing& passed) {
  // The owner's last word is written at most once a minute.
  constexpr long long kSeenGrain_us = 60'000'000;
  auto db = pool_.take();
  // Two devices may race for a free or passing name; every write is
  // conditional on what was read, and a lost race reads again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const Result r = db->exec("SELECT uid, seen_us, released FROM players WHERE name = ?", {name});
    if (r.rows.empty()) {
      if (!may_register()) return Ownership::NotAllowed;
      if (db->exec("INSERT INTO players(name, uid, registered_us, seen_us, temporary, released) VALUES(?, ?, ?, ?, "
                   "?, 0) ON CONFLICT(name) DO NOTHING",
                   {name, uid, now_us, now_us, static_cast<long long>(temporary)})
              .changes == 1)
        return Ownership::Registered;
      continue;
    }
    const std::string owner = r.rows[0][0].value_or("");
    const long long seen = as_int(r.rows[0][1]), released = as_int(r.rows[0][2]);
    if (owner == uid) {
      if (now_us - seen > kSeenGrain_us)
        db->exec("UPDATE players SET seen_us = ? WHERE name = ? AND uid = ?", {now_us, name, uid});
      return Ownership::Owner;
    }
    if (!released && now_us - seen < claim_after_us) return Ownership::Taken;
    if (db->exec("UPDATE players SET uid = ?, seen_us = ?, released = 0 WHERE name = ? AND uid = ? AND seen_us = ? "
                 "AND released = ?",
                 {uid, now_us, name, owner, seen, released})
            .changes == 1) {
      passed = Passing{owner, released != 0};
      return Ownership::Claimed;
    }
  }
  return Ownership::Taken;
}

bool BoardStore::release_name(const std::string& name) {
  auto db = pool_.take();
  return db->exec("UPDATE players SET released = 1 WHERE name = ?", {name}).changes == 1;
}

long long BoardStore::expire_temporary(long long before_us) {
  auto db = pool_.take();
  return db
      ->exec(
          "DELETE FROM players WHERE temporary = 1 AND seen_us < ? AND NOT EXISTS (SELECT 1 FROM alltime a WHERE "
          "a.name = players.name) AND NOT EXISTS (SELECT 1 FROM held h WHERE h.name = players.name)",
          {before_us})
      .changes;
}

void BoardStore::hold(const std::string& week, const std::string& name, const std::string& uid, long long score,
                      long long now_us) {
  auto db = pool_.take();
  db->exec(
      "INSERT INTO held(week, name, uid, score, at_us) VALUES(?, ?, ?, ?, ?) ON CONFLICT(week, name) DO UPDATE SET "
      "uid = excluded.uid, score = excluded.score, at_us = excluded.at_us WHERE excluded.score > held.score",
      {week, name, uid, score, now_us});
}

std::vector<HeldScore> BoardStore::held() {
  auto db = pool_.take();
  std::vector<HeldScore> out;
  for (const auto& row : db->exec("SELECT id, week, name, uid, score, at_us FROM held ORDER BY id").rows)
    out.push_back(HeldScore{as_int(row[0]), row[1].value_or(""), row[2].value_or(""), row[3].value_or(""),
                            as_int(row[4]), as_int(row[5])});
  return out;
}

bool BoardStore::approve(long long id) {
  auto db = pool_.take();
  const Result r = db->exec("SELECT week, name, uid, score, at_us FROM held WHERE id = ?", {id});
  if (r.rows.empty()) return false;
  const auto& row = r.rows[0];
  // Put through before the hold is forgotten: a crash between the two
  // leaves a held score whose approval changes nothing.
  submit_on(*db, row[0].value_or(""), row[1].value_or(""), row[2].value_or(""), as_int(row[3]), as_int(row[4]));
  db->exec("DELETE FROM held WHERE id = ?", {id});
  return true;
}

bool BoardStore::reject(long long id) {
  auto db = pool_.take();
  return db->exec("DELETE FROM held WHERE id = ?", {id}).changes == 1;
}

bool BoardStore::submit(const std::string& week, const std::string& name, const std::string& uid, long long score,
                        long long now_us) {
  auto db = pool_.take();
  return submit_on(*db, week, name, uid, score, now_us);
}

bool BoardStore::submit_on(Db& db, const std::string& week, const std::string& name, const std::string& uid,
                           long long score, long long now_us) {
  if (db.postgres()) {
    // One statement, so one round trip, and atomic as any statement is.
    const Result r = db.exec(
        "WITH w AS (INSERT INTO weekly(week, name, score, at_us) VALUES($1::text, $2::text, $3::bigint, "
        "$4::bigint) ON CONFLICT(week, name) DO UPDATE SET score = excluded.score, at_us = excluded.at_us "
        "WHERE excluded.score > weekly.score RETURNING 1), "
        "a AS (INSERT INTO alltime(name, score, at_us) SELECT $2::text, $3::bigint, $4::bigint FROM w "
        "ON CONFLICT(name) DO UPDATE SET score = excluded.score, at_us = excluded.at_us "
        "WHERE excluded.score > alltime.score RETURNING 1), "
        "s AS (INSERT INTO submissions(at_us, week, name, uid, score) SELECT $4::bigint, $1::text, $2::text, "
        "$5::text, $3::bigint FROM w RETURNING 1) "
        "SELECT COUNT(*) FROM w",
        {week, name, score, now_us, uid});
    return as_int(r.rows.at(0)[0]) == 1;
  }
  if (!ends_kept_) ends_.clear();
  // A batch holds the write lock already; a lone score reads under it too,
  // so that no other connection's commit comes between the read and the
  // write.
  std::optional<Transaction> t;
  if (!ends_kept_) t.emplace(db);
  const auto best = [](const Result& r) -> std::optional<Best> {
    if (r.rows.empty()) return std::nullopt;
    return Best{as_int(r.rows[0][0]), as_int(r.rows[0][1])};
  };
  const std::optional<Best> weekly = best(db.exec(kReadWeeklyBest, {week, name}));
  if (weekly && weekly->score >= score) return false;  // nothing written
  try {
    if (!t) t.emplace(db);
    raise_best(db, kWriteWeeklyBest, week, weekly, name, score, now_us);
    const std::optional<Best> alltime = best(db.exec(kReadAlltimeBest, {name}));
    if (!alltime || alltime->score < score) raise_best(db, kWriteAlltimeBest, "", alltime, name, score, now_us);
    db.exec("INSERT INTO submissions(at_us, week, name, uid, score) VALUES(?, ?, ?, ?, ?)",
            {now_us, week, name, uid, score});
    t->commit();
  } catch (...) {
    ends_.clear();  // what was placed is rolled back
    throw;
  }
  return true;
}

// A board's order: highest first, ties to the earlier score, then by name.
bool BoardStore::ranks_before(long long score, long long at_us, const std::string& name, const Placed& other) {
  if (score != other.score) return score > other.score;
  if (at_us != other.at_us) return at_us < other.at_us;
  return name < other.name;
}

// A score above the player's best (`old`) becomes it, and the board's
// first rows stay the full table's first kTopRows: the old best leaves them
// for the new, which ranks higher; else the new one joins while the board
// is short, or when it beats the lowest, which it pushes out.
void BoardStore::raise_best(Db& db, const char* write, const std::string& board, const std::optional<Best>& old,
                            const std::string& name, long long score, long long now_us) {
  db.exec(write, {board, name, score, now_us});
  const std::vector<Param> row{board, score, now_us, name};
  constexpr const char* kPlace = "INSERT INTO board_top(board, score, at_us, name) VALUES(?, ?, ?, ?)";
  constexpr const char* kRemove = "DELETE FROM board_top WHERE board = ? AND score = ? AND at_us = ? AND name = ?";
  BoardEnd fresh;
  BoardEnd& end = ends_kept_ ? ends_[board] : fresh;
  if (old && db.exec(kRemove, {board, old->score, old->at_us, name}).changes == 1) {
    db.exec(kPlace, row);
    end.lowest.reset();  // the old best may have been it
    return;
  }
  if (end.rows < 0) {
    const Result length = db.exec("SELECT rows FROM board_rows WHERE board = ?", {board});
    end.rows = length.rows.empty() ? 0 : as_int(length.rows[0][0]);
  }
  if (end.rows < kTopRows) {
    db.exec(kPlace, row);
    db.exec("INSERT INTO board_rows(board, rows) VALUES(?, 1) ON CONFLICT(board) DO UPDATE SET rows = rows + 1",
            {board});
    ++end.rows;
    end.lowest.reset();
    return;
  }
  if (!end.lowest) {
    Result lowest = db.exec(
        "SELECT score, at_us, name FROM board_top WHERE board = ? ORDER BY score, at_us DESC, name DESC LIMIT 1",
        {board});
    if (lowest.rows.empty()) return;
    const Row& r = lowest.rows[0];
    end.lowest = Placed{as_int(r[0]), as_int(r[1]), r[2].value_or("")};
  }
  if (!ranks_before(score, now_us, name, *end.lowest)) return;
  db.exec(kPlace, row);
  const Placed out = std::move(*end.lowest);
  end.lowest.reset();
  db.exec(kRemove, {board, out.score, out.at_us, out.name});
}

// A board's first rows made again from the full table (an upgrade, an
// operator's removal).
void BoardStore::refill(Db& db, const std::string& board) {
  ends_.clear();
  db.exec("DELETE FROM board_top WHERE board = ?", {board});
  db.exec(board.empty() ? "INSERT INTO board_top(board, score, at_us, name) SELECT ?1, score, at_us, name FROM "
                          "alltime ORDER BY score DESC, at_us, name LIMIT ?2"
                        : "INSERT INTO board_top(board, score, at_us, name) SELECT ?1, score, at_us, name FROM "
                          "weekly WHERE week = ?1 ORDER BY score DESC, at_us, name LIMIT ?2",
          {board, static_cast<long long>(kTopRows)});
  db.exec("DELETE FROM board_rows WHERE board = ?", {board});
  db.exec("INSERT INTO board_rows(board, rows) SELECT ?1, COUNT(*) FROM board_top WHERE board = ?1 HAVING COUNT(*) > 0",
          {board});
}

std::vector<BoardRow> BoardStore::top(const std::string& board, int limit) {
  auto db = pool_.take();
  const long long n = limit;
  // More than a board lists (an operator's export): the full table, sorted.
  if (!db->postgres() && limit <= kTopRows)
    return rows_of(db->exec(
        "SELECT name, score FROM board_top WHERE board = ? ORDER BY score DESC, at_us, name LIMIT ?", {board, n}));
  if (board.empty())
    return rows_of(db->exec("SELECT name, score FROM alltime ORDER BY score DESC, at_us, name LIMIT ?", {n}));
  return rows_of(
      db->exec("SELECT name, score FROM weekly WHERE week = ? ORDER BY score DESC, at_us, name LIMIT ?", {board, n}));
}

std::vector<BoardRow> BoardStore::weekly(const std::string& week, int limit) { return top(week, limit); }

std::vector<BoardRow> BoardStore::alltime(int limit) { return top("", limit); }

std::vector<BoardRow> BoardStore::winners(const std::string& week, int weeks) {
  auto db = pool_.take();
  auto rows = rows_of(db->exec(
      db->postgres()
          ? "SELECT name, score FROM (SELECT week, name, score, ROW_NUMBER() OVER (PARTITION BY week ORDER BY "
            "score DESC, at_us, name) AS place FROM weekly WHERE week <= ?) AS ranked WHERE place = 1 "
            "ORDER BY week DESC LIMIT ?"
          : "SELECT (SELECT name FROM board_top t WHERE t.board = r.board ORDER BY score DESC, at_us, name LIMIT 1), "
            "(SELECT score FROM board_top t WHERE t.board = r.board ORDER BY score DESC, at_us, name LIMIT 1) FROM "
            "board_rows r WHERE r.board <= ? AND r.board <> '' ORDER BY r.board DESC LIMIT ?",
      {week, static_cast<long long>(weeks)}));
  std::reverse(rows.begin(), rows.end());
  return rows;
}

void BoardStore::tally(const Tally& t, long long now_us) {
  auto db = pool_.take();
  db->exec(
      "INSERT INTO tallies(name, uid, spins, bank, win_bank, ads_shown, ads_clicked, money_in, money_out, "
      "cashbox, hopper, updated_us) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(name, uid) DO UPDATE "
      "SET spins = excluded.spins, bank = excluded.bank, win_bank = excluded.win_bank, ads_shown = "
      "excluded.ads_shown, ads_clicked = excluded.ads_clicked, money_in = excluded.money_in, money_out = "
      "excluded.money_out, cashbox = excluded.cashbox, hopper = excluded.hopper, updated_us = excluded.updated_us",
      {t.name, t.uid, t.spins, t.bank, t.win_bank, t.ads_shown, t.ads_clicked, t.money_in, t.money_out, t.cashbox,
       t.hopper, now_us});
}

std::vector<Archive> BoardStore::archives(const std::string& current_week) {
  auto db = pool_.take();
  const Result r =
      db->exec("SELECT week, COUNT(*) FROM weekly WHERE week < ? GROUP BY week ORDER BY week", {current_week});
  std::vector<Archive> out;
  for (const auto& row : r.rows) out.push_back(Archive{row[0].value_or(""), as_int(row[1])});
  return out;
}

long long BoardStore::remove_player(const std::string& name) {
  auto db = pool_.take();
  Transaction t(*db);
  // The boards the player is on lose a row: each is filled again from its
  // full table (slow, and rare).
  const Result boards =
      db->postgres() ? Result{} : db->exec("SELECT DISTINCT board FROM board_top WHERE name = ?", {name});
  long long n = 0;
  for (const char* table : {"players", "weekly", "alltime", "submissions", "tallies", "held"})
    n += db->exec(std::string("DELETE FROM ") + table + " WHERE name = ?", {name}).changes;
  for (const auto& row : boards.rows) refill(*db, row[0].value_or(""));
  t.commit();
  return n;
}

long long BoardStore::submissions() {
  auto db = pool_.take();
  return as_int(db->exec("SELECT COUNT(*) FROM submissions").rows.at(0)[0]);
}

std::vector<std::pair<std::string, long long>> BoardStore::counts() {
  auto db = pool_.take();
  std::vector<std::pair<std::string, long long>> out;
  for (const char* table : {"players", "weekly", "alltime", "submissions", "tallies", "held"})
    out.emplace_back(table, as_int(db->exec(std::string("SELECT COUNT(*) FROM ") + table).rows.at(0)[0]));
  return out;
}

long long BoardStore::outside_changes() {
  if (!watch_) return 0;
  // Asked again at most once a millisecond: every board fetch asks, and a
  // commit that came less than that before one is not one a client saw.
  constexpr long long kGrain_ns = 1'000'000;
  const long long now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  if (now - watched_at_.load(std::memory_order_acquire) < kGrain_ns) return watched_.load(std::memory_order_acquire);
  std::lock_guard lock(watch_mutex_);
  const long long version = as_int(watch_->exec("PRAGMA data_version").rows.at(0)[0]);
  watched_.store(version, std::memory_order_release);
  watched_at_.store(now, std::memory_order_release);
  return version;
}

bool BoardStore::begin_batch() {
  auto db = pool_.take();
  if (!db->begin_batch()) return false;
  if (db->postgres()) return true;
  // Under the write lock no other connection commits until the batch ends.
  try {
    const long long version = as_int(db->exec("PRAGMA data_version").rows.at(0)[0]);
    if (version != ends_version_) ends_.clear();
    ends_version_ = version;
    ends_kept_ = true;
  } catch (const DbError&) {
    ends_.clear();
  }
  return true;
}

bool BoardStore::end_batch() {
  auto db = pool_.take();
  ends_kept_ = false;
  const bool committed = db->end_batch();
  if (!committed) ends_.clear();
  return committed;
}

void BoardStore::backup(const std::string& path) {
  auto db = pool_.take();
  db->backup_to(path);
}

std::string BoardStore::health() {
  try {
    auto db = pool_.take();
    return db->exec("SELECT 1").rows.empty() ? "no answer" : "";
  } catch (const DbError& e) {
    return e.what();
  }
}

}  // namespace pf::board
