// Money arithmetic and text in one place: two-decimal rounding with exact
// halves to the even neighbour, the stored text form (15 significant digits,
// a point whatever the process locale) and the "{0:N}" display form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pf {

// Multiply by 100, round half to even, divide by 100.
double round2(double v);

// General form, at most 15 significant digits, point as decimal separator:
// 200.0 -> "200", 130.34 -> "130.34", 0.1 + 0.2 -> "0.3".
std::string money_text(double v);

// Reads what money_text writes (and any plain decimal or exponent form);
// nullopt when the text is not a number.
std::optional<double> parse_money(std::string_view text);

// Two decimals with thousands separators: 12345.6 -> "12,345.60".
std::string format_N(double v);

}  // namespace pf
