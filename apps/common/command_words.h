// The words of a console command line, shared by every shell that reads
// console commands (the console, the desktop's scripts and the web test site).
#pragma once

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace pf::command {

inline std::string trim(std::string s) {
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Splits off the first word.
inline std::string take_word(std::string& rest) {
  rest = trim(rest);
  auto sp = rest.find_first_of(" \t");
  std::string word = rest.substr(0, sp);
  rest = sp == std::string::npos ? std::string() : trim(rest.substr(sp));
  return word;
}

// A whole decimal number and nothing else.
inline bool parse_long(const std::string& s, long& out) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc{} && r.ptr == s.data() + s.size() && !s.empty();
}

// A whole number that fits an int, and nothing else.
inline bool parse_int(const std::string& s, int& out) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc{} && r.ptr == s.data() + s.size() && !s.empty();
}

// `rand V ...`: every word a whole number that fits an int.
// Read in one pass, as take_word would split it: a line of 500,000 values
// takes no longer than their count.
inline bool parse_rand_values(const std::string& rest, std::vector<int>& out) {
  const std::size_t first = rest.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return true;
  const std::size_t last = rest.find_last_not_of(" \t\r\n") + 1;
  for (std::size_t at = first; at < last;) {
    const std::size_t end = std::min(rest.find_first_of(" \t", at), last);
    int v = 0;
    auto r = std::from_chars(rest.data() + at, rest.data() + end, v);
    if (r.ec != std::errc{} || r.ptr != rest.data() + end) return false;
    out.push_back(v);
    at = std::min(rest.find_first_not_of(" \t", end), last);
  }
  return true;
}

// The largest single `wait` and `frames`: one day of virtual time. A day of
// frames runs in a few seconds, and anything longer is far more likely a
// slip than a wish; a script waits as long as it likes in several steps.
inline constexpr double kMaxWaitSeconds = 86400;
inline constexpr long kMaxFrames = 86400L * 60;

// A finite decimal number, in any locale.
// NOTE: em++'s library has no from_chars for floating point; the browser's
// C library keeps the C locale, so strtod reads the same there.
inline bool parse_double(const std::string& s, double& out) {
  if (s.empty()) return false;
#ifdef __EMSCRIPTEN__
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  if (*end != '\0' || s.front() == '+' || std::isspace(static_cast<unsigned char>(s.front()))) return false;
#else
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  if (r.ec != std::errc{} || r.ptr != s.data() + s.size()) return false;
#endif
  return std::isfinite(out);
}

// `wait SECONDS`: a finite number from 0 to kMaxWaitSeconds.
inline bool parse_wait_seconds(const std::string& s, double& out, std::string& err) {
  double v = 0;
  if (!parse_double(s, v) || !(v >= 0 && v <= kMaxWaitSeconds)) {
    err = "wait needs seconds from 0 to 86400 (one day; the largest wait the clock takes)";
    return false;
  }
  out = v;
  return true;
}

// `frames N`: a whole number from 0 to kMaxFrames.
inline bool parse_frame_count(const std::string& s, long& out, std::string& err) {
  long v = 0;
  if (!parse_long(s, v) || v < 0 || v > kMaxFrames) {
    err = "frames needs a count from 0 to 5184000 (one day at 60 a second)";
    return false;
  }
  out = v;
  return true;
}

// A VALUE, TEXT or BODY: a JSON string literal when it starts with a quote,
// otherwise the rest of the line.
inline bool value_arg(const std::string& rest, std::string& out, std::string& err) {
  if (!rest.empty() && rest.front() == '"') {
    nlohmann::json j = nlohmann::json::parse(rest, nullptr, false);
    if (j.is_discarded()) {
      err = "malformed JSON string";
      return false;
    }
    if (!j.is_string()) {
      err = "not a JSON string";
      return false;
    }
    out = j.get<std::string>();
    return true;
  }
  out = rest;
  return true;
}

}  // namespace pf::command
