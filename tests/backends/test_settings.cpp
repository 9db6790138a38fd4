// The settings file: defaults, a good file, a bad one, overrides.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "apps/common/settings.h"

namespace pf {
namespace {

struct TempFile {
  explicit TempFile(const std::string& text) {
    char name[] = "/tmp/pubfruit-settings-XXXXXX";
    int fd = mkstemp(name);
    close(fd);
    path = name;
    std::ofstream(path) << text;
  }
  ~TempFile() { std::remove(path.c_str()); }
  std::string path;
};

TEST(Settings, AMissingFileKeepsTheDefaults) {
  AppSettings s;
  std::string message;
  EXPECT_TRUE(load_settings("/nonexistent/pubfruit/settings.json", false, s, message));
  EXPECT_EQ(s.game.menu.reset_count, AppSettings{}.game.menu.reset_count);
  EXPECT_FALSE(load_settings("/nonexistent/pubfruit/settings.json", true, s, message));
  EXPECT_NE(message.find("/nonexistent/pubfruit/settings.json"), std::string::npos);
}

TEST(Settings, AGoodFileSetsEveryPlaceItNames) {
  TempFile f(R"({"service_base": "https://scores.example.org", "online": false,
                 "links": {"website": "https://a.example"},
                 "hidden": {"reset_count": 4, "cheat_count0": 2, "cheat_count": 9},
                 "http": {"ca_file": "/etc/ca.pem", "connect_timeout_ms": 1500},
                 "unknown_key": 1})");
  AppSettings s;
  std::string message;
  ASSERT_TRUE(load_settings(f.path, true, s, message)) << message;
  EXPECT_EQ(s.game.machine.service_base, "https://scores.example.org");
  EXPECT_EQ(s.game.menu.service_base, "https://scores.example.org");
  EXPECT_EQ(s.game.leaderboards.service_base, "https://scores.example.org");
  EXPECT_FALSE(s.game.leaderboards.online);
  EXPECT_FALSE(s.game.machine.online);
  EXPECT_FALSE(s.game.menu.online);
  EXPECT_EQ(s.game.menu.website, "https://a.example");
  EXPECT_EQ(s.game.menu.reset_count, 4);
  EXPECT_EQ(s.game.machine.cheat_count0, 2);
  EXPECT_EQ(s.game.machine.cheat_count, 9);
  EXPECT_EQ(s.http.ca_file, "/etc/ca.pem");
  EXPECT_EQ(s.http.connect_timeout_ms, 1500);
}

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

TEST(Settings, CommandLineOverrides) {
  AppSettings s;
  std::string message;
  EXPECT_TRUE(apply_setting("hidden.reset_count=3", s, message));
  EXPECT_EQ(s.game.menu.reset_count, 3);
  EXPECT_TRUE(apply_setting("service_base=https://x.example", s, message));
  EXPECT_EQ(s.game.machine.service_base, "https://x.example");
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
  for (const char* bad : {"volume.voice=1.5", "volume.voice=-1", "volume.effects=loud"}) {
    EXPECT_FALSE(apply_setting(bad, s, message)) << bad;
    EXPECT_EQ(s.voice_volume, 0.0) << bad;
  }
}

}  // namespace
}  // namespace pf
