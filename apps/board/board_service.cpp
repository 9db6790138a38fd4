/*
 * Turns a request into an answer: health and metrics pages, the game's forms, past winners and
 * static site files. handle finds the path in the route table and calls that row's method; a form
 * goes through form_of to board or named, and named settles who holds the name before a score or
 * tally is stored. prepare and cached_reply can answer a request ahead of handle, and give nullopt
 * to pass it on. Board texts sit in three cache slots under cache_mutex_; threads work from
 * copies, retaken when the generation count moves. While a batch holds an uncommitted score, no
 * board enters the cache.
 */
#include "apps/board/board_service.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/uspoof.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "online/names.h"
#include "platform/calendar.h"
#include "scenes/leaderboards.h"

namespace pf::board {

using online::RequestKind;

// One row per address: its methods, whether its answer needs the
// database, and what answers it.
struct Service::Route {
  std::string_view path;
  std::string_view name;  // in the metrics
  // HEAD is not listed here: as_get turns it into GET before the look-up, and the 405 answer adds
  // it to the Allow list beside GET.
  std::vector<std::string_view> methods;
  bool database;
  // prepare compares this pointer with game_form to tell which rows read a form, so a form route
  // answered by another method would skip that early check.
  Reply (Service::*answer)(const Request&, const Route&);
  // Empty for rows that read no form. cached_reply also searches it for BoardFetch to decide
  // whether a cached board could answer.
  std::vector<RequestKind> kinds;  // the forms a game address reads
  bool weekly = false;             // which board a fetch lists
};

namespace {

Reply bad(const std::string& why) { return Reply{400, "bad request: " + why + "\n"}; }

long long system_now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Reads the system's clock, not ServiceClock, so log lines carry the real time even when the
// service runs from a set start. gmtime_r fills a local tm, as the static one of gmtime would be
// shared between threads.
std::string utc_stamp() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char out[32];
  std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return out;
}

// Keeps the order the store gave, which is the order the board lists.
std::vector<online::ScoreEntry> entries_of(const std::vector<BoardRow>& rows) {
  std::vector<online::ScoreEntry> out;
  for (const auto& r : rows) out.push_back({r.name, online::int_text(r.score)});
  return out;
}

// Judges by the last extension, in lower case as written: "app.js" is JavaScript, "APP.JS" falls
// through to octet-stream. The results are literals because Reply keeps a mere view of its content
// type.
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

// Pictures and sounds are compressed already.
bool worth_compressing(std::string_view content_type) {
  return content_type.rfind("text/", 0) == 0 || content_type == "application/wasm" ||
         content_type == "application/json" || content_type == "image/svg+xml";
}

// Compresses in one call, or gives nullopt when zlib refuses; the caller then sends the plain
// bytes.
std::optional<std::string> gzipped(const std::string& data) {
  z_stream z{};
  // Window bits of 15 ask for the largest window, and the added 16 asks for a gzip wrapper instead
  // of a zlib one, to match the "gzip" content encoding.
  if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
  // deflateBound gives the worst-case size, so a single deflate with Z_FINISH has room to end the
  // stream; the string is cut to the real length afterwards.
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  // total_out is read before deflateEnd releases the stream's state.
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

bool loopback(const std::string& address) { return address.rfind("127.", 0) == 0 || address == "::1"; }

// The names the game draws for a new player ("PLA" and a number).
bool temporary(const std::string& name) {
  // The size test comes first because a bare "PLA" has nothing after position 3 and would
  // otherwise pass as all digits. "PLA42" is temporary; "PLA" and "PLA4x" are not.
  return name.size() > 3 && name.compare(0, 3, "PLA") == 0 &&
         name.find_first_not_of("0123456789", 3) == std::string::npos;
}

std::mutex log_mutex;

// Printable ASCII alone is its own composed form, and one script (Latin
// with the common digits and signs): most names need no look-up at all.
bool printable_ascii(std::string_view text) {
  // A byte of a multi-byte UTF-8 character fails whichever way char is signed: it is negative and
  // below 0x20, or above 0x7E. Empty text passes.
  return std::all_of(text.begin(), text.end(), [](char ch) { return ch >= 0x20 && ch <= 0x7E; });
}

}  // namespace

void log_line(const std::string& text) {
  // The lock covers the stamp as well as the write, so lines come out in the order of their stamps
  // as long as the system's clock does not step back.
  std::lock_guard lock(log_mutex);
  std::fprintf(stderr, "%s %s\n", utc_stamp().c_str(), text.c_str());
}

// Gives the text back unchanged when ICU reports an error. As an example, "e" followed by the
// combining acute accent (three bytes) becomes the single letter "é" (two bytes).
std::string composed(const std::string& utf8) {
  if (printable_ascii(utf8)) return utf8;
  UErrorCode e = U_ZERO_ERROR;
  // This instance belongs to ICU and is shared, so it must not be deleted.
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(e);
  if (U_FAILURE(e)) return utf8;
  const icu::UnicodeString out = nfc->normalize(icu::UnicodeString::fromUTF8(utf8), e);
  if (U_FAILURE(e)) return utf8;
  std::string text;
  out.toUTF8String(text);
  return text;
}

bool mixed_scripts(const std::string& utf8) {
  // Shared by every thread: ICU's checks of one text are thread-safe.
  static USpoofChecker* const checker = [] {
    // ICU calls that take the status do nothing once it holds a failure, so the one test at the
    // end covers the opening and the settings.
    UErrorCode e = U_ZERO_ERROR;
    USpoofChecker* c = uspoof_open(&e);
    uspoof_setChecks(c, USPOOF_RESTRICTION_LEVEL, &e);
    uspoof_setRestrictionLevel(c, USPOOF_MODERATELY_RESTRICTIVE);
    return U_FAILURE(e) ? nullptr : c;
  }();
  // Without a checker the answer is false, as it is when the check itself fails below: a name is
  // refused on a definite finding, not on an ICU error.
  if (!checker || printable_ascii(utf8)) return false;
  UErrorCode e = U_ZERO_ERROR;
  // The result is a set of bits, one for each failed check. The restriction level is the one check
  // switched on, so anything but zero means the scripts do not go together.
  const int32_t failed = uspoof_checkUTF8(checker, utf8.data(), static_cast<int32_t>(utf8.size()), nullptr, &e);
  return U_SUCCESS(e) && failed != 0;
}

// Writes the fields without a lock while now_us reads them without one, so the start has to be set
// before other threads use the clock. An empty start returns to the system's time; a refused one
// leaves the clock as it was.
bool ServiceClock::set_start(const std::string& start) {
  if (start.empty()) {
    fixed_ = false;
    return true;
  }
  int y, mo, d, h, mi, s;
  char z = 0;
  // Seven conversions must succeed, the last being the letter after the seconds, which has to be
  // Z.
  if (std::sscanf(start.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &z) != 7 || z != 'Z' ||
      mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59)
    return false;
  // The long long factors keep the sum out of int range. "1970-01-02T01:00:00Z" is one day and one
  // hour: 86400 + 3600 = 90000 seconds, stored as 90,000,000,000 microseconds.
  start_us_ = (days_from_civil(y, mo, d) * 86400LL + h * 3600LL + mi * 60LL + s) * 1000000LL;
  // The steady clock measures the time since the start, so an adjustment of the system's clock
  // does not move a set one.
  started_ = std::chrono::steady_clock::now();
  fixed_ = true;
  return true;
}

long long ServiceClock::now_us() const {
  if (!fixed_) return system_now_us();
  return start_us_ +
         std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started_).count();
}

