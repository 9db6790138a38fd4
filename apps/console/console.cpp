#include "apps/console/console.h"

#include "apps/common/commands.h"

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "machine/reel_strip.h"
#include "platform/sqlite/sqlite_store.h"

namespace pf::console {

// Answers keep their fields in the order the console documents.
using json = nlohmann::ordered_json;

namespace {

using command::parse_int;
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

// Fields whose value the machine uses as a place on the reel strip: a value
// off the strip would send the travel arithmetic past the ends of int.
struct FieldRange {
  std::string_view name;
  int low, high;
};
constexpr FieldRange kFieldRanges[] = {
    {"reel1pos", 1, 16},
    {"reel2pos", 1, 16},
    {"reel3pos", 1, 16},
};

// False with a message when `text` is a whole number outside the field's range.
bool in_field_range(std::string_view name, const std::string& text, std::string& err) {
  for (const FieldRange& r : kFieldRanges) {
    int v = 0;
    if (r.name == name && parse_int(text, v) && (v < r.low || v > r.high)) {
      err = "a reel stop is " + std::to_string(r.low) + " to " + std::to_string(r.high);
      return false;
    }
  }
  return true;
}

json store_value_json(const StoreValue& v) {
  if (std::holds_alternative<int>(v)) return std::get<int>(v);
  return std::get<std::string>(v);
}

// The record may hold any bytes (an outside edit, an old build): its answers
// always come, with each byte that is not UTF-8 shown as U+FFFD.
std::string record_text(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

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

}  // namespace

Console::Console(const Options& options) {
  headless::Engine::StoreFactory make_store = options.make_store;
  if (!make_store && !options.store_path.empty()) {
    make_store = [this, path = options.store_path](Log& log) -> std::unique_ptr<Store> {
      auto store = std::make_unique<SqliteStore>(path, log);
      sqlite_ = store.get();
      return store;
    };
  }
  engine_ = std::make_unique<headless::Engine>(make_store);
  GameSettings settings = options.settings;
  // Scripted requests go nowhere: without a service they carry the address
  // the console's answers have always shown, so recorded runs still match.
  if (!options.live && settings.service.service_base.empty()) settings.service.service_base = kScriptedServiceBase;
  register_game_scenes(engine_->director(), settings);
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

std::string Console::store_notice() const { return sqlite_ != nullptr ? sqlite_->notice() : std::string(); }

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
  while (!quit_ && std::getline(in, line)) {
    run_line(line, out);
    if (prompt) out << "> " << std::flush;
  }
  return failed_ ? 1 : 0;
}

// The console's handlers: one a command, in the order of the command list.
// They reach the console through this one friend.
struct Commands {
  using Line = command::Line;
  static constexpr const char* kNoScene = "no scene is running; use start SCENE";

