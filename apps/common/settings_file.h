#pragma once
// What the game's and the service's settings files share: dotted keys
// through nested objects, and the XDG folders the files and records live in.
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

namespace pf::settings_file {

// The value at a dotted key ("hidden.reset_count"), or nullptr when absent.
inline const nlohmann::json* find_dotted(const nlohmann::json& root, const std::string& dotted) {
  const nlohmann::json* at = &root;
  std::size_t from = 0;
  for (;;) {
    const auto dot = dotted.find('.', from);
    const std::string part = dotted.substr(from, dot == std::string::npos ? std::string::npos : dot - from);
    if (!at->is_object()) return nullptr;
    auto it = at->find(part);
    if (it == at->end()) return nullptr;
    at = &*it;
    if (dot == std::string::npos) return at;
    from = dot + 1;
  }
}

// "KEY=VALUE" as --set gives it; false with the reason in `message`.
inline bool split_assignment(const std::string& assignment, std::string& name, std::string& value,
                             std::string& message) {
  const auto eq = assignment.find('=');
  if (eq == std::string::npos) {
    message = "a setting is written KEY=VALUE: " + assignment;
    return false;
  }
  name = assignment.substr(0, eq);
  value = assignment.substr(eq + 1);
  return true;
}

inline std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : std::string();
}

// $VARIABLE/pubfruit, else ~FALLBACK/pubfruit; empty when neither can be named.
inline std::string xdg_folder(const char* variable, const char* fallback) {
  std::string base = env_or_empty(variable);
  if (base.empty()) {
    const std::string home = env_or_empty("HOME");
    if (home.empty()) return {};
    base = home + fallback;
  }
  return base + "/pubfruit";
}

}  // namespace pf::settings_file
