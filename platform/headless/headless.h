// The headless engine: a virtual clock that steps frames at exactly 1/60 s
// (or jumps straight to the next timer run when nothing needs the frames),
// with recording backends for sound, the device, the log and HTTP. Tests,
// the console and the simulator run the game on it.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/engine.h"

namespace pf::headless {

struct SoundEvent {
  double t = 0;
  int ch = 0;
  std::string op;    // "play", "stop", "set" (made current, not played), "once"
  std::string name;  // the asset without "Sounds/"
  float pitch = 1;
};

class RecordingAudio;

class RecordingChannel final : public AudioChannel {
public:
  RecordingChannel(int n, RecordingAudio& audio, const std::function<double()>& now)
      : n_(n), audio_(audio), now_(now) {}
  void set_sound(std::string_view asset) override;
  void set_loop(bool loop) override { loop_ = loop; }
  void set_pitch(float p) override;
  void set_volume(float v) override { volume_ = v; }
  void play() override;
  void stop() override;
  void play_once(std::string_view asset) override;

  const std::string& sound() const { return sound_; }
  bool loop() const { return loop_; }
  float pitch() const { return pitch_; }
  float volume() const { return volume_; }
  bool playing() const { return playing_; }
  // Ends the chance of a recorded "set" turning into "play".
  void flush();

private:
  friend class RecordingAudio;
  int n_;
  RecordingAudio& audio_;
  const std::function<double()>& now_;
  std::string sound_;
  bool loop_ = false, playing_ = false, pending_set_ = false;
  std::size_t pending_index_ = 0;
  float pitch_ = 1, volume_ = 1;
};

class RecordingAudio final : public Audio {
public:
  explicit RecordingAudio(std::function<double()> now) : now_(std::move(now)) {}
  AudioChannel& channel(int n) override;
  void reset() override;
  RecordingChannel* find(int n);
  // Events since the last call. At most kUnread wait to be taken: a caller
  // that never takes them (a console script that never asks for sounds)
  // keeps the latest ones, in bounded memory.
  static constexpr std::size_t kUnread = 20000;
  std::vector<SoundEvent> take();
  // Every event since the start (never cleared by take()).
  const std::vector<SoundEvent>& all() const { return all_; }
  // Keeps no history when false: the simulator's and the console's long runs.
  void set_keep_history(bool keep) { keep_ = keep; }
  // Records nothing and plays nothing: sounds are presentation.
  void set_silent(bool silent) { silent_ = silent; }

private:
  friend class RecordingChannel;
  // Records an event, dropping the oldest unread ones past kUnread; its index.
  std::size_t push(SoundEvent ev);

  std::function<double()> now_;
  std::map<int, std::unique_ptr<RecordingChannel>> channels_;
  std::vector<SoundEvent> events_;
  std::vector<SoundEvent> all_;
  bool keep_ = true;
  bool silent_ = false;
};

class MemoryStore final : public Store {
public:
  // `guarded` false: the record is known to end with the process (see
  // Store::guards_against_kills); tests and the console keep it true, so
  // their record is written at every save a file would see.
  explicit MemoryStore(bool guarded = true) : guarded_(guarded) {}
  bool guards_against_kills() const override { return guarded_; }
  std::optional<StoreValue> get(std::string_view key) const override;
  void set_int(std::string_view key, int value) override;
  void set_string(std::string_view key, std::string_view value) override;
  void write_int(StoreKey& key, int value) override;
  void write_string(StoreKey& key, std::string_view value) override;
  // The number is held as it is; its text is made when the key is read.
  void write_number(StoreKey& key, double value, NumberText text) override;
  void erase_key(StoreKey& key) override;
  void delete_all() override {
    values_.clear();
    ++revision_;
    ++key_epoch_;
  }
  std::vector<std::pair<std::string, StoreValue>> dump() const override;
  void erase(std::string_view key) override;
  int batches() const { return batches_; }
  void begin_batch() override { ++batches_; }
  std::optional<std::uint64_t> revision() const override { return revision_; }

private:
  // A value, or a number whose text is not made yet (text set). An erased
  // key keeps its place, absent, so that the places bound stay good.
  struct Held {
    bool present = false;
    mutable StoreValue value;
    double number = 0;
    mutable NumberText text = nullptr;
    const StoreValue& read() const {
      if (text) {
        value = text(number);
        text = nullptr;
      }
      return value;
    }
  };
  std::map<std::string, Held, std::less<>> values_;
  Held& at(std::string_view key);
  Held& place(StoreKey& key);
  void hold_int(Held& h, int value);
  void hold_string(Held& h, std::string_view value);
  void absent(Held& h);
  std::uint64_t key_epoch_ = 0;  // bumped when the places go (the record cleared)
  bool guarded_ = true;
  int batches_ = 0;
  std::uint64_t revision_ = 0;
};

struct PendingRequest {
  int id = 0;
  std::string method;  // "GET" or "POST"
  std::string url;
  FormFields fields;
  HttpHandler done;
};

// Requests wait until a test or the console answers them.
class ScriptedHttp final : public Http {
public:
  void get(std::string url, HttpHandler done) override;
  void post_form(std::string url, FormFields fields, HttpHandler done) override;
  const std::vector<PendingRequest>& pending() const { return pending_; }
  bool reply(int id, std::string body);
  bool fail(int id, std::string error);

private:
  bool answer(int id, HttpResult r);
  std::vector<PendingRequest> pending_;
  int next_id_ = 1;
};

class RecordingDevice final : public Device {
public:
  bool network_available() const override { return network_; }
  std::string device_id() const override { return device_id_; }
  void vibrate(int ms) override { vibrations.push_back(ms); }
  bool open_link(std::string_view address) override {
    if (!links_open) return false;
    links.emplace_back(address);
    return true;
  }
  void quit() override { quit_requested = true; }

