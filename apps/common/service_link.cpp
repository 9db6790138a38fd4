/*
 * Sorts a service address by the text of its host alone, with no name lookup, and derives from
 * that both the log line and whether the machine's own network state counts.
 */
#include "apps/common/service_link.h"

#include <utility>

namespace pf {

ServiceReach service_reach(const std::string& base) {
  std::string rest;
  if (base.rfind("https://", 0) == 0) rest = base.substr(8);
  else if (base.rfind("http://", 0) == 0) rest = base.substr(7);
  else return ServiceReach::None;
  std::string host = rest.substr(0, rest.find_first_of("/?#"));
  // What stands before the last "@" is not the host: "localhost@pub" leaves "pub", which is
  // Network, not Loopback.
  if (const auto at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
  if (host.empty()) return ServiceReach::None;
  if (host.front() == '[') {
    // Brackets stay on, so "[::1]:80" becomes "[::1]"; with no "]", npos + 1 is 0, the host is
    // empty and the answer None.
    host = host.substr(0, host.find(']') + 1);
  } else if (const auto colon = host.find(':'); colon != std::string::npos) {
    host = host.substr(0, colon);
  }
  if (host.empty()) return ServiceReach::None;
  if (host == "localhost" || host == "[::1]" || host.rfind("127.", 0) == 0) return ServiceReach::Loopback;
  return ServiceReach::Network;
}

std::string service_reach_line(const std::string& base) {
  if (service_reach(base) != ServiceReach::None) return {};
  if (base.empty()) return "no leaderboard service is set (service_base): challenge games and the boards are off";
  return "the leaderboard service address \"" + base +
         "\" is not an http(s) address with a host: challenge games and the boards are off";
}

bool network_for_service(ServiceReach reach, bool machine_network) {
  switch (reach) {
    case ServiceReach::None: return false;
    case ServiceReach::Loopback: return true;
    case ServiceReach::Network: return machine_network;
  }
  return false;
}

// The list is emptied before any handler runs, so a request made inside one waits for the next
// poll.
void NoServiceHttp::poll() {
  for (auto& done : std::exchange(failed_, {}))
    if (done) done(HttpResult{false, "no leaderboard service is set", {}});
}

}  // namespace pf
