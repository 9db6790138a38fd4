// The persistent record kept in one SQLite file.
//
// The whole record also lives in memory: reads are answered from there and
// every write goes through to the file. If the file cannot be used at all, or a
// write to it fails, the store carries on in memory only (persistent() turns
// false), so the game keeps running and the file keeps its last whole record.
//
// A file that can be read but not written (a read-only mount, a full disk
// that leaves no room for the WAL's shared-memory index) is read into memory
// and never written: the saved game plays, and is all there once the file
// can be written again. One copy of the game keeps a record: the first holds
// an advisory lock on the record file itself for as long as its process
// lives (and checks before every save that the file at the path is still the
// one it locked), and a second copy reads the record the same read-only way.
// notice() is the line that tells the player progress is not being kept.
//
// Durability: WAL with synchronous=FULL. A commit is on the disk when it
// returns, so a save the player saw is not lost to a power cut, and a crash
// leaves the last whole commit; the cost is one sync a save, a few saves a
// spin at most.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/services.h"

struct sqlite3;
struct sqlite3_stmt;

namespace pf {

class SqliteStore final : public Store {
public:
  // Opens or creates the file (and its directory). A file that is not a usable
  // database is renamed aside (see sqlite_aside_path) and a fresh one started.
  SqliteStore(std::string path, Log& log);
  // A batch still open here is rolled back: it never lands half done.
  ~SqliteStore() override;

  SqliteStore(const SqliteStore&) = delete;
  SqliteStore& operator=(const SqliteStore&) = delete;
  SqliteStore(SqliteStore&&) = delete;
  SqliteStore& operator=(SqliteStore&&) = delete;

  std::optional<StoreValue> get(std::string_view key) const override;
  void set_int(std::string_view key, int value) override;
  void set_string(std::string_view key, std::string_view value) override;
  void delete_all() override;
  void erase(std::string_view key) override;
  std::vector<std::pair<std::string, StoreValue>> dump() const override;

  // A batch is one transaction. Inner begin/end pairs are counted, and only
  // the outermost end_batch() commits.
  void begin_batch() override;
  void end_batch() override;

  // None once a write failed part way (its value may be missing even in
  // memory): holders then write their whole key set again every time.
  std::optional<std::uint64_t> revision() const override {
    if (uncounted_) return std::nullopt;
    return revision_;
  }

  // False once the store has fallen back to memory.
  bool persistent() const { return db_ != nullptr; }
  const std::string& path() const { return path_; }

  // Where the record lives now.
  enum class Mode {
    kept,       // in the file: every write lands there
    read_only,  // read from a file that cannot be written; changes stay in memory
    in_use,     // another copy of the game keeps this record; read it, write nothing
    memory,     // no file could be used, or a write failed: memory only
  };
  Mode mode() const;
  // For the player, when progress is not being kept; empty while it is.
  std::string notice() const;

  // A file by its device and inode: what the store locked, and what is at
  // its path now.
  struct FileId {
    std::uint64_t dev = 0, ino = 0;
    bool operator==(const FileId&) const = default;
  };
  static std::optional<FileId> file_id(const std::string& path, bool* regular = nullptr);

private:
  enum class Opened { ok, unusable_file, foreign_file, failed };

  bool open_fresh_or_recover();
  // The steps of opening the file for writing, in order: each answers how
  // the open ended when it ends there, or nothing to go on.
  Opened try_open();
  std::optional<Opened> check_file();
  std::optional<Opened> open_writable();
  std::optional<Opened> check_integrity();
  std::optional<Opened> check_schema(bool& ours);
  std::optional<Opened> set_up(bool ours);
  Opened outcome(int code);  // after a failed step
  bool read_only_load(bool in_use);
  bool move_aside(const char* kind);
  int load();  // SQLITE_OK or the failing code
  void close();

  void write(std::string_view key, const StoreValue& value);
  bool run(sqlite3_stmt* stmt, const char* what);
  bool prepare(const char* sql, sqlite3_stmt** out);
  void fail(const char* what, int rc);
  void drop_to_memory(const char* why);
  // False (and memory from then on) when the file at the path is no longer
  // the one locked: removed, or replaced by another copy's.
  bool still_locked();

  std::string path_;
  Log& log_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* upsert_ = nullptr;
  sqlite3_stmt* clear_ = nullptr;
  sqlite3_stmt* erase_ = nullptr;
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  sqlite3_stmt* rollback_ = nullptr;
  int batch_depth_ = 0;
  std::uint64_t revision_ = 0;
  bool uncounted_ = false;
  std::map<std::string, StoreValue, std::less<>> record_;
  Mode fallback_ = Mode::memory;  // what db_ == nullptr means
  std::string lock_;              // the record file locked, empty when none
  FileId locked_;
};

// The name a file at `db` is renamed to at time `when`: "<db>.KIND-YYYYMMDDTHHMMSSZ"
// (UTC; KIND "corrupt" for a damaged file, "foreign" for another program's
// database), or with "-1", "-2", ... appended when that name, or the name of
// one of its -wal/-shm/-journal side files, is taken.
std::filesystem::path sqlite_aside_path(const std::filesystem::path& db, std::time_t when,
                                        std::string_view kind = "corrupt");

}  // namespace pf
