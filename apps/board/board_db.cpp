#include "apps/board/board_db.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace pf::board {

namespace {

// The journal's pages are copied back into the database file on a thread
// and connection of their own, so that the writer does not stop for the
// copy and its flush to disk. A commit is durable once it is in the
// journal either way; this only moves the copying.
class Checkpointer {
public:
  // A copy is started once the journal holds this many pages.
  static constexpr int kPages = 1000;
  // A copy running beside a busy writer never catches up with it, and the
  // journal starts again from its beginning only once every page is back:
  // past this many, the writer finishes the copy itself.
  static constexpr int kWriterPages = 16 * kPages;

  explicit Checkpointer(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
      sqlite3_close(db_);
      db_ = nullptr;  // the writer then copies for itself
      return;
    }
    // A connection knows the file's journal only once it has read it.
    sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    thread_ = std::thread([this] { run(); });
  }
  ~Checkpointer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
    sqlite3_close(db_);
  }
  // After each commit, with the journal's length in pages: true when the
  // writer should copy now.
  bool committed(int pages) {
    if (!db_) return pages >= kPages;  // as SQLite's own copying would
    if (pages >= kWriterPages) return true;
    if (pages >= kPages) {
      {
        std::lock_guard lock(mutex_);
        due_ = true;
      }
      wake_.notify_one();
    }
    return false;
  }

private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stopping_ || due_; });
      if (stopping_) return;
      due_ = false;
      lock.unlock();
      // PASSIVE: never waits for the writer; what it cannot copy now is
      // copied next time.
      sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      lock.lock();
    }
  }

  sqlite3* db_ = nullptr;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false, due_ = false;
  std::thread thread_;
};

// Statements found by their text without making a string of it.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

