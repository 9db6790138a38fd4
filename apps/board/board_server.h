// The HTTP and HTTPS front of the service on Boost.Beast: one listening
// socket, a few threads, every connection timed and every request bounded,
// each address with its share of the connections, and database work on
// workers of its own under a time limit.
#pragma once

#include <functional>
#include <string>

#include "apps/board/board_service.h"

namespace pf::board {

// Serves until SIGINT or SIGTERM, then finishes the requests in flight
// (within limits.drain_ms). `ready` gets the address once the socket
// listens. Answers the process's exit status; `message` says why it could
// not start.
int serve(Service& service, const BoardSettings& settings, const std::function<void(const std::string&)>& ready,
          std::string& message);

}  // namespace pf::board
