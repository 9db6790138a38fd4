/*
 * Runs the weekly and the all-time leaderboard screens on shared templates that rely on both
 * classes using the same field names. On start a screen reads the player's name and sound setting
 * from the store, then posts a request; the answer comes back through show_board to show_answer,
 * which fills the list. The name must be read first, because it goes into the request and later
 * picks out the player's own row. The weekly screen also counts down to the week end on each frame
 * and fetches again when it arrives.
 */
#include "scenes/leaderboards.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "online/protocol.h"
#include "platform/calendar.h"
#include "platform/field_table.h"

namespace pf {

namespace {

// Floor, not a plain cast, so times before 1970 fall on the day before: -1 second is day -1, where
// a cast would give 0.
long long floor_days(double seconds) { return static_cast<long long>(std::floor(seconds / 86400.0)); }

// Sunday is 0. The remainder lies between -6 and 6, so adding 11 keeps it positive: day 0 gives 11
// % 7 = 4, Thursday, and day -1 gives 10 % 7 = 3, Wednesday.
int weekday_of_days(long long days) {
  return static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
}

// Turns channels from 0 to 1 into the "r,g,b" text a row carries, rounded to the nearest step of
// 255: white is "255,255,255".
std::string color_text(Rgba c) {
  char out[32];
  std::snprintf(out, sizeof out, "%d,%d,%d", static_cast<int>(std::lround(c.r * 255.0f)),
                static_cast<int>(std::lround(c.g * 255.0f)), static_cast<int>(std::lround(c.b * 255.0f)));
  return out;
}

// The colour of an ordinary row's texts; setscore replaces it on the viewer's own row.
constexpr Rgba kTemplateColor{1, 1, 1, 1};

online::Client client_for(Scene& s, const std::string& version, const std::string& platform, bool online) {
  return online::Client{version, platform, online, s.device().device_id()};
}

// The channel is set up whatever the setting says; only the playing depends on it being "on".
void start_music(Scene& s, const std::string& sound_status) {
  AudioChannel& ch = s.channel(1);
  ch.set_sound("Sounds/loop100");
  ch.set_loop(true);
  ch.set_volume(0.2f);
  if (sound_status == "on") ch.play();
}

// One row per entry, ranked from 1. The list keeps the entries and makes a
// row's texts only when the row is read (drawn or asked for).
void list_entries(ListView& list, std::vector<online::ScoreEntry> entries, const std::string& viewer) {
  // No entries means no source is added, and the list stays as it is.
  if (entries.empty()) return;
  // The row maker is called after this function has returned, so it shares ownership of the
  // entries instead of referring to a local.
  auto board = std::make_shared<const std::vector<online::ScoreEntry>>(std::move(entries));
  list.rows().append_source(board->size(), [board, viewer](std::size_t i) {
    const online::ScoreEntry& e = (*board)[i];
    Control::Row row = Weekly_Fill::row_template();
    Weekly_Fill(row).setscore(e.name, "£" + e.score, "#" + online::int_text(static_cast<long long>(i) + 1), viewer);
    return row;
  });
}

// The countdown flag chooses the weekly variant. Its list starts lower to leave room for the
// clock, but both lists end at 1120 (290 + 830 and 160 + 960), just above the button at 1150.
std::vector<ControlSpec> board_layout(bool countdown) {
  using K = ControlKind;
  std::vector<ControlSpec> l;
  auto add = [&](std::string name, K kind, Rect r, std::string sprite = {}, std::string text = {}) {
    ControlSpec c;
    c.name = std::move(name);
    c.kind = kind;
    c.rect = r;
    c.sprite = std::move(sprite);
    c.text = std::move(text);
    l.push_back(std::move(c));
  };
  add("background", K::Image, {0, 0, 720, 1280}, countdown ? "weekly_background" : "alltime_background");
  add("title", K::Label, {60, 40, 600, 80}, {}, countdown ? "Weekly Leaderboard" : "All-time Leaderboard");
  if (countdown) {
    add("countdown_text", K::Label, {60, 130, 600, 40}, {}, "Week ends in");
    add("lcd1", K::Label, {140, 180, 140, 80}, "lcd", "0");
    add("lcd2", K::Label, {290, 180, 140, 80}, "lcd", "0");
    add("lcd3", K::Label, {440, 180, 140, 80}, "lcd", "0");
  }
  add("scoreparent", K::List, {40, countdown ? 290.0f : 160.0f, 640, countdown ? 830.0f : 960.0f});
  // Shown over the empty list when the board could not be fetched.
  add("board_status", K::Label, {60, countdown ? 320.0f : 190.0f, 600, 60}, {}, std::string(kBoardUnavailable));
  // Acts on the control added last, so it must directly follow the "board_status" line.
  // show_answer decides later whether the notice appears.
  l.back().shown = false;
  add("startbutton", K::Button, {210, 1150, 300, 100}, "back_button");
  return l;
}

// What the two boards share, on the fields both keep under the same names.
template <class Board>
void read_viewer(Board& b) {
  b.playername = b.scene.store().get_string("playername");
  b.sound_status = b.scene.store().get_string("sound_status");
  start_music(b.scene, b.sound_status);
}

template <class Board>
void fetch_board(Board& b, HttpHandler show) {
  // Chosen at the time of the fetch, so a change to `online` or to either address counts from the
  // next request.
  const std::string& url = b.online ? b.onlinePHPURL : b.localPHPURL;
  b.scene.http().post_form(
      url, online::board_fetch_fields(client_for(b.scene, b.game_version, b.game_platform, b.online), b.playername),
      std::move(show));
}

template <class Board>
void show_answer(Board& b, const HttpResult& r, online::StatusCheck check) {
  online::BoardAnswer a = online::read_board_answer(r, check);
  for (const auto& line : a.log) b.scene.log().line(line);
  // The notice follows r.ok alone and is set on every answer, so a later success hides it again.
  b.scene.label("board_status").set_shown(!r.ok);
  list_entries(b.scoreparent, std::move(a.entries), b.playername);
}

template <class Board>
void click_sound(Board& b) {
  if (b.sound_status == "on") b.scene.channel(1).play_once("Sounds/click");
}

template <class Board>
void back_to_menu(Board& b) {
  click_sound(b);
  b.scene.switch_scene("MainMenu");
}

}  // namespace

// The inverse of calendar_time for whole seconds; the weekday is not used. The LL factors keep the
// sum in 64 bits. Two days into 1970 is easy to check: 2 January at 01:00:00 gives 86400 + 3600 =
// 90000.
double calendar_seconds(const LocalDateTime& t) {
  return static_cast<double>(days_from_civil(t.year, t.month, t.day) * 86400LL + t.hour * 3600LL + t.minute * 60LL +
                             t.second);
}

LocalDateTime calendar_time(double seconds) {
  const long long days = floor_days(seconds);
  // Seconds since that day's midnight, with the fraction dropped. Since the day was floored this
  // is not negative, even before 1970. For 90061 the day is 1 and the rest 3661, which is
  // 01:01:01.
  const auto rem = static_cast<long long>(std::floor(seconds - static_cast<double>(days) * 86400.0));
  LocalDateTime out;
  civil_from_days(days, out.year, out.month, out.day);
  out.hour = static_cast<int>(rem / 3600);
  out.minute = static_cast<int>(rem / 60 % 60);
  out.second = static_cast<int>(rem % 60);
  out.weekday = weekday_of_days(days);
  return out;
}

// --- a row ---

Control::Row Weekly_Fill::row_template() {
  // Every key setscore writes is present from the start, with white as the colour to fall back on.
  const std::string white = color_text(kTemplateColor);
  return Control::Row{{"rank", ""},          {"score", ""},          {"playername", ""},
                      {"rank.color", white}, {"score.color", white}, {"playername.color", white}};
}

// Only a match touches the colours, and nothing here turns them white again, so a row should come
// fresh from row_template.
void Weekly_Fill::setscore(const std::string& playernametemp, const std::string& score, const std::string& rank,
                           const std::string& playername) {
  row_["rank"] = rank;
  row_["score"] = score;
  row_["playername"] = playernametemp;
  // Exact: letter case and spaces count.
  if (playername == playernametemp) {
    const std::string yellow = color_text(kYellow);
    row_["rank.color"] = yellow;
    row_["score.color"] = yellow;
    row_["playername.color"] = yellow;
  }
}

// --- the weekly screen ---

Weekly::Weekly(Scene& s, const ServiceSettings& settings)
    : online(settings.online),
      scene(s),
      scoreparent(s.control("scoreparent")),
      lcd1(s.label("lcd1")),
      lcd2(s.label("lcd2")),
      lcd3(s.label("lcd3")),
      settings_(settings) {
  onlinePHPURL = settings_.service_base + std::string(online::kWeeklyPath);
  localPHPURL = settings_.development_base + std::string(online::kLocalWeeklyPath);
  // The handler keeps `this`, so the object must stay at its address for as long as the button can
  // be pressed.
  scene.on_press("startbutton", [this] { startbutton(); });
}

// Moves `start` forward 0 to 6 days to the given weekday, keeping the time of day. A start already
// on that weekday is returned unchanged. From Saturday (6) to Friday (5) the difference is -1,
// which the double remainder turns into 6 days.
double Weekly::GetNextWeekday(double start, int day) {
  const int wd = weekday_of_days(floor_days(start));
  const int ahead = ((day - wd) % 7 + 7) % 7;
  return start + 86400.0 * ahead;
}

// The week ends as Friday (5) begins. The search starts from tomorrow's midnight so that the
// result is later than `now`: on a Thursday it is the coming midnight, while on a Friday it starts
// at Saturday and goes 6 days on, to the next Friday.
double Weekly::week_end(const LocalDateTime& now) {
  LocalDateTime midnight = now;
  midnight.hour = midnight.minute = midnight.second = 0;
  return GetNextWeekday(calendar_seconds(midnight) + 86400.0, 5);
}

void Weekly::start() {
  read_viewer(*this);
  // Set before the first frame, because countdown measures against it.
  endTime = week_end(calendar_time(scene.clock().utc_now()));
  GetScores();
}

void Weekly::GetScores() {
  fetch_board(*this, [this](const HttpResult& r) { show_board(r); });
}

// The weekly board does not look at the status element.
void Weekly::show_board(const HttpResult& r) { show_answer(*this, r, online::StatusCheck::Ignore); }

// Called on each frame. The old week end is kept for one second after it passes, so `remaining`
// can be slightly negative and still truncate to 0; from -1 on, the next week end takes over.
void Weekly::countdown() {
  // NOTE: the week end and the clock are both UTC: a week end taken from the
  // local midnight was hours away from the service's in most time zones.
  const double now = scene.clock().utc_now();
  // A week that has ended gives way to the next.
  if (endTime - now <= -1.0) endTime = week_end(calendar_time(now));
  // Taken after the possible change of week, so the clock shows the time left in the new week.
  const double remaining = endTime - now;
  show_time_left(remaining);
  // Less than a second either side of the week end: the new week's board.
  if (std::trunc(remaining) == 0 && !reset_done) {
    // Many frames fall inside that window; the flag lets only the first of them send a request.
    reset_done = true;
    // list_entries appends, so without this the new board would follow the old one, with ranks
    // starting from 1 twice.
    scoreparent.rows().clear();
    GetScores();
  }
}

// Hours are not split into days and can pass 24: 90061 seconds shows 25, 1 and 1. Truncating
// towards zero shows 0 rather than a negative second just after the week end.
void Weekly::show_time_left(double remaining) {
  const auto whole = static_cast<long long>(std::trunc(remaining));
  lcd1.set_text(online::int_text(whole / 3600));
  lcd2.set_text(online::int_text(whole / 60 % 60));
  lcd3.set_text(online::int_text(whole % 60));
}

void Weekly::frame(const FrameInput& in) {
  countdown();
  if (in.back_key) back_to_menu(*this);
}

void Weekly::click() { click_sound(*this); }

void Weekly::startbutton() { back_to_menu(*this); }

std::optional<FieldRef> Weekly::field(std::string_view name) {
  using W = Weekly;
  // Built once for the class: the rows hold member pointers, and the object is supplied at each
  // lookup.
  static const FieldTable<W> kFields({}, {
                                             {"sound_status", &W::sound_status},
                                             {"playername", &W::playername},
                                             {"onlinePHPURL", &W::onlinePHPURL},
                                             {"localPHPURL", &W::localPHPURL},
                                             {"online", &W::online},
                                             {"reset_done", &W::reset_done},
                                             {"endTime", &W::endTime},
                                             {"game_version", &W::game_version},
                                             {"game_platform", &W::game_platform},
                                         });
  return kFields.find(*this, name);
}

// --- the all-time screen ---

alltime::alltime(Scene& s, const ServiceSettings& settings)
    : online(settings.online), scene(s), scoreparent(s.control("scoreparent")), settings_(settings) {
  onlinePHPURL = settings_.service_base + std::string(online::kAlltimePath);
  localPHPURL = settings_.development_base + std::string(online::kLocalAlltimePath);
  scene.on_press("startbutton", [this] { startbutton(); });
}

void alltime::start() {
  // Comes before GetScores, which sends the name read here.
  read_viewer(*this);
  GetScores();
}

void alltime::GetScores() {
  fetch_board(*this, [this](const HttpResult& r) { show_board(r); });
}

// Unlike the weekly board, this one has the answer's status checked.
void alltime::show_board(const HttpResult& r) { show_answer(*this, r, online::StatusCheck::MustBeZero); }

void alltime::frame(const FrameInput& in) {
  if (in.back_key) back_to_menu(*this);
}

void alltime::click() { click_sound(*this); }

void alltime::startbutton() { back_to_menu(*this); }

std::optional<FieldRef> alltime::field(std::string_view name) {
  using A = alltime;
  // The weekly table's "endTime" and "reset_done" have no place here, as this screen has no
  // countdown.
  static const FieldTable<A> kFields({}, {
                                             {"sound_status", &A::sound_status},
                                             {"playername", &A::playername},
                                             {"onlinePHPURL", &A::onlinePHPURL},
                                             {"localPHPURL", &A::localPHPURL},
                                             {"online", &A::online},
                                             {"game_version", &A::game_version},
                                             {"game_platform", &A::game_platform},
                                         });
  return kFields.find(*this, name);
}

const std::vector<ControlSpec>& weekly_layout() {
  // Made on the first call and then shared; the argument asks for the countdown variant.
  static const std::vector<ControlSpec> l = board_layout(true);
  return l;
}

const std::vector<ControlSpec>& alltime_layout() {
  static const std::vector<ControlSpec> l = board_layout(false);
  return l;
}

}  // namespace pf
