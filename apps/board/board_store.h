// What the service keeps: registered names, the weekly boards (one per week,
// named by the date its week ends), the all-time board, every recorded
// submission and the spin tallies. The same SQL runs on SQLite and
// PostgreSQL.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "apps/board/board_db.h"

namespace pf::board {

struct BoardRow {
  std::string name;
  long long score = 0;
};

struct Tally {
  std::string name, uid;
  long long spins = 0, ads_shown = 0, ads_clicked = 0;
  double bank = 0, win_bank = 0, money_in = 0, money_out = 0, cashbox = 0, hopper = 0;
};

// A score held for the operator's review.
struct HeldScore {
  long long id = 0;
  std::string week, name, uid;
  long long score = 0, at_us = 0;
};

// How a request's name stands with its device.
enum class Ownership {
  Owner,       // the name is this device's
  Registered,  // the name was free and is now this device's
  Claimed,     // the name passed to this device: its own device was silent, or the operator moved it
  Taken,       // another device's
  NotAllowed,  // free, but this device or address may register no more names now
};

// What a name's passing says for the log.
struct Passing {
  std::string from_uid;
  bool moved = false;  // by the operator, not after a silence
};

struct Archive {
  std::string week;  // the date the week ended, YYYY-MM-DD
  long long players = 0;
};

class BoardStore {
public:
  // `create`: a SQLite file that is not there is made (the service);
  // otherwise its absence is an error (the operator's commands).
  BoardStore(const std::string& database, int connections, const std::string& synchronous, bool create = true);

  // The schema this build keeps; an older database is brought up to it at
  // start, a newer one refused.
  static constexpr int kSchemaVersion = 3;
  // The rows a board can list at most. On SQLite each board keeps its
  // first this many beside the full table, so that placing a score reads
  // and writes those few pages, not a rank index's page for every score.
  static constexpr int kTopRows = 1000;

  // Whether `uid` may use `name`: its owner, or the first other device
  // after the owner's silence of `claim_after_us` or the operator's
  // move-name. `may_register` is asked only when the name is free;
  // `temporary` marks a name the game drew itself. A passing is told in
  // `passed`.
  Ownership own(const std::string& name, const std::string& uid, bool temporary, long long now_us,
                long long claim_after_us, const std::function<bool()>& may_register, Passing& passed);
  // One transaction: a score that beats the player's best of `week` goes
  // on that week's board, on the all-time board when it beats that best
  // too, and into the log of submissions. False when it beats nothing.
  bool submit(const std::string& week, const std::string& name, const std::string& uid, long long score,
              long long now_us);
  // A score kept out of the boards until the operator's review; one per
  // player and week, the highest.
  void hold(const std::string& week, const std::string& name, const std::string& uid, long long score,
            long long now_us);
  std::vector<HeldScore> held();
  // Approving puts the score through as if it came now in its own week;
  // false when there is no such held score.
  bool approve(long long id);
  bool reject(long long id);
  // The next device that sends for the name takes it; false when no one
  // holds the name.
  bool release_name(const std::string& name);
  // Temporary names that never scored and were last heard of before
  // `before_us` are forgotten; the count.
  long long expire_temporary(long long before_us);
  // Highest first; ties go to the earlier score.
  std::vector<BoardRow> weekly(const std::string& week, int limit);
  std::vector<BoardRow> alltime(int limit);
  // The leader of each week up to `week`, the latest last.
  std::vector<BoardRow> winners(const std::string& week, int weeks);
  void tally(const Tally& t, long long now_us);

  // Operators.
  std::vector<Archive> archives(const std::string& current_week);
  long long remove_player(const std::string& name);
  long long submissions();
  // Rows of each table, as "table count" lines' pairs.
  std::vector<std::pair<std::string, long long>> counts();
  void backup(const std::string& path);
  // "" when the database answers, else why not.
  std::string health();
  // A number that moves whenever a commit is made to a SQLite database by
  // any other connection (an operator's command, this store's own writes);
  // 0 on PostgreSQL. It never waits for the working connection.
  long long outside_changes();
  bool postgres() const { return pool_.postgres(); }
  // The work between these two is committed once, at the end (SQLite);
  // see Db::begin_batch.
  bool begin_batch();
  bool end_batch();

private:
  void create_schema(Db& db);
  void migrate(Db& db, int from);
  bool submit_on(Db& db, const std::string& week, const std::string& name, const std::string& uid, long long score,
                 long long now_us);
  struct Best {
    long long score = 0, at_us = 0;
  };
  void raise_best(Db& db, const char* write, const std::string& board, const std::optional<Best>& old,
                  const std::string& name, long long score, long long now_us);
  void refill(Db& db, const std::string& board);
  std::vector<BoardRow> top(const std::string& board, int limit);
  DbPool pool_;
  // What the writer knows of each board's end while its batch holds the
  // write lock (SQLite): the board's length and its lowest row, read once
  // and kept by its own placings. A commit by any other connection (an
  // operator's command), a rollback or a write outside a batch forgets it.
  struct Placed {
    long long score = 0, at_us = 0;
    std::string name;
  };
  struct BoardEnd {
    long long rows = -1;  // -1: not read yet
    std::optional<Placed> lowest;
  };
  static bool ranks_before(long long score, long long at_us, const std::string& name, const Placed& other);
  std::map<std::string, BoardEnd, std::less<>> ends_;
  bool ends_kept_ = false;
  long long ends_version_ = -1;  // the connection's data_version they were read under
  std::unique_ptr<Db> watch_;
  std::mutex watch_mutex_;
  std::atomic<long long> watched_{0}, watched_at_{0};  // the last answer, and when (steady clock, ns)
};

}  // namespace pf::board