  static std::string start(Console& c, Line& l) {
    headless::Engine& e = c.engine();
    std::string name = take_word(l.rest);
    if (!e.director().has_scene(name)) return c.error("no scene named " + name);
    e.start(name);
    return json{{"scene", e.scene()->name()}}.dump();
  }
  static std::string scene(Console& c, Line&) {
    Scene* s = c.engine().scene();
    return json{{"scene", s ? json(s->name()) : json(nullptr)}}.dump();
  }
  static std::string seed(Console& c, Line& l) {
    std::string n = take_word(l.rest);
    long long v = 0;
    auto r = std::from_chars(n.data(), n.data() + n.size(), v);
    if (n.empty() || r.ec != std::errc{} || r.ptr != n.data() + n.size()) return c.error("seed needs a number");
    c.engine().random().seed(static_cast<std::uint64_t>(v));
    return json{{"seed", v}}.dump();
  }
  static std::string rand(Console& c, Line& l) {
    std::vector<int> values;
    if (!command::parse_rand_values(l.rest, values)) return c.error("rand needs whole numbers");
    if (values.empty()) return c.error("rand needs at least one value");
    for (int v : values) c.engine().random().queue(v);
    return json{{"queued", c.engine().random().queued()}}.dump();
  }
  static std::string net(Console& c, Line& l) {
    std::string w = take_word(l.rest);
    if (w != "on" && w != "off") return c.error("net on or net off");
    c.engine().device().set_network(w == "on");
    return json{{"net", w == "on"}}.dump();
  }
  static std::string clock(Console& c, Line& l) {
    std::string utc = take_word(l.rest), local = take_word(l.rest);
    if (!c.engine().clock().set(utc, local)) return c.error("clock UTC LOCAL, both ISO 8601");
    return json{{"utc", utc}, {"local", local}}.dump();
  }
  static std::string log(Console& c, Line&) { return json{{"log", c.engine().log().take()}}.dump(); }
  static std::string device(Console& c, Line&) {
    auto& d = c.engine().device();
    json j{{"vibrations", d.vibrations}, {"links", d.links}, {"quit", d.quit_requested}};
    d.vibrations.clear();
    d.links.clear();
    return j.dump();
  }
  static std::string sounds(Console& c, Line&) {
    json arr = json::array();
    for (const auto& ev : c.engine().audio().take()) {
      json j{{"ch", ev.ch}, {"op", ev.op}};
      if (ev.op != "stop") {
        j["name"] = ev.name;
        j["pitch"] = float_json(ev.pitch);
      }
      arr.push_back(j);
    }
    return arr.dump();
  }
  static std::string store(Console& c, Line& l) {
    std::string sub = take_word(l.rest);
    Store& st = c.engine().store();
    std::string err;
    if (sub == "get") {
      std::string key = take_word(l.rest);
      auto v = st.get(key);
      json j{{"key", key}};
      if (!v) {
        j["type"] = nullptr;
        j["value"] = nullptr;
      } else {
        j["type"] = std::holds_alternative<int>(*v) ? "int" : "str";
        j["value"] = store_value_json(*v);
      }
      return record_text(j);
    }
    if (sub == "set") {
      std::string key = take_word(l.rest), type = take_word(l.rest);
      if (key.empty()) return c.error("store set KEY int N | store set KEY str TEXT");
      if (type == "int") {
        int v;
        if (!parse_int(trim(l.rest), v)) return c.error("store set KEY int N needs a whole number");
        st.set_int(key, v);
        return json{{"key", key}, {"type", "int"}, {"value", v}}.dump();
      }
      if (type == "str") {
        std::string text;
        if (!value_arg(l.rest, text, err)) return c.error(err);
        st.set_string(key, text);
        return json{{"key", key}, {"type", "str"}, {"value", text}}.dump();
      }
      return c.error("store set KEY int N | store set KEY str TEXT");
    }
    if (sub == "dump") {
      json rec = json::object();
      for (const auto& [k, v] : st.dump()) rec[k] = store_value_json(v);
      return record_text(json{{"record", rec}});
    }
    if (sub == "clear") {
      st.delete_all();
      return json{{"record", json::object()}}.dump();
    }
    return c.error("store get|set|dump|clear");
  }
  static std::string requests(Console& c, Line&) {
    json arr = json::array();
    for (const auto& r : c.engine().http().pending()) {
      json fields = json::array();
      for (const auto& [k, v] : r.fields) fields.push_back({k, v});
      arr.push_back({{"id", r.id}, {"method", r.method}, {"url", r.url}, {"fields", fields}});
    }
    return arr.dump();
  }
  template <bool kReply>
  static std::string answer(Console& c, Line& l) {
    const std::string command = kReply ? "reply" : "fail";
    std::string id_text = take_word(l.rest);
    int id;
    if (!parse_int(id_text, id)) return c.error(command + " needs a request id");
    std::string text, err;
    if (!value_arg(l.rest, text, err)) return c.error(err);
    l.game_called = true;
    bool ok = kReply ? c.engine().http().reply(id, text) : c.engine().http().fail(id, text);
    if (!ok) return c.error("no pending request " + id_text);
    return json{{command, id}}.dump();
  }
  static std::string help(Console& c, Line&);
  static std::string quit(Console& c, Line&) {
    c.quit_ = true;
    return json{{"quit", true}}.dump();
  }

