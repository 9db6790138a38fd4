// The settings file: defaults, a good file, a bad one, overrides.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "apps/board/board_settings.h"
#include "apps/common/settings.h"

namespace pf {
namespace {

// A settings file that lives as long as the object. Its name is made unique by mkstemp, so tests
// running side by side do not share one.
struct TempFile {
  explicit TempFile(const std::string& text) {
    char name[] = "/tmp/pubfruit-settings-XXXXXX";
    int fd = mkstemp(name);
    close(fd);
    path = name;
    // The unnamed stream closes here, so the text is complete on disk before a loader reads it.
    std::ofstream(path) << text;
  }
  ~TempFile() { std::remove(path.c_str()); }
  std::string path;
};

// The second argument says whether the file is required. When it is not, a missing file counts as
// success; when it is, the load fails and the message names the path.
TEST(Settings, AMissingFileKeepsTheDefaults) {
  AppSettings s;
  std::string message;
  EXPECT_TRUE(load_settings("/nonexistent/pubfruit/settings.json", false, s, message));
  EXPECT_EQ(s.game.menu.reset_count, AppSettings{}.game.menu.reset_count);
  EXPECT_FALSE(load_settings("/nonexistent/pubfruit/settings.json", true, s, message));
  EXPECT_NE(message.find("/nonexistent/pubfruit/settings.json"), std::string::npos);
}

// The last key belongs to no setting, and the load still succeeds: this loader passes over names
// it does not know. The board's loader, tested further down, refuses them.
TEST(Settings, AGoodFileSetsEveryPlaceItNames) {
  TempFile f(R"({"service_base": "https://scores.example.org", "online": false,
                 "links": {"website": "https://a.example"},
                 "hidden": {"reset_count": 4, "cheat_count0": 2, "cheat_count": 9},
                 "http": {"ca_file": "/etc/ca.pem", "connect_timeout_ms": 1500},
                 "unknown_key": 1})");
  AppSettings s;
  std::string message;
  ASSERT_TRUE(load_settings(f.path, true, s, message)) << message;
  EXPECT_EQ(s.game.service.service_base, "https://scores.example.org");
  EXPECT_FALSE(s.game.service.online);
  EXPECT_EQ(s.game.menu.website, "https://a.example");
  EXPECT_EQ(s.game.menu.reset_count, 4);
  EXPECT_EQ(s.game.machine.cheat_count0, 2);
  EXPECT_EQ(s.game.machine.cheat_count, 9);
  EXPECT_EQ(s.http.ca_file, "/etc/ca.pem");
  EXPECT_EQ(s.http.connect_timeout_ms, 1500);
}

// In the third case the website is good and the count after it is bad. The website must still be
// the default afterwards, so a loader may not store values as it goes and then give up halfway.
TEST(Settings, ABadFileIsNamedAndChangesNothing) {
  const std::pair<const char*, const char*> cases[] = {
      {"{not json", "not a JSON object"},
      {"[1, 2]", "not a JSON object"},
      {R"({"links": {"website": "https://a.example"}, "hidden": {"reset_count": "four"}})", "hidden.reset_count"},
  };
  for (const auto& [text, said] : cases) {
    TempFile f(text);
    AppSettings s;
    std::string message;
    EXPECT_FALSE(load_settings(f.path, true, s, message)) << text;
    EXPECT_NE(message.find(said), std::string::npos) << message;
    EXPECT_NE(message.find(f.path), std::string::npos) << message;
    EXPECT_EQ(s.game.menu.website, AppSettings{}.game.menu.website);
  }
}

// An assignment is a dotted key, an equals sign and a value, and text values need no quotes.
// Without the equals sign it is refused.
TEST(Settings, CommandLineOverrides) {
  AppSettings s;
  std::string message;
  EXPECT_TRUE(apply_setting("hidden.reset_count=3", s, message));
  EXPECT_EQ(s.game.menu.reset_count, 3);
  EXPECT_TRUE(apply_setting("service_base=https://x.example", s, message));
  EXPECT_EQ(s.game.service.service_base, "https://x.example");
  EXPECT_TRUE(apply_setting("links.review=123", s, message));  // a string that looks like a number
  EXPECT_EQ(s.game.menu.review, "123");
  EXPECT_FALSE(apply_setting("hidden.reset_count=many", s, message));
  EXPECT_FALSE(apply_setting("nosuchkey=1", s, message));
  EXPECT_NE(message.find("nosuchkey"), std::string::npos);
  EXPECT_FALSE(apply_setting("service_base", s, message));
}

TEST(Settings, TheEffectsAndVoiceVolumesAreNumbersFrom0To1) {
  AppSettings s;
  std::string message;
  EXPECT_EQ(s.effects_volume, 1.0);
  EXPECT_EQ(s.voice_volume, 1.0);
  EXPECT_TRUE(apply_setting("volume.effects=0.25", s, message)) << message;
  EXPECT_TRUE(apply_setting("volume.voice=0", s, message)) << message;
  EXPECT_EQ(s.effects_volume, 0.25);
  EXPECT_EQ(s.voice_volume, 0.0);
  // Above the range, below it, and not a number at all. A refusal must leave the voice volume at
  // the 0 set just before.
  for (const char* bad : {"volume.voice=1.5", "volume.voice=-1", "volume.effects=loud"}) {
    EXPECT_FALSE(apply_setting(bad, s, message)) << bad;
    EXPECT_EQ(s.voice_volume, 0.0) << bad;
  }
}

// The message repeats the value as given, with quotes round text: 0 and 2.5 stand bare, "many" is
// quoted. For the 23-digit number, too large for 64 bits, only the key and the range are checked,
// not how the number is written.
TEST(Settings, ANumberOutsideItsRangeIsRefusedWithTheKeyAndTheRange) {
  struct Case {
    const char* assignment;
    const char* says;
  } cases[] = {
      {"hidden.reset_count=99999999999999",
       "hidden.reset_count takes a whole number from 1 to 1000, not 99999999999999"},
      {"hidden.reset_count=0", "from 1 to 1000, not 0"},
      {"hidden.cheat_count0=-5", "hidden.cheat_count0 takes a whole number from 1 to 1000, not -5"},
      {"hidden.cheat_count=2.5", "hidden.cheat_count takes a whole number from 1 to 1000, not 2.5"},
      {"http.connect_timeout_ms=-1", "http.connect_timeout_ms takes a whole number from 1 to 3600000, not -1"},
      {"http.transfer_timeout_ms=99999999999999999999999",
       "http.transfer_timeout_ms takes a whole number from 1 to 3600000"},
      {"hidden.reset_count=many", "hidden.reset_count takes a whole number from 1 to 1000, not \"many\""},
  };
  for (const Case& c : cases) {
    AppSettings s;
    std::string message;
    EXPECT_FALSE(apply_setting(c.assignment, s, message)) << c.assignment;
    EXPECT_NE(message.find(c.says), std::string::npos) << c.assignment << ": " << message;
    EXPECT_EQ(s.game.menu.reset_count, AppSettings{}.game.menu.reset_count);
    EXPECT_EQ(s.http.connect_timeout_ms, AppSettings{}.http.connect_timeout_ms);
  }
  AppSettings s;
  std::string message;
  // The upper ends, 1000 and 3600000, belong to the ranges.
  EXPECT_TRUE(apply_setting("hidden.reset_count=1000", s, message)) << message;
  EXPECT_TRUE(apply_setting("http.transfer_timeout_ms=3600000", s, message)) << message;
  EXPECT_EQ(s.http.transfer_timeout_ms, 3600000);

  // Here s already holds the 1000 set above. The file's good count of 4 must not replace it,
  // because the timeout of -20 spoils the whole file; nor may s fall back to its defaults.
  TempFile f(R"({"hidden": {"reset_count": 4}, "http": {"connect_timeout_ms": -20}})");
  EXPECT_FALSE(load_settings(f.path, true, s, message));
  EXPECT_NE(message.find("http.connect_timeout_ms takes a whole number from 1 to 3600000, not -20"), std::string::npos)
      << message;
  EXPECT_EQ(s.game.menu.reset_count, 1000) << "a bad file changes nothing";
}

// A file named on the command line that cannot be used stops the program
// (status 2) and says so, without claiming the defaults are used; the usual
// file that is broken is named and the defaults do stand.
TEST(Settings, AFileAskedForThatCannotBeUsedStopsTheProgramAndSaysOnlyThat) {
  TempFile bad("{not json");
  // Three ways to be unusable: no such file, a directory, and a text that is not JSON.
  for (const std::string& path : {std::string("/nonexistent/settings.json"), std::string("/tmp"), bad.path}) {
    AppSettings s;
    std::string message;
    EXPECT_FALSE(load_settings(path, true, s, message)) << path;
    EXPECT_NE(message.find(path), std::string::npos) << message;
    EXPECT_EQ(message.find("defaults"), std::string::npos) << message;
    if (path != "/nonexistent/settings.json") {  // a missing usual file is no error at all
      EXPECT_FALSE(load_settings(path, false, s, message)) << path;
      EXPECT_NE(message.find("the defaults are used"), std::string::npos) << message;
    }

    // The process number keeps apart the error files of test programs running at the same time.
    const std::string err = "/tmp/pubfruit-settings-err-" + std::to_string(getpid());
    // Only the error output is caught. The script is /dev/null, so the program has nothing to run
    // and the settings alone decide its status.
    const std::string cmd = std::string(PUBFRUIT_CONSOLE) + " --settings '" + path + "' /dev/null 2>" + err;
    const int raw = std::system(cmd.c_str());
    // system() returns a wait status, not the exit code, so it has to be unpacked. An end by
    // signal does not pass for a refusal.
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 2) << path << " status " << raw;
    std::ifstream in(err);
    // The extra brackets round the first iterator keep this from being read as the declaration of
    // a function.
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(said.find(path), std::string::npos) << said;
    EXPECT_EQ(said.find("defaults"), std::string::npos) << said;
    std::remove(err.c_str());
  }
}

// Settings files are outside input: nesting 100,000 deep, a FIFO or a
// device in the file's place, or a file of megabytes are each refused with a
// message, at once and in bounded memory (the service's reader is checked
// with the deep files).
TEST(Settings, ADeepFileAFifoADeviceOrAHugeFileIsRefusedWithAMessage) {
  const int deep = 100000;
  // The nesting sits under a key the loader knows, so it must reach the value and name its kind:
  // an array where a number belongs.
  TempFile deep_value("{\"volume\": {\"effects\": " + std::string(deep, '[') + std::string(deep, ']') + "}}");
  std::string nested;
  for (int i = 0; i < deep; ++i) nested += "{\"a\": ";
  nested += "1" + std::string(deep, '}');
  TempFile deep_key(nested);
  // Spaces are allowed in JSON, so only the size can be at fault: 15 characters, 1,048,586 spaces
  // and a brace come to 1,048,602 bytes, 26 over 1 MiB.
  TempFile huge("{\"online\": true" + std::string((1 << 20) + 10, ' ') + "}");
  const std::string fifo = "/tmp/pubfruit-settings-fifo-" + std::to_string(getpid());
  // Nobody ever writes to this FIFO, so an ordinary blocking open for reading would hang the test.
  // The loader has to find out what kind of file it is first.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    bool loads;
    const char* says;  // part of the message
  } cases[] = {
      {deep_value.path, false, "volume.effects takes a number from 0 to 1, not an array"},
      {deep_key.path, true, ""},  // no setting is named a
      {fifo, false, "cannot be read: it is not a regular file"},
      {"/dev/zero", false, "cannot be read: it is not a regular file"},
      {huge.path, false, "cannot be read: it is larger than 1 MiB"},
  };
  // The answer is the same whether the file is required or not: being optional excuses a missing
  // file, not an unusable one. An empty says matches any message.
  for (const Case& c : cases) {
    for (bool required : {true, false}) {
      AppSettings s;
      std::string message;
      EXPECT_EQ(load_settings(c.path, required, s, message), c.loads) << c.path;
      EXPECT_NE(message.find(c.says), std::string::npos) << c.path << ": " << message;
    }
  }
  board::BoardSettings deep_board;
  std::string deep_why;
  EXPECT_FALSE(board::load_settings(deep_value.path, deep_board, deep_why));
  // The service names a key too deep to be a setting by its first parts.
  board::BoardSettings b;
  std::string why;
  EXPECT_FALSE(board::load_settings(deep_key.path, b, why));
  // The unknown key is cut to three parts, so the message stays short however deep the file goes.
  // The failure text is cut to 200 characters for the same reason.
  EXPECT_NE(why.find("unknown setting \"a.a.a\""), std::string::npos) << why.substr(0, 200);

