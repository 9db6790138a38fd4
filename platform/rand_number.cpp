#include "platform/rand_number.h"

#include <cstdint>

namespace pf {

namespace {
// splitmix64: a small, fast generator, cheap enough to build on every draw.
struct SplitMix64 {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
};
}  // namespace

int rand_number(Random& source, int Low, int High) {
  if (auto v = source.scripted_draw(Low, High)) return *v;
  if (High <= Low) return Low;
  // The seed is the first eight hex digits of a fresh identifier, read as a
  // signed 32-bit number; no generator outlives the call.
  const Guid g = source.new_guid();
  const auto seed =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(g[0]) << 24 | static_cast<std::uint32_t>(g[1]) << 16 |
                                static_cast<std::uint32_t>(g[2]) << 8 | g[3]);
  SplitMix64 gen{static_cast<std::uint64_t>(static_cast<std::int64_t>(seed))};
  // Lemire's multiply-and-reject: uniform over the range without division bias.
  const auto range = static_cast<std::uint64_t>(static_cast<std::int64_t>(High) - Low);
  for (;;) {
    const std::uint64_t x = gen.next() >> 32;
    const std::uint64_t m = x * range;
    if ((m & 0xFFFFFFFFULL) >= (0x100000000ULL % range))
      return static_cast<int>(Low + static_cast<std::int64_t>(m >> 32));
  }
}

}  // namespace pf