  // Everything below needs a running scene.
  static std::string tap(Console& c, Line& l) {
    if (!c.engine().scene()) return c.error(kNoScene);
    std::string name = take_word(l.rest);
    l.game_called = true;
    switch (c.engine().tap(name)) {
      case Director::PressResult::Done: return json{{"tap", name}}.dump();
      case Director::PressResult::Ignored: return json{{"tap", name}, {"ignored", true}}.dump();
      case Director::PressResult::Unknown: break;
    }
    return c.error("no control or handler named " + name);
  }
  static std::string back(Console& c, Line&) {
    if (!c.engine().scene()) return c.error(kNoScene);
    c.engine().back();
    return json{{"back", true}}.dump();
  }
  static std::string type(Console& c, Line& l) {
    Scene* scene = c.engine().scene();
    if (!scene) return c.error(kNoScene);
    std::string name = take_word(l.rest);
    Control* ctl = scene->find(name);
    if (!ctl || ctl->kind() != ControlKind::TextField) return c.error("no text field named " + name);
    std::string text, err;
    if (!value_arg(l.rest, text, err)) return c.error(err);
    ctl->set_text(text);
    l.game_called = true;
    return json{{"type", name}, {"text", text}}.dump();
  }
  static std::string wait(Console& c, Line& l) {
    if (!c.engine().scene()) return c.error(kNoScene);
    double s;
    std::string err;
    if (!command::parse_wait_seconds(trim(l.rest), s, err)) return c.error(err);
    c.engine().advance(s);
    return json{{"t", c.engine().time()}}.dump();
  }
  static std::string frames(Console& c, Line& l) {
    if (!c.engine().scene()) return c.error(kNoScene);
    long n;
    std::string err;
    if (!command::parse_frame_count(trim(l.rest), n, err)) return c.error(err);
    c.engine().frames(static_cast<int>(n));
    return json{{"t", c.engine().time()}}.dump();
  }
  static std::string get(Console& c, Line& l) {
    if (!c.engine().scene()) return c.error(kNoScene);
    std::string name = take_word(l.rest);
    auto ref = c.engine().controller()->field(name);
    if (!ref) return c.error("unknown field " + name);
    return json{{"name", name}, {"value", field_json(*ref)}}.dump();
  }
  static std::string set(Console& c, Line& l) {
    if (!c.engine().scene()) return c.error(kNoScene);
    std::string name = take_word(l.rest);
    auto ref = c.engine().controller()->field(name);
    if (!ref) return c.error("unknown field " + name);
    std::string text, err;
    if (!value_arg(l.rest, text, err)) return c.error(err);
    if (!in_field_range(name, text, err) || !set_field_value(*ref, text, err)) return c.error(name + ": " + err);
    l.game_called = true;
    return json{{"name", name}, {"value", field_json(*ref)}}.dump();
  }
  static std::string control(Console& c, Line& l) {
    Scene* scene = c.engine().scene();
    if (!scene) return c.error(kNoScene);
    std::string name = take_word(l.rest);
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
      return c.error("no list row " + name);
    }
    Control* ctl = scene->find(name);
    if (!ctl) return c.error("no control named " + name);
    return control_json(*ctl).dump();
  }
  static std::string led(Console& c, Line&) {
    Scene* scene = c.engine().scene();
    if (!scene) return c.error(kNoScene);
    auto line = c.engine().controller()->field("displayline");
    json cells = json::array();
    for (std::size_t i = 0; i < kLedCells; ++i) {
      Control* cell = scene->find("LED[" + std::to_string(i) + "]");
      cells.push_back(cell ? cell->sprite() : std::string());
    }
    return json{{"line", line ? field_json(*line) : json("")}, {"cells", cells}}.dump();
  }
  static std::string timers(Console& c, Line&) {
    Scene* scene = c.engine().scene();
    if (!scene) return c.error(kNoScene);
    return json{{"timers", pf::headless::Inspect::pending_timers(*scene)}, {"animations", scene->running_animations()}}
        .dump();
  }

  static const command::CommandTable<Console>& table() {
    static const command::CommandTable<Console> t = {
        {"start", start},
        {"scene", scene},
        {"tap", tap},
        {"back", back},
        {"type", type},
        {"wait", wait},
        {"frames", frames},
        {"get", get},
        {"set", set},
        {"control", control},
        {"led", led},
        {"sounds", sounds},
        {"timers", timers},
        {"store", store},
        {"rand", rand},
        {"seed", seed},
        {"net", net},
        {"requests", requests},
        {"reply", answer<true>},
        {"fail", answer<false>},
        {"log", log},
        {"clock", clock},
        {"device", device},
        {"help", help},
        {"quit", quit},
    };
    return t;
  }
};

std::string Commands::help(Console&, Line&) { return table().help_json().dump(); }

std::string command_usage() { return Commands::table().usage_lines("  "); }

std::string Console::execute(const std::string& command, std::string rest, bool& game_called) {
  command::Line line{std::move(rest)};
  std::string answer;
  if (auto run = Commands::table().find(command)) answer = run(*this, line);
  else if (!engine_->scene()) answer = error(Commands::kNoScene);
  else answer = error("unknown command " + command);
  game_called = line.game_called;
  return answer;
}

}  // namespace pf::console
