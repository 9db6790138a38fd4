/*
 * Converts a map of record values to a single text and back. The writer escapes tabs and newlines
 * inside keys and strings, so the reader can split on the raw characters first and unescape each
 * piece afterwards. A line read back is stored, put on the ignored list, or taken as damage that
 * discards all the values.
 */
#include "platform/record_text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace pf {

namespace {

void escape_into(std::string& out, std::string_view s) {
  for (char c : s) {
    if (c == '\\') out += "\\\\";
    else if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
}

// An unknown escape yields the character after the backslash, which is also how a doubled
// backslash becomes one; a lone backslash at the end is kept.
std::string unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char n = s[++i];
    out += n == 't' ? '\t' : n == 'n' ? '\n' : n;
  }
  return out;
}

enum class Number { ok, too_wide, not_a_number };

// A whole number in decimal, as record_text writes it.
Number read_number(std::string_view text, long long& out) {
  // Skips one leading minus, so both "" and "-" fail the next check.
  std::size_t i = !text.empty() && text[0] == '-';
  if (i == text.size()) return Number::not_a_number;
  for (std::size_t j = i; j < text.size(); ++j)
    if (text[j] < '0' || text[j] > '9') return Number::not_a_number;
  std::string s(text);
  // strtoll leaves errno alone on success, so an old ERANGE would otherwise look like an overflow.
  errno = 0;
  out = std::strtoll(s.c_str(), nullptr, 10);
  return errno == ERANGE ? Number::too_wide : Number::ok;
}

}  // namespace

std::string record_text(const RecordValues& values) {
  std::string text;
  text.reserve(values.size() * 24);
  for (const auto& [k, v] : values) {
    const int* i = std::get_if<int>(&v);
    text += i ? "i\t" : "s\t";
    escape_into(text, k);
    text += '\t';
    if (i) text += std::to_string(*i);
    else escape_into(text, std::get<std::string>(v));
    text += '\n';
  }
  return text;
}

RecordRead read_record_text(std::string_view text) {
  RecordRead r;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.empty()) continue;
    // For "i\ta\t5" the tab is found at 3, giving key "a" and value "5"; an empty key is accepted.
    const std::size_t tab = line.size() > 2 && line[1] == '\t' ? line.find('\t', 2) : std::string_view::npos;
    if (tab == std::string_view::npos || (line[0] != 'i' && line[0] != 's')) {
      r.damaged = true;
      break;
    }
    std::string key = unescape(line.substr(2, tab - 2));
    std::string_view value = line.substr(tab + 1);
    if (line[0] == 's') {
      r.values.insert_or_assign(std::move(key), unescape(value));
      continue;
    }
    long long n = 0;
    const Number read = read_number(value, n);
    if (read == Number::not_a_number) {
      r.damaged = true;
      break;
    }
    // 3000000000 fits long long but not int, so stored_int turns it away here.
    auto v = read == Number::ok ? stored_int(n) : std::nullopt;
    if (v) {
      r.values.insert_or_assign(std::move(key), *v);
    } else {
      // Drops a value from an earlier line with the same key, so the key reads as missing rather
      // than stale.
      r.values.erase(key);
      r.ignored.push_back(std::move(key));
    }
  }
  if (r.damaged) r.values.clear();
  return r;
}

std::string aside_key(std::string_view key, std::time_t when) {
  std::tm utc{};
  gmtime_r(&when, &utc);
  char stamp[32];
  if (std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc) == 0)
    std::snprintf(stamp, sizeof stamp, "%lld", static_cast<long long>(when));
  return std::string(key) + ".corrupt-" + stamp;
}

}  // namespace pf
