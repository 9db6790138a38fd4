// pubfruit-board: the leaderboard service the game's challenge mode, latest
// winner and boards talk to, and the operator's commands on its database.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "apps/board/board_server.h"
#include "apps/board/board_service.h"
#include "apps/board/board_settings.h"
#include "apps/board/board_store.h"

namespace {

using namespace pf::board;

void usage(std::ostream& out) {
  out << "usage: pubfruit-board [--settings FILE] [--set KEY=VALUE]... [COMMAND]\n"
         "commands:\n"
         "  serve                 answer the game (the default); prints its address when ready\n"
         "  archives              list the finished weeks and how many players each has\n"
         "  export BOARD          a board as CSV (rank,name,score): weekly (this week),\n"
         "                        weekly:YYYY-MM-DD (the week that ended that day) or alltime\n"
         "  remove-player NAME    remove a player's name, scores and tallies\n"
         "  stats                 rows kept: players, weekly, alltime, submissions, tallies\n"
         "options:\n"
         "  --settings FILE       a JSON settings file (keys as below, dotted keys nested)\n"
         "  --set KEY=VALUE       one setting, over the file's\n"
         "  --help                this text\n"
         "settings:\n"
         "  address (127.0.0.1), port (8080; 0 picks a free one), database (a SQLite file,\n"
         "  default $XDG_DATA_HOME/pubfruit/board.db, or a PostgreSQL connection string such as\n"
         "  postgresql://user@host/db), tls.cert and tls.key (PEM; without them plain HTTP on\n"
         "  loopback only), time_zone (IANA name; the machine's when empty), clock (YYYY-MM-DDTHH:MM:SSZ:\n"
         "  the service's clock starts there), site (a folder served on the same origin),\n"
         "  allow_origin, threads (2), db_connections (4), sqlite.synchronous (normal|full),\n"
         "  log_requests (true), limits.body_bytes (4096), limits.header_bytes (8192),\n"
         "  limits.timeout_ms (10000), limits.rate_per_second (20; 0 is no limit),\n"
         "  limits.rate_burst (100), limits.board_rows (100), limits.history_weeks (10),\n"
         "  limits.cache_ms (-1: 1000 on SQLite, 0 on PostgreSQL), limits.connections (1024)\n";
}

std::string csv(const std::string& field) {
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string out = "\"";
  for (char ch : field) {
    if (ch == '"') out += '"';
    out += ch;
  }
  return out + "\"";
}

bool valid_week(const std::string& w) {
  if (w.size() != 10 || w[4] != '-' || w[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (w[i] < '0' || w[i] > '9') return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  BoardSettings settings;
  std::vector<std::string> args;
  std::string message;
  std::vector<std::string> overrides;
  std::string settings_file;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      usage(std::cout);
      return 0;
    }
    if (a == "--settings" || a == "--set") {
      if (i + 1 >= argc) {
        std::cerr << "pubfruit-board: " << a << " needs a value\n";
        return 2;
      }
      (a == "--settings" ? settings_file : overrides.emplace_back()) = argv[++i];
    } else if (!a.empty() && a[0] == '-') {
      std::cerr << "pubfruit-board: unknown option " << a << "\n";
      usage(std::cerr);
      return 2;
    } else {
      args.push_back(a);
    }
  }
  if (!settings_file.empty() && !load_settings(settings_file, settings, message)) {
    std::cerr << "pubfruit-board: " << message << "\n";
    return 2;
  }
  for (const auto& kv : overrides)
    if (!apply_setting(kv, settings, message)) {
      std::cerr << "pubfruit-board: " << message << "\n";
      return 2;
    }
  if (settings.database.empty()) settings.database = default_database();
  const std::string command = args.empty() ? "serve" : args[0];
  const std::size_t want = command == "export" || command == "remove-player" ? 2 : 1;
  if (args.size() > want || (args.size() < want && !args.empty()) ||
      (command != "serve" && command != "archives" && command != "stats" && command != "export" &&
       command != "remove-player")) {
    usage(std::cerr);
    return 2;
  }
  if (!check_settings(settings, message)) {
    std::cerr << "pubfruit-board: " << message << "\n";
    return 2;
  }
  if (!use_time_zone(settings.time_zone)) {
    std::cerr << "pubfruit-board: unknown time zone " << settings.time_zone << "\n";
    return 2;
  }
  ServiceClock clock;
  if (!clock.set_start(settings.clock)) {
    std::cerr << "pubfruit-board: clock must read YYYY-MM-DDTHH:MM:SSZ, not " << settings.clock << "\n";
    return 2;
  }

  try {
    if (!is_postgres_address(settings.database)) {
      const auto folder = std::filesystem::path(settings.database).parent_path();
      std::error_code ec;
      if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    }
    BoardStore store(settings.database, settings.db_connections, settings.sqlite_synchronous);
    Service service(store, settings, clock);
    if (command == "archives") {
      for (const auto& a : store.archives(service.current_week())) std::cout << a.week << " " << a.players << "\n";
      return 0;
    }
    if (command == "stats") {
      for (const auto& [table, n] : store.counts()) std::cout << table << " " << n << "\n";
      return 0;
    }
    if (command == "remove-player") {
      const long long n = store.remove_player(args[1]);
      std::cout << "removed " << n << " rows of " << args[1] << "\n";
      return n > 0 ? 0 : 1;
    }
    if (command == "export") {
      std::vector<BoardRow> rows;
      const std::string& board = args[1];
      constexpr int kAll = 1 << 30;
      if (board == "alltime") rows = store.alltime(kAll);
      else if (board == "weekly") rows = store.weekly(service.current_week(), kAll);
      else if (board.rfind("weekly:", 0) == 0 && valid_week(board.substr(7)))
        rows = store.weekly(board.substr(7), kAll);
      else {
        std::cerr << "pubfruit-board: export weekly, weekly:YYYY-MM-DD or alltime\n";
        return 2;
      }
      std::cout << "rank,name,score\n";
      int rank = 0;
      for (const auto& r : rows) std::cout << ++rank << "," << csv(r.name) << "," << r.score << "\n";
      return 0;
    }
    const int status = serve(
        service, settings,
        [&](const std::string& address) {
          std::printf("pubfruit-board: listening on %s (week ending %s)\n", address.c_str(),
                      service.current_week().c_str());
          std::fflush(stdout);
        },
        message);
    if (status != 0) std::cerr << "pubfruit-board: " << message << "\n";
    return status;
  } catch (const DbError& e) {
    std::cerr << "pubfruit-board: " << e.what() << "\n";
    return 1;
  }
}
