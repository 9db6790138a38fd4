// pubfruit-console: any scene on the headless engine, one command a line.
// Every command that answers prints one JSON object on one line.
#pragma once

#include <iosfwd>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/curl/curl_http.h"
#include "platform/headless/headless.h"
#include "scenes/game_scenes.h"

namespace pf {
class SqliteStore;
}

namespace pf::console {

// The service address of scripted runs when no service_base is set; nothing
// is ever sent there.
inline constexpr const char* kScriptedServiceBase = "https://leaderboard.pubfruit.example";

struct Options {
  std::string store_path;  // empty: the record lives in memory
  GameSettings settings;
  // Live: every request the game makes goes to the service through the real
  // HTTPS client, and each command waits for the answers (so `requests`
  // shows nothing pending); otherwise requests wait for `reply` or `fail`.
  bool live = false;
  CurlSettings http;
  // Tests only: the store to run on instead (store_path is then ignored).
  headless::Engine::StoreFactory make_store;
};

// The commands' lines for --help, made from the console's command table.
std::string command_usage();

class Console {
public:
  explicit Console(const Options& options);
  // Runs one command line and writes its answer (and any error lines).
  void run_line(const std::string& line, std::ostream& out);
  // Runs every line of a stream; answers the exit status (1 when any failed).
  int run_stream(std::istream& in, std::ostream& out, bool prompt = false);
  bool failed() const { return failed_; }
  // After `quit`: run_stream reads no further line.
  bool quit() const { return quit_; }
  headless::Engine& engine() { return *engine_; }
  // Why progress is not being kept in the --store file; empty when it is.
  std::string store_notice() const;

  // What the shared game commands reach (apps/common/game_commands.h).
  Director& director() { return engine_->director(); }
  Scene* scene() { return engine_->scene(); }
  Controller* controller() { return engine_->controller(); }
  Store& store() { return engine_->store(); }
  bool start(std::string_view name) { return engine_->start(name); }
  Director::PressResult tap(std::string_view name) { return engine_->tap(name); }
  void back() { engine_->back(); }
  void advance(double seconds) { engine_->advance(seconds); }
  void frames(int n) { engine_->frames(n); }
  double time() const { return engine_->time(); }
  void queue_rand(int v) { engine_->random().queue(v); }
  std::size_t queued() { return engine_->random().queued(); }
  std::string error(const std::string& message);
  std::string text(const nlohmann::ordered_json& answer) const { return answer.dump(); }

private:
  std::string execute(const std::string& command, std::string rest, bool& game_called);
  void relay();
  friend struct Commands;          // the command handlers (console.cpp)
  SqliteStore* sqlite_ = nullptr;  // the --store file's store, when given
  std::unique_ptr<headless::Engine> engine_;
  std::unique_ptr<CurlHttp> live_;
  bool failed_ = false;
  bool quit_ = false;
};

}  // namespace pf::console
