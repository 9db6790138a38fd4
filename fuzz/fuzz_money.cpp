// Money text: any double is written in a form that reads back, rounding
// stays finite, and any text is read or refused.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "record/money.h"

using namespace pf;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  double v = 0;
  if (in.remaining_bytes() >= sizeof v) {
    const auto bytes = in.ConsumeBytes<std::uint8_t>(sizeof v);
    std::memcpy(&v, bytes.data(), sizeof v);
  }
  const std::string text = in.ConsumeRemainingBytesAsString();

  const std::string stored = money_text(v);
  const auto back = parse_money(stored);
  if (!back || !std::isfinite(*back)) std::abort();  // every stored money text reads back
  if (std::isfinite(v)) {
    // 15 significant digits at least.
    if (v != 0 && std::fabs(*back - v) > std::fabs(v) * 1e-14) std::abort();
    if (!std::isfinite(round2(v))) std::abort();
  }
  (void)format_N(v);
  if (const auto read = parse_money(text)) {
    if (!std::isfinite(*read)) std::abort();
    (void)money_text(*read);
    (void)format_N(*read);
  }
  return 0;
}
