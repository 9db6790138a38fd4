/*
 * Turns JSON values into a BoardSettings and checks the result. One table, built in keys(), pairs
 * each dotted name with its help text and a setter; the file loader, the command-line override and
 * the help listing all walk it, so a setting is added in one place. Setters report a bad value by
 * throwing, and load_settings and apply_setting turn that into a message and a false return. Both
 * work on a copy and move it over the caller's settings only on success, so they can be run one
 * after another, later calls winning. check_settings judges settings against each other and
 * belongs after the last of them.
 */
#include "apps/board/board_settings.h"

#include "apps/board/board_store.h"

#include "apps/common/settings_file.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <type_traits>

namespace pf::board {

namespace {

using json = nlohmann::json;

struct Key {
  const char* name;
  const char* help;
  // Throws on refusal, and the kind of exception matters: a json exception means the wrong JSON
  // type, which apply_setting answers by trying the raw text, while std::invalid_argument means a
  // value that is refused for good.
  std::function<void(const json&, BoardSettings&)> set;
};

// A number of the setting's own kind: a whole number for a count, in
// range; "8.5" is refused, never cut to 8.
template <class T>
T number(const json& v, double min, double max) {
  if (!v.is_number()) throw std::invalid_argument("must be a number");
  // Whole and fractional JSON numbers both arrive as a double, so 8.0 is accepted for a count just
  // as 8 is, and a setting of type double may be 2.5.
  const double n = v.get<double>();
  if (std::is_integral_v<T> && n != static_cast<double>(static_cast<long long>(n)))
    throw std::invalid_argument("must be a whole number");
  if (!(n >= min) || n > max) {
    if (min > 0 && max >= 1e15) throw std::invalid_argument("must be more than 0");
    // Bounds are doubles, so whole ones are printed without a fraction: a port of 70000 gives
    // "must be 0 to 65535", not "65535.000000".
    auto text = [](double x) {
      return x == static_cast<double>(static_cast<long long>(x)) ? std::to_string(static_cast<long long>(x))
                                                                 : json(x).dump();
    };
    throw std::invalid_argument("must be " + text(min) + " to " + text(max));
  }
  return static_cast<T>(n);
}

// Read as a signed number first: -1 read straight into a size would be
// taken as the largest size there is.
template <class T>
T positive(const json& v) {
  // Tested before the read below, because get<double> on a string would throw json's own type
  // error in place of this wording, and apply_setting would take that as a cue to retry.
  if (!v.is_number()) throw std::invalid_argument("must be a number");
  if (!(v.get<double>() > 0)) throw std::invalid_argument("must be more than 0");
  return number<T>(v, std::is_integral_v<T> ? 1 : 1e-9, 1e15);
}

template <class T>
T at_least_zero(const json& v) {
  // Only picks a plainer message for negatives, so -1 is told "must not be negative" rather than a
  // range. A value that is not a number falls through to number(), which refuses it.
  if (v.is_number() && v.get<double>() < 0) throw std::invalid_argument("must not be negative");
  return number<T>(v, 0, 1e15);
}

// Strips spaces and tabs only; a line break stays. The view is merely narrowed, and the copy made
// at the end keeps the result independent of the caller's buffer.
std::string trimmed(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  return std::string(t);
}

// An address as a peer's is written: IPv4 or IPv6 text, nothing else.
bool address_like(const std::string& a) {
  return !a.empty() && a.size() <= 45 && a.find_first_not_of("0123456789abcdefABCDEF.:") == std::string::npos;
}

// Addresses as a JSON array of strings, or one string separated by commas.
std::vector<std::string> address_list(const json& v) {
  std::vector<std::string> parts;
  if (v.is_array()) {
    // An element that is not a string makes get throw, which refuses the whole list.
    for (const auto& e : v) parts.push_back(trimmed(e.get<std::string>()));
  } else {
    const std::string text = v.get<std::string>();
    std::size_t from = 0;
    for (;;) {
      const auto comma = text.find(',', from);
      parts.push_back(
          trimmed(std::string_view(text).substr(from, comma == std::string::npos ? std::string::npos : comma - from)));
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
  }
  std::vector<std::string> out;
  for (auto& p : parts) {
    // Empty parts are dropped, so a trailing comma does no harm and an empty string gives an empty
    // list, which is how an override clears the proxies.
    if (p.empty()) continue;
    if (!address_like(p)) throw std::invalid_argument("takes IP addresses, not \"" + p + "\"");
    out.push_back(std::move(p));
  }
  return out;
}

// Built on the first call and kept for the life of the process, so pointers to its entries stay
// valid. Its order is the order of the help and of the setters in load_settings, and so decides
// which of several bad values is reported. Each setter converts and checks before it assigns, so a
// throw leaves the field as it was.
const std::vector<Key>& keys() {
  static const std::vector<Key> k = {
      {"address", "the address to listen on (127.0.0.1)",
       [](const json& v, BoardSettings& s) { s.address = v.get<std::string>(); }},
      {"port", "the port (8080; 0 picks a free one, printed when ready)",
       [](const json& v, BoardSettings& s) { s.port = number<int>(v, 0, 65535); }},
      {"database", "a SQLite file ($XDG_DATA_HOME/pubfruit/board.db) or a PostgreSQL connection string",
       [](const json& v, BoardSettings& s) { s.database = v.get<std::string>(); }},
      {"sqlite.synchronous", "normal or full (normal)",
       [](const json& v, BoardSettings& s) {
         const auto t = v.get<std::string>();
         if (t != "normal" && t != "full") throw std::invalid_argument("must be normal or full");
         s.sqlite_synchronous = t;
       }},
      {"db_connections", "PostgreSQL connections, and database workers (4)",
       [](const json& v, BoardSettings& s) { s.db_connections = positive<int>(v); }},
      {"tls.cert", "PEM certificate chain; without it plain HTTP on loopback only",
       [](const json& v, BoardSettings& s) { s.tls_cert = v.get<std::string>(); }},
      {"tls.key", "PEM key of the certificate",
       [](const json& v, BoardSettings& s) { s.tls_key = v.get<std::string>(); }},
      {"time_zone", "UTC or empty: the week ends at Friday 00:00 UTC",
       [](const json& v, BoardSettings& s) {
         // The game's countdown ends at Friday 00:00 UTC wherever it runs, so
         // the service's week can end nowhere else.
         const auto z = v.get<std::string>();
         if (!z.empty() && z != "UTC") throw std::invalid_argument("must be UTC: the week ends at Friday 00:00 UTC");
         s.time_zone = z;
       }},
      {"clock", "YYYY-MM-DDTHH:MM:SSZ: the service's clock starts there (tests)",
       [](const json& v, BoardSettings& s) { s.clock = v.get<std::string>(); }},
      {"site", "a folder served on the same origin (the web build)",
       [](const json& v, BoardSettings& s) { s.site = v.get<std::string>(); }},
      {"allow_origin", "another origin allowed to call the service (none)",
       [](const json& v, BoardSettings& s) { s.allow_origin = v.get<std::string>(); }},
      {"trusted_proxies", "proxies whose X-Forwarded-For names the client (none)",
       [](const json& v, BoardSettings& s) { s.trusted_proxies = address_list(v); }},
      {"threads", "connection threads (2)", [](const json& v, BoardSettings& s) { s.threads = positive<int>(v); }},
      {"log_requests", "a log line per request (true)",
       [](const json& v, BoardSettings& s) { s.log_requests = v.get<bool>(); }},
      {"limits.body_bytes", "a request body at most (4096)",
       [](const json& v, BoardSettings& s) { s.limits.body_bytes = positive<std::size_t>(v); }},
      {"limits.header_bytes", "the request line and headers at most (8192)",
       [](const json& v, BoardSettings& s) { s.limits.header_bytes = positive<std::size_t>(v); }},
      {"limits.timeout_ms", "a whole request within (10000)",
       [](const json& v, BoardSettings& s) { s.limits.timeout_ms = positive<long>(v); }},
      {"limits.rate_per_second", "requests an address may make a second (20; 0: no limit)",
       [](const json& v, BoardSettings& s) { s.limits.rate_per_second = at_least_zero<double>(v); }},
      {"limits.rate_burst", "... and at once (100)",
       [](const json& v, BoardSettings& s) { s.limits.rate_burst = positive<double>(v); }},
      {"limits.board_rows", "rows a board lists (100; at most 1000)",
       [](const json& v, BoardSettings& s) { s.limits.board_rows = number<int>(v, 1, BoardStore::kTopRows); }},
      {"limits.history_weeks", "weeks the latest winner covers (10)",
       [](const json& v, BoardSettings& s) { s.limits.history_weeks = positive<int>(v); }},
      {"limits.cache_ms", "a board answer reused for (-1: 1000 on SQLite, 0 on PostgreSQL)",
       [](const json& v, BoardSettings& s) { s.limits.cache_ms = number<long>(v, -1, 1e9); }},
      {"limits.connections", "open connections at most (1024; ulimit -n must allow 64 more)",
       [](const json& v, BoardSettings& s) { s.limits.connections = positive<int>(v); }},
      {"limits.connections_per_address", "open connections from one address at most (64)",
       [](const json& v, BoardSettings& s) { s.limits.connections_per_address = positive<int>(v); }},
      {"limits.header_ms", "a request's headers within (5000)",
       [](const json& v, BoardSettings& s) { s.limits.header_ms = positive<long>(v); }},
      {"limits.database_ms", "a request's database work within, else 503 (2000)",
       [](const json& v, BoardSettings& s) { s.limits.database_ms = positive<long>(v); }},
      {"limits.drain_ms", "on SIGTERM, requests in flight finished within (5000)",
       [](const json& v, BoardSettings& s) { s.limits.drain_ms = positive<long>(v); }},
      {"names.claim_after_days", "a name whose device is silent this long passes on (30)",
       [](const json& v, BoardSettings& s) { s.names.claim_after_days = positive<int>(v); }},
      {"names.temporary_days", "a drawn name that never scored is forgotten after (7)",
       [](const json& v, BoardSettings& s) { s.names.temporary_days = positive<int>(v); }},
      {"names.registrations_per_hour", "new names per address and per device (20; 0: no limit)",
       [](const json& v, BoardSettings& s) { s.names.registrations_per_hour = at_least_zero<double>(v); }},
      {"scores.review_above", "a score above this waits for review (280)",
       [](const json& v, BoardSettings& s) { s.scores.review_above = number<long long>(v, 0, 1e15); }},
  };
  return k;
}

const auto& lookup = settings_file::find_dotted;

// Every dotted key of a JSON object, so that a misspelt key is named. A key
// of more parts than any setting has is unknown whatever lies below it, so
// the walk goes no deeper than `parts` (a file nested 100,000 deep costs no
// more than a flat one).
void leaf_keys(const json& j, const std::string& prefix, std::size_t parts, std::vector<std::string>& out) {
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string name = prefix.empty() ? it.key() : prefix + "." + it.key();
    // Arrays and plain values are leaves. An empty object adds no name at all, so {"limits": {}}
    // passes as a file that sets nothing there.
    if (it->is_object() && parts > 1) leaf_keys(*it, name, parts - 1, out);
    else out.push_back(name);
  }
}

}  // namespace

std::string client_address(const std::string& peer, const std::string& forwarded_for,
                           const std::vector<std::string>& trusted_proxies) {
  // The peer is compared as text, so it must be spelled exactly as in the list; another spelling
  // of the same address does not match, and the header is then ignored.
  if (forwarded_for.empty() || std::find(trusted_proxies.begin(), trusted_proxies.end(), peer) == trusted_proxies.end())
    return peer;
  const auto comma = forwarded_for.rfind(',');
  const std::string last = trimmed(comma == std::string::npos ? std::string_view(forwarded_for)
                                                              : std::string_view(forwarded_for).substr(comma + 1));
  // A last entry that is empty or a word such as "unknown" falls back to the peer, so the request
  // still counts against some address.
  return address_like(last) ? last : peer;
}

std::string default_database() {
  const std::string folder = settings_file::xdg_folder("XDG_DATA_HOME", "/.local/share");
  // With no data folder the name is relative, so the file is looked for in the process's working
  // directory.
  return folder.empty() ? "board.db" : folder + "/board.db";
}

std::vector<std::pair<std::string, std::string>> setting_help() {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& k : keys()) out.emplace_back(k.name, k.help);
  return out;
}

