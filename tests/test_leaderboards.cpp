// The weekly and all-time screens: fetch, rows, the viewer's row, the
// countdown and the week-end re-fetch.
#include <gtest/gtest.h>

#include "platform/headless/headless.h"
#include "scenes/game_scenes.h"
#include "scenes/leaderboards.h"

namespace {

using namespace pf;

// Rows carry colours as "r,g,b" text in fields such as "rank.color", so the tests compare these
// strings exactly, without spaces.
const std::string kYellowText = "255,235,4";
const std::string kWhiteText = "255,255,255";

// Turns calendar fields into the seconds count that Weekly works in. No time zone is involved, and
// a time that is left out means midnight.
double at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  LocalDateTime t;
  t.year = y;
  t.month = mo;
  t.day = d;
  t.hour = h;
  t.minute = mi;
  t.second = s;
  return calendar_seconds(t);
}

// The store is filled before a scene starts: "Sam" is the name the weekly request sends and the
// one whose row turns yellow. Tests start a scene, answer its request by id and read the rows that
// come of it.
class Boards : public ::testing::Test {
protected:
  explicit Boards() {
    GameSettings s;
    s.service.service_base = "https://lb.example";
    s.service.development_base = "http://dev.example";
    settings = s;
    engine.store().set_string("playername", "Sam");
    engine.store().set_string("sound_status", "on");
  }
  // A failed ASSERT here ends only this helper, not the calling test. Calling it again registers
  // the scenes again on the same engine.
  void start(const char* scene) {
    register_game_scenes(engine.director(), settings);
    ASSERT_TRUE(engine.start(scene));
  }
  ListView& list() { return engine.scene()->control("scoreparent"); }
  std::string cell(std::size_t row, const char* field) { return list().rows().at(row).at(field); }
  // Returns the first pending request with exactly this address, or null. Take its id before
  // replying, since an answered request leaves the pending list.
  const headless::PendingRequest* request_to(const std::string& url) {
    for (const auto& r : engine.http().pending())
      if (r.url == url) return &r;
    return nullptr;
  }
  // The newest request is at the back. At least one must be pending, because back() on an empty
  // list is undefined.
  int last_id() { return engine.http().pending().back().id; }
  // Joins the three labels as hours, minutes and seconds, without zero padding: "1 2 3".
  std::string lcd() {
    return engine.scene()->control("lcd1").text() + " " + engine.scene()->control("lcd2").text() + " " +
           engine.scene()->control("lcd3").text();
  }

  GameSettings settings;
  headless::Engine engine;
};

TEST(WeekEnd, GetNextWeekdayKeepsTheTimeOfDay) {
  // 2026-12-24 is a Thursday.
  EXPECT_EQ(Weekly::GetNextWeekday(at(2026, 12, 24, 13, 5, 7), 5), at(2026, 12, 25, 13, 5, 7));
  // Weekdays count from Sunday as 0, so Friday is 5. A date already on the wanted day is returned
  // as it is, not moved by a week.
  EXPECT_EQ(Weekly::GetNextWeekday(at(2026, 12, 25), 5), at(2026, 12, 25));  // on the day itself
  // Saturday to Friday is six days, which also crosses the year.
  EXPECT_EQ(Weekly::GetNextWeekday(at(2026, 12, 26), 5), at(2027, 1, 1));
  EXPECT_EQ(Weekly::GetNextWeekday(at(2026, 12, 25), 0), at(2026, 12, 27));  // Sunday
  // Checks the calendar itself: the dates above rest on the 24th being a Thursday.
  EXPECT_EQ(calendar_time(at(2026, 12, 24)).weekday, 4);
}

TEST(WeekEnd, WeekEndsAtMidnightOfTheFirstFridayAfterToday) {
  struct Case {
    int day, hour;
    double end;
  } cases[] = {
      {23, 9, at(2026, 12, 25)},   // Wednesday
      {24, 23, at(2026, 12, 25)},  // Thursday: the next day
      {25, 0, at(2027, 1, 1)},     // Friday: a week later
      {26, 12, at(2027, 1, 1)},    // Saturday: six days later
  };
  for (const auto& c : cases) {
    // The extra 30 minutes show that the time of day is dropped: Thursday 23:30 must give Friday
    // 00:00, only half an hour later.
    LocalDateTime now = calendar_time(at(2026, 12, c.day, c.hour, 30));
    EXPECT_EQ(Weekly::week_end(now), c.end) << c.day;
  }
}