std::string week_of(long long utc_us) {
  // Every board fetch asks: each thread keeps the answer for its second.
  struct Known {
    // No time asked for in practice falls in second -1, so a thread's first call works the week
    // out.
    long long second = -1;
    std::string week;
  };
  thread_local Known known;
  // The week is worked out to the whole second: 2,500,000 microseconds is second 2, and further
  // calls within that second reuse the text.
  const long long second = utc_us / 1000000;
  if (known.second == second) return known.week;
  // The countdown's own reckoning, on the UTC calendar.
  const LocalDateTime end = calendar_time(Weekly::week_end(calendar_time(static_cast<double>(utc_us / 1000000))));
  char out[16];
  // Zero-padded year, month and day, so the text has one fixed form as a key for the store and the
  // cache. Any time on Wednesday 2024-05-15 gives "2024-05-17", the Friday on which that week
  // ends.
  std::snprintf(out, sizeof out, "%04d-%02d-%02d", end.year, end.month, end.day);
  known = Known{second, out};
  return out;
}

// The store, settings and clock are kept by reference and must outlive the service. The limiters
// get the hourly setting as a rate per second, 36 an hour being 0.01, and a second figure held to
// at least 1 for settings below one an hour.
Service::Service(BoardStore& store, const BoardSettings& settings, const ServiceClock& clock)
    : store_(store),
      settings_(settings),
      clock_(clock),
      registrations_by_address_(settings.names.registrations_per_hour / 3600.0,
                                std::max(1.0, settings.names.registrations_per_hour)),
      registrations_by_device_(settings.names.registrations_per_hour / 3600.0,
                               std::max(1.0, settings.names.registrations_per_hour)) {
  // A negative cache_ms picks the default: no cache with PostgreSQL, one second otherwise. Zero
  // turns the cache off, as cached and cached_reply both test for a positive time.
  const long ms = settings_.limits.cache_ms >= 0 ? settings_.limits.cache_ms : (store_.postgres() ? 0 : 1000);
  cache_us_ = ms * 1000L;
}

