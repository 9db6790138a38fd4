// pubfruit-board: the leaderboard service the game's challenge mode, latest
// winner and boards talk to, and the operator's commands on its database.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "apps/board/board_server.h"
#include "apps/board/board_service.h"
#include "apps/board/board_settings.h"
#include "apps/board/board_store.h"

namespace {

using namespace pf::board;

// The stream is the caller's choice: --help writes to standard output, a mistaken command line to
// standard error. The settings at the end come from setting_help(), so a setting added there shows
// up here with no change to this text.
void usage(std::ostream& out) {
  out << "usage: pubfruit-board [--settings FILE] [--set KEY=VALUE]... [COMMAND]\n"
         "commands:\n"
         "  serve                 answer the game (the default); prints its address when ready\n"
         "  archives              list the finished weeks and how many players each has\n"
         "  export BOARD          a board as CSV (rank,name,score): weekly (this week),\n"
         "                        weekly:YYYY-MM-DD (the week that ended that day) or alltime\n"
         "  remove-player NAME    remove a player's name, scores and tallies\n"
         "  move-name NAME        the next device that sends for NAME takes it\n"
         "  review                list the scores held for review (id week name score device)\n"
         "  review approve ID     put a held score on its boards\n"
         "  review reject ID      drop a held score\n"
         "  backup FILE           copy a SQLite database, whole and consistent, to a new FILE\n"
         "  stats                 rows kept: players, weekly, alltime, submissions, tallies, held\n"
         "options:\n"
         "  --settings FILE       a JSON settings file (keys as below, dotted keys nested)\n"
         "  --set KEY=VALUE       one setting, over the file's\n"
         "  --help                this text\n"
         "settings (default):\n";
  for (const auto& [key, help] : setting_help()) {
    std::string line = "  " + key;
    // Pads to column 34 so the help texts line up, but always leaves at least one space. With the
    // two-space indent, a 10-character key makes a line of 12 that grows to 34, while one of 40
    // makes 42 and grows to 43.
    line.resize(std::max<std::size_t>(line.size() + 1, 34), ' ');
    out << line << help << "\n";
  }
}

// A CSV field; one that a spreadsheet would read as a formula starts with '.
std::string csv(const std::string& field) {
  std::string text = field;
  // Only the first character is looked at. The apostrophe goes on before the quoting below, so it
  // ends up inside the quotes: =A1,B1 comes out as "'=A1,B1".
  if (!text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos) text = "'" + text;
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char ch : text) {
    // A quote inside a quoted field is written twice: a"b becomes "a""b".
    if (ch == '"') out += '"';
    out += ch;
  }
  return out + "\"";
}

