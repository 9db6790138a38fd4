#include "apps/common/settings.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

namespace pf {

namespace {

using json = nlohmann::json;

// A volume from 0 to 1; anything else is the wrong type.
double unit_volume(const json& v) {
  const double d = v.get<double>();
  if (!(d >= 0.0 && d <= 1.0)) throw json::type_error::create(302, "a volume is a number from 0 to 1", &v);
  return d;
}

// One setting: its dotted key and how it is written from JSON.
struct Key {
  const char* name;
  std::function<void(const json&, AppSettings&)> set;
};

const std::vector<Key>& keys() {
  static const std::vector<Key> k = {
      {"service_base", [](const json& v, AppSettings& s) { s.game.set_service_base(v.get<std::string>()); }},
      {"development_base", [](const json& v, AppSettings& s) { s.game.leaderboards.development_base = v.get<std::string>(); }},
      {"online", [](const json& v, AppSettings& s) { s.game.set_online(v.get<bool>()); }},
      {"links.website", [](const json& v, AppSettings& s) { s.game.menu.website = v.get<std::string>(); }},
      {"links.facebook", [](const json& v, AppSettings& s) { s.game.menu.facebook = v.get<std::string>(); }},
      {"links.twitter", [](const json& v, AppSettings& s) { s.game.menu.twitter = v.get<std::string>(); }},
      {"links.store_list", [](const json& v, AppSettings& s) { s.game.menu.store_list = v.get<std::string>(); }},
      {"links.review", [](const json& v, AppSettings& s) { s.game.menu.review = v.get<std::string>(); }},
      {"hidden.reset_count", [](const json& v, AppSettings& s) { s.game.menu.reset_count = v.get<int>(); }},
      {"hidden.cheat_count0", [](const json& v, AppSettings& s) { s.game.machine.cheat_count0 = v.get<int>(); }},
      {"hidden.cheat_count", [](const json& v, AppSettings& s) { s.game.machine.cheat_count = v.get<int>(); }},
      {"http.ca_file", [](const json& v, AppSettings& s) { s.http.ca_file = v.get<std::string>(); }},
      {"http.connect_timeout_ms", [](const json& v, AppSettings& s) { s.http.connect_timeout_ms = v.get<long>(); }},
      {"http.transfer_timeout_ms", [](const json& v, AppSettings& s) { s.http.transfer_timeout_ms = v.get<long>(); }},
      {"data_folder", [](const json& v, AppSettings& s) { s.data_folder = v.get<std::string>(); }},
      {"volume.effects", [](const json& v, AppSettings& s) { s.effects_volume = unit_volume(v); }},
      {"volume.voice", [](const json& v, AppSettings& s) { s.voice_volume = unit_volume(v); }},
  };
  return k;
}

const Key* find_key(const std::string& name) {
  for (const auto& k : keys())
    if (name == k.name) return &k;
  return nullptr;
}

// Walks a dotted key through nested objects.
const json* lookup(const json& root, const std::string& dotted) {
  const json* at = &root;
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

std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : std::string();
}

std::string xdg_folder(const char* variable, const char* fallback) {
  std::string base = env_or_empty(variable);
  if (base.empty()) {
    const std::string home = env_or_empty("HOME");
    if (home.empty()) return {};
    base = home + fallback;
  }
  return base + "/pubfruit";
}

}  // namespace

std::string default_settings_path() {
  const std::string folder = xdg_folder("XDG_CONFIG_HOME", "/.config");
  return folder.empty() ? folder : folder + "/settings.json";
}

std::string default_data_folder() { return xdg_folder("XDG_DATA_HOME", "/.local/share"); }

std::vector<std::string> setting_keys() {
  std::vector<std::string> out;
  for (const auto& k : keys()) out.emplace_back(k.name);
  return out;
}

bool load_settings(const std::string& path, bool required, AppSettings& into, std::string& message) {
  std::ifstream in(path);
  if (!in) {
    if (!required) return true;
    message = "settings file " + path + " cannot be read; the defaults are used";
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  json root = json::parse(text.str(), nullptr, false);
  if (root.is_discarded() || !root.is_object()) {
    message = "settings file " + path + " is not a JSON object; the defaults are used";
    return false;
  }
  // Every value is checked before any is taken, so a bad file changes nothing.
  AppSettings trial = into;
  for (const auto& k : keys()) {
    const json* v = lookup(root, k.name);
    if (!v) continue;
    try {
      k.set(*v, trial);
    } catch (const json::exception&) {
      message = "settings file " + path + ": \"" + k.name + "\" has the wrong type; the defaults are used";
      return false;
    }
  }
  into = std::move(trial);
  return true;
}

bool apply_setting(const std::string& assignment, AppSettings& into, std::string& message) {
  const auto eq = assignment.find('=');
  if (eq == std::string::npos) {
    message = "a setting is written KEY=VALUE: " + assignment;
    return false;
  }
  const std::string name = assignment.substr(0, eq);
  const std::string value = assignment.substr(eq + 1);
  const Key* k = find_key(name);
  if (!k) {
    message = "unknown setting " + name;
    return false;
  }
  // A value that reads as JSON (a number, true/false) is taken as such;
  // anything else is a string.
  json v = json::parse(value, nullptr, false);
  if (v.is_discarded() || v.is_object() || v.is_array()) v = value;
  try {
    k->set(v, into);
  } catch (const json::exception&) {
    try {
      k->set(json(value), into);
    } catch (const json::exception&) {
      message = "setting " + name + " has the wrong type: " + value;
      return false;
    }
  }
  return true;
}

}  // namespace pf
