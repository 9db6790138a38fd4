#include "apps/console/console.h"

#include "apps/common/command_words.h"

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/sqlite/sqlite_store.h"

namespace pf::console {

// Answers keep their fields in the order the console documents.
using json = nlohmann::ordered_json;

namespace {

using command::take_word;
using command::trim;
using command::value_arg;




// A float shown as its shortest text: 1.1f is 1.1, not 1.100000023841858.
json float_json(float f) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, f);
  double d = 0;
  std::from_chars(buf, r.ptr, d);
  return d;
}

json number_json(double d) {
  if (!std::isfinite(d)) return nullptr;
  return d;
}

json field_json(const FieldRef& ref) {
  return std::visit(
      [](auto* p) -> json {
        using T = std::remove_pointer_t<decltype(p)>;
        if constexpr (std::is_same_v<T, float>) return float_json(*p);
        else if constexpr (std::is_same_v<T, double>) return number_json(*p);
        else return json(*p);
      },
      ref);
}

bool parse_int(const std::string& s, int& out) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc{} && r.ptr == s.data() + s.size() && !s.empty();
}

bool parse_double(const std::string& s, double& out) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc{} && r.ptr == s.data() + s.size() && !s.empty() && std::isfinite(out);
}

bool set_field_value(const FieldRef& ref, const std::string& text, std::string& err) {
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

json store_value_json(const StoreValue& v) {
  if (std::holds_alternative<int>(v)) return std::get<int>(v);
  return std::get<std::string>(v);
}

json control_json(const Control& c) {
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
  return j;
}

}  // namespace

Console::Console(const Options& options) {
  headless::Engine::StoreFactory make_store;
  if (!options.store_path.empty()) {
    make_store = [path = options.store_path](Log& log) -> std::unique_ptr<Store> {
      return std::make_unique<SqliteStore>(path, log);
    };
  }
  engine_ = std::make_unique<headless::Engine>(make_store);
  register_game_scenes(engine_->director(), options.settings);
  if (options.live) live_ = std::make_unique<CurlHttp>(options.http);
}

void Console::relay() {
  if (!live_) return;
  // Answers may start further requests (an accepted name starts the
  // machine, ...): go on until nothing waits.
  for (int round = 0; round < 100 && !engine_->http().pending().empty(); ++round) {
    std::vector<std::pair<int, HttpResult>> answers;
    for (const auto& r : engine_->http().pending()) {
      HttpHandler keep = [&answers, id = r.id](const HttpResult& result) { answers.emplace_back(id, result); };
      if (r.method == "GET") live_->get(r.url, std::move(keep));
      else live_->post_form(r.url, r.fields, std::move(keep));
    }
    // The client's own time-outs bound this wait.
    while (live_->in_flight() > 0) {
      live_->poll();
      if (live_->in_flight() > 0) usleep(1000);
    }
    for (auto& [id, result] : answers) {
      if (result.ok) engine_->http().reply(id, result.body);
      else engine_->http().fail(id, result.error);
      engine_->director().settle();
    }
  }
}

std::string Console::error(const std::string& message) {
  failed_ = true;
  return json{{"error", message}}.dump();
}

void Console::run_line(const std::string& raw, std::ostream& out) {
  std::string rest = trim(raw);
  if (rest.empty() || rest.front() == '#') return;
  std::string command = take_word(rest);
  bool game_called = false;
  std::string answer;
  try {
    answer = execute(command, rest, game_called);
  } catch (const json::exception& e) {
    // A text that is not UTF-8 cannot be answered as JSON.
    answer = error(e.what());
  }
  if (game_called) engine_->director().settle();
  relay();
  out << answer << '\n';
  for (const auto& e : engine_->random().take_errors()) out << error(e) << '\n';
  out.flush();
}

int Console::run_stream(std::istream& in, std::ostream& out, bool prompt) {
  std::string line;
  if (prompt) out << "> " << std::flush;
  while (std::getline(in, line)) {
    run_line(line, out);
    if (prompt) out << "> " << std::flush;
  }
  return failed_ ? 1 : 0;
}

