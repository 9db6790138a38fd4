// Money arithmetic and text in one place: two-decimal rounding with exact
// halves to the even neighbour, the stored text form (15 significant digits,
// a point whatever the process locale) and the "{0:N}" display form.
//
// The text is made with the C library's printf conversions under the C
// locale, so the same value gives the same bytes on every compiler and
// standard library the game is built with (g++ with libstdc++, em++ with
// libc++ and musl), whatever locale the process runs under.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pf {

// Multiply by 100, round half to even, divide by 100. A value too large to
// multiply by 100 has no hundredths left to round and comes back unchanged.
double round2(double v);

// Appends the plain text of a number: at most 15 significant digits, a point
// as decimal separator, an exponent where printf's "%.15g" takes one
// ("1e+15", "1e-05"); "inf", "-inf" and "nan" as they are.
void append_number_text(std::string& out, double v);

// The stored form of money: the plain text above, 200.0 -> "200",
// 130.34 -> "130.34", 0.1 + 0.2 -> "0.3". It always reads back: a finite
// value whose 15 digits would round past the largest double is written with
// 17, an infinite one is written as the largest finite value of its sign and
// a NaN as "0" (what a record holding it would have loaded as).
std::string money_text(double v);

// Reads what money_text writes (and any plain decimal or exponent form);
// nullopt when the text is not a finite number.
std::optional<double> parse_money(std::string_view text);

// Two decimals with thousands separators: 12345.6 -> "12,345.60".
std::string format_N(double v);

}  // namespace pf
