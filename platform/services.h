// The services a scene's controller asks of the platform besides its controls:
// audio channels, the key/value store, HTTP, the device, the clock, randomness
// and the log. Each has a recording implementation in platform/headless/ and a
// real one beside it (platform/sqlite/, ...).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace pf {

// One audio channel: one sound at a time; play() restarts from the beginning
// and cuts whatever the channel was playing. Sound names are asset names
// ("Sounds/winner").
class AudioChannel {
public:
  virtual ~AudioChannel() = default;
  virtual void set_sound(std::string_view asset) = 0;
  virtual void set_loop(bool loop) = 0;
  virtual void set_pitch(float pitch) = 0;
  virtual void set_volume(float volume) = 0;
  virtual void play() = 0;
  virtual void stop() = 0;
  // Plays an asset once on top of the channel's own sound, without changing it.
  virtual void play_once(std::string_view asset) = 0;
};

class Audio {
public:
  virtual ~Audio() = default;
  // Channels are numbered from 1; a scene with a single player uses channel 1.
  virtual AudioChannel& channel(int n) = 0;
  // Silences and forgets every channel (a scene switch).
  virtual void reset() = 0;
};

// The persistent record: a key holds an integer or a string.
using StoreValue = std::variant<int, std::string>;

// An integer of the record is an int. A wider one can only come from an
// outside edit: every store leaves it unread, and its key reads as missing.
inline std::optional<int> stored_int(long long v) {
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(v);
}

// What the player is told, in every shell, while progress is not being kept.
namespace store_notice {
inline constexpr const char* kCannotWrite = "Progress will not be kept: the saved game cannot be written";
inline constexpr const char* kInUse = "Progress will not be kept: the game is open in another window";
inline constexpr const char* kCannotUse = "Progress will not be kept: the saved game cannot be used";
}  // namespace store_notice

class Store;

// The text a number is stored as, made by the holder's own rule.
using NumberText = std::string (*)(double);

// A key that a holder writes again and again, bound once: a store may keep
// in it where the key lives, so that a write finds it without looking its
// name up. The place is the store's own business; a key moved to another
// store, or kept past a change of the store's keys, is looked up again.
class StoreKey {
public:
  StoreKey() = default;
  explicit StoreKey(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }
  // For stores: the place bound for `owner` at its key epoch, or null.
  void* place(const Store* owner, std::uint64_t epoch) const {
    return owner == owner_ && epoch == epoch_ ? place_ : nullptr;
  }
  void bind(const Store* owner, std::uint64_t epoch, void* place) {
    owner_ = owner;
    epoch_ = epoch;
    place_ = place;
  }

private:
  std::string name_;
  const Store* owner_ = nullptr;
  std::uint64_t epoch_ = 0;
  void* place_ = nullptr;
};

class Store {
public:
  virtual ~Store() = default;
  virtual std::optional<StoreValue> get(std::string_view key) const = 0;
  virtual void set_int(std::string_view key, int value) = 0;
  virtual void set_string(std::string_view key, std::string_view value) = 0;
  // The same through a bound key. A number is stored as the text `text`
  // makes of it; a store that only keeps the record in memory may hold the
  // number and make its text when the key is read. Either way the key reads
  // as that text.
  virtual void write_int(StoreKey& key, int value) { set_int(key.name(), value); }
  virtual void write_string(StoreKey& key, std::string_view value) { set_string(key.name(), value); }
  virtual void write_number(StoreKey& key, double value, NumberText text) { set_string(key.name(), text(value)); }
  virtual void erase_key(StoreKey& key) { erase(key.name()); }
  virtual void delete_all() = 0;
  virtual std::vector<std::pair<std::string, StoreValue>> dump() const = 0;
  // Removes one key. A store that cannot remove a key keeps it at its rest
  // value (0 or ""), which reads as a missing key does.
  virtual void erase(std::string_view key) {
    auto v = get(key);
    if (!v) return;
    if (std::holds_alternative<int>(*v)) set_int(key, 0);
    else set_string(key, "");
  }

