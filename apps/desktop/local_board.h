// A leaderboard service of the player's own: when no service is set, the
// game starts the pubfruit-board installed beside it on 127.0.0.1, with its
// database in the data folder, and stops it when the game ends, so challenge
// games and the boards work on this machine without a network.
#pragma once

#include <sys/types.h>

#include <string>

namespace pf::desktop {

class LocalBoard {
public:
  LocalBoard() = default;
  LocalBoard(const LocalBoard&) = delete;
  LocalBoard& operator=(const LocalBoard&) = delete;
  ~LocalBoard() { stop(); }

  // Starts `program` (port 0, database DATA/board.db, its log DATA/board.log)
  // and waits up to `wait_ms` for the address it listens on. Answers the
  // address, or "" with `why` saying what is missing.
  std::string start(const std::string& program, const std::string& data_dir, int wait_ms, std::string& why);
  void stop();

private:
  pid_t pid_ = -1;
};

// pubfruit-board beside the running program (PREFIX/bin), or "" when there
// is none.
std::string board_beside_program();

}  // namespace pf::desktop
