// The words of a console command line, shared by every shell that reads
// console commands (the console and the desktop's scripts).
#pragma once

#include <charconv>
#include <nlohmann/json.hpp>
#include <string>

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
