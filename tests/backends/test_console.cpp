// The console's answers are a contract for scripts: their shapes, the error
// line for every kind of bad command, and the exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>

#include <nlohmann/json.hpp>
#include <sstream>

#include "apps/console/console.h"
#include "console_session.h"
#include "machine/reel_strip.h"
#include "record/record.h"

namespace pf {
namespace {

using json = nlohmann::ordered_json;  // answers keep their documented order

using Session = ConsoleSession;

// Each line of this table gets a session of its own, so a failure from one command cannot make the
// next one look failed too. "get credits" belongs here because no scene has been started. The
// second table starts Main first, so its names are looked up in a running scene.
TEST(Console, BadCommandsAnswerAnErrorAndTheRunFails) {
  const char* bad[] = {
      "fly away",       // no such command
      "get credits",    // no scene yet
      "start Nowhere",  // no such scene
      "wait soon",      // not a number
      "frames -3",
      "rand 1 two",
      "rand",
      "net maybe",
      "clock yesterday today",
      "store set credits int many",
      "store set credits float 1",
      "store frobnicate",
      "reply 99 body",  // no such request
      "fail x error",
      "type inputfield",
  };
  for (const char* line : bad) {
    Session s;
    const json j = s.answer(line);
    ASSERT_TRUE(j.is_object()) << line << " -> " << s.last;
    EXPECT_TRUE(j.contains("error")) << line << " -> " << s.last;
    EXPECT_TRUE(s.console.failed()) << line;
  }
  Session s;
  s.answer("start Main");
  // "LED[26]" is one past the end: the led answer in the next test has 26 cells, so the last is
  // LED[25]. "cash[-1]" tries the other side of the range.
  for (const char* line : {"get no_such_field", "set credits lots", "control NoSuchControl", "control LED[26]",
                           "control cash[-1]", "tap NoSuchButton", "set displayline \"unterminated"}) {
    // One session takes all of these lines, so an error has to leave the scene fit for the next
    // command. The credits read below must still give 50, which also shows that "set credits lots"
    // changed nothing.
    const json j = s.answer(line);
    EXPECT_TRUE(j.is_object() && j.contains("error")) << line << " -> " << s.last;
  }
  // The console goes on after an error.
  EXPECT_EQ(s.answer("get credits"), (json{{"name", "credits"}, {"value", 50}}));
}

TEST(Console, AnswerShapes) {
  Session s;
  EXPECT_EQ(s.answer("start Main"), (json{{"scene", "Main"}}));
  EXPECT_EQ(s.answer("scene"), (json{{"scene", "Main"}}));
  // The json library compares whole and floating numbers by value, so this matches whether the
  // answer says -1000 or -1000.0.
  EXPECT_EQ(s.answer("set win_bank -1000"), (json{{"name", "win_bank"}, {"value", -1000.0}}));
  EXPECT_EQ(s.answer("tap StartButton"), (json{{"tap", "StartButton"}}));
  // No game time passes between the two taps. The second one answers with an extra field instead
  // of an error, so it does not count as a failure at the end of the test.
  EXPECT_EQ(s.answer("tap StartButton"), (json{{"tap", "StartButton"}, {"ignored", true}}));
  EXPECT_EQ(s.answer("wait 3"), (json{{"t", 3.0}}));

  const json c = s.answer("control StartButton");
  // The fields in the documented order.
  const std::string keys[] = {"name", "enabled", "visible", "sprite", "text", "color", "x", "y"};
  std::size_t i = 0;
  for (auto it = c.begin(); it != c.end(); ++it, ++i) {
    // Stops before keys[8] is read if the answer ever grows a ninth field.
    ASSERT_LT(i, std::size(keys));
    EXPECT_EQ(it.key(), keys[i]);
  }
  EXPECT_TRUE(c["color"].is_array() && c["color"].size() == 4);
  // s.last holds the answer as raw text. rfind with position 0 matches at the start alone, so this
  // is a prefix test that also fixes the spacing and the order of the first fields.
  EXPECT_EQ(s.last.rfind(R"({"name":"StartButton","enabled":true,)", 0), 0u) << s.last;

  const json led = s.answer("led");
  EXPECT_TRUE(led["line"].is_string());
  EXPECT_EQ(led["cells"].size(), 26u);

  // A key that is not in the store is an answer with nulls, not an error, and leaves failed()
  // false.
  EXPECT_EQ(s.answer("store get nosuchkey"), (json{{"key", "nosuchkey"}, {"type", nullptr}, {"value", nullptr}}));
  // Main starts with 50 credits here. The tap that counted took one, and the ignored tap took
  // none, which leaves 49.
  EXPECT_EQ(s.answer("store get credits"), (json{{"key", "credits"}, {"type", "int"}, {"value", 49}}));
  EXPECT_EQ(s.answer("store get money_in"), (json{{"key", "money_in"}, {"type", "str"}, {"value", "200.5"}}));
  EXPECT_TRUE(s.answer("store dump")["record"].is_object());

  const json sounds = s.answer("sounds");
  ASSERT_TRUE(sounds.is_array());
  ASSERT_FALSE(sounds.empty());
  EXPECT_EQ(sounds[0], (json{{"ch", 1}, {"op", "play"}, {"name", "startsound"}, {"pitch", 1.0}}));
  EXPECT_TRUE(s.answer("sounds").empty());  // only what came since the last call

  const json timers = s.answer("timers");
  EXPECT_TRUE(timers["timers"].is_array());
  EXPECT_TRUE(timers["animations"].is_array());
  EXPECT_EQ(s.answer("device"), (json{{"vibrations", json::array()}, {"links", json::array()}, {"quit", false}}));
  EXPECT_FALSE(s.console.failed());
}

TEST(Console, AReelViewSaysTheStopAndSymbolOnTheWinLine) {
  Session s;
  s.answer("start Main");
  // Before and after spins, each reel view shows the stop the machine holds.
  for (int spin = 0; spin < 4; ++spin) {
    for (const char* n : {"1", "2", "3"}) {
      // The reading comes before the tap in each pass: pass 0 sees the reels before any spin, and
      // passes 1 to 3 see them after one.
      const int pos = s.answer(std::string("get reel") + n + "pos")["value"];
      const json r = s.answer(std::string("control Reel") + n);
      SCOPED_TRACE(s.last);
      EXPECT_EQ(r["stop"], pos);
      // Stops count from 1 and the strip's array from 0, so stop 1 is kStrip[0].
      EXPECT_EQ(r["symbol"], std::string(kStrip[static_cast<std::size_t>(pos - 1)].symbol));
    }
    s.answer("tap StartButton");
    s.answer("wait 8");
  }
}

TEST(Console, RequestsRepliesAndRows) {
  Session s;
  s.answer("store set playername str Jo");
  s.answer("start Leaderboard_Weekly");
  // The scene sends its request as it starts: it is listed here with no wait in between.
  const json reqs = s.answer("requests");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0]["id"], 1);
  EXPECT_EQ(reqs[0]["method"], "POST");
  EXPECT_EQ(reqs[0]["fields"][0], (json::array({"action", "1"})));
  // The console receives a backslash and an n inside the quotes and turns them into a line break.
  // The body then splits at its colons into "0", "Jo=12\n" and "Al=3", which makes two rows. The
  // break stays in the score's text, as the next check but one shows.
  EXPECT_EQ(s.answer("reply 1 \"0:Jo=12\\n:Al=3\""), (json{{"reply", 1}}));
  EXPECT_EQ(s.answer("control scoreparent")["rows"], 2);
  EXPECT_EQ(s.answer("control scoreparent[0].score"), (json{{"name", "scoreparent[0].score"}, {"text", "£12\n"}}));
  // Rows 0 and 1 exist, so asking for row 5 is an error and not an empty text.
  EXPECT_TRUE(s.answer("control scoreparent[5].score").contains("error"));
  EXPECT_TRUE(s.answer("requests").empty());
}