std::vector<std::string> setting_keys() {
  std::vector<std::string> out;
  for (const auto& k : keys()) out.emplace_back(k.name);
  return out;
}

bool load_settings(const std::string& path, BoardSettings& into, std::string& message) {
  std::ifstream in(path);
  if (!in) {
    message = "settings file " + path + " cannot be read";
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  // The false turns parse exceptions off: bad text, an empty file included, comes back as a
  // discarded value, which the next line tests.
  json root = json::parse(text.str(), nullptr, false);
  if (root.is_discarded() || !root.is_object()) {
    message = "settings file " + path + " is not a JSON object";
    return false;
  }
  const auto known = setting_keys();
  std::size_t parts = 0;
  // A name has one part more than it has dots: "limits.body_bytes" has one dot, so two parts.
  for (const auto& k : known) parts = std::max<std::size_t>(parts, std::count(k.begin(), k.end(), '.') + 1);
  std::vector<std::string> present;
  // One level beyond the longest name, so that an object nested under a real two-part setting is
  // listed as a three-part name and refused below as unknown.
  leaf_keys(root, "", parts + 1, present);
  // Has to be a pass of its own: the loop over keys() further down asks only for names it knows
  // and would pass over a misspelt one in silence.
  for (const auto& p : present)
    if (std::find(known.begin(), known.end(), p) == known.end()) {
      message = "settings file " + path + ": unknown setting \"" + p + "\"";
      return false;
    }
  // Starts from the current values, so a setting the file leaves out keeps what it had.
  BoardSettings trial = into;
  for (const auto& k : keys()) {
    const json* v = lookup(root, k.name);
    if (!v) continue;
    try {
      // The setter's own words complete the sentence after the key, as in "port" must be 0 to
      // 65535, so they are phrased to follow a name.
      k.set(*v, trial);
    } catch (const std::exception& e) {
      message = "settings file " + path + ": \"" + k.name + "\" " + e.what();
      return false;
    }
  }
  into = std::move(trial);
  return true;
}

bool apply_setting(const std::string& assignment, BoardSettings& into, std::string& message) {
  std::string name, value;
  if (!settings_file::split_assignment(assignment, name, value, message)) return false;
  const Key* k = nullptr;
  for (const auto& key : keys())
    if (name == key.name) k = &key;
  if (!k) {
    message = "unknown setting " + name;
    return false;
  }
  // Reading the value as JSON gives 2048 its number type and true its boolean type without quotes.
  // Text that is not JSON, such as a path, is discarded here and becomes a string on the next
  // line.
  json v = json::parse(value, nullptr, false);
  // Objects and arrays are also put back to their raw text, so a list of proxies is given here as
  // comma-separated addresses.
  if (v.is_discarded() || v.is_object() || v.is_array()) v = value;
  BoardSettings trial = into;
  try {
    k->set(v, trial);
  } catch (const json::exception&) {
    try {
      // The value parsed as JSON but of a type the setting does not take: site=123 gives the
      // number 123, which get<std::string> refuses, so the raw text "123" is tried. If that fails
      // as well, as with log_requests=1, the second error is the one reported.
      k->set(json(value), trial);
    } catch (const std::exception& e) {
      message = "setting " + name + ": " + e.what();
      return false;
    }
  } catch (const std::exception& e) {
    message = "setting " + name + ": " + e.what();
    return false;
  }
  into = std::move(trial);
  return true;
}

bool check_settings(const BoardSettings& s, std::string& message) {
  // True when exactly one of the two is empty.
  if (s.tls_cert.empty() != s.tls_key.empty()) {
    message = "tls.cert and tls.key go together: set both or neither";
    return false;
  }
  const bool loopback = s.address == "localhost" || s.address == "::1" || s.address.rfind("127.", 0) == 0;
  if (s.tls_cert.empty() && !loopback) {
    message = "plain HTTP is served on loopback addresses only; set tls.cert and tls.key to serve " + s.address;
    return false;
  }
  // BoardSettings starts with an empty database and nothing here fills it in, so a caller that
  // wants default_database() must assign it before this check.
  if (s.database.empty()) {
    message = "no database is set";
    return false;
  }
  return true;
}

}  // namespace pf::board
