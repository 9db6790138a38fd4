// The 16-stop strip that all three reels carry.
#pragma once

#include <array>
#include <string_view>

namespace pf {

struct StripStop {
  std::string_view symbol;
  std::string_view colour;  // the win-streak colour block, "" outside the blocks
  int place;                // place in the colour block, 1..3; 0 outside
};

// The stops of a strip, and one stop's share of a reel view's scroll: stop s
// is on the win line at scroll position 1 - s * kStopHeight.
inline constexpr int kStops = 16;
inline constexpr float kStopHeight = 1.0f / kStops;  // 0.0625, exact in binary
inline float scroll_for_stop(int stop) { return 1.0f - static_cast<float>(stop) * kStopHeight; }

// Stop 1 first; moving a reel forward lowers its stop (1 is followed by 16).
inline constexpr std::array<StripStop, kStops> kStrip{{
    {"bell", "", 0},
    {"pound", "", 0},
    {"bseven", "", 0},
    {"ybar", "", 0},
    {"cherry", "", 0},
    {"melon", "", 0},
    {"pound", "", 0},
    {"rbar", "blue", 1},
    {"blue", "blue", 2},
    {"pound", "blue", 3},
    {"gbar", "", 0},
    {"bseven", "", 0},
    {"melon", "", 0},
    {"rseven", "red", 1},
    {"red", "red", 2},
    {"cherry", "red", 3},
}};

// The family of a symbol: its name without the first letter ("rseven" and
// "bseven" are sevens, the three bars are bars).
std::string_view symbol_family(std::string_view symbol);

}  // namespace pf