TEST(Console, RunStreamAnswersTheExitStatus) {
  {
    // Each block builds a console of its own, because one bad command marks the whole run: in the
    // second block the good "scene" after "nonsense" does not bring the status back to 0.
    console::Console c{console::Options{}};
    std::istringstream in("# a comment\n\nseed 4\nstart MainMenu\nscene\n");
    std::ostringstream out;
    EXPECT_EQ(c.run_stream(in, out), 0) << out.str();
  }
  {
    console::Console c{console::Options{}};
    std::istringstream in("start MainMenu\nnonsense\nscene\n");
    std::ostringstream out;
    EXPECT_EQ(c.run_stream(in, out), 1);
    EXPECT_NE(out.str().find(R"({"scene":"MainMenu"})"), std::string::npos);  // it went on
  }
}

// `help` lists every command the console takes, from the same table that
// dispatches them; `quit` ends the stream with the run's status.
TEST(Console, HelpListsTheCommandsAndQuitStopsReading) {
  Session s;
  const json help = s.answer("help");
  ASSERT_TRUE(help.contains("commands")) << s.last;
  std::vector<std::string> names;
  for (const auto& c : help["commands"]) {
    EXPECT_TRUE(c.contains("usage") && c.contains("help")) << c.dump();
    names.push_back(c["name"].get<std::string>());
  }
  for (const char* name : {"start", "tap", "wait", "frames", "get", "set", "store", "reply", "device", "help", "quit"})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  EXPECT_EQ(std::find(names.begin(), names.end(), "screenshot"), names.end()) << "a desktop-only command";
  // Each listed command is dispatched: none answers "unknown command".
  for (const auto& name : names) {
    // The other names are sent bare. Many of them need arguments and may answer an error, which is
    // fine here: what must not appear is the text for a command the table does not know.
    if (name == "quit") continue;
    Session t;
    t.answer(name);
    EXPECT_EQ(t.last.find("unknown command"), std::string::npos) << name << " -> " << t.last;
  }
  EXPECT_FALSE(s.console.failed());

  for (bool fail_first : {false, true}) {
    console::Console c{console::Options{}};
    // The "scene" after "quit" must leave no trace. The whole output is compared, so one more line
    // would fail the test. With no scene running, even a word that is no command gets the message
    // about the missing scene.
    std::istringstream in(std::string(fail_first ? "fly away\n" : "") + "scene\nquit\nscene\n");
    std::ostringstream out;
    EXPECT_EQ(c.run_stream(in, out), fail_first ? 1 : 0);
    EXPECT_EQ(out.str(), std::string(fail_first ? "{\"error\":\"no scene is running; use start SCENE\"}\n" : "") +
                             "{\"scene\":null}\n{\"quit\":true}\n");
  }
}

}  // namespace
}  // namespace pf

