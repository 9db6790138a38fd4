// The browser's stored record is outside input (anything on the page's
// origin may write it): any text reads without fault, and what is read is
// written and read back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/record_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const pf::RecordRead read = pf::read_record_text(std::string_view(reinterpret_cast<const char*>(data), size));
  if (read.damaged && !read.values.empty()) std::abort();
  const pf::RecordRead again = pf::read_record_text(pf::record_text(read.values));
  if (again.damaged || !again.ignored.empty() || again.values != read.values) std::abort();
  return 0;
}
