// The console's words that reach the game itself (start, tap, back, type,
// wait, frames, get, set, control, led, store, rand), written once for every
// shell that serves them: the console on the headless engine and the web
// build's test site. Their answers are the console's, to the byte.
//
// A shell S serves them with: director(), scene(), controller(), store(),
// start(name) -> bool, tap(name) -> PressResult, back(), advance(seconds),
// frames(n), time() -> seconds, queue_rand(v), queued() -> count,
// error(message) -> answer, and text(json) -> answer.
#pragma once

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "apps/common/commands.h"
#include "machine/reel_controller.h"
#include "machine/reel_strip.h"
#include "platform/engine.h"

namespace pf::command {

// Answers keep their fields in the order the console documents.
using json = nlohmann::ordered_json;

// A float shown as its shortest text: 1.1f is 1.1, not 1.100000023841858.
// NOTE: em++'s library has no to_chars or from_chars for floating point;
// there the shortest text that reads back is found with snprintf (the
// browser's C library keeps the C locale).
inline json float_json(float f) {
#ifdef __EMSCRIPTEN__
  if (!std::isfinite(f)) return nullptr;
  char buf[32];
  for (int digits = 1; digits <= 9; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*g", digits, static_cast<double>(f));
    if (std::strtof(buf, nullptr) == f) break;
  }
  return std::strtod(buf, nullptr);
#else
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, f);
  double d = 0;
  std::from_chars(buf, r.ptr, d);
  return d;
#endif
}

inline json number_json(double d) {
  if (!std::isfinite(d)) return nullptr;
  return d;
}

inline json field_json(const FieldRef& ref) {
  return std::visit(
      [](auto* p) -> json {
        using T = std::remove_pointer_t<decltype(p)>;
        if constexpr (std::is_same_v<T, float>) return float_json(*p);
        else if constexpr (std::is_same_v<T, double>) return number_json(*p);
        else return json(*p);
      },
      ref);
}

inline bool set_field_value(const FieldRef& ref, const std::string& text, std::string& err) {
  return std::visit(
      [&](auto* p) -> bool {
        using T = std::remove_pointer_t<decltype(p)>;
        if constexpr (std::is_same_v<T, std::string>) {
          *p = text;
          return true;
        } else if constexpr (std::is_same_v<T, bool>) {
          if (text == "true" || text == "1") *p = true;
          else if (text == "false" || text == "0") *p = false;
          else {
            err = "expected true or false";
            return false;
          }
          return true;
        } else if constexpr (std::is_same_v<T, int>) {
          int v;
          if (!parse_int(text, v)) {
            err = "expected an integer";
            return false;
          }
          *p = v;
          return true;
        } else {
          double v;
          if (!parse_double(text, v)) {
            err = "expected a number";
            return false;
          }
          *p = static_cast<T>(v);
          return true;
        }
      },
      ref);
}

// Fields whose value the machine uses as a place on the reel strip: a value
// off the strip would send the travel arithmetic past the ends of int.
struct FieldRange {
  std::string_view name;
  int low, high;
};
inline constexpr FieldRange kFieldRanges[] = {
    {"reel1pos", 1, 16},
    {"reel2pos", 1, 16},
    {"reel3pos", 1, 16},
};

// False with a message when `text` is a whole number outside the field's range.
inline bool in_field_range(std::string_view name, const std::string& text, std::string& err) {
  for (const FieldRange& r : kFieldRanges) {
    int v = 0;
    if (r.name == name && parse_int(text, v) && (v < r.low || v > r.high)) {
      err = "a reel stop is " + std::to_string(r.low) + " to " + std::to_string(r.high);
      return false;
    }
  }
  return true;
}

inline json store_value_json(const StoreValue& v) {
  if (std::holds_alternative<int>(v)) return std::get<int>(v);
  return std::get<std::string>(v);
}

