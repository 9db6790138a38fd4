/*
 * Runs a stream of text commands against a headless engine and answers each in JSON. A line is
 * split into a command word and its arguments, and the word is looked up in one table of handlers
 * that reach the console as a friend. When the handler has called into the game the scene is
 * settled, then waiting requests go through the live client if there is one, and only then is the
 * answer written. An error answer also raises a flag that decides the exit code of the stream.
 */
#include "apps/console/console.h"

#include "apps/common/game_commands.h"

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "machine/reel_strip.h"
#include "platform/sqlite/sqlite_store.h"

namespace pf::console {

using json = command::json;

namespace {

using command::parse_int;
using command::take_word;
using command::trim;
using command::value_arg;

using command::float_json;
using command::kNoScene;

}  // namespace

Console::Console(const Options& options) {
  headless::Engine::StoreFactory make_store = options.make_store;
  if (!make_store && !options.store_path.empty()) {
    // The engine gets the ownership of the store; sqlite_ is only a borrowed view of it for
    // store_notice(). This factory is not used when the caller brings its own or gives no path,
    // and the notice is then empty.
    make_store = [this, path = options.store_path](Log& log) -> std::unique_ptr<Store> {
      auto store = std::make_unique<SqliteStore>(path, log);
      sqlite_ = store.get();
      return store;
    };
  }
  engine_ = std::make_unique<headless::Engine>(make_store);
  // `sounds` answers with what came since it was last asked; nothing older is kept.
  engine_->audio().set_keep_history(false);
  GameSettings settings = options.settings;
  // Scripted requests go nowhere: without a service they carry the address
  // the console's answers have always shown, so recorded runs still match.
  if (!options.live && settings.service.service_base.empty()) settings.service.service_base = kScriptedServiceBase;
  register_game_scenes(engine_->director(), settings);
  if (options.live) live_ = std::make_unique<CurlHttp>(options.http);
}

// Carries the engine's pending requests to the live client and their results back, in rounds. The
// limit of 100 rounds ends a chain in which each answer starts another request; without a live
// client requests stay pending for the reply and fail commands.
void Console::relay() {
  if (!live_) return;
  // Answers may start further requests (an accepted name starts the
  // machine, ...): go on until nothing waits.
  for (int round = 0; round < 100 && !engine_->http().pending().empty(); ++round) {
    // Results are gathered first and handed over after the loop, because reply() and fail() act on
    // the list of pending requests being walked here. The handlers hold a reference to this
    // vector, so the wait below must finish before it goes out of scope.
    std::vector<std::pair<int, HttpResult>> answers;
    for (const auto& r : engine_->http().pending()) {
      HttpHandler keep = [&answers, id = r.id](const HttpResult& result) { answers.emplace_back(id, result); };
      if (r.method == "GET") live_->get(r.url, std::move(keep));
      else live_->post_form(r.url, r.fields, std::move(keep));
    }
    // The client's own time-outs bound this wait.
    while (live_->in_flight() > 0) {
      live_->poll();
      // Sleeps a millisecond only while something is still under way, so the last answer is not
      // held up.
      if (live_->in_flight() > 0) usleep(1000);
    }
    for (auto& [id, result] : answers) {
      if (result.ok) engine_->http().reply(id, result.body);
      else engine_->http().fail(id, result.error);
      // Settled after each answer, so the next one meets a scene that has already taken in the one
      // before.
      engine_->director().settle();
    }
  }
}

std::string Console::store_notice() const { return sqlite_ != nullptr ? sqlite_->notice() : std::string(); }

// The flag goes up before dump(), which throws on text that is not UTF-8, so the run counts as
// failed even then. Nothing here lowers it again.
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
  // Comes after the settling, so requests started by it are sent in the same command.
  relay();
  out << answer << '\n';
  // Errors from the random source follow the answer, one line each, so a command can give more
  // than one line.
  for (const auto& e : engine_->random().take_errors()) out << error(e) << '\n';
  out.flush();
}

int Console::run_stream(std::istream& in, std::ostream& out, bool prompt) {
  std::string line;
  if (prompt) out << "> " << std::flush;
  // quit_ is tested before getline, so no further input is read once quit has been answered.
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
  static std::string seed(Console& c, Line& l) {
    std::string n = take_word(l.rest);
    long long v = 0;
    auto r = std::from_chars(n.data(), n.data() + n.size(), v);
    // The whole word must be a number: "12x" stops short of the end and is refused. A negative one
    // is taken and wraps, so -1 seeds with 2^64 - 1 while the answer still shows -1.
    if (n.empty() || r.ec != std::errc{} || r.ptr != n.data() + n.size()) return c.error("seed needs a number");
    c.engine().random().seed(static_cast<std::uint64_t>(v));
    return json{{"seed", v}}.dump();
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
    // The lists are copied into the answer before they are cleared, so each call reports what came
    // since the last; the quit state is left as it is.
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
  static std::string requests(Console& c, Line&) {
    json arr = json::array();
    for (const auto& r : c.engine().http().pending()) {
      json fields = json::array();
      // Each field is a pair in an array, not a key of an object, so order and repeated names are
      // kept.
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
    // Set before the call, so the scene is settled even when the id turns out not to be pending.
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

  static std::string timers(Console& c, Line&) {
    Scene* scene = c.engine().scene();
    if (!scene) return c.error(kNoScene);
    return json{{"timers", pf::headless::Inspect::pending_timers(*scene)}, {"animations", scene->running_animations()}}
        .dump();
  }

  static const command::CommandTable<Console>& table() {
    using Game = command::GameCommands<Console>;
    static const command::CommandTable<Console> t = {
        {"start", Game::start}, {"scene", Game::scene},     {"tap", Game::tap},       {"back", Game::back},
        {"type", Game::type},   {"wait", Game::wait},       {"frames", Game::frames}, {"get", Game::get},
        {"set", Game::set},     {"control", Game::control}, {"led", Game::led},       {"sounds", sounds},
        {"timers", timers},     {"store", Game::store},     {"rand", Game::rand},     {"seed", seed},
        {"net", net},           {"requests", requests},     {"reply", answer<true>},  {"fail", answer<false>},
        {"log", log},           {"clock", clock},           {"device", device},       {"help", help},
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
  // The table is asked first, so commands such as seed or help work before there is a scene; a
  // word it does not know gets the no-scene error until one exists.
  if (auto run = Commands::table().find(command)) answer = run(*this, line);
  else if (!engine_->scene()) answer = error(kNoScene);
  else answer = error("unknown command " + command);
  game_called = line.game_called;
  return answer;
}

}  // namespace pf::console