const std::vector<Service::Route>& Service::routes() {
  using K = RequestKind;
  // Built once and not changed afterwards, so pointers to its rows and views of their names stay
  // good after the call. Both weekly rows lead to the same board, as do both all-time rows; they
  // differ in path, metrics name and the other forms they read.
  static const std::vector<Route> table = {
      {"/healthz", "healthz", {"GET"}, false, &Service::healthz, {}},
      {"/metrics", "metrics", {"GET"}, false, &Service::metrics_text, {}},
      {online::kHistoryPath, "history", {"GET"}, true, &Service::history, {}},
      {online::kCheckNamePath, "checkname", {"POST"}, true, &Service::game_form, {K::CheckName}},
      {online::kWeeklyPath, "weekly", {"POST"}, true, &Service::game_form, {K::SubmitScore, K::BoardFetch}, true},
      {online::kAlltimePath, "alltime", {"POST"}, true, &Service::game_form, {K::BoardFetch}},
      {online::kSpinsPath, "spins", {"POST"}, true, &Service::game_form, {K::SubmitSpins}},
      {online::kLocalWeeklyPath, "local_weekly", {"POST"}, true, &Service::game_form, {K::BoardFetch}, true},
      {online::kLocalAlltimePath, "local_alltime", {"POST"}, true, &Service::game_form, {K::BoardFetch}},
  };
  return table;
}

// The match is exact, so callers cut the query off first. nullptr means the path may still be a
// site file.
const Service::Route* Service::route_of(std::string_view path) {
  for (const auto& r : routes())
    if (r.path == path) return &r;
  return nullptr;
}

namespace {

// HEAD asks what GET would answer, without the body.
std::string_view as_get(const std::string& method) { return method == "HEAD" ? std::string_view("GET") : method; }

bool allows(const std::vector<std::string_view>& methods, std::string_view m) {
  return std::find(methods.begin(), methods.end(), m) != methods.end();
}

}  // namespace

bool Service::needs_database(const Request& r) const {
  // Without a "?" find gives npos, and substr then keeps the whole target. A wrong method gives
  // false below, so a 405 does not wait for a database worker.
  const Route* route = route_of(std::string_view(r.target).substr(0, r.target.find('?')));
  return route && route->database && allows(route->methods, as_get(r.method));
}