// The record may hold any bytes (an outside edit, an old build): its answers
// always come, with each byte that is not UTF-8 shown as U+FFFD.
inline std::string record_text(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

inline json control_json(const Control& c) {
  json j;
  j["name"] = c.name();
  j["enabled"] = c.enabled();
  j["visible"] = c.shown();
  j["sprite"] = c.sprite();
  j["text"] = c.text();
  const Rgba& col = c.color();
  j["color"] = {float_json(col.r), float_json(col.g), float_json(col.b), float_json(col.a)};
  j["x"] = float_json(c.x());
  j["y"] = float_json(c.y());
  if (c.kind() == ControlKind::List) j["rows"] = c.rows().size();
  // A reel view also says what its scroll shows on the win line: the
  // nearest stop and its symbol.
  if (c.kind() == ControlKind::ReelView) {
    const float turn = c.y() - std::floor(c.y());
    int stop = static_cast<int>(std::lround((1.0f - turn) / kStopHeight)) % kStops;
    if (stop <= 0) stop += kStops;
    j["stop"] = stop;
    j["symbol"] = kStrip[static_cast<std::size_t>(stop - 1)].symbol;
  }
  return j;
}

// A list row's text, LIST[i].FIELD, or nullopt when the name is not one.
inline std::optional<json> list_row_json(Scene& scene, const std::string& name, bool& is_row) {
  auto dot = name.find("].");
  is_row = dot != std::string::npos;
  if (!is_row) return std::nullopt;
  auto open = name.rfind('[', dot);
  Control* list = open == std::string::npos ? nullptr : scene.find(name.substr(0, open));
  int row;
  if (list && list->kind() == ControlKind::List && parse_int(name.substr(open + 1, dot - open - 1), row) && row >= 0 &&
      static_cast<std::size_t>(row) < list->rows().size()) {
    const auto& r = list->rows()[static_cast<std::size_t>(row)];
    auto it = r.find(name.substr(dot + 2));
    if (it != r.end()) return json{{"name", name}, {"text", it->second}};
  }
  return std::nullopt;
}

inline constexpr const char* kNoScene = "no scene is running; use start SCENE";

template <class S>
struct GameCommands {
  static std::string start(S& s, Line& l) {
    std::string name = take_word(l.rest);
    if (!s.director().has_scene(name)) return s.error("no scene named " + name);
    s.start(name);
    return s.text(json{{"scene", s.scene()->name()}});
  }
  static std::string scene(S& s, Line&) {
    Scene* sc = s.scene();
    return s.text(json{{"scene", sc ? json(sc->name()) : json(nullptr)}});
  }
  static std::string rand(S& s, Line& l) {
    std::vector<int> values;
    if (!parse_rand_values(l.rest, values)) return s.error("rand needs whole numbers");
    if (values.empty()) return s.error("rand needs at least one value");
    for (int v : values) s.queue_rand(v);
    return s.text(json{{"queued", s.queued()}});
  }
  static std::string store(S& s, Line& l);

  // Everything below needs a running scene.
  static std::string tap(S& s, Line& l) {
    if (!s.scene()) return s.error(kNoScene);
    std::string name = take_word(l.rest);
    l.game_called = true;
    switch (s.tap(name)) {
      case Director::PressResult::Done: return s.text(json{{"tap", name}});
      case Director::PressResult::Ignored: return s.text(json{{"tap", name}, {"ignored", true}});
      case Director::PressResult::Unknown: break;
    }
    return s.error("no control or handler named " + name);
  }
  static std::string back(S& s, Line&) {
    if (!s.scene()) return s.error(kNoScene);
    s.back();
    return s.text(json{{"back", true}});
  }
  static std::string type(S& s, Line& l) {
    Scene* scene = s.scene();
    if (!scene) return s.error(kNoScene);
    std::string name = take_word(l.rest);
    Control* ctl = scene->find(name);
    if (!ctl || ctl->kind() != ControlKind::TextField) return s.error("no text field named " + name);
    std::string text, err;
    if (!value_arg(l.rest, text, err)) return s.error(err);
    ctl->set_text(text);
    l.game_called = true;
    return s.text(json{{"type", name}, {"text", text}});
  }
  static std::string wait(S& s, Line& l) {
    if (!s.scene()) return s.error(kNoScene);
    double t;
    std::string err;
    if (!parse_wait_seconds(trim(l.rest), t, err)) return s.error(err);
    s.advance(t);
    return s.text(json{{"t", s.time()}});
  }
  static std::string frames(S& s, Line& l) {
    if (!s.scene()) return s.error(kNoScene);
    long n;
    std::string err;
    if (!parse_frame_count(trim(l.rest), n, err)) return s.error(err);
    s.frames(static_cast<int>(n));
    return s.text(json{{"t", s.time()}});
  }
  static std::string get(S& s, Line& l) {
    if (!s.scene()) return s.error(kNoScene);
    std::string name = take_word(l.rest);
    auto ref = s.controller()->field(name);
    if (!ref) return s.error("unknown field " + name);
    return s.text(json{{"name", name}, {"value", field_json(*ref)}});
  }
  static std::string set(S& s, Line& l) {
    if (!s.scene()) return s.error(kNoScene);
    std::string name = take_word(l.rest);
    auto ref = s.controller()->field(name);
    if (!ref) return s.error("unknown field " + name);
    std::string text, err;
    if (!value_arg(l.rest, text, err)) return s.error(err);
    if (!in_field_range(name, text, err) || !set_field_value(*ref, text, err)) return s.error(name + ": " + err);
    l.game_called = true;
    return s.text(json{{"name", name}, {"value", field_json(*ref)}});
  }
  static std::string control(S& s, Line& l) {
    Scene* scene = s.scene();
    if (!scene) return s.error(kNoScene);
    std::string name = take_word(l.rest);
    bool is_row = false;
    if (auto row = list_row_json(*scene, name, is_row)) return s.text(*row);
    if (is_row) return s.error("no list row " + name);
    Control* ctl = scene->find(name);
    if (!ctl) return s.error("no control named " + name);
    return s.text(control_json(*ctl));
  }
  static std::string led(S& s, Line&) {
    Scene* scene = s.scene();
    if (!scene) return s.error(kNoScene);
    auto line = s.controller()->field("displayline");
    json cells = json::array();
    for (std::size_t i = 0; i < kLedCells; ++i) {
      Control* cell = scene->find("LED[" + std::to_string(i) + "]");
      cells.push_back(cell ? cell->sprite() : std::string());
    }
    return s.text(json{{"line", line ? field_json(*line) : json("")}, {"cells", cells}});
  }
};

template <class S>
std::string GameCommands<S>::store(S& s, Line& l) {
  static const char* kSetUsage = "store set KEY int N | store set KEY str TEXT";
  std::string sub = take_word(l.rest);
  Store& st = s.store();
  if (sub == "get") {
    std::string key = take_word(l.rest);
    auto v = st.get(key);
    json j{{"key", key}};
    j["type"] = !v ? json(nullptr) : json(std::holds_alternative<int>(*v) ? "int" : "str");
    j["value"] = !v ? json(nullptr) : store_value_json(*v);
    return record_text(j);
  }
  if (sub == "set") {
    std::string key = take_word(l.rest), type = take_word(l.rest), text, err;
    if (key.empty()) return s.error(kSetUsage);
    if (type == "int") {
      int v;
      if (!parse_int(trim(l.rest), v)) return s.error("store set KEY int N needs a whole number");
      st.set_int(key, v);
      return s.text(json{{"key", key}, {"type", "int"}, {"value", v}});
    }
    if (type != "str") return s.error(kSetUsage);
    if (!value_arg(l.rest, text, err)) return s.error(err);
    st.set_string(key, text);
    return s.text(json{{"key", key}, {"type", "str"}, {"value", text}});
  }
  if (sub == "dump") {
    json rec = json::object();
    for (const auto& [k, v] : st.dump()) rec[k] = store_value_json(v);
    return record_text(json{{"record", rec}});
  }
  if (sub == "clear") {
    st.delete_all();
    return s.text(json{{"record", json::object()}});
  }
  return s.error("store get|set|dump|clear");
}

}  // namespace pf::command
