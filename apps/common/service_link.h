// How the game reaches its leaderboard service: whether one is set at all,
// and whether the outside network is needed to reach it (a service on this
// machine is reached without one).
#pragma once

#include <string>

#include "platform/services.h"

namespace pf {

enum class ServiceReach { None, Loopback, Network };

// From the service base address: None when it is empty or not an http(s)
// address with a host; Loopback for 127.x.x.x, [::1] and localhost.
ServiceReach service_reach(const std::string& service_base);

// The log line that says why the game plays without the service, or "" when
// it has one.
std::string service_reach_line(const std::string& service_base);

// Whether the device counts as having a network, for a service reached that
// way and the machine's own network state.
bool network_for_service(ServiceReach reach, bool machine_network);

// The client for a game with no service: every request fails at the next
// poll with the same error, and nothing is sent anywhere.
class NoServiceHttp final : public Http {
public:
  void get(std::string, HttpHandler done) override { failed_.push_back(std::move(done)); }
  void post_form(std::string, FormFields, HttpHandler done) override { failed_.push_back(std::move(done)); }
  void poll() override;

private:
  std::vector<HttpHandler> failed_;
};

}  // namespace pf