// Checks the shape alone, not the calendar: 2024-13-40 passes, 2024-1-5 does not. The length is
// tested first, which keeps every index below in range.
bool valid_week(const std::string& w) {
  if (w.size() != 10 || w[4] != '-' || w[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (w[i] < '0' || w[i] > '9') return false;
  return true;
}

int export_board(BoardStore& store, Service& service, const std::string& board) {
  std::vector<BoardRow> rows;
  constexpr int kAll = 1 << 30;
  // "weekly:" is seven characters, so substr(7) is the date alone. A board that matches no branch
  // ends with status 2 before the CSV header is printed, so a mistake leaves standard output
  // empty.
  if (board == "alltime") rows = store.alltime(kAll);
  else if (board == "weekly") rows = store.weekly(service.current_week(), kAll);
  else if (board.rfind("weekly:", 0) == 0 && valid_week(board.substr(7))) rows = store.weekly(board.substr(7), kAll);
  else {
    std::cerr << "pubfruit-board: export weekly, weekly:YYYY-MM-DD or alltime\n";
    return 2;
  }
  std::cout << "rank,name,score\n";
  // Ranks count rows, so tied scores get successive ranks in the order the store returns them.
  int rank = 0;
  for (const auto& r : rows) std::cout << ++rank << "," << csv(r.name) << "," << r.score << "\n";
  return 0;
}

// One word lists, three decide. known_command lets two words through as well, and the size test
// below turns them away.
int review(BoardStore& store, const std::vector<std::string>& args) {
  if (args.size() == 1) {
    for (const auto& h : store.held())
      std::cout << h.id << " " << h.week << " " << csv(h.name) << " " << h.score << " " << h.uid << "\n";
    return 0;
  }
  // args[2] is read only when there are three words; the check that follows returns before *id is
  // used without a value.
  const auto id = pf::online::parse_whole(args.size() == 3 ? args[2] : "");
  if (args.size() != 3 || !id || (args[1] != "approve" && args[1] != "reject")) {
    std::cerr << "pubfruit-board: review, review approve ID or review reject ID\n";
    return 2;
  }
  const bool approve = args[1] == "approve";
  // A number that matches no held score gives status 1, not the 2 of a badly written command, and
  // nothing is logged.
  if (!(approve ? store.approve(*id) : store.reject(*id))) {
    std::cerr << "pubfruit-board: no held score " << args[2] << "\n";
    return 1;
  }
  log_line("held score " + args[2] + (approve ? " approved" : " rejected") + " by the operator");
  std::cout << (approve ? "approved " : "rejected ") << args[2] << "\n";
  return 0;
}

// args[1] is read without a check because known_command has already counted the words. Export is
// what remains after every other name has been tested, so a new command needs both a row in that
// table and a branch above the last return.
int operator_command(BoardStore& store, Service& service, const std::vector<std::string>& args) {
  const std::string& command = args[0];
  if (command == "archives") {
    for (const auto& a : store.archives(service.current_week())) std::cout << a.week << " " << a.players << "\n";
    return 0;
  }
  if (command == "stats") {
    for (const auto& [table, n] : store.counts()) std::cout << table << " " << n << "\n";
    return 0;
  }
  if (command == "remove-player") {
    // Removing nothing still prints its count, and the status of 1 tells a script that no row
    // matched.
    const long long n = store.remove_player(args[1]);
    std::cout << "removed " << n << " rows of " << args[1] << "\n";
    return n > 0 ? 0 : 1;
  }
  if (command == "move-name") {
    if (!store.release_name(args[1])) {
      std::cerr << "pubfruit-board: no one holds the name " << args[1] << "\n";
      return 1;
    }
    log_line("name " + pf::online::url_escape(args[1]) + " moved by the operator: the next device takes it");
    std::cout << args[1] << " passes to the next device that sends for it\n";
    return 0;
  }
  if (command == "backup") {
    if (std::filesystem::exists(args[1])) {
      std::cerr << "pubfruit-board: " << args[1] << " is there already; a backup goes to a new file\n";
      return 2;
    }
    store.backup(args[1]);
    std::cout << "backed up to " << args[1] << "\n";
    return 0;
  }
  if (command == "review") return review(store, args);
  return export_board(store, service, args[1]);
}

// Whether the words name a command with as many words as it takes.
bool known_command(const std::vector<std::string>& args) {
  // The least and most words each command takes, its own name included: export {2, 2} is the
  // command and BOARD, review {1, 3} runs from the bare list to approve ID.
  static const std::map<std::string, std::pair<std::size_t, std::size_t>> commands = {
      {"serve", {1, 1}},         {"archives", {1, 1}},  {"stats", {1, 1}},  {"export", {2, 2}},
      {"remove-player", {2, 2}}, {"move-name", {2, 2}}, {"review", {1, 3}}, {"backup", {2, 2}}};
  if (args.empty()) return true;
  const auto known = commands.find(args[0]);
  return known != commands.end() && args.size() >= known->second.first && args.size() <= known->second.second;
}

// The settings and the command's words from the command line; an exit
// status when the process should end here (--help, or a mistake named).
std::optional<int> read_command_line(int argc, char** argv, BoardSettings& settings, std::vector<std::string>& args) {
  // Both kinds of setting are gathered first and applied after the loop, so --set wins over the
  // file even when it is written before --settings.
  std::string message, settings_file;
  std::vector<std::string> overrides;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      usage(std::cout);
      return 0;
    }
    if (a == "--settings" || a == "--set") {
      // The next word is taken as the value whatever it looks like, even one starting with a dash.
      // A second --settings replaces the first, while each --set adds an entry.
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
  // The default fills in only after the file and the overrides have had their chance to name a
  // database.
  if (settings.database.empty()) settings.database = default_database();
  if (!known_command(args)) {
    usage(std::cerr);
    return 2;
  }
  // Checked last, so that it sees the values as they will be used.
  if (!check_settings(settings, message)) {
    std::cerr << "pubfruit-board: " << message << "\n";
    return 2;
  }
  return std::nullopt;
}

// The service, or an operator's command, on the settings' database.
int run(const BoardSettings& settings, const ServiceClock& clock, const std::vector<std::string>& args) {
  const bool serving = args.empty() || args[0] == "serve";
  try {
    // A PostgreSQL address is not a path, so no folder is made for it. A bare file name has an
    // empty parent and needs none. A failure here goes into ec and does not throw; opening the
    // store comes next.
    if (serving && !is_postgres_address(settings.database)) {
      const auto folder = std::filesystem::path(settings.database).parent_path();
      std::error_code ec;
      if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    }
    // Only the service makes a database; a command on a mistyped one says so.
    BoardStore store(settings.database, settings.db_connections, settings.sqlite_synchronous, serving);
    // Operator commands need the service too, for current_week(). Declared after the store it
    // refers to, it is destroyed first.
    Service service(store, settings, clock);
    if (!serving) return operator_command(store, service, args);
    std::string message;
    const int status = serve(
        service, settings,
        [&](const std::string& address) {
          std::printf("pubfruit-board: listening on %s (week ending %s)\n", address.c_str(),
                      service.current_week().c_str());
          // Standard output into a pipe is buffered, so without the flush a program waiting for
          // this line might not see it while the service runs.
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

}  // namespace

int main(int argc, char** argv) {
  BoardSettings settings;
  std::vector<std::string> args;
  // An optional holding 0 still counts as true, so --help ends here with status 0; only an empty
  // one goes on.
  if (const auto status = read_command_line(argc, argv, settings, args)) return *status;
  ServiceClock clock;
  // Set before run, so a misread clock ends with status 2 before any database is opened or made.
  if (!clock.set_start(settings.clock)) {
    std::cerr << "pubfruit-board: clock must read YYYY-MM-DDTHH:MM:SSZ, not " << settings.clock << "\n";
    return 2;
  }
  return run(settings, clock, args);
}
