// The service's answers, apart from any HTTP library: a request in, an
// answer out. Every form is read with online/protocol, the game's own
// description of the wire.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "apps/board/board_settings.h"
#include "apps/board/board_store.h"
#include "online/protocol.h"

namespace pf::board {

struct Request {
  std::string method;  // "GET", "POST", ...
  std::string target;  // path and query
  std::string content_type;
  std::string body;
  std::string if_none_match = {};  // the browser's copy of a site file, by its tag
};

struct Reply {
  int status = 200;
  std::string body;
  std::string content_type = "text/plain; charset=utf-8";
  // A site file's tag: the browser may keep the file and ask again with it.
  std::string etag = {};
};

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

// Sets the process's time zone (before any thread starts); false when the
// zone is not known to the system.
bool use_time_zone(const std::string& zone);

// The week a time falls in, named by the date it ends: 00:00 local time of
// the first Friday after the local date, as the game's countdown has it.
std::string week_of(long long utc_us);

class Service {
public:
  Service(BoardStore& store, const BoardSettings& settings, const ServiceClock& clock);
  Reply handle(const Request& r);
  std::string current_week() const { return week_of(clock_.now_us()); }

private:
  Reply game_request(const std::string& path, const Request& r);
  Reply history(const std::string& query);
  Reply board(bool weekly);
  Reply submit(const FormFields& form);
  Reply site_file(const std::string& path, bool head, const std::string& if_none_match);
  // A board answer reused for a short while; a submission here or a commit
  // by another process (SQLite) forgets it.
  std::string cached(int which, const std::string& week, const std::function<std::string()>& make);
  void forget_cache();

  BoardStore& store_;
  const BoardSettings& settings_;
  const ServiceClock& clock_;
  long cache_us_ = 0;
  std::mutex cache_mutex_;
  struct Cached {
    std::string week, body;
    long long made_us = 0, version = 0;
    bool valid = false;
  } cache_[3];
};

}  // namespace pf::board
