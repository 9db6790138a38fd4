#include "record/money.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <locale>
#include <sstream>
#include <system_error>

namespace pf {

double round2(double v) {
  // nearbyint rounds half to even in the default rounding mode.
  return std::nearbyint(v * 100.0) / 100.0;
}

std::string money_text(double v) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
  if (res.ec != std::errc{}) return "0";
  return std::string(buf, res.ptr);
}

std::optional<double> parse_money(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  if (text.front() == '+') text.remove_prefix(1);
  double v = 0;
#if defined(_LIBCPP_VERSION)
  // This library lacks from_chars for doubles: the classic locale keeps the point.
  std::istringstream in{std::string(text)};
  in.imbue(std::locale::classic());
  in >> v;
  if (in.fail() || !in.eof()) return std::nullopt;
#else
  auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  if (res.ec != std::errc{} || res.ptr != text.data() + text.size()) return std::nullopt;
#endif
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

std::string format_N(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  // Room for the largest double written out in full.
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::fixed, 2);
  if (res.ec != std::errc{}) return "0.00";
  std::string digits(buf, res.ptr);
  std::size_t point = digits.find('.');
  std::string whole = digits.substr(0, point);
  std::string out;
  // A value that rounds to zero shows no sign.
  if (std::signbit(v) && digits.find_first_not_of("0.") != std::string::npos) out += '-';
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (i > 0 && (whole.size() - i) % 3 == 0) out += ',';
    out += whole[i];
  }
  out += digits.substr(point);
  return out;
}

}  // namespace pf
