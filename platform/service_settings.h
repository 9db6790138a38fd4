#pragma once
// Where the leaderboard service is, the one description every scene that
// talks to it is built from.
#include <string>

namespace pf {

struct ServiceSettings {
  // Empty: no service is set, and the shells take the no-network path.
  std::string service_base;
  // Where the boards are fetched when the online switch is off.
  std::string development_base = "http://127.0.0.1:8080";
  bool online = true;  // sent with every request
};

}  // namespace pf