namespace pf {
namespace {

int exit_status(const std::string& args) {
  // Input comes from /dev/null, so a console that does read commands meets the end at once instead
  // of waiting for the terminal.
  const int rc = std::system((std::string(PUBFRUIT_CONSOLE) + " " + args + " </dev/null >/dev/null 2>&1").c_str());
  // system() gives a wait status, not an exit code. A program ended by a signal becomes -1, which
  // matches none of the expected values.
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// A missing program would make the shell answer 127, so a 2 really comes from the console. The
// cases are an unknown option, an option without its value, a setting that does not exist, a
// script that cannot be opened, and two scripts at once.
TEST(Console, ABadCommandLineExitsWithTwo) {
  EXPECT_EQ(exit_status("--bogus"), 2);
  EXPECT_EQ(exit_status("--store"), 2);
  EXPECT_EQ(exit_status("--set nosuchkey=1"), 2);
  EXPECT_EQ(exit_status("/nonexistent/script.txt"), 2);
  EXPECT_EQ(exit_status("a.txt b.txt"), 2);
  EXPECT_EQ(exit_status("--help"), 0);
}

// `rand` takes every word of its line as take_word splits it, however long
// the line (it is read in one pass).
TEST(Console, RandQueuesEveryWordOfItsLine) {
  // Spaces and tabs part the words, and a carriage return at the end of the line is dropped, but
  // one inside "1\r2" makes a word that is no number. The values run from -2147483648 to
  // 2147483647, so 2147483648 fails. One bad word fails the whole line, as "1 2x" shows.
  struct Case {
    std::string line;
    int queued;  // -1: an error
  } cases[] = {
      {"rand 1 2 3", 3}, {"rand \t4\t 5  6 \r", 3}, {"rand -2147483648 2147483647", 2},
      {"rand 1\r2", -1}, {"rand 2147483648", -1},   {"rand 1 2x", -1},
  };
  for (const Case& c : cases) {
    Session s;
    const json j = s.answer(c.line);
    if (c.queued < 0) EXPECT_TRUE(j.contains("error")) << c.line << " -> " << s.last;
    else EXPECT_EQ(j, (json{{"queued", c.queued}})) << c.line;
  }
  std::string line = "rand";
  // Each round adds a space and one digit, so the line grows to 400004 characters. Work that
  // started again from the front for each word would show here as a very slow test.
  for (int i = 0; i < 200000; ++i) line += " " + std::to_string(i % 3);
  Session s;
  EXPECT_EQ(s.answer(line), (json{{"queued", 200000}}));
}

}  // namespace
}  // namespace pf
