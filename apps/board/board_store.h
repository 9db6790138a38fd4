// What the service keeps: registered names, the weekly boards (one per week,
// named by the date its week ends), the all-time board, every recorded
// submission and the spin tallies. The same SQL runs on SQLite and
// PostgreSQL.
#pragma once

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

struct Archive {
  std::string week;  // the date the week ended, YYYY-MM-DD
  long long players = 0;
};

class BoardStore {
public:
  BoardStore(const std::string& database, int connections, const std::string& synchronous);

  // Registers a free name for the device; true when the name is free or
  // already this device's.
  bool check_name(const std::string& name, const std::string& uid, long long now_us);
  // One transaction: a score that beats the player's best of `week` goes
  // on that week's board, on the all-time board when it beats that best
  // too, and into the log of submissions. False when it beats nothing.
  bool submit(const std::string& week, const std::string& name, const std::string& uid, long long score,
              long long now_us);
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
  // "" when the database answers, else why not.
  std::string health();
  // A number that moves whenever another process commits to a SQLite
  // database (an operator's command); 0 on PostgreSQL.
  long long outside_changes();
  bool postgres() const { return pool_.postgres(); }

private:
  void create_schema(Db& db);
  DbPool pool_;
};

}  // namespace pf::board
