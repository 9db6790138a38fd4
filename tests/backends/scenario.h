// Runs a console script from tests/scenarios/ in-process and checks what
// matters in its answers.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "apps/console/console.h"

namespace pf::testing {

// The answers of a script, one line each; the script must not fail.
inline std::vector<std::string> run_script(const std::string& file, const console::Options& options = {}) {
  std::ifstream in(std::string(PUBFRUIT_SCENARIOS) + "/" + file);
  EXPECT_TRUE(in) << file;
  console::Console console(options);
  std::ostringstream out;
  EXPECT_EQ(console.run_stream(in, out), 0) << out.str();
  std::vector<std::string> lines;
  std::istringstream lines_in(out.str());
  for (std::string l; std::getline(lines_in, l);) lines.push_back(l);
  return lines;
}

// Every expected answer turns up, in this order; an expected text matches an
// answer that begins with it (so a whole answer matches itself).
inline void expect_in_order(const std::vector<std::string>& lines, const std::vector<std::string>& want) {
  std::size_t at = 0;
  for (const auto& w : want) {
    while (at < lines.size() && lines[at].rfind(w, 0) != 0) ++at;
    ASSERT_LT(at, lines.size()) << "missing, or out of order: " << w;
    ++at;
  }
}

// The first answer that holds `part`, or "".
inline std::string find_line(const std::vector<std::string>& lines, const std::string& part) {
  for (const auto& l : lines)
    if (l.find(part) != std::string::npos) return l;
  return {};
}

}  // namespace pf::testing