// For HEAD the reply still holds the body GET would have; leaving it out is up to whoever sends
// the reply.
Reply Service::handle(const Request& r) {
  const auto q = r.target.find('?');
  const std::string path = r.target.substr(0, q);
  const Route* route = route_of(path);
  if (!route) {
    // Site files are tried after the table, so a route hides a file of the same name. Other
    // methods on an unknown path get 404.
    if (!settings_.site.empty() && (r.method == "GET" || r.method == "HEAD"))
      return site_file(path, r.gzip_ok, r.if_none_match);
    return Reply{404, "not found\n"};
  }
  Reply reply;
  if (!allows(route->methods, as_get(r.method))) {
    std::string list;
    // A GET row yields "GET, HEAD" and a POST row "POST".
    for (auto m : route->methods) list += (list.empty() ? "" : ", ") + std::string(m) + (m == "GET" ? ", HEAD" : "");
    reply = Reply{405, std::string(route->methods[0]) + " only\n"};
    reply.allow = list;
  } else {
    reply = (this->*route->answer)(r, *route);
  }
  // Set for a 405 and for a method's own refusals too, so the metrics count them under the route.
  reply.route = route->name;
  return reply;
}

Reply Service::healthz(const Request&, const Route&) {
  // A health function set from outside replaces the direct question to the store. The route is
  // marked as not needing the database, so this runs without a worker.
  const std::string why = health_ ? health_() : store_.health();
  if (!why.empty()) return Reply{503, "the database does not answer: " + why + "\n"};
  return Reply{200, "ok\n"};
}

Reply Service::metrics_text(const Request& r, const Route&) {
  // For the operator's scraper on this machine only, never through a proxy.
  if (!loopback(r.peer) || r.forwarded) return Reply{404, "not found\n"};
  return Reply{200, metrics_.text(), "text/plain; version=0.0.4; charset=utf-8"};
}

std::optional<Reply> Service::prepare(Request& r) {
  const Route* route = route_of(std::string_view(r.target).substr(0, r.target.find('?')));
  // nullopt here means there is no form to read, and a good form ends in nullopt too; the request
  // goes on to handle in both cases.
  if (!route || route->answer != &Service::game_form || !allows(route->methods, as_get(r.method))) return std::nullopt;
  auto read = form_of(r, *route);
  if (auto* refused = std::get_if<Reply>(&read)) {
    refused->route = route->name;
    return std::move(*refused);
  }
  // Once kept here, form hands this out again, so the name is not composed and checked a second
  // time on the worker.
  r.game = std::move(std::get<online::GameRequest>(read));
  return std::nullopt;
}

const online::GameRequest* Service::form(const Request& r, const Route& route,
                                         std::optional<std::variant<Reply, online::GameRequest>>& read) {
  // With a prepared form `read` stays empty, so it holds a refusal just when this method returns
  // nullptr.
  if (r.game) return &*r.game;
  // `read` belongs to the caller because the returned pointer points into it.
  read.emplace(form_of(r, route));
  return std::get_if<online::GameRequest>(&*read);
}

std::variant<Reply, online::GameRequest> Service::form_of(const Request& r, const Route& route) {
  // Parameters are cut off: "application/x-www-form-urlencoded; charset=UTF-8" is judged by the
  // part before the semicolon.
  std::string_view type = std::string_view(r.content_type).substr(0, r.content_type.find(';'));
  while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
  if (type != "application/x-www-form-urlencoded") return bad("a form (application/x-www-form-urlencoded) is expected");
  auto read = online::read_request(r.body, route.kinds);
  if (!read.request) {
    metrics_.refusal("malformed");
    return bad(read.error);
  }
  online::GameRequest& g = *read.request;
  // A board fetch leaves before the name checks, which are for the forms that carry one.
  if (g.kind == RequestKind::BoardFetch) return std::move(g);
  // A request that carries a player's name: one spelling of each name, and
  // none a player could mistake for another's.
  g.name = composed(g.name);
  // Runs on the composed name, so the rules, the script check and the store all see the same
  // spelling.
  if (const auto why = online::name_refusal(g.name)) return bad("playername: " + *why);
  if (mixed_scripts(g.name)) {
    metrics_.refusal("look_alike");
    return bad("playername mixes scripts as look-alike names do");
  }
  return std::move(g);
}

