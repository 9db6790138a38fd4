// The console's commands, described once: every command line that the
// console and the desktop's scripts read, how it is written and what it does.
// Each shell binds the commands it serves to its own handlers in a
// CommandTable; dispatch, `help` and the --help lines are made from it.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "apps/common/command_words.h"

namespace pf::command {

struct Usage {
  std::string_view name;
  std::string_view usage;  // as it is written
  std::string_view help;   // what it does
};

// In the order the console's documentation lists them.
inline constexpr Usage kCommands[] = {
    {"start", "start SCENE", "start SCENE with the current record"},
    {"scene", "scene", "the running scene"},
    {"tap", "tap NAME", "touch a control, or call a press handler by its name"},
    {"back", "back", "the back key is down during the next frame"},
    {"key", "key NAME", "a key down as the keyboard gives it (Space, Return, Escape, 1, 2, 3, T)"},
    {"type", "type NAME TEXT", "set the text of a text field"},
    {"wait", "wait SECONDS", "advance virtual time by 0 to 86400 seconds"},
    {"frames", "frames N", "advance virtual time by 0 to 5184000 frames"},
    {"get", "get NAME", "a field of the current controller"},
    {"set", "set NAME VALUE", "set a field of the current controller"},
    {"control", "control NAME", "a control's state; LIST[i].FIELD for a list row's text"},
    {"led", "led", "the message display's line and its 26 cells"},
    {"sounds", "sounds", "sound events since the last call"},
    {"timers", "timers", "pending timer runs in order, and running animations"},
    {"store", "store get KEY | store set KEY int N | store set KEY str TEXT | store dump | store clear",
     "the stored record"},
    {"rand", "rand V ...", "the next RandNumber draws return these values in order"},
    {"seed", "seed N", "seed the source of fresh identifiers"},
    {"net", "net on | net off", "whether the device reports a network"},
    {"requests", "requests", "unanswered HTTP requests"},
    {"reply", "reply ID BODY", "answer a pending request"},
    {"fail", "fail ID ERROR", "fail a pending request"},
    {"log", "log", "log lines since the last call"},
    {"clock", "clock UTC LOCAL", "set the UTC and local date-time (ISO 8601)"},
    {"device", "device", "vibrations, links and quit requests since the last call"},
    {"screenshot", "screenshot FILE", "save the window as a PNG"},
    {"pause", "pause", "time stands still until resume (the web test site)"},
    {"resume", "resume", "time runs again"},
    {"help", "help", "the commands"},
    {"quit", "quit", "stop reading commands"},
};

inline const Usage* find_usage(std::string_view name) {
  for (const Usage& u : kCommands)
    if (u.name == name) return &u;
  return nullptr;
}

// The rest of a command line, and whether the command called into the game
// (the shell then runs what fell due at once).
struct Line {
  std::string rest;
  bool game_called = false;
};

// The commands one shell serves, each with its handler. A handler answers
// the text the shell prints or logs.
template <class Shell>
class CommandTable {
public:
  using Handler = std::string (*)(Shell&, Line&);
  struct Row {
    std::string_view name;
    Handler run;
    const char* usage = nullptr;  // when this shell takes less than kCommands says
  };

  // Every name must be one of kCommands; a table with another is a
  // programming error.
  CommandTable(std::initializer_list<Row> rows) {
    for (const Row& r : rows) {
      const Usage* u = find_usage(r.name);
      if (u == nullptr) {
        std::fprintf(stderr, "command table: %.*s is not a command\n", static_cast<int>(r.name.size()), r.name.data());
        std::abort();
      }
      rows_.push_back({u, r.usage != nullptr ? std::string_view(r.usage) : u->usage, r.run});
    }
  }

  // The handler of `name`, or null.
  Handler find(std::string_view name) const {
    for (const auto& r : rows_)
      if (r.usage->name == name) return r.run;
    return nullptr;
  }

  // {"commands": [{"name", "usage", "help"}, ...]} in the table's order.
  nlohmann::ordered_json help_json() const {
    auto list = nlohmann::ordered_json::array();
    for (const auto& r : rows_)
      list.push_back({{"name", r.usage->name}, {"usage", r.written}, {"help", r.usage->help}});
    return {{"commands", list}};
  }

  // One line a command, "  usage  help", for a --help text; a long usage
  // has its help on the next line.
  std::string usage_lines(std::string_view indent) const {
    constexpr std::size_t kColumn = 18;
    std::string out;
    for (const auto& r : rows_) {
      out += indent;
      out += r.written;
      if (r.written.size() + 2 > kColumn) {
        out += '\n';
        out += indent;
        out.append(kColumn, ' ');
      } else {
        out.append(kColumn - r.written.size(), ' ');
      }
      out += r.usage->help;
      out += '\n';
    }
    return out;
  }

private:
  struct Bound {
    const Usage* usage;
    std::string_view written;
    Handler run;
  };
  std::vector<Bound> rows_;
};

}  // namespace pf::command
