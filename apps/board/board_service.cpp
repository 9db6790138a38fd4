#include "apps/board/board_service.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/calendar.h"
#include "scenes/leaderboards.h"

namespace pf::board {

namespace {

using online::RequestKind;

Reply bad(const std::string& why) { return Reply{400, "bad request: " + why + "\n"}; }

long long system_now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A short label the game sends (platform, version, device id): printable
// ASCII only.
bool plain_label(std::string_view v, std::size_t max) {
  if (v.empty() || v.size() > max) return false;
  for (char ch : v)
    if (ch < 0x21 || ch > 0x7E) return false;
  return true;
}

// What every request carries about the game.
std::string check_common(const FormFields& form) {
  if (online::field_value(form, "game") != online::kGame) return "game must be moravel";
  const auto on = online::field_value(form, "online");
  if (on != "0" && on != "1") return "online must be 0 or 1";
  if (!plain_label(online::field_value(form, "game_platform"), 32)) return "bad game_platform";
  if (!plain_label(online::field_value(form, "game_version"), 32)) return "bad game_version";
  if (!plain_label(online::field_value(form, "uid"), 128)) return "bad uid";
  return {};
}

std::vector<online::ScoreEntry> entries_of(const std::vector<BoardRow>& rows) {
  std::vector<online::ScoreEntry> out;
  for (const auto& r : rows) out.push_back({r.name, online::int_text(r.score)});
  return out;
}

const char* content_type_of(const std::filesystem::path& p) {
  const std::string ext = p.extension().string();
  if (ext == ".html" || ext == ".htm") return "text/html; charset=utf-8";
  if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
  if (ext == ".wasm") return "application/wasm";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".json") return "application/json";
  if (ext == ".png") return "image/png";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".ico") return "image/x-icon";
  if (ext == ".wav") return "audio/wav";
  if (ext == ".ogg") return "audio/ogg";
  if (ext == ".txt") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

}  // namespace

bool ServiceClock::set_start(const std::string& start) {
  if (start.empty()) {
    fixed_ = false;
    return true;
  }
  int y, mo, d, h, mi, s;
  char z = 0;
  if (std::sscanf(start.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &z) != 7 || z != 'Z' ||
      mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59)
    return false;
  start_us_ = (days_from_civil(y, mo, d) * 86400LL + h * 3600LL + mi * 60LL + s) * 1000000LL;
  started_ = std::chrono::steady_clock::now();
  fixed_ = true;
  return true;
}

long long ServiceClock::now_us() const {
  if (!fixed_) return system_now_us();
  return start_us_ +
         std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started_).count();
}