class SqliteDb final : public Db {
public:
  SqliteDb(const std::string& path, const std::string& synchronous, bool create, bool writer) {
    if (sqlite3_open_v2(path.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
      const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      db_ = nullptr;
      throw DbError("cannot open the database " + path + ": " + why);
    }
    sqlite3_busy_timeout(db_, 5000);
    script("PRAGMA journal_mode=WAL");
    script(synchronous == "full" ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
    if (writer) {
      checkpointer_ = std::make_unique<Checkpointer>(path);
      sqlite3_wal_hook(db_, &SqliteDb::on_commit, this);
    }
  }
  ~SqliteDb() override {
    // The checkpointer's connection closes first, so that this, the last,
    // copies what is left and removes the journal.
    checkpointer_.reset();
    for (auto& [sql, st] : statements_) sqlite3_finalize(st);
    sqlite3_close(db_);
  }

  Result run(std::string_view sql, std::span<const Param> params) override {
    sqlite3_stmt* st = statement(sql);
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    int i = 1;
    for (const auto& p : params) {
      int rc = SQLITE_OK;
      if (auto* n = std::get_if<long long>(&p)) rc = sqlite3_bind_int64(st, i, *n);
      else if (auto* d = std::get_if<double>(&p)) rc = sqlite3_bind_double(st, i, *d);
      else {
        const auto s = std::get<std::string_view>(p);
        // Read in place: the parameters outlive every step of the statement.
        rc = sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
      }
      if (rc != SQLITE_OK) fail("bind");
      ++i;
    }
    Result out;
    for (;;) {
      const int rc = sqlite3_step(st);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) {
        sqlite3_reset(st);
        fail("step");
      }
      Row row;
      const int n = sqlite3_column_count(st);
      for (int c = 0; c < n; ++c) {
        if (sqlite3_column_type(st, c) == SQLITE_NULL) row.emplace_back();
        else
          row.emplace_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                                       static_cast<std::size_t>(sqlite3_column_bytes(st, c))));
      }
      out.rows.push_back(std::move(row));
    }
    out.changes = sqlite3_changes(db_);
    sqlite3_reset(st);
    return out;
  }

  void script(const std::string& sql) override {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      std::string why = err ? err : "unknown error";
      sqlite3_free(err);
      throw DbError("database: " + why);
    }
  }
  void begin() override {
    if (!batch_) {
      exec("BEGIN IMMEDIATE", {});
      return;
    }
    // An error that ended the batch's transaction, or a request's work
    // given up: the batch's work is lost already.
    if (lost_ || sqlite3_get_autocommit(db_)) throw DbError("database: the batch's transaction was lost");
  }
  void commit() override {
    if (!batch_) exec("COMMIT", {});
  }
  void rollback() override {
    if (sqlite3_get_autocommit(db_)) return;
    // A batch keeps all of its requests' work or none: a savepoint for each
    // would cost a tenth of a score's work, to save the others of the batch
    // from an error that is seldom the last (a full disk, a failing one).
    if (batch_) lost_ = true;
    else sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  bool begin_batch() override {
    try {
      exec("BEGIN IMMEDIATE", {});
    } catch (const DbError&) {
      return false;
    }
    batch_ = true;
    lost_ = false;
    return true;
  }
  bool end_batch() override {
    batch_ = false;
    if (sqlite3_get_autocommit(db_)) return false;
    if (!lost_ && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    lost_ = false;
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
  }
  bool postgres() const override { return false; }
  void backup_to(const std::string& path) override {
    sqlite3* to = nullptr;
    if (sqlite3_open_v2(path.c_str(), &to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
      const std::string why = to ? sqlite3_errmsg(to) : "out of memory";
      sqlite3_close(to);
      throw DbError("cannot open " + path + ": " + why);
    }
    sqlite3_backup* b = sqlite3_backup_init(to, "main", db_, "main");
    int rc = b ? sqlite3_backup_step(b, -1) : SQLITE_ERROR;
    if (b) sqlite3_backup_finish(b);
    const std::string why = sqlite3_errmsg(to);
    sqlite3_close(to);
    if (rc != SQLITE_DONE) throw DbError("backup to " + path + " failed: " + why);
  }

private:
  static int on_commit(void* self, sqlite3* db, const char* name, int pages) {
    if (static_cast<SqliteDb*>(self)->checkpointer_->committed(pages))
      sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return SQLITE_OK;
  }
  sqlite3_stmt* statement(std::string_view sql) {
    // Most statements are the same literal each time: found by its address
    // first, and the text compared, which costs less than hashing it.
    auto at = by_address_.find(sql.data());
    if (at != by_address_.end() && at->second.first == sql) return at->second.second;
    auto it = statements_.find(sql);
    if (it == statements_.end()) {
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK) fail("prepare");
      it = statements_.emplace(std::string(sql), st).first;
    }
    // A text built at run time may come at ever new addresses.
    if (by_address_.size() > 4 * statements_.size()) by_address_.clear();
    by_address_[sql.data()] = {it->first, it->second};
    return it->second;
  }
  [[noreturn]] void fail(const char* what) {
    throw DbError(std::string("database ") + what + ": " + sqlite3_errmsg(db_));
  }

  sqlite3* db_ = nullptr;
  bool batch_ = false;
  bool lost_ = false;  // a request's work in the batch was given up
  std::unordered_map<std::string, sqlite3_stmt*, TextHash, std::equal_to<>> statements_;
  std::unordered_map<const char*, std::pair<std::string_view, sqlite3_stmt*>> by_address_;  // views of the keys above
  std::unique_ptr<Checkpointer> checkpointer_;
};

// "?" placeholders as PostgreSQL's $1, $2, ... (no "?" appears in our SQL
// other than as a placeholder; SQL written for PostgreSQL alone may use $n).
std::string dollar_placeholders(std::string_view sql) {
  std::string out;
  int n = 0;
  for (char ch : sql) {
    if (ch == '?') out += "$" + std::to_string(++n);
    else out += ch;
  }
  return out;
}

class PostgresDb final : public Db {
public:
  explicit PostgresDb(const std::string& conninfo) {
    conn_ = PQconnectdb(conninfo.c_str());
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
      std::string why = conn_ ? PQerrorMessage(conn_) : "out of memory";
      PQfinish(conn_);
      conn_ = nullptr;
      while (!why.empty() && why.back() == '\n') why.pop_back();
      throw DbError("cannot connect to PostgreSQL: " + why);
    }
    script("SET client_min_messages TO warning");
  }
  ~PostgresDb() override { PQfinish(conn_); }

  Result run(std::string_view sql, std::span<const Param> params) override {
    check_connection();
    auto it = names_.find(sql);
    if (it == names_.end()) {
      const std::string name = "s" + std::to_string(names_.size());
      PGresult* r = PQprepare(conn_, name.c_str(), dollar_placeholders(sql).c_str(), 0, nullptr);
      const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
      PQclear(r);
      if (!ok) fail("prepare");
      it = names_.emplace(std::string(sql), name).first;
    }
    std::vector<std::string> texts;
    texts.reserve(params.size());
    for (const auto& p : params) {
      if (auto* n = std::get_if<long long>(&p)) texts.push_back(std::to_string(*n));
      else if (auto* d = std::get_if<double>(&p)) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", *d);
        texts.emplace_back(buf);
      } else texts.emplace_back(std::get<std::string_view>(p));
    }
    std::vector<const char*> values;
    for (const auto& t : texts) values.push_back(t.c_str());
    PGresult* r =
        PQexecPrepared(conn_, it->second.c_str(), static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0);
    const auto status = PQresultStatus(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      PQclear(r);
      fail("statement");
    }
    Result out;
    const int rows = PQntuples(r), cols = PQnfields(r);
    for (int i = 0; i < rows; ++i) {
      Row row;
      for (int c = 0; c < cols; ++c) {
        if (PQgetisnull(r, i, c)) row.emplace_back();
        else row.emplace_back(std::string(PQgetvalue(r, i, c), static_cast<std::size_t>(PQgetlength(r, i, c))));
      }
      out.rows.push_back(std::move(row));
    }
    const char* n = PQcmdTuples(r);
    out.changes = n && *n ? std::atoll(n) : 0;
    PQclear(r);
    return out;
  }

  void script(const std::string& sql) override {
    check_connection();
    PGresult* r = PQexec(conn_, sql.c_str());
    const auto status = PQresultStatus(r);
    PQclear(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail("script");
  }
  void begin() override { script("BEGIN"); }
  void commit() override { script("COMMIT"); }
  void rollback() override {
    if (conn_ && PQtransactionStatus(conn_) != PQTRANS_IDLE) {
      PGresult* r = PQexec(conn_, "ROLLBACK");
      PQclear(r);
    }
  }
  bool postgres() const override { return true; }
  void backup_to(const std::string&) override { throw DbError("a PostgreSQL database is backed up with pg_dump"); }

private:
  // A connection the server dropped is made again once; its prepared
  // statements went with it.
  void check_connection() {
    if (PQstatus(conn_) == CONNECTION_OK) return;
    PQreset(conn_);
    names_.clear();
    if (PQstatus(conn_) != CONNECTION_OK) fail("connection");
  }
  [[noreturn]] void fail(const char* what) {
    std::string why = PQerrorMessage(conn_);
    while (!why.empty() && why.back() == '\n') why.pop_back();
    throw DbError(std::string("PostgreSQL ") + what + ": " + why);
  }
  PGconn* conn_ = nullptr;
  std::map<std::string, std::string, std::less<>> names_;
};

}  // namespace

