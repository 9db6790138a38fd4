// Player names on the leaderboard service: the temporary name a new player
// gets, the names the entry panel refuses, and the two requests to the
// name endpoint.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "online/protocol.h"
#include "platform/services.h"

namespace pf::online {

// Temporary names are "PLA" + 1..9000000; `drawn` is RandNumber(0, 9000000).
inline constexpr int kTemporaryNameRange = 9000000;
std::string temporary_name(int drawn);

// Names the entry panel never sends: "", " " and the field's hint.
bool is_refused_name(std::string_view name);

// What a name check learned. A failed request reads as a taken name, so the
// player may claim it; a name the service refuses outright (a 4xx answer,
// such as a look-alike of another script) could never score, so it is said
// to be unusable instead.
enum class NameAnswer { Accepted, Taken, Refused };
NameAnswer read_name_answer(const HttpResult& r);

// _CheckName: asks the service for `name`; `done` learns its answer.
void check_name(Http& http, std::string_view service_base, const Client& client, const std::string& name,
                const NameCounters& counters, std::function<void(NameAnswer)> done);

// _assign_temp_name: registers a temporary name; the answer is not read.
void assign_temp_name(Http& http, std::string_view service_base, const Client& client, const std::string& name,
                      const NameCounters& counters);

}  // namespace pf::online