TEST_F(Boards, WeeklyFetchesItsBoardAtStartAndListsTheRows) {
  start("Leaderboard_Weekly");
  const auto* r = request_to("https://lb.example/android/weekly.php");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->method, "POST");
  // The whole list is compared, so the order of the fields counts too.
  EXPECT_EQ(r->fields, (FormFields{{"action", "1"},
                                   {"online", "1"},
                                   {"playername", "Sam"},
                                   {"game", "moravel"},
                                   {"game_platform", "Android"},
                                   {"game_version", "1.21"},
                                   {"uid", "headless-device"}}));
  EXPECT_TRUE(list().rows().empty());

  // The part before the first colon is the status; "name=score" entries follow. Ranks come from
  // the position in the answer, not from comparing scores.
  engine.http().reply(r->id, "0:Jo=1250:Sam=300:sam=20");
  ASSERT_EQ(list().rows().size(), 3u);
  EXPECT_EQ(cell(0, "rank"), "#1");
  EXPECT_EQ(cell(0, "playername"), "Jo");
  EXPECT_EQ(cell(0, "score"), "£1250");
  EXPECT_EQ(cell(0, "playername.color"), kWhiteText);
  EXPECT_EQ(cell(1, "rank"), "#2");
  for (const char* f : {"rank.color", "score.color", "playername.color"}) {
    EXPECT_EQ(cell(1, f), kYellowText) << f;  // the viewer's own row
    EXPECT_EQ(cell(2, f), kWhiteText) << f;   // the same name in other letters is not
  }
}

TEST_F(Boards, StatusAndFailuresOfEachBoard) {
  // The boards differ in what they accept. The weekly one lists rows under status 1 as well and
  // says nothing about an empty answer; the all-time one takes no rows under status 1 and logs the
  // body with a message.
  struct Case {
    const char* scene;
    bool ok;
    const char* body;
    std::size_t rows;
    std::vector<std::string> log;
  } cases[] = {
      {"Leaderboard_Weekly", true, "1:Jo=5", 1, {}},
      {"Leaderboard_Weekly", true, "0", 0, {}},
      {"Leaderboard_Weekly", true, "", 0, {}},
      {"Leaderboard_Weekly", false, "timed out", 0, {"Something went wrong\ntimed out"}},
      {"Leaderboard_Alltime", true, "0:Jo=5:Al=2", 2, {}},
      {"Leaderboard_Alltime", true, "1:Jo=5", 0, {"1:Jo=5\nThere were no scores returned!!!"}},
      {"Leaderboard_Alltime", true, "", 0, {"\nThere were no scores returned!!!"}},
      {"Leaderboard_Alltime", false, "HTTP status 500", 0, {"Something went wrong\nHTTP status 500"}},
  };
  register_game_scenes(engine.director(), settings);
  for (const auto& c : cases) {
    ASSERT_TRUE(engine.start(c.scene));
    // Drops what the start logged, so that only lines caused by the answer are compared below.
    engine.log().take();
    int id = last_id();
    if (c.ok) engine.http().reply(id, c.body);
    else engine.http().fail(id, c.body);
    EXPECT_EQ(list().rows().size(), c.rows) << c.scene << " " << c.body;
    EXPECT_EQ(engine.log().take(), c.log) << c.scene << " " << c.body;
  }
}

TEST_F(Boards, AlltimeAsksItsOwnEndpointAndTheOnlineSwitchPicksTheDevelopmentOne) {
  start("Leaderboard_Alltime");
  EXPECT_NE(request_to("https://lb.example/android/alltime.php"), nullptr);

  // The change must come before the scenes are registered with the second engine, which is given
  // these settings.
  settings.service.online = false;
  headless::Engine other;
  register_game_scenes(other.director(), settings);
  other.start("Leaderboard_Weekly");
  ASSERT_EQ(other.http().pending().size(), 1u);
  EXPECT_EQ(other.http().pending()[0].url, "http://dev.example/leaderboard.php");
  // Field 1 is "online"; it turns to "0" together with the address.
  EXPECT_EQ(other.http().pending()[0].fields[1].second, "0");
  other.start("Leaderboard_Alltime");
  // The weekly request is still unanswered, so the all-time one is read from the back.
  EXPECT_EQ(other.http().pending().back().url, "http://dev.example/leaderboard_alltime.php");
}

