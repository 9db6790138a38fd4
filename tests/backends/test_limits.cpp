// Arguments at and past their limits: the clock's waits, frame counts and
// reel stops are refused with a message that names the limit, and the run
// goes on as if the line had not been given.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "apps/console/console.h"
#include "console_session.h"
#include "record/record.h"

namespace pf {
namespace {

using json = nlohmann::ordered_json;

using Session = ConsoleSession;

TEST(ConsoleLimits, WaitsAndFrameCountsBeyondADayAreRefusedAndTheClockStaysPut) {
  Session s;
  s.answer("start Main");
  s.answer("tap StartButton");
  EXPECT_EQ(s.answer("wait 3"), (json{{"t", 3.0}}));
  struct Case {
    const char* line;
    const char* names;  // the limit the message states
  } cases[] = {
      {"wait 1e300", "86400"},
      {"wait 1e13", "86400"},
      {"wait 86400.5", "86400"},
      {"wait -1", "86400"},
      {"wait nan", "86400"},
      {"wait inf", "86400"},
      {"frames 2147483647", "5184000"},
      {"frames 5184001", "5184000"},
      {"frames 99999999999999999999", "5184000"},
      {"frames -1", "5184000"},
  };
  for (const auto& c : cases) {
    const json j = s.answer(c.line);
    ASSERT_TRUE(j.contains("error")) << c.line << " -> " << s.last;
    EXPECT_NE(j["error"].get<std::string>().find(c.names), std::string::npos) << c.line << " -> " << s.last;
    EXPECT_EQ(s.answer("wait 0"), (json{{"t", 3.0}})) << c.line;
  }
  // After all that the clock still runs forward, the next spin included.
  s.answer("tap StartButton");
  EXPECT_EQ(s.answer("wait 3"), (json{{"t", 6.0}}));
  EXPECT_EQ(s.answer("wait 86400"), (json{{"t", 86406.0}}));
  EXPECT_EQ(s.answer("frames 60"), (json{{"t", 86407.0}}));
}

TEST(ConsoleLimits, AReelStopOffTheStripIsRefusedAndTheFieldKeepsItsValue) {
  Session s;
  s.answer("start Main");
  for (const char* v : {"-2147483648", "0", "17", "2147483647"}) {
    const json j = s.answer(std::string("set reel1pos ") + v);
    ASSERT_TRUE(j.contains("error")) << v << " -> " << s.last;
    EXPECT_NE(j["error"].get<std::string>().find("1 to 16"), std::string::npos) << s.last;
    EXPECT_EQ(s.answer("get reel1pos"), (json{{"name", "reel1pos"}, {"value", 1}}));
  }
  EXPECT_EQ(s.answer("set reel3pos 16"), (json{{"name", "reel3pos"}, {"value", 16}}));
  s.answer("tap StartButton");
  s.answer("wait 5");
  const int stop = s.answer("get reel3pos")["value"].get<int>();
  EXPECT_TRUE(stop >= 1 && stop <= 16) << stop;
}

}  // namespace
}  // namespace pf

namespace pf {
namespace {

TEST(ConsoleRecord, KeysAndTextsThatAreNotUtf8StillDumpWithTheBadBytesReplaced) {
  Session s;
  Store& st = s.console.engine().store();
  st.set_int(std::string("bad\xff key", 8), 3);
  st.set_string("note", std::string("caf\xc3", 4));
  const json dump = s.answer("store dump");
  ASSERT_TRUE(dump.contains("record")) << s.last;
  EXPECT_EQ(dump["record"]["bad\xef\xbf\xbd key"], 3) << s.last;
  EXPECT_EQ(dump["record"]["note"], "caf\xef\xbf\xbd") << s.last;
  EXPECT_EQ(dump["record"]["credits"], 50) << s.last;
  EXPECT_FALSE(s.console.failed());
  const json got = s.answer("store get note");
  EXPECT_EQ(got["value"], "caf\xef\xbf\xbd") << s.last;
  EXPECT_EQ(st.get_string("note"), std::string("caf\xc3", 4));  // the record keeps its bytes
}

}  // namespace
}  // namespace pf
