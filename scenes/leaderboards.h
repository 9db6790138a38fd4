// The two leaderboard screens: the weekly board with its countdown to the
// week's end, and the all-time board. Each lists its board as rows of rank,
// name and score, with the viewer's own row in yellow.
#pragma once

#include <string>
#include <string_view>

#include "online/protocol.h"
#include "platform/engine.h"
#include "scenes/game_scenes.h"

namespace pf {

// Calendar times here are plain: seconds since 1970-01-01 00:00 of a
// calendar without time zones, so a local date-time and the UTC clock are
// compared as they read.
double calendar_seconds(const LocalDateTime& t);
LocalDateTime calendar_time(double seconds);  // whole seconds; weekday 0 = Sunday

// The line a board screen shows when its board could not be fetched.
inline constexpr std::string_view kBoardUnavailable = "The leaderboard is unavailable just now.";

// The colour of a row's texts when the row is the viewer's own.
inline constexpr Rgba kYellow{255.0f / 255.0f, 235.0f / 255.0f, 4.0f / 255.0f, 1.0f};

// One row of a board. Its three texts are the row's entries "rank", "score"
// and "playername"; each text's colour is the entry of the same name with
// ".color" added, as "r,g,b" from 0 to 255.
class Weekly_Fill {
public:
  explicit Weekly_Fill(Control::Row& row) : row_(row) {}
  // The template's look: empty texts in white.
  static Control::Row row_template();
  void setscore(const std::string& playernametemp, const std::string& score, const std::string& rank,
                const std::string& playername);

private:
  Control::Row& row_;
};

// The weekly screen.
class Weekly final : public Controller {
public:
  Weekly(Scene& scene, const ServiceSettings& settings = {});

  void start() override;
  void frame(const FrameInput& in) override;
  bool reads_frames() const override { return true; }
  std::optional<FieldRef> field(std::string_view name) override;

  std::string sound_status;
  std::string playername;
  std::string onlinePHPURL;
  std::string localPHPURL;
  bool online = true;
  bool reset_done = false;
  double endTime = 0;  // UTC seconds
  std::string game_version{online::kGameVersion};
  std::string game_platform{online::kGamePlatform};

  Scene& scene;
  ListView& scoreparent;
  Label &lcd1, &lcd2, &lcd3;

  void GetScores();
  void startbutton();
  // The first date on or after `start` that falls on weekday `day` (Sunday 0
  // .. Saturday 6), at the time of day of `start`.
  static double GetNextWeekday(double start, int day);
  // The week end: 00:00 of the first Friday after the date of `now`. The
  // screen gives it the UTC date, so it ends when the service's week does,
  // whatever the device's time zone.
  static double week_end(const LocalDateTime& now);
  void countdown();
  // The hours, minutes and seconds left, each cut towards zero.
  void show_time_left(double remaining);

private:
  void click();
  void show_board(const HttpResult& r);
  ServiceSettings settings_;
};

// The all-time screen.
class alltime final : public Controller {
public:
  alltime(Scene& scene, const ServiceSettings& settings = {});

  void start() override;
  void frame(const FrameInput& in) override;
  std::optional<FieldRef> field(std::string_view name) override;

  std::string sound_status;
  std::string playername;
  std::string onlinePHPURL;
  std::string localPHPURL;
  bool online = true;
  std::string game_version{online::kGameVersion};
  std::string game_platform{online::kGamePlatform};

  Scene& scene;
  ListView& scoreparent;

  void GetScores();
  void startbutton();

private:
  void click();
  void show_board(const HttpResult& r);
  ServiceSettings settings_;
};

const std::vector<ControlSpec>& weekly_layout();
const std::vector<ControlSpec>& alltime_layout();

}  // namespace pf
