#include "apps/common/settings.h"

#include "apps/common/settings_file.h"

#include <cstdlib>
#include <stdexcept>
#include <functional>
#include <nlohmann/json.hpp>

namespace pf {

namespace {

using json = nlohmann::json;

// One setting: its dotted key and how it is written from JSON.
struct Key {
  const char* name;
  std::function<void(const json&, AppSettings&)> set;
};

// A value out of its range: the message names the key and what it takes.
struct OutOfRange : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A whole number from low to high; anything else names the range.
template <class Int>
std::function<void(const json&, AppSettings&)> whole(const char* name, long long low, long long high,
                                                     Int* (*place)(AppSettings&)) {
  return [=](const json& v, AppSettings& s) {
    const bool integral = v.is_number_integer();
    long long n = 0;
    if (integral && v.is_number_unsigned()) {
      const auto u = v.get<unsigned long long>();
      n = u > static_cast<unsigned long long>(high) ? high + 1 : static_cast<long long>(u);
    } else if (integral) {
      n = v.get<long long>();
    }
    if (!integral || n < low || n > high)
      throw OutOfRange(std::string(name) + " takes a whole number from " + std::to_string(low) + " to " +
                       std::to_string(high) + ", not " + settings_file::brief_value(v));
    *place(s) = static_cast<Int>(n);
  };
}

// A volume from 0 (silent) to 1 (as made); anything else names the range.
std::function<void(const json&, AppSettings&)> volume(const char* name, double AppSettings::*place) {
  return [=](const json& v, AppSettings& s) {
    if (!v.is_number() || !(v.get<double>() >= 0.0 && v.get<double>() <= 1.0))
      throw OutOfRange(std::string(name) + " takes a number from 0 to 1, not " + settings_file::brief_value(v));
    s.*place = v.get<double>();
  };
}

// How many taps the hidden corners take, and the longest transport time-out
// (an hour: a time-out is how a dead service is noticed at all).
constexpr long long kMaxTaps = 1000;
constexpr long long kMaxTimeoutMs = 3600000;

const std::vector<Key>& keys() {
  static const std::vector<Key> k = {
      {"service_base", [](const json& v, AppSettings& s) { s.game.service.service_base = v.get<std::string>(); }},
      {"development_base",
       [](const json& v, AppSettings& s) { s.game.service.development_base = v.get<std::string>(); }},
      {"online", [](const json& v, AppSettings& s) { s.game.service.online = v.get<bool>(); }},
      {"links.website", [](const json& v, AppSettings& s) { s.game.menu.website = v.get<std::string>(); }},
      {"links.facebook", [](const json& v, AppSettings& s) { s.game.menu.facebook = v.get<std::string>(); }},
      {"links.twitter", [](const json& v, AppSettings& s) { s.game.menu.twitter = v.get<std::string>(); }},
      {"links.store_list", [](const json& v, AppSettings& s) { s.game.menu.store_list = v.get<std::string>(); }},
      {"links.review", [](const json& v, AppSettings& s) { s.game.menu.review = v.get<std::string>(); }},
      {"hidden.reset_count",
       whole<int>("hidden.reset_count", 1, kMaxTaps, [](AppSettings& s) { return &s.game.menu.reset_count; })},
      {"hidden.cheat_count0",
       whole<int>("hidden.cheat_count0", 1, kMaxTaps, [](AppSettings& s) { return &s.game.machine.cheat_count0; })},
      {"hidden.cheat_count",
       whole<int>("hidden.cheat_count", 1, kMaxTaps, [](AppSettings& s) { return &s.game.machine.cheat_count; })},
      {"http.ca_file", [](const json& v, AppSettings& s) { s.http.ca_file = v.get<std::string>(); }},
      {"http.connect_timeout_ms", whole<long>("http.connect_timeout_ms", 1, kMaxTimeoutMs,
                                              [](AppSettings& s) { return &s.http.connect_timeout_ms; })},
      {"http.transfer_timeout_ms", whole<long>("http.transfer_timeout_ms", 1, kMaxTimeoutMs,
                                               [](AppSettings& s) { return &s.http.transfer_timeout_ms; })},
      {"data_folder", [](const json& v, AppSettings& s) { s.data_folder = v.get<std::string>(); }},
      {"volume.effects", volume("volume.effects", &AppSettings::effects_volume)},
      {"volume.voice", volume("volume.voice", &AppSettings::voice_volume)},
  };
  return k;
}

const Key* find_key(const std::string& name) {
  for (const auto& k : keys())
    if (name == k.name) return &k;
  return nullptr;
}

using settings_file::xdg_folder;
const auto& lookup = settings_file::find_dotted;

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
  // A file asked for by name that cannot be used is an error the caller
  // stops on; the usual file is only a preference, so the defaults stand.
  const std::string outcome = required ? "" : "; the defaults are used";
  std::string text, why;
  switch (settings_file::read_file_text(path, text, why)) {
    case settings_file::FileRead::ok: break;
    case settings_file::FileRead::missing:
      if (!required) return true;
      [[fallthrough]];
    case settings_file::FileRead::failed:
      message = "settings file " + path + " cannot be read" + why + outcome;
      return false;
  }
  json root = json::parse(text, nullptr, false);
  if (root.is_discarded() || !root.is_object()) {
    message = "settings file " + path + " is not a JSON object" + outcome;
    return false;
  }
  // Every value is checked before any is taken, so a bad file changes nothing.
  AppSettings trial = into;
  for (const auto& k : keys()) {
    const json* v = lookup(root, k.name);
    if (!v) continue;
    try {
      k.set(*v, trial);
    } catch (const OutOfRange& e) {
      message = "settings file " + path + ": " + e.what() + outcome;
      return false;
    } catch (const json::exception&) {
      message = "settings file " + path + ": \"" + k.name + "\" has the wrong type" + outcome;
      return false;
    }
  }
  into = std::move(trial);
  return true;
}

bool apply_setting(const std::string& assignment, AppSettings& into, std::string& message) {
  std::string name, value;
  if (!settings_file::split_assignment(assignment, name, value, message)) return false;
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
  } catch (const OutOfRange& e) {
    message = e.what();
    return false;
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
