/*
 * Makes temporary player names, tells which names the entry panel refuses, and posts name checks
 * to the service. Both requests send the same fields to the same path; only check_name reads the
 * reply, turning it into a NameAnswer for its callback.
 */
#include "online/names.h"

namespace pf::online {

// Widened before the addition, so the sum cannot overflow an int: 0 gives "PLA1" and 8999999 gives
// "PLA9000000".
std::string temporary_name(int drawn) { return "PLA" + int_text(static_cast<long long>(drawn) + 1); }

bool is_refused_name(std::string_view name) { return name.empty() || name == " " || name == "Enter Name"; }

NameAnswer read_name_answer(const HttpResult& r) {
  if (name_accepted(r)) return NameAnswer::Accepted;
  // A reply that arrived but was not an acceptance gets no status here, so it ends as Taken.
  const auto status = r.ok ? std::nullopt : http_status(r.error);
  // A time-out or a busy service (408, 429) may answer differently later.
  if (status && *status >= 400 && *status < 500 && *status != 408 && *status != 429) return NameAnswer::Refused;
  return NameAnswer::Taken;
}

void check_name(Http& http, std::string_view service_base, const Client& client, const std::string& name,
                const NameCounters& counters, std::function<void(NameAnswer)> done) {
  http.post_form(std::string(service_base) + std::string(kCheckNamePath), check_name_fields(client, name, counters),
                 [done = std::move(done)](const HttpResult& r) {
                   if (done) done(read_name_answer(r));
                 });
}

void assign_temp_name(Http& http, std::string_view service_base, const Client& client, const std::string& name,
                      const NameCounters& counters) {
  http.post_form(std::string(service_base) + std::string(kCheckNamePath), check_name_fields(client, name, counters),
                 [](const HttpResult&) {});
}

}  // namespace pf::online