Reply Service::game_form(const Request& r, const Route& route) {
  std::optional<std::variant<Reply, online::GameRequest>> read;
  const online::GameRequest* g = form(r, route, read);
  // form returned nullptr, so `read` is filled and holds the Reply.
  if (!g) return std::get<Reply>(std::move(*read));
  if (g->kind == RequestKind::BoardFetch) return board(route.weekly);
  return named(r, *g);
}

// A request that carries a player's name: the name must be this device's.
Reply Service::named(const Request& r, const online::GameRequest& g) {
  // One reading of the clock serves the ownership question, the expiry and the tally.
  const long long now = clock_.now_us();
  Passing passed;
  // The days are turned into microseconds: 30 days are 2,592,000,000,000. The registration limit
  // is handed over as a call, not a result, so the store decides whether it is asked at all.
  const Ownership own = store_.own(
      g.name, g.client.uid, temporary(g.name), now, settings_.names.claim_after_days * 86'400'000'000LL,
      [&] { return may_register(r.client, g.client.uid); }, passed);
  if (own == Ownership::Claimed)
    log_line("name " + online::url_escape(g.name) + " passed from device " + passed.from_uid + " to device " +
             g.client.uid + (passed.moved ? " (moved by the operator)" : " (its device was silent)"));
  if (own == Ownership::Registered) expire_now_and_then(now);
  // Must come before `mine` is worked out, since that counts any outcome but Taken as the device's
  // own.
  if (own == Ownership::NotAllowed) {
    metrics_.refusal("registrations");
    return Reply{429, "too many new names from here; try later\n"};
  }
  const bool mine = own != Ownership::Taken;
  // A name check gets status 200 either way, with the verdict in the body, and ends before the
  // claim because there is nothing more to store.
  if (g.kind == RequestKind::CheckName)
    return Reply{200, std::string(mine ? online::kNameAccepted : online::kNameTaken)};
  if (!mine) {
    metrics_.refusal("name_taken");
    return Reply{403, "the name belongs to another device\n"};
  }
  // A registration of the device's own name stands whatever the answer; a
  // score or tally is stored only for a client that will be told so.
  if (!AnswerClaim::claim()) return Reply{503, "the service's database is slow or down; try again soon\n"};
  // The claim is won by now, so the client will get the real result. Checks and fetches have left
  // already, which makes whatever is not a score a tally.
  if (g.kind == RequestKind::SubmitScore) return submit(g);
  // Filled by position, so this order must follow the fields of Tally; two swapped amounts of one
  // type would still compile.
  Tally t{g.name,     g.client.uid, g.spins,     g.ads_shown, g.ads_clicked, g.bank,
          g.win_bank, g.money_in,   g.money_out, g.cashbox,   g.hopper};
  store_.tally(t, now);
  return Reply{200, std::string(online::kTallyKept)};
}

bool Service::may_register(const std::string& address, const std::string& uid) {
  // Zero or less means no limit, and the limiters are not asked.
  if (settings_.names.registrations_per_hour <= 0) return true;
  return registrations_by_address_.allow(address) && registrations_by_device_.allow(uid);
}