TEST_F(Boards, CountdownLabels) {
  // Hours are not folded into days, so 26 hours stay 26. Fractions are cut toward zero and each
  // part keeps the sign: -90.5 gives 0 hours, -1 minute and -30 seconds.
  struct Case {
    double remaining;
    const char* shown;
  } cases[] = {
      {3723.5, "1 2 3"},   {26 * 3600.0, "26 0 0"}, {(2 * 24 + 5) * 3600.0 + 59, "53 0 59"},
      {-90.5, "0 -1 -30"}, {-7322, "-2 -2 -2"},
  };
  // No frame runs after this, so the running countdown can't overwrite the labels set by hand.
  start("Leaderboard_Weekly");
  auto* w = engine.controller_as<Weekly>();
  for (const auto& c : cases) {
    w->show_time_left(c.remaining);
    EXPECT_EQ(lcd(), c.shown) << c.remaining;
  }
}

TEST_F(Boards, CountdownRunsEachFrameToFridayMidnightUtcWhateverTheLocalTime) {
  // Two hours before Friday 00:00 UTC, the local clock anywhere from
  // Thursday noon to Friday afternoon.
  for (const char* local : {"2026-12-24T12:00:00", "2026-12-25T01:00:00", "2026-12-25T14:00:00"}) {
    // Two of the local times are already Friday; counting from them would put the end on 1 January
    // instead of 25 December.
    engine.clock().set("2026-12-24T22:00:00Z", local);
    start("Leaderboard_Weekly");
    EXPECT_EQ(engine.controller_as<Weekly>()->endTime, at(2026, 12, 25)) << local;
    engine.frames(1);
    // One frame takes a little off the two hours, and the cut fraction leaves 1:59:59.
    EXPECT_EQ(lcd(), "1 59 59") << local;
  }
}

TEST_F(Boards, WeekEndEmptiesTheBoardAndFetchesItOnceAVisit) {
  // Once the week has ended the countdown runs to the next Friday, whatever
  // the local date says.
  engine.clock().set("2026-12-24T23:59:58Z", "2026-12-24T12:00:00");
  start("Leaderboard_Weekly");
  engine.http().reply(last_id(), "0:Jo=1250:Sam=300");
  ASSERT_EQ(list().rows().size(), 2u);

  engine.advance(1.5);  // 0.5 s before the week end: less than a second away
  // The flag stays set for the visit, which keeps later frames from fetching again.
  EXPECT_TRUE(engine.controller_as<Weekly>()->reset_done);
  EXPECT_TRUE(list().rows().empty());
  ASSERT_EQ(engine.http().pending().size(), 1u);
  engine.http().reply(last_id(), "0:New=1");
  ASSERT_EQ(list().rows().size(), 1u);

  engine.advance(3);  // through and past the week end
  EXPECT_TRUE(engine.http().pending().empty());
  EXPECT_EQ(list().rows().size(), 1u);
  EXPECT_EQ(engine.controller_as<Weekly>()->endTime, at(2027, 1, 1));
  // The clock now reads 00:00:02.5 on Friday: 168 hours less 2.5 seconds is 167:59:57.5, shown
  // without the half.
  EXPECT_EQ(lcd(), "167 59 57");
}

TEST_F(Boards, ASecondFetchAppendsToTheFirstIfItIsLate) {
  engine.clock().set("2026-12-24T23:59:58Z", "2026-12-24T12:00:00");
  start("Leaderboard_Weekly");
  int first = last_id();
  engine.advance(1.5);
  ASSERT_EQ(engine.http().pending().size(), 2u);
  // The newer request is answered first. The week end emptied the list but did not cancel the
  // older request, so its late answer adds a row below, numbered from #1 again.
  engine.http().reply(last_id(), "0:New=1");
  engine.http().reply(first, "0:Old=2");
  ASSERT_EQ(list().rows().size(), 2u);
  EXPECT_EQ(cell(1, "playername"), "Old");
  EXPECT_EQ(cell(1, "rank"), "#1");
}