  void set_network(bool on) { network_ = on; }
  void set_device_id(std::string id) { device_id_ = std::move(id); }

  std::vector<int> vibrations;
  std::vector<std::string> links;
  bool quit_requested = false;
  bool links_open = true;  // false: every link fails to open

private:
  bool network_ = true;
  std::string device_id_ = "headless-device";
};

// UTC and local time set at one instant, then advancing with virtual time.
class VirtualClock final : public Clock {
public:
  explicit VirtualClock(std::function<double()> elapsed) : elapsed_(std::move(elapsed)) {}
  double utc_now() const override;
  LocalDateTime local_now() const override;
  // ISO 8601 texts ("2026-12-23T16:00:00Z", "2026-12-23T17:00:00").
  bool set(std::string_view utc, std::string_view local);

private:
  std::function<double()> elapsed_;
  double utc_base_ = 1798070400.0;  // 2026-12-23T00:00:00Z
  double local_base_ = 1798070400.0;
  double set_at_ = 0;
};

// Fresh identifiers from a seedable generator; scripted draws from a queue.
class SeededRandom final : public Random {
public:
  explicit SeededRandom(std::uint64_t seed = 1) : gen_(seed) {}
  Guid new_guid() override;
  std::optional<int> scripted_draw(int low, int high) override;
  void seed(std::uint64_t s) { gen_.seed(s); }
  void queue(int v) { queue_.push_back(v); }
  std::size_t queued() const { return queue_.size(); }
  // Errors of scripted values that did not fit their draw, since the last call.
  std::vector<std::string> take_errors() { return std::exchange(errors_, {}); }

private:
  std::mt19937_64 gen_;
  std::deque<int> queue_;
  std::vector<std::string> errors_;
};

class RecordingLog final : public Log {
public:
  void line(std::string_view text) override {
    if (keep_) lines_.emplace_back(text);
  }
  std::vector<std::string> take() { return std::exchange(lines_, {}); }
  const std::vector<std::string>& lines() const { return lines_; }

private:
  std::vector<std::string> lines_;
  bool keep_ = true;
};

// The door through which tests, the console and the simulator's error
// messages see a scene's timers, presentation included. The game's own code
// never includes this header (scripts/check-layers.sh sees to it), so no
// rule can look through it.
class Inspect {
public:
  // Whether a run of the timer `name` is pending, whatever its kind.
  static bool invoking(const Scene& s, std::string_view name);
  // Every pending timer run, in the order they will run.
  static std::vector<std::string> pending_timers(const Scene& s) { return s.pending_timers(); }
};

// The whole headless platform and its clock.
class Engine {
public:
  // With no store given, the record lives in memory. A store that needs the
  // log is made by the factory, once the log exists.
  using StoreFactory = std::function<std::unique_ptr<Store>(Log&)>;
  explicit Engine(StoreFactory make_store = {});
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  Director& director() { return *director_; }
  Scene* scene() { return director_->scene(); }
  Controller* controller() { return director_->controller(); }
  template <class T>
  T* controller_as() {
    return dynamic_cast<T*>(director_->controller());
  }

  bool start(std::string_view scene_name);
  Director::PressResult tap(std::string_view name) { return director_->press(name); }
  void back() { back_pending_ = true; }

  // Advances virtual time, frame by frame, jumping over frames in which
  // nothing would happen unless `every_frame` is set.
  void advance(double seconds);
  void advance_ticks(Ticks ticks);
  void frames(int n);
  // Runs frames until `done` answers true or `limit` seconds pass; answers
  // whether it became true.
  bool run_until(const std::function<bool()>& done, double limit);
  void set_every_frame(bool on) { every_frame_ = on; }
  // Whether scenes started from now on run their presentation (lamps,
  // flashers, sounds); without it the clock jumps from one game event to
  // the next. On by default: tests and the console see everything.
  void set_presentation(bool on);

  // Scene time in seconds.
  double time() const;
  // Total virtual time since the engine began.
  double total_time() const;

  RecordingAudio& audio() { return audio_; }
  Store& store() { return *store_; }
  ScriptedHttp& http() { return http_; }
  const ScriptedHttp& http() const { return http_; }
  RecordingDevice& device() { return device_; }
  VirtualClock& clock() { return clock_; }
  SeededRandom& random() { return random_; }
  RecordingLog& log() { return log_; }
  Services services();

private:
  void step_frame();
  bool needs_frames() const;

  RecordingAudio audio_;
  RecordingLog log_;
  std::unique_ptr<Store> store_;
  ScriptedHttp http_;
  RecordingDevice device_;
  VirtualClock clock_;
  SeededRandom random_;
  std::unique_ptr<Director> director_;
  Ticks frame_index_ = 0;  // frames done in the current scene
  std::uint64_t frame_scene_ = 0;
  bool back_pending_ = false;
  bool every_frame_ = false;
};

}  // namespace pf::headless