bool use_time_zone(const std::string& zone) {
  if (zone.empty()) return true;
  if (zone != "UTC") {
    // Only a name of the system's zone database: no paths, no POSIX rules.
    if (zone.find("..") != std::string::npos || zone.front() == '/') return false;
    struct stat st {};
    if (stat(("/usr/share/zoneinfo/" + zone).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  }
  setenv("TZ", zone.c_str(), 1);
  tzset();
  return true;
}

std::string week_of(long long utc_us) {
  const std::time_t t = static_cast<std::time_t>(utc_us / 1000000);
  std::tm tm{};
  localtime_r(&t, &tm);
  LocalDateTime local;
  local.year = tm.tm_year + 1900;
  local.month = tm.tm_mon + 1;
  local.day = tm.tm_mday;
  local.hour = tm.tm_hour;
  local.minute = tm.tm_min;
  local.second = tm.tm_sec;
  local.weekday = tm.tm_wday;
  const LocalDateTime end = calendar_time(Weekly::week_end(local));
  char out[16];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d", end.year, end.month, end.day);
  return out;
}

Service::Service(BoardStore& store, const BoardSettings& settings, const ServiceClock& clock)
    : store_(store), settings_(settings), clock_(clock) {
  const long ms = settings_.limits.cache_ms >= 0 ? settings_.limits.cache_ms : (store_.postgres() ? 0 : 1000);
  cache_us_ = ms * 1000L;
}

Reply Service::handle(const Request& r) {
  const auto q = r.target.find('?');
  const std::string path = r.target.substr(0, q);
  const std::string query = q == std::string::npos ? std::string() : r.target.substr(q + 1);

  if (path == "/healthz") {
    if (r.method != "GET" && r.method != "HEAD") return Reply{405, "GET only\n"};
    const std::string why = store_.health();
    if (!why.empty()) throw DbError(why);  // answered 503, the reason logged
    return Reply{200, "ok\n"};
  }
  if (path == online::kHistoryPath) {
    if (r.method != "GET") return Reply{405, "GET only\n"};
    return history(query);
  }
  if (path == online::kCheckNamePath || path == online::kWeeklyPath || path == online::kAlltimePath ||
      path == online::kSpinsPath || path == online::kLocalWeeklyPath || path == online::kLocalAlltimePath) {
    if (r.method != "POST") return Reply{405, "POST only\n"};
    return game_request(path, r);
  }
  if (!settings_.site.empty() && (r.method == "GET" || r.method == "HEAD"))
    return site_file(path, r.method == "HEAD", r.if_none_match);
  return Reply{404, "not found\n"};
}

Reply Service::game_request(const std::string& path, const Request& r) {
  const auto semi = r.content_type.find(';');
  std::string type = r.content_type.substr(0, semi);
  while (!type.empty() && type.back() == ' ') type.pop_back();
  if (type != "application/x-www-form-urlencoded") return bad("a form (application/x-www-form-urlencoded) is expected");
  const auto form = online::parse_form(r.body);
  if (!form) return bad("malformed form");
  const std::string_view action = online::field_value(*form, "action");

  RequestKind kind;
  if (path == online::kCheckNamePath && action == "0") kind = RequestKind::CheckName;
  else if (path == online::kSpinsPath && action == "0") kind = RequestKind::SubmitSpins;
  else if (path == online::kWeeklyPath && action == "0") kind = RequestKind::SubmitScore;
  else if (path != online::kCheckNamePath && path != online::kSpinsPath && action == "1")
    kind = RequestKind::BoardFetch;
  else return bad("no such action here");

  if (auto why = online::check_fields(*form, online::field_names(kind)); !why.empty()) return bad(why);
  if (auto why = check_common(*form); !why.empty()) return bad(why);

  const std::string name(online::field_value(*form, "playername"));
  const std::string uid(online::field_value(*form, "uid"));
  switch (kind) {
    case RequestKind::BoardFetch:
      // The viewer's name is only read by the game itself; it is not kept.
      if (name.size() > 256) return bad("playername too long");
      return board(path == online::kWeeklyPath || path == online::kLocalWeeklyPath);
    case RequestKind::SubmitScore: return submit(*form);
    case RequestKind::CheckName: {
      if (!online::valid_player_name(name))
        return bad("playername must be 1 to 24 bytes without : , = or control characters");
      const auto spins = online::parse_whole(online::field_value(*form, "spins"));
      if (!spins || *spins < 0) return bad("spins must be a whole number");
      for (const char* f : {"money_in", "money_out", "cashbox", "hopper"})
        if (!online::parse_money_field(online::field_value(*form, f)))
          return bad(std::string(f) + " must be money text");
      const bool ok = store_.check_name(name, uid, clock_.now_us());
      return Reply{200, std::string(ok ? online::kNameAccepted : online::kNameTaken)};
    }
    case RequestKind::SubmitSpins: {
      if (!online::valid_player_name(name))
        return bad("playername must be 1 to 24 bytes without : , = or control characters");
      Tally t;
      t.name = name;
      t.uid = uid;
      for (auto [f, out] :
           {std::pair{"spins", &t.spins}, {"ads_shown", &t.ads_shown}, {"ads_clicked", &t.ads_clicked}}) {
        const auto v = online::parse_whole(online::field_value(*form, f));
        if (!v || *v < 0) return bad(std::string(f) + " must be a whole number");
        *out = *v;
      }
      for (auto [f, out] : {std::pair{"bank", &t.bank},
                            {"win_bank", &t.win_bank},
                            {"money_in", &t.money_in},
                            {"money_out", &t.money_out},
                            {"cashbox", &t.cashbox},
                            {"hopper", &t.hopper}}) {
        const auto v = online::parse_money_field(online::field_value(*form, f));
        if (!v) return bad(std::string(f) + " must be money text");
        *out = *v;
      }
      store_.tally(t, clock_.now_us());
      return Reply{200, std::string(online::kTallyKept)};
    }
  }
  return bad("no such action here");
}

Reply Service::submit(const FormFields& form) {
  const std::string name(online::field_value(form, "playername"));
  if (!online::valid_player_name(name))
    return bad("playername must be 1 to 24 bytes without : , = or control characters");
  const auto score = online::parse_whole(online::field_value(form, "score"));
  if (!score || *score < 0 || *score > online::kMaxScore)
    return bad("score must be a whole number from 0 to " + online::int_text(online::kMaxScore));
  const long long now = clock_.now_us();
  const bool recorded = store_.submit(week_of(now), name, std::string(online::field_value(form, "uid")), *score, now);
  if (recorded) forget_cache();
  return Reply{200, std::string(recorded ? online::kScoreRecorded : online::kScoreLower)};
}

Reply Service::board(bool weekly) {
  const int rows = settings_.limits.board_rows;
  if (weekly) {
    const std::string week = current_week();
    return Reply{200, cached(0, week, [&] { return online::board_body(entries_of(store_.weekly(week, rows))); })};
  }
  return Reply{200, cached(1, "", [&] { return online::board_body(entries_of(store_.alltime(rows))); })};
}

Reply Service::history(const std::string& query) {
  const auto form = online::parse_form(query);
  if (!form) return bad("malformed query");
  if (auto why = online::check_fields(*form, online::history_keys()); !why.empty()) return bad(why);
  if (online::field_value(*form, "action") != "1") return bad("action must be 1");
  if (online::field_value(*form, "game") != online::kGame) return bad("game must be moravel");
  const auto on = online::field_value(*form, "online");
  if (on != "0" && on != "1") return bad("online must be 0 or 1");
  if (!plain_label(online::field_value(*form, "Platform"), 32)) return bad("bad Platform");
  const std::string week = current_week();
  return Reply{200, cached(2, week, [&] {
                 return online::board_body(entries_of(store_.winners(week, settings_.limits.history_weeks)));
               })};
}

std::string Service::cached(int which, const std::string& week, const std::function<std::string()>& make) {
  if (cache_us_ <= 0) return make();
  const long long now = clock_.now_us();
  const long long version = store_.outside_changes();
  {
    std::lock_guard lock(cache_mutex_);
    const Cached& c = cache_[which];
    if (c.valid && c.week == week && c.version == version && now - c.made_us < cache_us_) return c.body;
  }
  std::string body = make();
  std::lock_guard lock(cache_mutex_);
  cache_[which] = Cached{week, body, now, version, true};
  return body;
}

void Service::forget_cache() {
  std::lock_guard lock(cache_mutex_);
  for (auto& c : cache_) c.valid = false;
}

Reply Service::site_file(const std::string& raw_path, bool head, const std::string& if_none_match) {
  namespace fs = std::filesystem;
  const auto decoded = online::url_unescape(raw_path);
  if (!decoded || decoded->empty() || decoded->front() != '/' || decoded->find('\0') != std::string::npos ||
      decoded->find('\\') != std::string::npos)
    return Reply{404, "not found\n"};
  // No part of the path may climb out of the folder.
  std::string rel = decoded->substr(1);
  std::stringstream parts(rel);
  for (std::string part; std::getline(parts, part, '/');)
    if (part == ".." || part == ".") return Reply{404, "not found\n"};
  std::error_code ec;
  const fs::path root = fs::canonical(settings_.site, ec);
  if (ec) return Reply{404, "not found\n"};
  fs::path file = root / rel;
  if (rel.empty() || rel.back() == '/') file /= "index.html";
  const fs::path real = fs::canonical(file, ec);
  if (ec || !fs::is_regular_file(real, ec)) return Reply{404, "not found\n"};
  const std::string r = real.string(), base = root.string() + "/";
  if (r.compare(0, base.size(), base) != 0) return Reply{404, "not found\n"};
  // The tag changes with the file's size or time, so a new build is fetched
  // and an unchanged file is answered 304 (the service worker's copy of
  // what the page has just loaded costs no second download).
  const auto size = fs::file_size(real, ec);
  const auto when = fs::last_write_time(real, ec).time_since_epoch().count();
  char tag[64];
  std::snprintf(tag, sizeof tag, "\"%llx-%llx\"", static_cast<unsigned long long>(size),
                static_cast<unsigned long long>(when));
  if (if_none_match == tag) return Reply{304, "", content_type_of(real), tag};
  std::ifstream in(real, std::ios::binary);
  if (!in) return Reply{404, "not found\n"};
  std::string body;
  if (!head) body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return Reply{200, std::move(body), content_type_of(real), tag};
}

}  // namespace pf::board
