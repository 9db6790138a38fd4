// The two databases the service runs on, behind one small interface: SQL
// with "?" parameters (never values spliced into the text), rows as text.
#pragma once

#include <condition_variable>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pf::board {

// A text is read in place: it must outlive the statement's run, as a call's
// own arguments do.
using Param = std::variant<long long, double, std::string_view>;
using Row = std::vector<std::optional<std::string>>;

struct Result {
  std::vector<Row> rows;
  long long changes = 0;  // rows inserted, updated or deleted
};

// Any failure of the database; the request that met it answers 503.
struct DbError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Db {
public:
  virtual ~Db() = default;
  // A statement run before is found by its text and run again as it was
  // prepared; the parameters are read in place, not copied.
  Result exec(std::string_view sql, std::initializer_list<Param> params = {}) {
    return run(sql, std::span<const Param>(params.begin(), params.size()));
  }
  Result exec(std::string_view sql, const std::vector<Param>& params) { return run(sql, params); }
  // Statements that take no parameters, one or several.
  virtual void script(const std::string& sql) = 0;
  virtual void begin() = 0;  // a write transaction
  virtual void commit() = 0;
  virtual void rollback() = 0;
  virtual bool postgres() const = 0;
  // Several requests' work in one transaction, committed once (SQLite's
  // commits cost more than the work): while a batch is open, begin and
  // commit mark nothing, and a rollback loses the whole batch (every request
  // of it is then told its work was not kept). False when no batch was
  // opened.
  virtual bool begin_batch() { return false; }
  // Commits the batch; false when it was lost (nothing of it is kept).
  virtual bool end_batch() { return true; }
  // A consistent copy of the whole database in a new file (SQLite's online
  // backup; PostgreSQL has pg_dump for this).
  virtual void backup_to(const std::string& path) = 0;

protected:
  virtual Result run(std::string_view sql, std::span<const Param> params) = 0;
};

// A SQLite file: WAL journal, one connection. `synchronous` is "normal"
// (every commit survives the process being killed) or "full" (survives the
// machine losing power too).
// `create`: a missing file is made; otherwise it is an error. `writer`:
// the connection that writes, whose journal is copied back into the file
// on a thread of its own.
std::unique_ptr<Db> open_sqlite(const std::string& path, const std::string& synchronous, bool create = true,
                                bool writer = false);
// A PostgreSQL connection from a libpq connection string.
std::unique_ptr<Db> open_postgres(const std::string& conninfo);

// Whether a database setting names PostgreSQL: a "postgresql://" or
// "postgres://" address, or a libpq keyword string ("host=... dbname=...").
bool is_postgres_address(const std::string& database);

// A fixed set of connections; each use takes one for its whole length.
class DbPool {
public:
  DbPool(const std::string& database, int size, const std::string& synchronous, bool create = true);
  class Lease {
  public:
    Lease(DbPool& p, std::unique_ptr<Db> db) : pool_(p), db_(std::move(db)) {}
    ~Lease() { pool_.give_back(std::move(db_)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Db& operator*() { return *db_; }
    Db* operator->() { return db_.get(); }

  private:
    DbPool& pool_;
    std::unique_ptr<Db> db_;
  };
  Lease take();
  bool postgres() const { return postgres_; }

private:
  void give_back(std::unique_ptr<Db> db);
  std::mutex mutex_;
  std::condition_variable free_;
  std::vector<std::unique_ptr<Db>> idle_;
  std::string database_, synchronous_;
  bool postgres_ = false;
};

}  // namespace pf::board