  // Writes between begin_batch() and end_batch() land together or not at all.
  // Batches do not nest.
  virtual void begin_batch() {}
  virtual void end_batch() {}

  // Counts the changes made through this store (every set and delete_all),
  // so that a holder that remembers what it wrote last can tell whether
  // anyone else wrote since. nullopt: this store does not count, and such a
  // holder writes its whole key set every time.
  virtual std::optional<std::uint64_t> revision() const { return std::nullopt; }

  // Whether the saves that only guard a game against its process being
  // killed (a spin's stake, each step of a win) are worth making: false for a
  // record that dies with the process anyway, such as the simulator's. The
  // saves at rest are made either way.
  virtual bool guards_against_kills() const { return true; }

  // A missing key reads as 0 or "" (as does a key of the other type).
  int get_int(std::string_view key) const {
    auto v = get(key);
    if (v && std::holds_alternative<int>(*v)) return std::get<int>(*v);
    return 0;
  }
  std::string get_string(std::string_view key) const {
    auto v = get(key);
    if (v && std::holds_alternative<std::string>(*v)) return std::get<std::string>(*v);
    return {};
  }
};

// RAII form of a store batch.
class StoreBatch {
public:
  explicit StoreBatch(Store& s) : store_(s) { store_.begin_batch(); }
  ~StoreBatch() { store_.end_batch(); }
  StoreBatch(const StoreBatch&) = delete;
  StoreBatch& operator=(const StoreBatch&) = delete;

private:
  Store& store_;
};

// The answer to one request: either an error text or the body.
struct HttpResult {
  bool ok = false;
  std::string error;
  std::string body;
};
using HttpHandler = std::function<void(const HttpResult&)>;
using FormFields = std::vector<std::pair<std::string, std::string>>;

class Http {
public:
  virtual ~Http() = default;
  // Handlers run later on the main thread, never inside the call.
  virtual void get(std::string url, HttpHandler done) = 0;
  // A URL-encoded form POST, fields in the order given.
  virtual void post_form(std::string url, FormFields fields, HttpHandler done) = 0;
  // Runs the handlers of finished requests; called once a frame.
  virtual void poll() {}
};

class Device {
public:
  virtual ~Device() = default;
  virtual bool network_available() const = 0;
  virtual std::string device_id() const = 0;
  virtual void vibrate(int milliseconds) = 0;
  // Hands the address to the browser; false when it could not be (the
  // reason is logged).
  virtual bool open_link(std::string_view address) = 0;
  virtual void quit() = 0;
};

// Broken-down local date and time.
struct LocalDateTime {
  int year = 1970, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
  int weekday = 4;  // 0 = Sunday
};

class Clock {
public:
  virtual ~Clock() = default;
  // Seconds since 1970-01-01 UTC.
  virtual double utc_now() const = 0;
  virtual LocalDateTime local_now() const = 0;
};

// A fresh random 128-bit identifier, as the 16 bytes of its standard text
// form read left to right.
using Guid = std::array<std::uint8_t, 16>;

class Random {
public:
  virtual ~Random() = default;
  // A version-4 identifier.
  virtual Guid new_guid() = 0;
  // A scripted value for the next draw in [low, high), if one is queued.
  virtual std::optional<int> scripted_draw(int /*low*/, int /*high*/) { return std::nullopt; }
};

class Log {
public:
  virtual ~Log() = default;
  virtual void line(std::string_view text) = 0;
};

// Everything a backend supplies, in one place.
struct Services {
  Audio* audio = nullptr;
  Store* store = nullptr;
  Http* http = nullptr;
  Device* device = nullptr;
  Clock* clock = nullptr;
  Random* random = nullptr;
  Log* log = nullptr;
};

// Sets the version and variant bits of a version-4 identifier.
inline Guid make_guid_v4(Guid bytes) {
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  return bytes;
}

std::string guid_text(const Guid& g);  // "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx"

}  // namespace pf
