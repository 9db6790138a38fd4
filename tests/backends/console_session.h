#pragma once
// A console on the first-game record, answering one line at a time: the
// answer parsed, and its text kept for messages.
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "apps/console/console.h"
#include "record/record.h"

namespace pf {

struct ConsoleSession {
  using json = nlohmann::ordered_json;  // answers keep their documented order
  ConsoleSession() { record::write_first_game_record(console.engine().store()); }
  json answer(const std::string& line) {
    std::ostringstream out;
    console.run_line(line, out);
    last = out.str();
    return json::parse(last.substr(0, last.find('\n')), nullptr, false);
  }
  console::Console console{console::Options{}};
  std::string last;
};

}  // namespace pf