std::string Console::execute(const std::string& command, std::string rest, bool& game_called) {
  headless::Engine& e = *engine_;
  Scene* scene = e.scene();
  auto need_scene = [&]() { return scene != nullptr; };
  std::string err;

  if (command == "start") {
    std::string name = take_word(rest);
    if (!e.director().has_scene(name)) return error("no scene named " + name);
    e.start(name);
    return json{{"scene", e.scene()->name()}}.dump();
  }
  if (command == "scene") return json{{"scene", scene ? json(scene->name()) : json(nullptr)}}.dump();
  if (command == "seed") {
    std::string n = take_word(rest);
    long long v = 0;
    auto r = std::from_chars(n.data(), n.data() + n.size(), v);
    if (n.empty() || r.ec != std::errc{} || r.ptr != n.data() + n.size()) return error("seed needs a number");
    e.random().seed(static_cast<std::uint64_t>(v));
    return json{{"seed", v}}.dump();
  }
  if (command == "rand") {
    std::vector<int> values;
    while (!rest.empty()) {
      std::string w = take_word(rest);
      int v;
      if (!parse_int(w, v)) return error("rand needs whole numbers");
      values.push_back(v);
    }
    if (values.empty()) return error("rand needs at least one value");
    for (int v : values) e.random().queue(v);
    return json{{"queued", e.random().queued()}}.dump();
  }
  if (command == "net") {
    std::string w = take_word(rest);
    if (w != "on" && w != "off") return error("net on or net off");
    e.device().set_network(w == "on");
    return json{{"net", w == "on"}}.dump();
  }
  if (command == "clock") {
    std::string utc = take_word(rest), local = take_word(rest);
    if (!e.clock().set(utc, local)) return error("clock UTC LOCAL, both ISO 8601");
    return json{{"utc", utc}, {"local", local}}.dump();
  }
  if (command == "log") return json{{"log", e.log().take()}}.dump();
  if (command == "device") {
    json j{{"vibrations", e.device().vibrations}, {"links", e.device().links}, {"quit", e.device().quit_requested}};
    e.device().vibrations.clear();
    e.device().links.clear();
    return j.dump();
  }
  if (command == "sounds") {
    json arr = json::array();
    for (const auto& ev : e.audio().take()) {
      json j{{"ch", ev.ch}, {"op", ev.op}};
      if (ev.op != "stop") {
        j["name"] = ev.name;
        j["pitch"] = float_json(ev.pitch);
      }
      arr.push_back(j);
    }
    return arr.dump();
  }
  if (command == "store") {
    std::string sub = take_word(rest);
    Store& st = e.store();
    if (sub == "get") {
      std::string key = take_word(rest);
      auto v = st.get(key);
      json j{{"key", key}};
      if (!v) {
        j["type"] = nullptr;
        j["value"] = nullptr;
      } else {
        j["type"] = std::holds_alternative<int>(*v) ? "int" : "str";
        j["value"] = store_value_json(*v);
      }
      return j.dump();
    }
    if (sub == "set") {
      std::string key = take_word(rest), type = take_word(rest);
      if (key.empty()) return error("store set KEY int N | store set KEY str TEXT");
      if (type == "int") {
        int v;
        if (!parse_int(trim(rest), v)) return error("store set KEY int N needs a whole number");
        st.set_int(key, v);
        return json{{"key", key}, {"type", "int"}, {"value", v}}.dump();
      }
      if (type == "str") {
        std::string text;
        if (!value_arg(rest, text, err)) return error(err);
        st.set_string(key, text);
        return json{{"key", key}, {"type", "str"}, {"value", text}}.dump();
      }
      return error("store set KEY int N | store set KEY str TEXT");
    }
    if (sub == "dump") {
      json rec = json::object();
      for (const auto& [k, v] : st.dump()) rec[k] = store_value_json(v);
      return json{{"record", rec}}.dump();
    }
    if (sub == "clear") {
      st.delete_all();
      return json{{"record", json::object()}}.dump();
    }
    return error("store get|set|dump|clear");
  }
  if (command == "requests") {
    json arr = json::array();
    for (const auto& r : e.http().pending()) {
      json fields = json::array();
      for (const auto& [k, v] : r.fields) fields.push_back({k, v});
      arr.push_back({{"id", r.id}, {"method", r.method}, {"url", r.url}, {"fields", fields}});
    }
    return arr.dump();
  }
  if (command == "reply" || command == "fail") {
    std::string id_text = take_word(rest);
    int id;
    if (!parse_int(id_text, id)) return error(command + " needs a request id");
    std::string text;
    if (!value_arg(rest, text, err)) return error(err);
    game_called = true;
    bool ok = command == "reply" ? e.http().reply(id, text) : e.http().fail(id, text);
    if (!ok) return error("no pending request " + id_text);
    return json{{command, id}}.dump();
  }

  // Everything below needs a running scene.
  if (!need_scene()) return error("no scene is running; use start SCENE");

  if (command == "tap") {
    std::string name = take_word(rest);
    game_called = true;
    switch (e.tap(name)) {
      case Director::PressResult::Done: return json{{"tap", name}}.dump();
      case Director::PressResult::Ignored: return json{{"tap", name}, {"ignored", true}}.dump();
      case Director::PressResult::Unknown: return error("no control or handler named " + name);
    }
  }
  if (command == "back") {
    e.back();
    return json{{"back", true}}.dump();
  }
  if (command == "type") {
    std::string name = take_word(rest);
    Control* c = scene->find(name);
    if (!c || c->kind() != ControlKind::TextField) return error("no text field named " + name);
    std::string text;
    if (!value_arg(rest, text, err)) return error(err);
    c->set_text(text);
    game_called = true;
    return json{{"type", name}, {"text", text}}.dump();
  }
  if (command == "wait") {
    double s;
    if (!parse_double(trim(rest), s) || s < 0) return error("wait needs seconds");
    e.advance(s);
    return json{{"t", e.time()}}.dump();
  }
  if (command == "frames") {
    int n;
    if (!parse_int(trim(rest), n) || n < 0) return error("frames needs a count");
    e.frames(n);
    return json{{"t", e.time()}}.dump();
  }
  if (command == "get") {
    std::string name = take_word(rest);
    auto ref = e.controller()->field(name);
    if (!ref) return error("unknown field " + name);
    return json{{"name", name}, {"value", field_json(*ref)}}.dump();
  }
  if (command == "set") {
    std::string name = take_word(rest);
    auto ref = e.controller()->field(name);
    if (!ref) return error("unknown field " + name);
    std::string text;
    if (!value_arg(rest, text, err)) return error(err);
    if (!set_field_value(*ref, text, err)) return error(name + ": " + err);
    game_called = true;
    return json{{"name", name}, {"value", field_json(*ref)}}.dump();
  }
  if (command == "control") {
    std::string name = take_word(rest);
    // A list row's text: LIST[i].FIELD
    auto dot = name.find("].");
    if (dot != std::string::npos) {
      auto open = name.rfind('[', dot);
      Control* list = open == std::string::npos ? nullptr : scene->find(name.substr(0, open));
      int row;
      if (list && list->kind() == ControlKind::List && parse_int(name.substr(open + 1, dot - open - 1), row) &&
          row >= 0 && static_cast<std::size_t>(row) < list->rows().size()) {
        const auto& r = list->rows()[static_cast<std::size_t>(row)];
        auto it = r.find(name.substr(dot + 2));
        if (it != r.end()) return json{{"name", name}, {"text", it->second}}.dump();
      }
      return error("no list row " + name);
    }
    Control* c = scene->find(name);
    if (!c) return error("no control named " + name);
    return control_json(*c).dump();
  }
  if (command == "led") {
    auto line = e.controller()->field("displayline");
    json cells = json::array();
    for (int i = 0; i < 26; ++i) {
      Control* c = scene->find("LED[" + std::to_string(i) + "]");
      cells.push_back(c ? c->sprite() : std::string());
    }
    return json{{"line", line ? field_json(*line) : json("")}, {"cells", cells}}.dump();
  }
  if (command == "timers") {
    return json{{"timers", scene->pending_timers()}, {"animations", scene->running_animations()}}.dump();
  }
  return error("unknown command " + command);
}

}  // namespace pf::console