  // At the usual path a FIFO leaves the defaults standing, and says so.
  char dir[] = "/tmp/pubfruit-settings-home-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string folder = std::string(dir) + "/pubfruit";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo((folder + "/settings.json").c_str(), 0600), 0);
  const char* old = std::getenv("XDG_CONFIG_HOME");
  // Copied now, because the pointer from getenv may no longer hold the old value once setenv has
  // run.
  const std::string saved = old ? old : "";
  ::setenv("XDG_CONFIG_HOME", dir, 1);
  AppSettings s;
  std::string message;
  // default_settings_path() is called after the variable is set, so it leads to the FIFO in the
  // new folder.
  EXPECT_FALSE(load_settings(default_settings_path(), false, s, message));
  EXPECT_NE(message.find("the defaults are used"), std::string::npos) << message;
  // Put back for the tests that follow in this process. A variable that was not set is removed
  // again, since an empty one is not the same as none.
  if (old) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else ::unsetenv("XDG_CONFIG_HOME");
  // From the inside out, as rmdir takes only empty directories.
  std::remove((folder + "/settings.json").c_str());
  ::rmdir(folder.c_str());
  ::rmdir(dir);
  std::remove(fifo.c_str());

  // The console stops on the deep file with a message, not a crash.
  const std::string cmd = std::string(PUBFRUIT_CONSOLE) + " --settings '" + deep_value.path + "' /dev/null 2>/dev/null";
  // Run as a separate process, so that running out of stack would end the child and show as a
  // status other than 2, without taking the tests down.
  const int raw = std::system(cmd.c_str());
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 2) << "status " << raw;
}

}  // namespace
}  // namespace pf
