// A challenge score the service did not answer: what the result panel says
// of it, and its sending again when the service can next be reached.
#pragma once

#include <string>
#include <string_view>

#include "online/protocol.h"
#include "platform/services.h"

namespace pf::online {

// The result panel's text when the score could not be delivered (it is kept
// and sent later) and when the service refused it (it is not sent again).
std::string unsent_score_text(const std::string& name, int score);
std::string refused_score_text(const std::string& name, int score);

// Sends the kept score, if any, to the weekly address; any answer but a
// failure to deliver ends it. Returns whether one was sent.
bool send_unsent_score(Http& http, Store& store, std::string_view service_base, const Client& client, Log& log);

}  // namespace pf::online
