#include "record/money.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace pf {

namespace {

// Runs the C library's number conversions under the C locale for one call,
// whatever locale the process or thread has chosen; per thread, so the
// simulator's worker threads need no lock.
class CNumeric {
public:
  CNumeric() : old_(uselocale(c_locale())) {}
  ~CNumeric() { uselocale(old_); }
  CNumeric(const CNumeric&) = delete;
  CNumeric& operator=(const CNumeric&) = delete;

private:
  static locale_t c_locale() {
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c ? c : LC_GLOBAL_LOCALE;
  }
  locale_t old_;
};

// printf of one double into buf; the length written.
int print(char* buf, std::size_t size, const char* format, int precision, double v) {
  CNumeric c;
  int n = std::snprintf(buf, size, format, precision, v);
  return n < 0 ? 0 : (static_cast<std::size_t>(n) < size ? n : static_cast<int>(size) - 1);
}

// NOTE: most money is a whole number of hundredths: the double nearest to
// cents / 100 for a modest cents. For such a value printf's "%.15g" and "%.2f"
// give that decimal exactly (15 digits always read back), so its text is made
// from the integer here, far cheaper than printf under a locale switch. Any
// other value goes through printf.
bool exact_cents(double v, long long& cents) {
  if (!(std::fabs(v) < 1e12)) return false;
  const long long c = std::llround(v * 100.0);
  if (static_cast<double>(c) / 100.0 != v) return false;
  cents = c;
  return true;
}

// The digits of n (n >= 0) at the end of buf; answers where they begin.
char* digits_back(char* end, unsigned long long n) {
  do {
    *--end = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  return end;
}

}  // namespace

double round2(double v) {
  double hundredths = v * 100.0;
  // Above DBL_MAX / 100 every double is a whole number many times over.
  if (std::isinf(hundredths) && std::isfinite(v)) return v;
  // nearbyint rounds half to even in the default rounding mode.
  return std::nearbyint(hundredths) / 100.0;
}

void append_number_text(std::string& out, double v) {
  long long cents = 0;
  if (exact_cents(v, cents)) {
    if (cents == 0) {
      out += std::signbit(v) ? "-0" : "0";
      return;
    }
    const unsigned long long a =
        cents < 0 ? 0ULL - static_cast<unsigned long long>(cents) : static_cast<unsigned long long>(cents);
    char buf[32];
    char* end = buf + sizeof buf;
    const unsigned frac = static_cast<unsigned>(a % 100);
    if (frac != 0) {
      if (frac % 10 != 0) *--end = static_cast<char>('0' + frac % 10);
      *--end = static_cast<char>('0' + frac / 10);
      *--end = '.';
    }
    char* begin = digits_back(end, a / 100);
    if (cents < 0) *--begin = '-';
    out.append(begin, static_cast<std::size_t>(buf + sizeof buf - begin));
    return;
  }
  char buf[32];
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
  // NOTE: to_chars at a precision writes what printf's "%.15g" writes, in
  // any locale, without printf's long arithmetic; the web build's library
  // lacks it and prints.
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
  out.append(buf, r.ptr);
#else
  out.append(buf, static_cast<std::size_t>(print(buf, sizeof buf, "%.*g", 15, v)));
#endif
}

std::string money_text(double v) {
  if (std::isnan(v)) return "0";
  if (std::isinf(v)) v = std::copysign(DBL_MAX, v);
  std::string out;
  append_number_text(out, v);
  // Only the last few doubles below DBL_MAX round up past it at 15 digits.
  if (std::fabs(v) > 1.797693134862e308 && !parse_money(out)) {
    char buf[32];
    out.assign(buf, static_cast<std::size_t>(print(buf, sizeof buf, "%.*g", 17, v)));
  }
  return out;
}

std::optional<double> parse_money(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  if (text.front() == '+') text.remove_prefix(1);
  // Plain decimals and exponents only: strtod alone would also take hex
  // forms, "inf", "nan" and leading white space.
  if (text.empty() || text.size() > 400 || text.front() == '+') return std::nullopt;
  for (char ch : text) {
    bool ok = (ch >= '0' && ch <= '9') || ch == '.' || ch == 'e' || ch == 'E' || ch == '+' || ch == '-';
    if (!ok) return std::nullopt;
  }
  std::string copy(text);
  char* end = nullptr;
  double v;
  {
    CNumeric c;
    v = std::strtod(copy.c_str(), &end);
  }
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

std::string format_N(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  if (long long cents = 0; exact_cents(v, cents)) {
    const unsigned long long a =
        cents < 0 ? 0ULL - static_cast<unsigned long long>(cents) : static_cast<unsigned long long>(cents);
    char buf[40];
    char* end = buf + sizeof buf;
    *--end = static_cast<char>('0' + a % 10);
    *--end = static_cast<char>('0' + a / 10 % 10);
    *--end = '.';
    unsigned long long whole = a / 100;
    int group = 0;
    do {
      if (group == 3) {
        *--end = ',';
        group = 0;
      }
      *--end = static_cast<char>('0' + whole % 10);
      whole /= 10;
      ++group;
    } while (whole != 0);
    if (cents < 0) *--end = '-';  // a value that rounds to zero shows no sign
    return std::string(end, static_cast<std::size_t>(buf + sizeof buf - end));
  }
  // Room for the largest double written out in full.
  char buf[400];
  int n = print(buf, sizeof buf, "%.*f", 2, std::fabs(v));
  std::string digits(buf, static_cast<std::size_t>(n));
  std::size_t point = digits.find('.');
  if (point == std::string::npos) return "0.00";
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
