// Console lines: every line answers one JSON object per line (or nothing for
// a comment) and never brings the console down.
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "apps/common/command_words.h"
#include "apps/console/console.h"
#include "record/record.h"

using namespace pf;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  console::Console c{console::Options{}};
  record::write_first_game_record(c.engine().store());
  std::string text(reinterpret_cast<const char*>(data), size);
  std::istringstream lines(text);
  std::string line;
  int n = 0;
  while (std::getline(lines, line) && n++ < 64) {
    // Long waits are the clock's to refuse, but a fuzzer should not spend a
    // day of frames on each input: keep waits short.
    std::string rest = command::trim(line);
    const std::string word = command::take_word(rest);
    if (word == "wait" || word == "frames") {
      double v = 0;
      std::string err;
      long frames = 0;
      const bool long_wait = word == "wait" ? command::parse_wait_seconds(rest, v, err) && v > 30
                                            : command::parse_frame_count(rest, frames, err) && frames > 1800;
      if (long_wait) continue;
    }
    std::ostringstream out;
    c.run_line(line, out);
    std::istringstream answers(out.str());
    for (std::string a; std::getline(answers, a);) {
      const auto j = nlohmann::json::parse(a, nullptr, false);
      if (j.is_discarded()) std::abort();  // an answer that is not JSON
    }
  }
  return 0;
}
