// The leaderboard service's settings: one JSON file plus KEY=VALUE
// overrides, as the game's own settings are written.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace pf::board {

struct Limits {
  std::size_t body_bytes = 4096;     // a form body; the game's largest is under 400 bytes
  std::size_t header_bytes = 8192;   // the request line and headers together
  long timeout_ms = 10000;           // a whole request (and a kept-alive wait) within this
  double rate_per_second = 20;       // requests an address may make, on average; 0: no limit
  double rate_burst = 100;           // ... and at once
  int board_rows = 100;              // rows a board answer lists
  int history_weeks = 10;            // weeks the latest-winner answer covers
  long cache_ms = -1;                // how long a board answer is reused; -1: 1000 on SQLite, 0 on PostgreSQL
  int connections = 1024;            // open connections at once
  int connections_per_address = 64;  // ... of them from one address (a trusted proxy has no share)
  long header_ms = 5000;             // a request's headers within this of the connection or the last answer
  long database_ms = 2000;           // a request's database work within this, else 503
  long drain_ms = 5000;              // on SIGTERM, requests in flight are finished within this
};

struct NameRules {
  int claim_after_days = 30;           // a name whose device is silent this long passes to the next device
  int temporary_days = 7;              // a drawn name that never scored is forgotten after this silence
  double registrations_per_hour = 20;  // new names an address, and a device, may register (a burst of as many)
};

struct ScoreRules {
  // A challenge score above this is held for the operator's review: the
  // largest of 10,000,000 simulated challenges scored 184 (a long-played
  // machine, a casual player), and half of that again on top, rounded up to
  // ten, gives 280.
  long long review_above = 280;
};

struct BoardSettings {
  std::string address = "127.0.0.1";
  int port = 8080;       // 0: a free port, printed when ready
  std::string database;  // a SQLite file, or a PostgreSQL connection string
  std::string sqlite_synchronous = "normal";
  int db_connections = 4;         // PostgreSQL connections per process
  std::string tls_cert, tls_key;  // PEM files; both unset: plain HTTP
  std::string time_zone;          // "UTC" or empty: the week ends at Friday 00:00 UTC everywhere
  std::string clock;              // "YYYY-MM-DDTHH:MM:SSZ": the service's clock starts there
  std::string site;               // a folder served on the same origin (the web build)
  std::string allow_origin;       // another origin allowed to call the service; empty: none
  // Peers (a load balancer in front) whose X-Forwarded-For names the client
  // that the rate limit and the log count; empty: every peer is the client.
  std::vector<std::string> trusted_proxies;
  int threads = 2;
  bool log_requests = true;
  Limits limits;
  NameRules names;
  ScoreRules scores;
};

// The client a request counts against: the peer itself, unless the peer is
// a trusted proxy, whose last X-Forwarded-For entry (the one it added) names
// the client. Entries of any other peer are the client's own word.
std::string client_address(const std::string& peer, const std::string& forwarded_for,
                           const std::vector<std::string>& trusted_proxies);

// The default database: board.db in $XDG_DATA_HOME/pubfruit (or
// ~/.local/share/pubfruit).
std::string default_database();

// Reads a settings file over `into`; false with the reason in `message`
// (nothing is taken from a bad file).
bool load_settings(const std::string& path, BoardSettings& into, std::string& message);
// One KEY=VALUE override (dotted keys, for example limits.body_bytes=2048).
bool apply_setting(const std::string& assignment, BoardSettings& into, std::string& message);
// Whether the settings can run a service; the reason when not.
bool check_settings(const BoardSettings& s, std::string& message);
std::vector<std::string> setting_keys();
// Each key with what it does and its default, for --help.
std::vector<std::pair<std::string, std::string>> setting_help();

}  // namespace pf::board
