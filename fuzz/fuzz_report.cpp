// A simulator report is outside input (a file handed to `pubfruit-sim
// merge`): any text is read or refused with a message, and a report that is
// read merges with itself, or is refused, without fault.
#include <cstdint>
#include <sstream>
#include <string>

#include "apps/sim/report.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const nlohmann::json j = nlohmann::json::parse(data, data + size, nullptr, false);
  if (j.is_discarded()) return 0;
  pf::sim::Report r;
  std::string message;
  if (!pf::sim::from_json(j, r, message)) return 0;
  pf::sim::Report total = r;
  if (pf::sim::can_merge(total, r, message)) pf::sim::merge(total, r);
  std::ostringstream out;
  pf::sim::write_summary(total, out);
  (void)pf::sim::to_json(total).dump();
  return 0;
}
