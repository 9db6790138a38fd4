// The service's answers, apart from any HTTP library: a request in, an
// answer out. Every route is one row of one table; every game form is read
// once by online/protocol, the game's own description of the wire.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "apps/board/board_limits.h"
#include "apps/board/board_metrics.h"
#include "apps/board/board_settings.h"
#include "apps/board/board_store.h"
#include "online/protocol.h"

namespace pf::board {

struct Request {
  std::string method;  // "GET", "POST", ...
  std::string target;  // path and query
  std::string content_type;
  std::string body;
  std::string client;         // the address the limits count
  std::string peer;           // the address the connection comes from
  bool gzip_ok = false;       // the client takes gzip-compressed answers
  bool forwarded = false;     // it came through a proxy (it carries X-Forwarded-For)
  std::string if_none_match;  // the browser's copy of a site file, by its tag
  // The game's form, read and its name checked by Service::prepare on the
  // connection's thread, so that the database's worker does only the
  // database's part.
  std::optional<online::GameRequest> game;
};

// The texts of an answer that are views are always the service's own
// constants, which outlive every answer.
struct Reply {
  Reply(int s = 200, std::string b = {}, std::string_view type = "text/plain; charset=utf-8")
      : status(s), body(std::move(b)), content_type(type) {}
  int status;
  std::string body;
  std::string_view content_type;
  std::string_view content_encoding;  // "gzip" when the body is compressed
  std::string allow;                  // the methods a 405 names
  std::string_view route = "other";   // the route's name, for the metrics
  // A site file's tag: the browser may keep the file and ask again with it.
  std::string etag;
  // A cached board's body, shared by every answer that sends it (then
  // `body` is empty): the connection sends it as it stands, behind headers
  // it keeps while the board is the same.
  std::shared_ptr<const std::string> shared_body;
};

// One line on standard error, stamped with the UTC time; lines of several
// threads never mix.
void log_line(const std::string& text);

// The service's clock: the system's, or one that starts at the `clock`
// setting and runs on from there.
class ServiceClock {
public:
  // False when `start` is set but not a "YYYY-MM-DDTHH:MM:SSZ" time.
  bool set_start(const std::string& start);
  long long now_us() const;

private:
  bool fixed_ = false;
  long long start_us_ = 0;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

// The week a time falls in, named by the date it ends: Friday 00:00 UTC,
// where every game's countdown ends.
std::string week_of(long long utc_us);

// A weekly board asked for this close to the week's end lists the new
// week, so the game's fetch at the end of its countdown finds it.
inline constexpr long long kBoardLeadUs = 2'000'000;

// A name in Unicode's composed form (NFC), so that two spellings of one
// name are one name.
std::string composed(const std::string& utf8);
// Whether a name mixes scripts the way look-alikes do ("Pаypal" with a
// Cyrillic "а"); Latin with Han or kana, or one script alone, is fine.
bool mixed_scripts(const std::string& utf8);

// A request's answer goes to whichever comes first: its time limit (503,
// and its work is then dropped) or its work's first change that the
// client would see (then its real result is sent, once committed). The
// worker that runs the work sets the claim for its thread; without one,
// every change goes ahead.
class AnswerClaim {
public:
  explicit AnswerClaim(std::function<bool()> claim) : claim_(std::move(claim)) { current() = this; }
  ~AnswerClaim() { current() = nullptr; }
  AnswerClaim(const AnswerClaim&) = delete;
  AnswerClaim& operator=(const AnswerClaim&) = delete;
  // False when the request was answered 503 already: change nothing.
  static bool claim() { return !current() || current()->claim_(); }

private:
  static AnswerClaim*& current() {
    thread_local AnswerClaim* claim = nullptr;
    return claim;
  }
  std::function<bool()> claim_;
};

class Service {
public:
  Service(BoardStore& store, const BoardSettings& settings, const ServiceClock& clock);
  // Whether the answer needs the database; such requests are run off the
  // connections' threads, under a time limit.
  bool needs_database(const Request& r) const;
  Reply handle(const Request& r);
  // What a request needing the database can be answered without it, on
  // the connection's thread: a refused form or name (the answer, final),
  // else nullopt with the form kept in `r.game`.
  std::optional<Reply> prepare(Request& r);
  // A board fetch answered from a fresh cached board, without the
  // database's workers; nullopt when it must go to them.
  std::optional<Reply> cached_reply(const Request& r);
  // What /healthz says of the database: "" when it answers, else why not.
  void set_health(std::function<std::string()> health) { health_ = std::move(health); }
  Metrics& metrics() { return metrics_; }
  // As many workers as the store has connections.
  int database_workers() const { return store_.postgres() ? std::max(1, settings_.db_connections) : 1; }
  // "" when the database answers a trivial question, else why not.
  std::string probe() { return store_.health(); }
  std::string current_week() const { return week_of(clock_.now_us()); }
  // Whether the workers put several requests in one transaction (SQLite,
  // where a commit costs more than a submission's work). A board is not
  // kept for others while a batch holds scores not yet committed.
  bool batches() const { return !store_.postgres(); }
  bool begin_batch();
  bool end_batch();

private:
  struct Route;
  static const std::vector<Route>& routes();
  static const Route* route_of(std::string_view path);

  Reply healthz(const Request& r, const Route& route);
  Reply metrics_text(const Request& r, const Route& route);
  Reply game_form(const Request& r, const Route& route);
  // The request's game form, its name composed and checked; or the refusal.
  std::variant<Reply, online::GameRequest> form_of(const Request& r, const Route& route);
  // The form prepare kept, else the one read now into `read`; nullptr when
  // `read` holds the refusal.
  const online::GameRequest* form(const Request& r, const Route& route,
                                  std::optional<std::variant<Reply, online::GameRequest>>& read);
  Reply history(const Request& r, const Route& route);
  Reply board(bool weekly);
  Reply named(const Request& r, const online::GameRequest& g);
  Reply submit(const online::GameRequest& g);
  Reply site_file(const std::string& path, bool gzip_ok, const std::string& if_none_match);
  bool may_register(const std::string& address, const std::string& uid);
  void expire_now_and_then(long long now_us);
  // A board answer reused for a short while; a submission here or a commit
  // by another process (SQLite) forgets it.
  std::string cached(int which, const std::string& week, const std::function<std::string()>& make);
  std::shared_ptr<const std::string> cache_hit(int which, const std::string& week, long long now, long long version);
  void forget_cache();

  BoardStore& store_;
  const BoardSettings& settings_;
  const ServiceClock& clock_;
  std::function<std::string()> health_;
  Metrics metrics_;
  RateLimiter registrations_by_address_, registrations_by_device_;
  std::atomic<long long> expired_at_us_{0};
  // Each site file compressed once, until it changes.
  struct Zipped {
    std::filesystem::file_time_type changed;
    std::string body;
  };
  std::mutex zipped_mutex_;
  std::map<std::string, Zipped> zipped_;
  long cache_us_ = 0;
  std::shared_mutex cache_mutex_;               // shared: the fetches that only look
  std::atomic<long long> cache_generation_{0};  // one more at every change of `cache_`
  static inline std::atomic<long long> next_id_{0};
  const long long id_ = ++next_id_;                // whose boards a thread's copy holds
  bool batch_open_ = false, uncommitted_ = false;  // a batch holds a recorded score not yet committed
  struct Cached {
    std::string week;
    std::shared_ptr<const std::string> body;
    long long made_us = 0, version = 0;
    bool valid = false;
  } cache_[3];
};

}  // namespace pf::board
