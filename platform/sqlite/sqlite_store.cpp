#include "platform/sqlite/sqlite_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <system_error>

namespace pf {

namespace fs = std::filesystem;

namespace {

// Long enough to ride out another connection's checkpoint, short enough that
// a second copy of the game holding the lock does not freeze this one.
constexpr int kBusyTimeoutMs = 500;

constexpr std::array<const char*, 3> kSideSuffixes = {"-wal", "-shm", "-journal"};

// Keys and blobs are stored as BLOB so that any bytes (NULs, invalid UTF-8,
// the empty string) survive untouched and sort by memcmp, as std::string does.
// Exactly one of ival and sval is set.
constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS record("
    " key BLOB PRIMARY KEY NOT NULL,"
    " ival INTEGER,"
    " sval BLOB,"
    " CHECK ((ival IS NULL) <> (sval IS NULL)))";

constexpr const char* kUpsert =
    "INSERT INTO record(key, ival, sval) VALUES(?1, ?2, ?3)"
    " ON CONFLICT(key) DO UPDATE SET ival = excluded.ival, sval = excluded.sval";

// Paths, keys and sqlite messages may hold any bytes; a log entry stays one line.
std::string printable(std::string_view s) {
  constexpr std::size_t kMax = 300;
  std::string out;
  for (unsigned char c : s.substr(0, kMax)) {
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  if (s.size() > kMax) out += "...";
  return out;
}

bool is_damage(int rc) {
  const int primary = rc & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

bool path_taken(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// Binds the bytes of `s` as a BLOB. An empty view must not become NULL, which
// is what sqlite makes of a null data pointer.
int bind_bytes(sqlite3_stmt* stmt, int index, std::string_view s) {
  if (s.empty()) return sqlite3_bind_zeroblob(stmt, index, 0);
  return sqlite3_bind_blob64(stmt, index, s.data(), static_cast<sqlite3_uint64>(s.size()), SQLITE_STATIC);
}

std::string column_bytes(sqlite3_stmt* stmt, int index) {
  const void* data = sqlite3_column_blob(stmt, index);
  const int size = sqlite3_column_bytes(stmt, index);
  if (data == nullptr || size <= 0) return {};
  return std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// One game per record, across processes: an advisory lock (flock) on the
// record file itself, so no file beside it can be removed to free it; the
// store also checks before every save that the file at its path is still the
// one it locked. The lock ends with the process however it ends. flock and
// SQLite's own fcntl byte locks do not meet. Stores of one process on one
// record share it (a process is one copy of the game); its descriptor stays
// open until the last of them has closed its connection, because closing any
// descriptor of a file drops the process's fcntl locks on it, SQLite's too.
enum class Lock { held, in_use, unavailable, not_a_file };

struct HeldLock {
  int fd = -1;
  int users = 0;
  SqliteStore::FileId id;
};

std::mutex& lock_mutex() {
  static std::mutex m;
  return m;
}

std::map<std::string, HeldLock>& held_locks() {
  static std::map<std::string, HeldLock> m;
  return m;
}

// Locks the record file, creating it empty when missing (SQLite takes an
// empty file as a new database). Anything but a regular file is left alone.
Lock take_lock(const std::string& path, SqliteStore::FileId& locked) {
  std::lock_guard<std::mutex> guard(lock_mutex());
  auto& held = held_locks();
  bool regular = true;
  const auto now = SqliteStore::file_id(path, &regular);
  if (now && !regular) return Lock::not_a_file;
  auto it = held.find(path);
  if (it != held.end() && now && it->second.id == *now) {
    ++it->second.users;
    locked = it->second.id;
    return Lock::held;
  }
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) return Lock::unavailable;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Lock::not_a_file;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    return err == EWOULDBLOCK ? Lock::in_use : Lock::unavailable;
  }
  locked = SqliteStore::FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  if (it != held.end()) {
    // The file was replaced under this process (moved aside): the lock
    // moves to the one there now.
    ::close(it->second.fd);
    it->second.fd = fd;
    it->second.id = locked;
    ++it->second.users;
  } else {
    held[path] = HeldLock{fd, 1, locked};
  }
  return Lock::held;
}

void release_lock(const std::string& path) {
  std::lock_guard<std::mutex> guard(lock_mutex());
  auto& held = held_locks();
  auto it = held.find(path);
  if (it == held.end() || --it->second.users > 0) return;
  ::close(it->second.fd);
  held.erase(it);
}

// "file:" URI of a path, for opening it with URI parameters.
std::string file_uri(const std::string& path) {
  std::string out = "file:";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

}  // namespace

fs::path sqlite_aside_path(const fs::path& db, std::time_t when, std::string_view kind) {
  std::tm utc{};
  gmtime_r(&when, &utc);
  char stamp[32];
  if (std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc) == 0) {
    std::snprintf(stamp, sizeof stamp, "%lld", static_cast<long long>(when));
  }
  const std::string base = db.string() + "." + std::string(kind) + "-" + stamp;
  for (long n = 0;; ++n) {
    const std::string name = n == 0 ? base : base + "-" + std::to_string(n);
    bool taken = path_taken(name);
    for (const char* suffix : kSideSuffixes) taken = taken || path_taken(name + suffix);
    if (!taken) return name;
  }
}

SqliteStore::SqliteStore(std::string path, Log& log) : path_(std::move(path)), log_(log) {
  try {
    if (!open_fresh_or_recover()) {
      close();
      log_.line("store: cannot keep the record in " + printable(path_) + "; keeping it in memory for this session");
    }
  } catch (const std::exception& e) {
    close();
    log_.line(std::string("store: opening failed (") + e.what() + "); keeping the record in memory");
  }
}

SqliteStore::~SqliteStore() {
  if (db_ != nullptr && sqlite3_get_autocommit(db_) == 0) {
    run(rollback_, "rolling back an unfinished batch");
    try {
      log_.line("store: " + printable(path_) + ": a batch was never ended; rolled it back");
    } catch (...) {
    }
  }
  close();
  if (!lock_.empty()) release_lock(lock_);
}

SqliteStore::Mode SqliteStore::mode() const { return db_ != nullptr ? Mode::kept : fallback_; }

std::string SqliteStore::notice() const {
  switch (mode()) {
    case Mode::kept: return {};
    case Mode::read_only: return store_notice::kCannotWrite;
    case Mode::in_use: return store_notice::kInUse;
    case Mode::memory: break;
  }
  return store_notice::kCannotUse;
}

bool SqliteStore::open_fresh_or_recover() {
  if (path_.empty() || path_.find('\0') != std::string::npos) {
    log_.line("store: unusable database path \"" + printable(path_) + "\"");
    return false;
  }
  const fs::path parent = fs::path(path_).parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) {
      log_.line("store: cannot create directory " + printable(parent.string()) + ": " + printable(ec.message()));
      return false;
    }
  }
  switch (take_lock(path_, locked_)) {
    case Lock::held: lock_ = path_; break;
    case Lock::in_use:
      log_.line("store: " + printable(path_) + " is in use by another copy of the game; reading it, keeping nothing");
      fallback_ = Mode::in_use;
      read_only_load(true);
      return true;
    case Lock::not_a_file: log_.line("store: " + printable(path_) + " exists but is not a file"); return false;
    case Lock::unavailable:
      // A read-only folder or file: the open below finds out what can be done.
      break;
  }
  Opened first = try_open();
  if (first == Opened::failed) {
    // Readable but not writable: play the saved game, write nothing.
    std::error_code ec;
    if (fs::is_regular_file(path_, ec) && fs::file_size(path_, ec) > 0 && !ec && read_only_load(false)) {
      fallback_ = Mode::read_only;
      return true;
    }
    return false;
  }
  if (first == Opened::ok) return true;
  if (!move_aside(first == Opened::foreign_file ? "foreign" : "corrupt")) return false;
  // The lock went aside with the file: the fresh record is locked anew.
  if (!lock_.empty()) {
    release_lock(lock_);
    lock_.clear();
    if (take_lock(path_, locked_) != Lock::held) {
      log_.line("store: " + printable(path_) + " was taken by another copy of the game while it was set aside");
      return false;
    }
    lock_ = path_;
  }
  return try_open() == Opened::ok;
}

std::optional<SqliteStore::FileId> SqliteStore::file_id(const std::string& path, bool* regular) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  if (regular) *regular = S_ISREG(st.st_mode);
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

bool SqliteStore::still_locked() {
  if (db_ == nullptr || lock_.empty()) return true;
  if (file_id(path_) == locked_) return true;
  drop_to_memory("the record file was removed or replaced while the game ran");
  return false;
}

bool SqliteStore::read_only_load(bool in_use) {
  struct Way {
    std::string name;
    int flags;
    bool exclusive;  // keep the WAL index in this process's memory, not in -shm
  };
  std::vector<Way> ways = {{path_, SQLITE_OPEN_READONLY, false}};
  if (!in_use) {
    // A full disk leaves no room for -shm; a read-only folder none to make
    // it. A file that was closed cleanly has no -wal, and then reading it as
    // immutable misses nothing.
    ways.push_back({path_, SQLITE_OPEN_READWRITE, true});
    if (!path_taken(path_ + "-wal"))
      ways.push_back({file_uri(path_) + "?immutable=1", SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, false});
  }
  for (const Way& way : ways) {
    close();
    record_.clear();
    if (sqlite3_open_v2(way.name.c_str(), &db_, way.flags, nullptr) != SQLITE_OK) continue;
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    if (way.exclusive && sqlite3_exec(db_, "PRAGMA locking_mode=EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK)
      continue;
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'record'", -1,
                                &stmt, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
    const bool have_table = rc == SQLITE_ROW && sqlite3_column_int(stmt, 0) > 0;
    sqlite3_finalize(stmt);
    if (rc != SQLITE_ROW) continue;
    if (have_table && load() != SQLITE_OK) continue;
    close();
    log_.line("store: read " + std::to_string(record_.size()) + " keys from " + printable(path_) +
              " read-only; this session's changes stay in memory");
    return true;
  }
  close();
  record_.clear();
  log_.line("store: cannot read " + printable(path_) + " either; keeping the record in memory");
  return false;
}

// Checked before sqlite sees the file: given a foreign file, sqlite may
// treat a leftover -journal as hot and delete it.
std::optional<SqliteStore::Opened> SqliteStore::check_file() {
  std::error_code ec;
  const auto status = fs::status(path_, ec);
  if (!fs::exists(status)) return std::nullopt;
  if (!fs::is_regular_file(status)) {
    log_.line("store: " + printable(path_) + " exists but is not a file");
    return Opened::failed;
  }
  const auto size = fs::file_size(path_, ec);
  if (ec || size == 0) return std::nullopt;
  static constexpr char kMagic[] = "SQLite format 3";  // 16 bytes with its NUL
  std::array<char, sizeof kMagic> head{};
  std::ifstream in(path_, std::ios::binary);
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  if (in.gcount() != static_cast<std::streamsize>(head.size()) ||
      std::memcmp(head.data(), kMagic, sizeof kMagic) != 0) {
    log_.line("store: " + printable(path_) + " is not a database (bad file header)");
    return Opened::unusable_file;
  }
  return std::nullopt;
}

// After a failed step: damage sends the file aside, anything else to memory.
SqliteStore::Opened SqliteStore::outcome(int code) {
  close();
  if (!is_damage(code)) return Opened::failed;
  log_.line("store: " + printable(path_) + " is corrupt or not a database");
  return Opened::unusable_file;
}

std::optional<SqliteStore::Opened> SqliteStore::open_writable() {
  const int rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    fail("opening", rc);
    return outcome(rc);
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  if (sqlite3_db_readonly(db_, "main") == 1) {
    log_.line("store: " + printable(path_) + " cannot be written");
    close();
    return Opened::failed;
  }
  return std::nullopt;
}

std::optional<SqliteStore::Opened> SqliteStore::check_integrity() {
  sqlite3_stmt* stmt = nullptr;
  if (!prepare("PRAGMA quick_check(1)", &stmt)) return outcome(sqlite3_errcode(db_));
  const int rc = sqlite3_step(stmt);
  if (rc != SQLITE_ROW) {
    fail("the integrity check", rc);
    sqlite3_finalize(stmt);
    return outcome(rc);
  }
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  const std::string verdict = text != nullptr ? text : "";
  sqlite3_finalize(stmt);
  if (verdict != "ok") {
    log_.line("store: " + printable(path_) + " is corrupt (quick_check: " + printable(verdict) + ")");
    close();
    return Opened::unusable_file;
  }
  return std::nullopt;
}

// Only an empty database or one holding our table is ours to write to.
// Anything else is checked before the first write, so it goes aside intact.
// Sets `ours` when the record table is there.
std::optional<SqliteStore::Opened> SqliteStore::check_schema(bool& ours) {
  sqlite3_stmt* stmt = nullptr;
  if (!prepare("SELECT count(*), coalesce(sum(type = 'table' AND name = 'record'), 0)"
               " FROM sqlite_master",
               &stmt)) {
    return outcome(sqlite3_errcode(db_));
  }
  sqlite3_int64 objects = 0, tables = 0;
  int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) {
    objects = sqlite3_column_int64(stmt, 0);
    tables = sqlite3_column_int64(stmt, 1);
  } else {
    fail("reading the schema", rc);
  }
  sqlite3_finalize(stmt);
  if (rc != SQLITE_ROW) return outcome(rc);
  ours = tables != 0;
  if (!ours && objects > 0) {
    log_.line("store: " + printable(path_) + " is a database of something else (no record table)");
    close();
    return Opened::foreign_file;
  }
  if (ours && !prepare(kUpsert, &upsert_)) {
    rc = sqlite3_errcode(db_);
    if ((rc & 0xff) != SQLITE_ERROR) return outcome(rc);
    log_.line("store: " + printable(path_) + " has a record table of another layout");
    close();
    return Opened::foreign_file;
  }
  return std::nullopt;
}

// WAL commits are atomic at every synchronous level, but NORMAL may lose
// the last commits to a power cut; FULL syncs each one, so a save the
// player saw stays saved. The rollback journal (where WAL is unavailable,
// e.g. a filesystem without shared memory) needs FULL for the same promise.
std::optional<SqliteStore::Opened> SqliteStore::set_up(bool ours) {
  sqlite3_stmt* stmt = nullptr;
  if (!prepare("PRAGMA journal_mode=WAL", &stmt)) return outcome(sqlite3_errcode(db_));
  int rc = sqlite3_step(stmt);
  sqlite3_finalize(stmt);
  if (rc != SQLITE_ROW) {
    fail("setting the journal mode", rc);
    return outcome(rc);
  }
  rc = sqlite3_exec(db_, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK && !ours) rc = sqlite3_exec(db_, kCreateTable, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    fail("setting up", rc);
    return outcome(rc);
  }
  if (upsert_ == nullptr && !prepare(kUpsert, &upsert_)) return outcome(sqlite3_errcode(db_));
  if (!prepare("DELETE FROM record", &clear_) || !prepare("DELETE FROM record WHERE key = ?1", &erase_) ||
      !prepare("BEGIN IMMEDIATE", &begin_) || !prepare("COMMIT", &commit_) || !prepare("ROLLBACK", &rollback_)) {
    return outcome(sqlite3_errcode(db_));
  }
  return std::nullopt;
}

SqliteStore::Opened SqliteStore::try_open() {
  if (auto stop = check_file()) return *stop;
  if (auto stop = open_writable()) return *stop;
  if (auto stop = check_integrity()) return *stop;
  bool ours = false;
  if (auto stop = check_schema(ours)) return *stop;
  if (auto stop = set_up(ours)) return *stop;
  record_.clear();
  const int rc = load();
  if (rc != SQLITE_OK) {
    record_.clear();
    return outcome(rc);
  }
  return Opened::ok;
}

int SqliteStore::load() {
  sqlite3_stmt* stmt = nullptr;
  if (!prepare("SELECT key, ival, sval FROM record", &stmt)) return sqlite3_errcode(db_);
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    std::string key = column_bytes(stmt, 0);
    if (sqlite3_column_type(stmt, 1) == SQLITE_INTEGER) {
      if (auto v = stored_int(sqlite3_column_int64(stmt, 1))) {
        record_.insert_or_assign(std::move(key), StoreValue(*v));
        continue;
      }
    } else if (sqlite3_column_type(stmt, 1) == SQLITE_NULL && sqlite3_column_type(stmt, 2) != SQLITE_NULL) {
      record_.insert_or_assign(std::move(key), StoreValue(column_bytes(stmt, 2)));
      continue;
    }
    // Only an outside edit can make such a row; leave it in the file.
    log_.line("store: " + printable(path_) + ": ignoring unreadable value of key \"" + printable(key) + "\"");
  }
  if (rc != SQLITE_DONE) fail("reading the record", rc);
  sqlite3_finalize(stmt);
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

bool SqliteStore::move_aside(const char* kind) {
  close();
  const fs::path aside = sqlite_aside_path(path_, std::time(nullptr), kind);
  std::error_code ec;
  // Never deleted: whatever was there may still be worth recovering by hand.
  fs::rename(path_, aside, ec);
  if (ec) {
    log_.line("store: cannot move " + printable(path_) + " aside to " + printable(aside.string()) + ": " +
              printable(ec.message()));
    return false;
  }
  log_.line("store: moved " + printable(path_) + " aside to " + printable(aside.string()) +
            "; starting a fresh record");
  for (const char* suffix : kSideSuffixes) {
    const std::string side = path_ + suffix;
    if (!path_taken(side)) continue;
    fs::rename(side, aside.string() + suffix, ec);
    if (ec) {
      // A stale journal beside a fresh database could be replayed into it.
      log_.line("store: cannot move " + printable(side) + " aside: " + printable(ec.message()));
      return false;
    }
  }
  return true;
}

void SqliteStore::close() {
  for (sqlite3_stmt** stmt : {&upsert_, &clear_, &erase_, &begin_, &commit_, &rollback_}) {
    sqlite3_finalize(*stmt);
    *stmt = nullptr;
  }
  if (db_ != nullptr) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

bool SqliteStore::prepare(const char* sql, sqlite3_stmt** out) {
  const int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, out, nullptr);
  if (rc != SQLITE_OK) {
    fail("preparing a statement", rc);
    sqlite3_finalize(*out);
    *out = nullptr;
    return false;
  }
  return true;
}

bool SqliteStore::run(sqlite3_stmt* stmt, const char* what) {
  const int rc = sqlite3_step(stmt);
  const bool ok = rc == SQLITE_DONE || rc == SQLITE_ROW;
  if (!ok) fail(what, rc);
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  return ok;
}

void SqliteStore::fail(const char* what, int rc) {
  try {
    const char* message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    log_.line("store: " + printable(path_) + ": " + what + " failed: " + printable(message != nullptr ? message : "") +
              " (code " + std::to_string(rc) + ")");
  } catch (...) {
  }
}

void SqliteStore::drop_to_memory(const char* why) {
  if (db_ == nullptr) return;
  // Undo a half-written batch so the file keeps its last complete record.
  if (sqlite3_get_autocommit(db_) == 0) run(rollback_, "rolling back");
  close();
  try {
    log_.line("store: " + std::string(why) + "; the file " + printable(path_) +
              " keeps its last complete record, and this session continues in memory");
  } catch (...) {
  }
}

void SqliteStore::write(std::string_view key, const StoreValue& value) {
  if (db_ != nullptr) {
    int rc = bind_bytes(upsert_, 1, key);
    if (rc == SQLITE_OK) {
      if (const int* i = std::get_if<int>(&value)) {
        rc = sqlite3_bind_int(upsert_, 2, *i);
        if (rc == SQLITE_OK) rc = sqlite3_bind_null(upsert_, 3);
      } else {
        rc = sqlite3_bind_null(upsert_, 2);
        if (rc == SQLITE_OK) rc = bind_bytes(upsert_, 3, std::get<std::string>(value));
      }
    }
    if (rc != SQLITE_OK) {
      fail("binding a value", rc);
      sqlite3_clear_bindings(upsert_);
      drop_to_memory("a write could not be prepared");
    } else if (!run(upsert_, "writing")) {
      drop_to_memory("a write failed");
    }
  }
  if (auto it = record_.find(key); it != record_.end()) {
    it->second = value;
  } else {
    record_.emplace(std::string(key), value);
  }
}

std::optional<StoreValue> SqliteStore::get(std::string_view key) const {
  try {
    if (auto it = record_.find(key); it != record_.end()) return it->second;
  } catch (const std::exception& e) {
    log_.line(std::string("store: reading a key failed: ") + e.what());
  }
  return std::nullopt;
}

void SqliteStore::set_int(std::string_view key, int value) {
  ++revision_;
  if (batch_depth_ == 0) still_locked();
  try {
    write(key, StoreValue(value));
  } catch (const std::exception& e) {
    uncounted_ = true;
    log_.line(std::string("store: writing a key failed: ") + e.what());
  }
}

void SqliteStore::set_string(std::string_view key, std::string_view value) {
  ++revision_;
  if (batch_depth_ == 0) still_locked();
  try {
    write(key, StoreValue(std::string(value)));
  } catch (const std::exception& e) {
    uncounted_ = true;
    log_.line(std::string("store: writing a key failed: ") + e.what());
  }
}

void SqliteStore::delete_all() {
  ++revision_;
  if (batch_depth_ == 0) still_locked();
  if (db_ != nullptr && !run(clear_, "clearing")) drop_to_memory("clearing the record failed");
  record_.clear();
}

void SqliteStore::erase(std::string_view key) {
  auto it = record_.find(key);
  if (it == record_.end()) return;
  ++revision_;
  if (batch_depth_ == 0) still_locked();
  if (db_ != nullptr) {
    const int rc = bind_bytes(erase_, 1, key);
    if (rc != SQLITE_OK) {
      fail("binding a key", rc);
      sqlite3_clear_bindings(erase_);
      drop_to_memory("a removal could not be prepared");
    } else if (!run(erase_, "removing a key")) {
      drop_to_memory("a removal failed");
    }
  }
  record_.erase(it);
}

std::vector<std::pair<std::string, StoreValue>> SqliteStore::dump() const {
  std::vector<std::pair<std::string, StoreValue>> out;
  try {
    out.assign(record_.begin(), record_.end());  // std::map keeps them sorted
  } catch (const std::exception& e) {
    out.clear();
    log_.line(std::string("store: listing the record failed: ") + e.what());
  }
  return out;
}

void SqliteStore::begin_batch() {
  if (batch_depth_++ > 0) return;
  // Checked once a save: a second copy may hold the file now at the path.
  still_locked();
  if (db_ != nullptr && !run(begin_, "starting a batch")) {
    drop_to_memory("a batch could not start");
  }
}

void SqliteStore::end_batch() {
  if (batch_depth_ == 0) {
    try {
      log_.line("store: end_batch() without begin_batch(); ignored");
    } catch (...) {
    }
    return;
  }
  if (--batch_depth_ > 0) return;
  if (db_ != nullptr && !run(commit_, "committing a batch")) {
    drop_to_memory("a batch could not be committed");
  }
}

}  // namespace pf