TEST_F(Boards, MusicAndTheWaysBackToTheMenu) {
  start("Leaderboard_Weekly");
  auto* ch = engine.audio().find(1);
  ASSERT_NE(ch, nullptr);
  EXPECT_EQ(ch->sound(), "loop100");
  EXPECT_TRUE(ch->loop());
  EXPECT_FLOAT_EQ(ch->volume(), 0.2f);
  EXPECT_TRUE(ch->playing());
  int pending = last_id();

  engine.audio().take();
  engine.back();
  // The back key takes effect in the next frame, whereas a tap acts at once.
  engine.frames(1);
  EXPECT_EQ(engine.scene()->name(), "MainMenu");
  // The board's answer arrives after the switch: its handler is gone.
  EXPECT_TRUE(engine.http().reply(pending, "0:Jo=1"));

  engine.store().set_string("sound_status", "off");
  ASSERT_TRUE(engine.start("Leaderboard_Alltime"));
  // With the sound off the channel still exists but does not play.
  EXPECT_FALSE(engine.audio().find(1)->playing());
  engine.audio().take();
  EXPECT_EQ(engine.tap("startbutton"), Director::PressResult::Done);
  EXPECT_EQ(engine.scene()->name(), "MainMenu");
  for (const auto& e : engine.audio().take()) EXPECT_NE(e.name, "click");
}

TEST_F(Boards, BackKeyClicksWhenSoundIsOn) {
  start("Leaderboard_Alltime");
  engine.audio().take();
  engine.back();
  engine.frames(1);
  EXPECT_EQ(engine.scene()->name(), "MainMenu");
  bool clicked = false;
  // all() is read before take(), because take() empties the record.
  for (const auto& e : engine.audio().all())
    if (e.op == "once" && e.name == "click") clicked = true;
  for (const auto& e : engine.audio().take())
    if (e.op == "once" && e.name == "click") clicked = true;
  EXPECT_TRUE(clicked);
}

}  // namespace

namespace {

TEST_F(Boards, AHugeBoardListsEveryEntryWithItsRankAndTheViewersRow) {
  start("Leaderboard_Alltime");
  std::string body = "0";
  constexpr int kEntries = 200000;
  // Scores repeat every 1000 entries, so index 123456 has score 456 and, counting from one, rank
  // 123457.
  for (int i = 0; i < kEntries; ++i) body += ":P" + std::to_string(i) + "=" + std::to_string(i % 1000);
  body += ":Sam=5";
  engine.http().reply(last_id(), body);
  engine.director().settle();
  ASSERT_EQ(list().rows().size(), static_cast<std::size_t>(kEntries) + 1);
  EXPECT_EQ(cell(0, "playername"), "P0");
  EXPECT_EQ(cell(0, "rank"), "#1");
  EXPECT_EQ(cell(123456, "score"), "£456");
  EXPECT_EQ(cell(123456, "rank"), "#123457");
  EXPECT_EQ(cell(kEntries, "playername"), "Sam");
  EXPECT_EQ(cell(kEntries, "rank.color"), kYellowText);
  EXPECT_EQ(cell(kEntries - 1, "rank.color"), kWhiteText);
  // Sam's row sits at index kEntries, the last valid one; the next index must throw.
  EXPECT_THROW(list().rows().at(kEntries + 1), std::out_of_range);
}

TEST(ListRows, RowsKeepTheOrderTheyWereAddedInWhetherHeldOrMade) {
  Control list("l", ControlKind::List, {});
  auto& rows = list.rows();
  rows.push_back({{"t", "a"}});
  // A source makes its rows on request from an index that starts at 0 within the source. Its three
  // rows fill positions 1 to 3 here, so rows[3] is the source's "m2".
  rows.append_source(3, [](std::size_t i) { return Control::Row{{"t", "m" + std::to_string(i)}}; });
  rows.push_back({{"t", "z"}});
  // An empty source adds no position, and iteration must pass over it to the end.
  rows.append_source(0, [](std::size_t) { return Control::Row{}; });
  std::vector<std::string> seen;
  for (const auto& r : rows) seen.push_back(r.at("t"));
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "m0", "m1", "m2", "z"}));
  EXPECT_EQ(rows[3].at("t"), "m2");
  rows.clear();
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(rows.begin(), rows.end());
}

}  // namespace