// Drawn names that never scored are forgotten, at most once an hour.
void Service::expire_now_and_then(long long now_us) {
  constexpr long long kHour_us = 3'600'000'000LL;
  // Starts at zero, so the first registration after a start runs the expiry. When several threads
  // arrive together, the exchange lets one through and the others return.
  long long last = expired_at_us_.load();
  if (now_us - last < kHour_us || !expired_at_us_.compare_exchange_strong(last, now_us)) return;
  const long long n = store_.expire_temporary(now_us - settings_.names.temporary_days * 86'400'000'000LL);
  if (n > 0) log_line("forgot " + std::to_string(n) + " drawn names that never scored");
}

Reply Service::submit(const online::GameRequest& g) {
  const long long now = clock_.now_us();
  // A score equal to the limit still goes to the board; one above it is held. Holding leaves the
  // cache alone, as the held score is on no board.
  if (g.score > settings_.scores.review_above) {
    store_.hold(week_of(now), g.name, g.client.uid, g.score, now);
    metrics_.refusal("held_for_review");
    log_line("held for review: " + online::url_escape(g.name) + " " + online::int_text(g.score));
    return Reply{200, std::string(online::kScoreHeld)};
  }
  const bool recorded = store_.submit(week_of(now), g.name, g.client.uid, g.score, now);
  // A score that was not recorded changes no board, so the cached ones stay.
  if (recorded) {
    metrics_.submission();
    forget_cache();
  }
  return Reply{200, std::string(recorded ? online::kScoreRecorded : online::kScoreLower)};
}

Reply Service::board(bool weekly) {
  // Slot 0 of the cache is the weekly board, slot 1 the all-time one and slot 2 the history.
  // cached_reply uses the same numbers and has to be changed along with these.
  const int rows = settings_.limits.board_rows;
  if (weekly) {
    // With the two seconds' lead, a fetch at Thursday 23:59:59 UTC is reckoned as Friday 00:00:01
    // and lists the new week. submit uses no lead, so a score sent at that moment still counts for
    // the old one.
    const std::string week = week_of(clock_.now_us() + kBoardLeadUs);
    return Reply{200, cached(0, week, [&] { return online::board_body(entries_of(store_.weekly(week, rows))); })};
  }
  // The all-time board belongs to no week, so its key is empty.
  return Reply{200, cached(1, "", [&] { return online::board_body(entries_of(store_.alltime(rows))); })};
}

Reply Service::history(const Request& r, const Route&) {
  const auto q = r.target.find('?');
  const auto form =
      online::parse_form(q == std::string::npos ? std::string_view() : std::string_view(r.target).substr(q + 1));
  if (!form) return bad("malformed query");
  if (auto why = online::check_fields(*form, online::history_keys()); !why.empty()) return bad(why);
  if (online::field_value(*form, "action") != "1") return bad("action must be 1");
  if (online::field_value(*form, "game") != online::kGame) return bad("game must be moravel");
  // online and Platform are checked but do not alter the list, which is why the cache key below is
  // the week alone.
  const auto on = online::field_value(*form, "online");
  if (on != "0" && on != "1") return bad("online must be 0 or 1");
  const auto platform = online::field_value(*form, "Platform");
  // One to 32 characters, printable ASCII without the space.
  if (platform.empty() || platform.size() > 32 ||
      platform.find_first_not_of("!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`"
                                 "abcdefghijklmnopqrstuvwxyz{|}~") != std::string_view::npos)
    return bad("bad Platform");
  const std::string week = current_week();
  return Reply{200, cached(2, week, [&] {
                 return online::board_body(entries_of(store_.winners(week, settings_.limits.history_weeks)));
               })};
}

std::shared_ptr<const std::string> Service::cache_hit(int which, const std::string& week, long long now,
                                                      long long version) {
  // Each thread looks at its own copy of the boards, taken again only when
  // they change: the fetches of several threads share no lock and no count.
  struct Seen {
    // Service ids start at 1, so a fresh copy matches no service and is filled at first use. The
    // id also keeps two services in one process from reading each other's boards through the same
    // thread.
    long long service = 0, generation = -1;
    Cached cache[3];
  };
  thread_local Seen seen;
  if (seen.service != id_ || seen.generation != cache_generation_.load(std::memory_order_acquire)) {
    std::shared_lock lock(cache_mutex_);
    seen.service = id_;
    // Writers raise the count while holding the lock exclusively, so under the shared lock the
    // count and the slots belong together and a relaxed read is enough.
    seen.generation = cache_generation_.load(std::memory_order_relaxed);
    for (int i = 0; i < 3; ++i) {
      seen.cache[i] = cache_[i];
      // The text is copied into a pointer of the thread's own; keeping the shared one would have
      // every later answer touch a reference count common to all threads.
      if (cache_[i].body) seen.cache[i].body = std::make_shared<const std::string>(*cache_[i].body);
    }
  }
  const Cached& c = seen.cache[which];
  // An entry must be valid, of the same week and store version, and younger than the limit: with
  // one second, a board made at 5,000,000 is served up to 5,999,999.
  if (c.valid && c.week == week && c.version == version && now - c.made_us < cache_us_) return c.body;
  return nullptr;
}

std::optional<Reply> Service::cached_reply(const Request& r) {
  if (cache_us_ <= 0 || r.method != "POST") return std::nullopt;
  const Route* route = route_of(std::string_view(r.target).substr(0, r.target.find('?')));
  if (!route || std::find(route->kinds.begin(), route->kinds.end(), RequestKind::BoardFetch) == route->kinds.end())
    return std::nullopt;
  std::optional<std::variant<Reply, online::GameRequest>> read;
  const online::GameRequest* g = form(r, *route, read);
  // A refused form is not answered here; nullopt leaves the refusal to the usual path.
  if (!g || g->kind != RequestKind::BoardFetch) return std::nullopt;
  const long long now = clock_.now_us();
  // Week, lead and slot must agree with board(), which fills the entry this looks for.
  const std::string week = route->weekly ? week_of(now + kBoardLeadUs) : "";
  std::shared_ptr<const std::string> body;
  try {
    body = cache_hit(route->weekly ? 0 : 1, week, now, store_.outside_changes());
  } catch (const DbError&) {
    return std::nullopt;  // the workers will meet it too, and say so
  }
  if (!body) return std::nullopt;
  Reply reply{200};
  // The body travels as the shared pointer and reply.body stays empty, so the sender has to look
  // at shared_body.
  reply.shared_body = std::move(body);
  reply.route = route->name;
  return reply;
}

std::string Service::cached(int which, const std::string& week, const std::function<std::string()>& make) {
  if (cache_us_ <= 0) return make();
  const long long now = clock_.now_us();
  // Read before the board is made: a commit by another process in the meantime leaves the entry
  // with the older version, and the next look misses it.
  const long long version = store_.outside_changes();
  if (auto hit = cache_hit(which, week, now, version)) return *hit;
  // Runs without the cache lock, so a slow query does not hold up threads taking their copies.
  std::string body = make();
  std::lock_guard lock(cache_mutex_);
  // A board made inside a batch may show scores that are not committed yet; it goes to its own
  // request but is not kept for others.
  if (!uncommitted_) {
    cache_[which] = Cached{week, std::make_shared<const std::string>(body), now, version, true};
    ++cache_generation_;
  }
  return body;
}

void Service::forget_cache() {
  std::lock_guard lock(cache_mutex_);
  for (auto& c : cache_) c.valid = false;
  // Marking the slots is not enough, as threads read their own copies; the new count makes them
  // take the slots again.
  ++cache_generation_;
  // Inside a batch this stops boards from being kept until end_batch; outside one it stays false.
  uncommitted_ = batch_open_;
}

bool Service::begin_batch() {
  // If the store opens no transaction, batch_open_ stays false and recorded scores do not hold
  // back the cache.
  const bool opened = store_.begin_batch();
  std::lock_guard lock(cache_mutex_);
  batch_open_ = opened;
  return opened;
}

bool Service::end_batch() {
  // The commit comes before the flags are cleared, so boards are kept again only once the batch is
  // over. A failed commit clears them too, and the caller learns of it from the result.
  const bool committed = store_.end_batch();
  std::lock_guard lock(cache_mutex_);
  // Only a batch that recorded a score changes a board; one of fetches alone
  // leaves the boards it made for the others.
  if (uncommitted_) {
    for (auto& c : cache_) c.valid = false;
    ++cache_generation_;
  }
  batch_open_ = uncommitted_ = false;
  return committed;
}

Reply Service::site_file(const std::string& raw_path, bool gzip_ok, const std::string& if_none_match) {
  namespace fs = std::filesystem;
  // Decoded before any test, so "%2e%2e" is seen as ".." by the checks below.
  const auto decoded = online::url_unescape(raw_path);
  if (!decoded || decoded->empty() || decoded->front() != '/' || decoded->find('\0') != std::string::npos ||
      decoded->find('\\') != std::string::npos)
    return Reply{404, "not found\n"};
  // No part of the path may climb out of the folder.
  std::string rel = decoded->substr(1);
  // Whole parts are compared: "a/../b" is refused, while a file named "a..b" is not.
  std::stringstream parts(rel);
  for (std::string part; std::getline(parts, part, '/');)
    if (part == ".." || part == ".") return Reply{404, "not found\n"};
  std::error_code ec;
  // Links are resolved in both the root and the file, so the prefix test below compares real
  // places.
  const fs::path root = fs::canonical(settings_.site, ec);
  if (ec) return Reply{404, "not found\n"};
  fs::path file = root / rel;
  // "/" serves index.html and "/docs/" serves docs/index.html. A folder asked for without the last
  // slash is no regular file and gets 404.
  if (rel.empty() || rel.back() == '/') file /= "index.html";
  const fs::path real = fs::canonical(file, ec);
  if (ec || !fs::is_regular_file(real, ec)) return Reply{404, "not found\n"};
  // The slash at the end of base keeps "/srv/site-old/x" from passing as part of "/srv/site". The
  // test also catches links that lead out and a target such as "//etc/x", whose absolute remainder
  // replaces the root when joined.
  const std::string r = real.string(), base = root.string() + "/";
  if (r.compare(0, base.size(), base) != 0) return Reply{404, "not found\n"};
  const auto changed = fs::last_write_time(real, ec);
  Reply reply{200, {}, content_type_of(real)};
  reply.route = "site";
  // The tag changes with the file's size or time, so a new build is fetched
  // and an unchanged file is answered 304 (the service worker's copy of
  // what the page has just loaded costs no second download).
  char tag[64];
  // Size and time in hexadecimal, inside the quotes that an HTTP entity tag includes. Two 64-bit
  // numbers, a dash and the quotes take at most 35 characters.
  std::snprintf(tag, sizeof tag, "\"%llx-%llx\"", static_cast<unsigned long long>(fs::file_size(real, ec)),
                static_cast<unsigned long long>(changed.time_since_epoch().count()));
  reply.etag = tag;
  // The text must match exactly; a list of tags or a weak one gets the whole file again.
  if (if_none_match == reply.etag) {
    reply.status = 304;
    return reply;
  }
  const bool zip = gzip_ok && worth_compressing(reply.content_type) && !ec;
  if (zip) {
    std::lock_guard lock(zipped_mutex_);
    auto it = zipped_.find(r);
    // Any difference in time counts, not just a later one, so restoring an older file also
    // replaces its compressed copy.
    if (it != zipped_.end() && it->second.changed == changed) {
      reply.body = it->second.body;
      reply.content_encoding = "gzip";
      return reply;
    }
  }
  // Reading and compressing happen without the lock, so two threads may do the same file at once;
  // the later one overwrites the entry.
  std::ifstream in(real, std::ios::binary);
  if (!in) return Reply{404, "not found\n"};
  reply.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!zip) return reply;
  // When compression fails the plain body goes out with no content encoding, and nothing is kept.
  if (auto z = gzipped(reply.body)) {
    reply.body = std::move(*z);
    reply.content_encoding = "gzip";
    std::lock_guard lock(zipped_mutex_);
    zipped_[r] = Zipped{changed, reply.body};
  }
  return reply;
}

}  // namespace pf::board