std::unique_ptr<Db> open_sqlite(const std::string& path, const std::string& synchronous, bool create, bool writer) {
  // SQLite counts every allocation under one lock of the whole process
  // unless told not to before its first use; nothing here reads the count.
  static std::once_flag configured;
  std::call_once(configured, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
  return std::make_unique<SqliteDb>(path, synchronous, create, writer);
}

std::unique_ptr<Db> open_postgres(const std::string& conninfo) { return std::make_unique<PostgresDb>(conninfo); }

bool is_postgres_address(const std::string& database) {
  return database.rfind("postgresql://", 0) == 0 || database.rfind("postgres://", 0) == 0 ||
         database.find("dbname=") != std::string::npos || database.find("host=") != std::string::npos;
}

DbPool::DbPool(const std::string& database, int size, const std::string& synchronous, bool create)
    : database_(database), synchronous_(synchronous), postgres_(is_postgres_address(database)) {
  // SQLite has one writer at a time; one connection serves it best.
  if (!postgres_) size = 1;
  for (int i = 0; i < std::max(1, size); ++i)
    idle_.push_back(postgres_ ? open_postgres(database_) : open_sqlite(database_, synchronous_, create, true));
}

DbPool::Lease DbPool::take() {
  std::unique_lock lock(mutex_);
  free_.wait(lock, [&] { return !idle_.empty(); });
  auto db = std::move(idle_.back());
  idle_.pop_back();
  return Lease(*this, std::move(db));
}

void DbPool::give_back(std::unique_ptr<Db> db) {
  {
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(db));
  }
  free_.notify_one();
}

}  // namespace pf::board
