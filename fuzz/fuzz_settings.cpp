// The settings file and --set: any text is read or refused with a message,
// and a refused file changes nothing.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "apps/common/settings.h"

using namespace pf;

namespace {
const std::string& scratch() {
  static const std::string path = "/tmp/pubfruit-fuzz-settings-" + std::to_string(getpid()) + ".json";
  return path;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string assignment = in.ConsumeRandomLengthString(200);
  const bool required = in.ConsumeBool();
  const std::string file = in.ConsumeRemainingBytesAsString();
  {
    std::ofstream out(scratch(), std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
  }
  AppSettings s;
  std::string message;
  const AppSettings before = s;
  if (!load_settings(scratch(), required, s, message)) {
    if (message.empty()) std::abort();
    if (s.game.menu.reset_count != before.game.menu.reset_count || s.http.ca_file != before.http.ca_file ||
        s.data_folder != before.data_folder)
      std::abort();  // a refused file changed something
  }
  const int count = s.game.menu.reset_count;
  message.clear();
  if (!apply_setting(assignment, s, message)) {
    if (message.empty()) std::abort();
    if (s.game.menu.reset_count != count) std::abort();
  }
  // Whatever is taken is within its range.
  if (s.game.menu.reset_count < 1 || s.game.menu.reset_count > 1000 || s.http.connect_timeout_ms < 1 ||
      s.http.connect_timeout_ms > 3600000 || s.http.transfer_timeout_ms < 1 || s.http.transfer_timeout_ms > 3600000)
    std::abort();
  return 0;
}
