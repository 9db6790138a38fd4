// The web shell: the game library in the browser, talking to it directly.
// The page (page.js) owns the canvas, the DOM and WebAudio; this file owns
// the game: the director, the services on browser APIs, the pictures from
// the art library (uploaded once as canvases) and a draw list per frame.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "apps/desktop/link_rule.h"
#ifdef PUBFRUIT_WEB_TEST_HOOK
#include "apps/common/game_commands.h"
#endif
#include "art/font.h"
#include "art/painter.h"
#include "art/synth.h"
#include "apps/common/kept_channel.h"
#include "apps/common/renderer.h"
#include "online/protocol.h"
#include "platform/engine.h"
#include "platform/record_text.h"
#include "scenes/game_scenes.h"
#include "scenes/keys.h"

// ---- the page's side, reached through Module.page ----

// The page's side is JavaScript, which clang-format would break.
// clang-format off
EM_JS(void, js_log, (const char* s), { console.log(UTF8ToString(s)); });
EM_JS(double, js_scale, (), { return Module.page.scale(); });
EM_JS(void, js_upload, (int id, const void* px, int w, int h), {
  Module.page.upload(id, HEAPU8.subarray(px, px + w * h * 4), w, h);
});
EM_JS(void, js_release, (int id), { Module.page.release(id); });
EM_JS(int, js_draw, (const float* cmds, int n), { return Module.page.draw(HEAPF32, cmds >> 2, n) ? 1 : 0; });
EM_JS(int, js_online, (), { return navigator.onLine ? 1 : 0; });
EM_JS(void, js_vibrate, (int ms), {
  try {
    if (navigator.vibrate) navigator.vibrate(ms);
  } catch (e) {
  }
  Module.page.vibrated(ms);
});
EM_JS(int, js_open_link, (const char* url), { return Module.page.openLink(UTF8ToString(url)) ? 1 : 0; });
EM_JS(char*, js_storage_get, (const char* key), {
  var v = null;
  try {
    v = window.localStorage.getItem(UTF8ToString(key));
  } catch (e) {
  }
  if (v === null) return 0;
  var n = lengthBytesUTF8(v) + 1;
  var p = _malloc(n);
  stringToUTF8(v, p, n);
  return p;
});
EM_JS(int, js_storage_set, (const char* key, const char* value), {
  try {
    window.localStorage.setItem(UTF8ToString(key), UTF8ToString(value));
    return 1;
  } catch (e) {
    return 0;
  }
});
EM_JS(void, js_fetch, (int id, const char* method, const char* url, const char* body), {
  Module.page.fetch(id, UTF8ToString(method), UTF8ToString(url), body ? UTF8ToString(body) : null);
});
EM_JS(void, js_random_bytes, (void* out, int n), { crypto.getRandomValues(HEAPU8.subarray(out, out + n)); });
EM_JS(int, js_sample_rate, (), { return Module.page.sampleRate(); });
EM_JS(int, js_sound_ready, (int id), { return Module.page.soundReady(id) ? 1 : 0; });
EM_JS(void, js_sound_upload, (int id, const float* pcm, int n, int rate), {
  Module.page.soundUpload(id, HEAPF32.subarray(pcm >> 2, (pcm >> 2) + n), rate);
});
EM_JS(void, js_sound_play, (int ch, int id, int loop, double pitch, double volume), {
  Module.page.soundPlay(ch, id, loop != 0, pitch, volume);
});
EM_JS(void, js_sound_stop, (int ch), { Module.page.soundStop(ch); });
EM_JS(void, js_sound_volume, (int ch, double v), { Module.page.soundVolume(ch, v); });
EM_JS(void, js_sound_once, (int ch, int id, double volume), { Module.page.soundOnce(ch, id, volume); });
EM_JS(void, js_controls, (const char* json), { Module.page.controls(UTF8ToString(json)); });
EM_JS(void, js_led, (const char* text), { Module.page.led(UTF8ToString(text)); });
EM_JS(void, js_texts, (const char* json), { Module.page.texts(UTF8ToString(json)); });
EM_JS(void, js_scene, (const char* name), { Module.page.scene(UTF8ToString(name)); });
EM_JS(void, js_first_frame, (), { Module.page.firstFrame(); });
EM_JS(void, js_notice, (const char* text), {
  if (Module.page.notice) Module.page.notice(UTF8ToString(text));
});
EM_JS(void, js_frame_time, (double ms), { Module.page.frameTime(ms); });
EM_JS(char*, js_origin, (), {
  var v = window.location.origin || "";
  var n = lengthBytesUTF8(v) + 1;
  var p = _malloc(n);
  stringToUTF8(v, p, n);
  return p;
});
EM_JS(char*, js_link, (const char* key), {
  var v = Module.page.link(UTF8ToString(key));
  var n = lengthBytesUTF8(v) + 1;
  var p = _malloc(n);
  stringToUTF8(v, p, n);
  return p;
});
// clang-format on

namespace pf::web {

namespace {

std::string take_js_string(char* p) {
  if (!p) return {};
  std::string s(p);
  std::free(p);
  return s;
}

std::string json_escape(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  out += '"';
  return out;
}

// ---- services ----

class ConsoleLog final : public Log {
public:
  void line(std::string_view text) override { js_log(("pubfruit: " + std::string(text)).c_str()); }
};

class BrowserClock final : public Clock {
public:
  double utc_now() const override { return emscripten_date_now() / 1000.0; }
  LocalDateTime local_now() const override {
    std::time_t t = static_cast<std::time_t>(utc_now());
    std::tm tm{};
    localtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_wday};
  }
};

// Identifiers from crypto.getRandomValues; draws queued by the test hook
// come first.
class BrowserRandom final : public Random {
public:
  Guid new_guid() override {
    Guid g{};
    js_random_bytes(g.data(), static_cast<int>(g.size()));
    return make_guid_v4(g);
  }
  std::optional<int> scripted_draw(int low, int high) override {
    if (queue_.empty()) return std::nullopt;
    int v = queue_.front();
    queue_.pop_front();
    if (v < low || v >= high) return std::nullopt;
    return v;
  }
  void queue(int v) { queue_.push_back(v); }
  std::size_t queued() const { return queue_.size(); }

private:
  std::deque<int> queue_;
};

// ---- the record in the browser's storage ----

// The record in localStorage under one key, written whole (platform/
// record_text) on every change or once at the end of a batch, and again
// whenever the page is hidden or left. A write the browser refuses (storage
// full, private mode) leaves the game playing from memory, says so on
// screen, and is tried again at the next change. A stored text that is not a
// record is set aside under its own key, with the time, and never written
// over; the player is told and a new record starts.
class LocalStorageStore final : public Store {
public:
  LocalStorageStore(Log& log, std::string key) : log_(log), key_(std::move(key)) { load(); }

  std::optional<StoreValue> get(std::string_view key) const override {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }
  void set_int(std::string_view key, int value) override { put(key, value); }
  void set_string(std::string_view key, std::string_view value) override { put(key, std::string(value)); }
  void delete_all() override {
    values_.clear();
    changed();
  }
  void erase(std::string_view key) override {
    auto it = values_.find(key);
    if (it == values_.end()) return;
    values_.erase(it);
    changed();
  }
  std::vector<std::pair<std::string, StoreValue>> dump() const override { return {values_.begin(), values_.end()}; }
  void begin_batch() override { batch_ = true; }
  void end_batch() override {
    batch_ = false;
    if (dirty_) flush();
  }
  std::optional<std::uint64_t> revision() const override { return revision_; }

  // Writes what is not yet in the browser's storage (the page is hidden).
  void flush_pending() {
    if (dirty_ && !batch_) flush();
  }
  // For the player: progress is not being kept, or the old record was set
  // aside (until the player's first touch); empty otherwise.
  std::string notice() const {
    if (refused_ || failing_) return store_notice::kCannotWrite;
    if (set_aside_) return "The saved game could not be read: it is kept aside and a new game starts";
    return {};
  }
  void notice_seen() { set_aside_ = false; }

private:
  void put(std::string_view key, StoreValue v) {
    values_[std::string(key)] = std::move(v);
    changed();
  }
  void changed() {
    ++revision_;
    dirty_ = true;
    if (!batch_) flush();
  }
  void flush() {
    if (refused_) return;  // the damaged text stays where it is
    if (js_storage_set(key_.c_str(), record_text(values_).c_str())) {
      dirty_ = false;
      failing_ = false;
      return;
    }
    // The game goes on with the record in memory; the next save tries again.
    if (!failing_)
      log_.line("cannot save the record in this browser's storage (full or refused); it is kept until the page closes");
    failing_ = true;
  }
  void load() {
    std::string text = take_js_string(js_storage_get(key_.c_str()));
    RecordRead read = read_record_text(text);
    for (std::string k : read.ignored) {
      for (char& c : k)
        if (static_cast<unsigned char>(c) < 0x20) c = '?';  // a log entry stays one line
      log_.line("store: ignoring unreadable value of key \"" + k + "\" (not a whole number the record holds)");
    }
    if (!read.damaged && read.ignored.empty()) {
      values_ = std::move(read.values);
      return;
    }
    // Kept as it was found, under a key of its own, before anything is
    // written over it.
    const std::string aside = free_aside_key();
    if (!js_storage_set(aside.c_str(), text.c_str())) {
      log_.line("store: the stored record cannot be set aside; it is left as it is, and nothing is kept");
      refused_ = true;
    } else {
      log_.line("store: the stored record " + std::string(read.damaged ? "is damaged" : "has unreadable values") +
                "; it is kept as " + aside);
    }
    values_ = std::move(read.values);
    set_aside_ = read.damaged;
  }
  std::string free_aside_key() const {
    const std::string base = aside_key(key_, static_cast<std::time_t>(emscripten_date_now() / 1000.0));
    std::string k = base;
    for (int n = 1;; ++n) {
      char* taken = js_storage_get(k.c_str());
      if (!taken) return k;
      std::free(taken);
      k = base + "-" + std::to_string(n);
    }
  }

  Log& log_;
  std::string key_;
  RecordValues values_;
  bool batch_ = false, dirty_ = false;
  bool failing_ = false;    // the last write was refused
  bool refused_ = false;    // never written: it would overwrite a text not set aside
  bool set_aside_ = false;  // a damaged record was set aside at the start
  std::uint64_t revision_ = 0;
};

// fetch() by the page; answers are queued and run by poll() in a frame.
class FetchHttp final : public Http {
public:
  void get(std::string url, HttpHandler done) override { send("GET", url, nullptr, std::move(done)); }
  void post_form(std::string url, FormFields fields, HttpHandler done) override {
    std::string body;
    for (const auto& [k, v] : fields) {
      if (!body.empty()) body += '&';
      body += online::url_escape(k) + "=" + online::url_escape(v);
    }
    send("POST", url, &body, std::move(done));
  }
  void poll() override {
    auto ready = std::move(ready_);
    ready_.clear();
    for (auto& [id, result] : ready) {
      auto it = pending_.find(id);
      if (it == pending_.end()) continue;
      HttpHandler h = std::move(it->second);
      pending_.erase(it);
      if (h) h(result);
    }
  }
  void done(int id, bool ok, std::string text) {
    HttpResult r;
    r.ok = ok;
    (ok ? r.body : r.error) = std::move(text);
    ready_.emplace_back(id, std::move(r));
  }

private:
  void send(const char* method, const std::string& url, const std::string* body, HttpHandler h) {
    int id = ++next_;
    pending_[id] = std::move(h);
    js_fetch(id, method, url.c_str(), body ? body->c_str() : nullptr);
  }
  int next_ = 0;
  std::map<int, HttpHandler> pending_;
  std::vector<std::pair<int, HttpResult>> ready_;
};

class BrowserDevice final : public Device {
public:
  BrowserDevice(Log& log, Random& random) : log_(log) {
    id_ = take_js_string(js_storage_get("pubfruit.device"));
    if (id_.size() != 36) {
      id_ = guid_text(random.new_guid());
      if (!js_storage_set("pubfruit.device", id_.c_str()))
        log_.line("cannot keep the device identifier in this browser");
    }
  }
  bool network_available() const override { return js_online() != 0; }
  std::string device_id() const override { return id_; }
  void vibrate(int ms) override { js_vibrate(std::clamp(ms, 0, 10000)); }
  bool open_link(std::string_view address) override {
    if (!desktop::link_allowed(address)) {
      log_.line("refused to open the link \"" + std::string(address) + "\" (only http and https addresses)");
      return false;
    }
    if (js_open_link(std::string(address).c_str()) != 0) return true;
    log_.line("the browser did not open " + std::string(address) + " (a blocked pop-up?)");
    return false;
  }
  void quit() override { quit_ = true; }
  bool take_quit() { return std::exchange(quit_, false); }

private:
  Log& log_;
  std::string id_;
  bool quit_ = false;
};

// ---- sound: five channels (and more) on WebAudio ----

class WebAudio;

class WebChannel final : public shell::KeptChannel {
public:
  WebChannel(WebAudio& audio, int index) : audio_(audio), index_(index) {}
  void play() override;
  void stop() override {
    waiting_ = false;
    js_sound_stop(index_);
  }
  // A loop asked for before the page could play sound (the browser allows
  // it only after a touch) starts when it can.
  void play_if_waiting() {
    if (waiting_) play();
  }
  void play_once(std::string_view asset) override;

private:
  void volume_changed() override { js_sound_volume(index_, volume_); }
  WebAudio& audio_;
  int index_;
  bool waiting_ = false;
};

class WebAudio final : public Audio {
public:
  static constexpr int kChannels = 8;
  explicit WebAudio(Log& log) : log_(log) {
    for (int i = 0; i < kChannels; ++i) channels_.push_back(std::make_unique<WebChannel>(*this, i));
  }
  AudioChannel& channel(int n) override {
    return *channels_[static_cast<std::size_t>(std::clamp(n, 1, kChannels) - 1)];
  }
  void reset() override {
    for (auto& c : channels_) c->reset();
  }
  // The buffer id of a sound, synthesized once at the page's sample rate;
  // 0 when the synthesizer does not know it (logged once).
  int sound(std::string_view asset) {
    std::string name(asset.substr(0, 7) == "Sounds/" ? asset.substr(7) : asset);
    auto it = ids_.find(name);
    if (it != ids_.end()) return it->second;
    int rate = js_sample_rate();
    std::vector<float> pcm;
    int id = 0;
    if (rate > 0 && art::synthesize(name, rate, pcm) && !pcm.empty()) {
      id = ++next_;
      js_sound_upload(id, pcm.data(), static_cast<int>(pcm.size()), rate);
    } else if (rate > 0) {
      log_.line("no sound named \"" + name + "\"");
    }
    if (rate > 0) ids_[name] = id;  // before the first touch nothing is kept
    return id;
  }

  // Once a frame: the first frame after the unlocking touch starts the
  // loops (the menu's music) that were asked for before it.
  void start_waiting_loops() {
    if (unlocked_ || js_sample_rate() <= 0) return;
    unlocked_ = true;
    for (auto& ch : channels_) ch->play_if_waiting();
  }

private:
  Log& log_;
  bool unlocked_ = false;
  std::vector<std::unique_ptr<WebChannel>> channels_;
  std::map<std::string, int, std::less<>> ids_;
  int next_ = 0;
};

void WebChannel::play() {
  // Playing restarts the channel and cuts what it played.
  int id = sound_.empty() ? 0 : audio_.sound(sound_);
  waiting_ = !id && loop_ && !sound_.empty() && js_sample_rate() <= 0;
  if (id) js_sound_play(index_, id, loop_, pitch_, volume_);
  else js_sound_stop(index_);
}

void WebChannel::play_once(std::string_view asset) {
  if (int id = audio_.sound(asset)) js_sound_once(index_, id, volume_);
}

// ---- pictures and the draw list ----

// The pictures live in the page as canvases, by the renderer's ids.
class PageSink final : public shell::PictureSink {
public:
  void upload(int id, const art::Image& img) override { js_upload(id, img.rgba.data(), img.w, img.h); }
  void release(int id) override { js_release(id); }
};

// The renderer's list as the page's commands, 14 floats each: op, id, sx,
// sy, sw, sh, dx, dy, dw, dh, r, g, b, a. A frame draws again only the part
// of the cabinet the renderer says changed: a kPart command first, then the
// commands that reach into it.
enum Op { kImage = 0, kFill = 1, kMultiply = 2, kClip = 3, kUnclip = 4, kPart = 5 };

class View {
public:
  explicit View(shell::PictureBook& pictures) : pics_(pictures) {}

  // `scale`: the canvas's device pixels per layout unit.
  void draw(Scene& scene, const Control* pressed, float scale) {
    shell::FrameLook look;
    look.fields = false;  // the page lays a real text input over a field
    look.pressed = pressed;
    look.pixel = 1.0f / scale;
    std::optional<shell::Box> part = changes_.changed_part(scene, look);
    shell::draw_list(scene, look, pics_, ops_);
    if (part) part = device_pixels(*part, look.pixel);
    commands(part);
    // A canvas the page cleared since (resized, given back) is drawn whole.
    if (js_draw(cmds_.data(), static_cast<int>(cmds_.size())) || !part) return;
    changes_.invalidate();
    commands(std::nullopt);
    js_draw(cmds_.data(), static_cast<int>(cmds_.size()));
  }

private:
  // A part widened to whole device pixels, so its edges cut no pixel.
  static shell::Box device_pixels(const shell::Box& b, float pixel) {
    if (b.w <= 0 || b.h <= 0) return {0, 0, 0, 0};
    const float x0 = std::floor(b.x / pixel), y0 = std::floor(b.y / pixel);
    const float x1 = std::ceil((b.x + b.w) / pixel), y1 = std::ceil((b.y + b.h) / pixel);
    return {x0 * pixel, y0 * pixel, (x1 - x0) * pixel, (y1 - y0) * pixel};
  }
  void commands(const std::optional<shell::Box>& part) {
    cmds_.clear();
    if (part) push(kPart, shell::DrawOp{shell::DrawOp::kFill, 0, {0, 0, -1, -1}, *part, {}}, {});
    if (part && part->w <= 0) return;  // nothing changed
    Rgba window_tint{1, 1, 1, 1};
    bool window_out = false;  // the reel window lies outside the part
    for (const shell::DrawOp& op : ops_) {
      const bool out = part && !shell::overlaps(op.dst, *part);
      switch (op.kind) {
        case shell::DrawOp::kPicture:
          // NOTE: inside the reel window the strip is opaque, so its tint
          // (the lamps' fades run every frame) is one multiply over the
          // window, not a tinted copy of the whole strip.
          if (in_window_) window_tint = op.color;
          if (!out && !window_out) push(kImage, op, in_window_ ? Rgba{1, 1, 1, op.color.a} : op.color);
          break;
        case shell::DrawOp::kFill:
          if (!out) push(kFill, op, op.color);
          break;
        case shell::DrawOp::kMultiply:
          if (!out) push(kMultiply, op, op.color);
          break;
        case shell::DrawOp::kClip:
          in_window_ = true;
          window_out = out;
          window_tint = {1, 1, 1, 1};
          if (!out) push(kClip, op, op.color);
          break;
        case shell::DrawOp::kUnclip:
          if (!window_out && (window_tint.r < 1 || window_tint.g < 1 || window_tint.b < 1))
            push(kMultiply, op, window_tint);
          if (!window_out) push(kUnclip, op, op.color);
          in_window_ = window_out = false;
          break;
      }
    }
  }

private:
  void push(Op kind, const shell::DrawOp& op, Rgba col) {
    const shell::Box& s = op.src;
    const shell::Box& d = op.dst;
    const float v[14] = {static_cast<float>(kind),
                         static_cast<float>(op.id),
                         s.x,
                         s.y,
                         s.w,
                         s.h,
                         d.x,
                         d.y,
                         d.w,
                         d.h,
                         col.r,
                         col.g,
                         col.b,
                         col.a};
    cmds_.insert(cmds_.end(), v, v + 14);
  }
  shell::PictureBook& pics_;
  shell::Changes changes_;
  bool in_window_ = false;
  // Kept from frame to frame, so a frame allocates little here.
  std::vector<shell::DrawOp> ops_;
  std::vector<float> cmds_;
};

// ---- the accessible mirror ----
// What a screen reader is given of a scene: the buttons a player can press,
// each named by the words its face shows, and every text the screen shows,
// in reading order. Controls under the dimming layer of an open panel, and
// controls that show no words (the logo, the screws), are left out.

// The first control drawn over the top dimming layer (0 when none is shown).
std::size_t first_uncovered(const Scene& s) {
  const auto& controls = s.controls();
  std::size_t from = 0;
  for (std::size_t i = 0; i < controls.size(); ++i)
    if (controls[i]->name() == "blackout" && controls[i]->visible()) from = i + 1;
  return from;
}

// "ALL TIME" -> "All time": the face's words, as a sentence.
std::string sentence_case(std::string_view words) {
  std::string out;
  for (char ch : words) {
    const bool first = out.empty();
    out += first ? ch : static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  }
  return out;
}

// Which reels are held, one letter a reel from the first ('t' held, 'f'
// not), as the scene's controller says; none without a controller.
std::optional<std::string> held_reels(Controller* controller) {
  if (!controller) return std::nullopt;
  std::string held;
  for (char n = '1'; n <= '9'; ++n) {
    auto f = controller->field(std::string("hold") + n);
    auto* flag = f ? std::get_if<std::string*>(&*f) : nullptr;
    if (!flag) break;
    held += **flag == "true" ? 't' : 'f';
  }
  return held;
}

// A hold button is pressed while its reel is held.
std::string pressed_state(const Control& c, const std::optional<std::string>& held) {
  if (!held || c.name().rfind("HoldButton", 0) != 0 || c.name().size() != 11) return "null";
  const auto reel = static_cast<std::size_t>(c.name()[10] - '1');
  return reel < held->size() && (*held)[reel] == 't' ? "true" : "false";
}

std::string box_json(const shell::Box& r) {
  char nums[128];
  std::snprintf(nums, sizeof nums, "\"x\":%.1f,\"y\":%.1f,\"w\":%.1f,\"h\":%.1f", static_cast<double>(r.x),
                static_cast<double>(r.y), static_cast<double>(r.w), static_cast<double>(r.h));
  return nums;
}

// The buttons and the name field: [{n, l, x, y, w, h, e, lit, p, k, t}].
std::string mirror_controls(Scene& s, const std::optional<std::string>& held) {
  std::string json = "[";
  for (const auto& up : s.controls()) {
    const Control& c = *up;
    const shell::KindRule::Said said = shell::rule_of(c.kind()).said;
    const bool field = said == shell::KindRule::Said::Field;
    if (!c.visible() || (said != shell::KindRule::Said::Press && !field)) continue;
    if (!field && !s.has_press_handler(c.name())) continue;
    if (!shell::reachable(s, c)) continue;  // under an open panel
    auto face = art::Painter::button_face(c.sprite());
    if (!field && !face) continue;
    auto lit = art::Painter::lamp_lit(c.sprite());
    if (json.size() > 1) json += ',';
    json += "{\"n\":" + json_escape(c.name()) +
            ",\"l\":" + json_escape(field ? "Player name" : sentence_case(face->label)) + "," +
            box_json(shell::place(c)) + ",\"e\":" + (c.enabled() ? "true" : "false") +
            ",\"lit\":" + (lit ? (*lit ? "true" : "false") : "null") + ",\"p\":" + pressed_state(c, held) +
            ",\"k\":\"" + (field ? "t" : "b") + "\"" + (field ? ",\"t\":" + json_escape(c.text()) : "") + "}";
  }
  return json + "]";
}

// Every text the screen shows, top to bottom: labels, panel titles and the
// board rows in view (as the renderer lays them out, kListRowHeight a row).
std::string mirror_texts(const Scene& s) {
  std::vector<std::pair<float, std::string>> texts;
  const auto& controls = s.controls();
  for (std::size_t i = first_uncovered(s); i < controls.size(); ++i) {
    const Control& c = *controls[i];
    if (!c.visible()) continue;
    const shell::Box r = shell::place(c);
    using Said = shell::KindRule::Said;
    const Said said = shell::rule_of(c.kind()).said;
    if (said == Said::Text && !c.text().empty()) texts.emplace_back(r.y, c.text());
    if (said == Said::Title)
      if (auto title = art::Painter::panel_title(c.sprite())) texts.emplace_back(r.y, *title);
    if (said != Said::Rows) continue;
    const std::size_t n = shell::rows_in_view(c, r);
    float y = r.y;
    for (std::size_t k = 0; k < n; ++k, y += shell::kListRowHeight) {
      const Control::Row row = c.rows()[k];
      auto part = [&row](const char* k) {
        auto it = row.find(k);
        return it == row.end() ? std::string() : it->second;
      };
      texts.emplace_back(y, part("rank") + " " + part("playername") + " " + part("score"));
    }
  }
  std::stable_sort(texts.begin(), texts.end(), [](const auto& a, const auto& b) { return a.first < b.first - 1; });
  std::string json = "[";
  for (const auto& [y, t] : texts) json += (json.size() > 1 ? "," : "") + json_escape(t);
  return json + "]";
}

// ---- the app ----

class App {
public:
  App()
      : font_(art::Font::from_file("/fonts/DejaVuSans-Bold.ttf")),
        painter_(font_.get()),
        pictures_(painter_, log_, sink_),
        view_(pictures_),
        audio_(log_),
        store_(log_, "pubfruit.record"),
        device_(log_, random_) {
    if (!font_) log_.line("cannot read the packed font; texts are drawn in dots");
    Services services{&audio_, &store_, &http_, &device_, &clock_, &random_, &log_};
    director_ = std::make_unique<Director>(services);
    GameSettings settings;
    // The leaderboard service serves this page, so it is the page's own origin.
    std::string origin = take_js_string(js_origin());
    if (origin.rfind("http", 0) == 0) settings.service.service_base = origin;
    // The link buttons' addresses, from settings.json beside the page.
    for (auto [key, address] : {std::pair{"website", &settings.menu.website},
                                {"facebook", &settings.menu.facebook},
                                {"twitter", &settings.menu.twitter},
                                {"store_list", &settings.menu.store_list},
                                {"review", &settings.menu.review}})
      *address = take_js_string(js_link(key));
    register_game_scenes(*director_, settings);
    director_->start("MainMenu");
  }

  void tick() {
    double now = emscripten_get_now();
    tick_inner(now);
    // The script time of this frame, game and drawing, for the benchmark.
    js_frame_time(emscripten_get_now() - now);
    pace();
  }

  // Nothing due for a while (a machine at rest): the next tick comes at the
  // engine's next due time instead of every display frame, which saves a
  // phone's battery. At most 60 ms, which one tick catches up; a touch or an
  // answer brings the display-frame ticks back at once.
  void pace() {
    const Ticks quiet = director_->quiet_ticks();
    const double ms = quiet < 0 ? 60.0 : std::min(60.0, 1000.0 * ticks_to_seconds(quiet));
    const bool wait = ms > 25.0;
    if (wait) emscripten_set_main_loop_timing(EM_TIMING_SETTIMEOUT, static_cast<int>(ms));
    else if (waiting_) emscripten_set_main_loop_timing(EM_TIMING_RAF, 1);
    waiting_ = wait;
  }
  void wake() {
    if (waiting_) emscripten_set_main_loop_timing(EM_TIMING_RAF, 1);
    waiting_ = false;
  }

  void tick_inner(double now) {
    if (prev_ < 0) prev_ = now;
    acc_ += std::min(now - prev_, 250.0);
    prev_ = now;
    const double step = 1000.0 / 60.0;
    int n = 0;
    while (!paused_ && acc_ >= step && n < 4) {
      game_frame();
      acc_ -= step;
      ++n;
    }
    if (acc_ > step) acc_ = 0;  // a slow machine drops time rather than racing
    render();
    publish_notice();
  }

  // ---- the record's side of the page's life ----

  // The page is hidden or left: the scene saves what a restart needs and
  // everything reaches the browser's storage before the page may be closed.
  void hidden() {
    if (Controller* c = director_->controller()) c->save_before_close();
    store_.flush_pending();
    publish_notice();
  }
  void publish_notice() {
    std::string note = store_.notice();
    if (note != notice_) {
      notice_ = note;
      js_notice(note.c_str());
    }
  }

  void game_frame() {
    if (generation_ != director_->generation()) {
      generation_ = director_->generation();
      frame_index_ = 0;
      pressed_.clear();
    }
    ++frame_index_;
    audio_.start_waiting_loops();
    FrameInput in{back_pending_};
    back_pending_ = false;
    director_->frame(frame_index_ * kTicksPerFrame, kFrameSeconds, in);
    if (device_.take_quit()) director_->start("MainMenu");
  }

  void render() {
    const auto scale = static_cast<float>(js_scale());
    pictures_.set_scale(scale);
    Scene* s = director_->scene();
    if (!s) return;
    view_.draw(*s, pressed_.empty() ? nullptr : s->find(pressed_), scale);
    publish(*s);
    if (!first_frame_) {
      first_frame_ = true;
      js_first_frame();
    }
    warm_lamps(*s);
  }

  // A lamp's other face (lit or dark) is painted in the frames after its
  // scene starts, one a frame, so its first flash does not stall a frame.
  void warm_lamps(Scene& s) {
    if (warmed_generation_ != director_->generation() || warmed_scene_ != &s) {
      warmed_generation_ = director_->generation();
      warmed_scene_ = &s;
      to_warm_.clear();
      for (const auto& up : s.controls()) {
        const std::string& name = up->sprite();
        auto lit = art::Painter::lamp_lit(name);
        if (!lit) continue;
        for (std::string other : lamp_partners(name))
          if (art::Painter::lamp_lit(other) == !*lit) to_warm_.push_back(std::move(other));
      }
      return;
    }
    if (!to_warm_.empty()) {
      pictures_.warm(to_warm_.back());
      to_warm_.pop_back();
    }
  }
  // The names a lamp's other face may have: its suffix swapped, or a "1"
  // added or taken away; the art library says which is a lamp.
  static std::vector<std::string> lamp_partners(const std::string& name) {
    static const std::pair<std::string_view, std::string_view> kPairs[] = {
        {"_light", "_dark"}, {"_on", "_off"}, {"_active", "_deactive"}};
    std::vector<std::string> out;
    auto ends = [&name](std::string_view suffix) {
      return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    for (auto [a, b] : kPairs) {
      if (ends(a)) out.push_back(name.substr(0, name.size() - a.size()) + std::string(b));
      if (ends(b)) out.push_back(name.substr(0, name.size() - b.size()) + std::string(a));
    }
    if (ends("1")) out.push_back(name.substr(0, name.size() - 1));
    else out.push_back(name + "1");
    return out;
  }

  // The page's mirror of the scene: accessible buttons, the name field and
  // the LED line, sent only when they change.
  void publish(Scene& s) {
    if (s.name() != scene_name_) {
      scene_name_ = s.name();
      js_scene(scene_name_.c_str());
    }
    // Made again only when the renderer sees that what the scene says may
    // have changed.
    const std::optional<std::string> held = held_reels(director_->controller());
    if (!said_.unchanged(s, std::hash<std::string>{}(held.value_or("-")) ^ director_->generation())) {
      std::string json = mirror_controls(s, held);
      if (json != controls_json_) {
        controls_json_ = json;
        js_controls(json.c_str());
      }
      std::string texts = mirror_texts(s);
      if (texts != texts_json_) {
        texts_json_ = texts;
        js_texts(texts.c_str());
      }
    }
    std::string led;
    if (Controller* c = director_->controller())
      if (auto f = c->field("displayline"))
        if (auto* text = std::get_if<std::string*>(&*f)) led = **text;
    if (led != led_) {
      led_ = led;
      js_led(led.c_str());
    }
  }

  void touch_down(float x, float y) {
    store_.notice_seen();
    Scene* s = director_->scene();
    if (!s) return;
    Control* c = shell::hit(*s, x, y);
    if (!c || c->kind() != ControlKind::Button) return;
    pressed_ = c->name();
    director_->press(c->name());
  }
  void touch_up() { pressed_.clear(); }
  // A press from the page's mirror of the controls, which a touch could make.
  void press(const std::string& name) {
    store_.notice_seen();
    Scene* s = director_->scene();
    Control* c = s ? s->find(name) : nullptr;
    if (c && shell::reachable(*s, *c)) director_->press(name);
  }
  void back() { back_pending_ = true; }
  // A key as the page names it ("Space", "Return", "Escape", "1", "T", ...),
  // with the text field that has the keyboard, if any; whether it meant something.
  bool key(const std::string& name, const std::string& field) {
    Scene* s = director_->scene();
    if (!s) return false;
    const KeyAction act = key_action(*s, name, field);
    if (act.back) back_pending_ = true;
    if (!act.press.empty()) director_->press(act.press);
    return act.back || !act.press.empty();
  }
  void set_text(const std::string& name, const std::string& text) {
    Scene* s = director_->scene();
    Control* c = s ? s->find(name) : nullptr;
    if (c && c->kind() == ControlKind::TextField) c->set_text(text);
  }
  void http_done(int id, bool ok, std::string text) { http_.done(id, ok, std::move(text)); }

#ifdef PUBFRUIT_WEB_TEST_HOOK
  // The test site takes the console's words from the console's own table,
  // with the same answers; `pause` and `resume` stop and restart time so a
  // picture can be taken at a known moment.
  std::string test_command(const std::string& raw) {
    std::string rest = command::trim(raw);
    std::string word = command::take_word(rest);
    command::Line line{rest};
    auto run = test_table().find(word);
    std::string answer = run ? run(*this, line) : error("unknown command " + word);
    if (line.game_called) director_->settle();
    return answer;
  }
  // What the shared game commands reach (apps/common/game_commands.h).
  Director& director() { return *director_; }
  Scene* scene() { return director_->scene(); }
  Controller* controller() { return director_->controller(); }
  Store& store() { return store_; }
  bool start(std::string_view name) { return director_->start(name); }
  Director::PressResult tap(std::string_view name) { return director_->press(name); }
  void advance(double seconds) { frames(static_cast<int>(std::lround(seconds / kFrameSeconds))); }
  void frames(int n) {
    for (int i = 0; i < n; ++i) game_frame();
    render();
    publish_notice();
  }
  double time() const { return static_cast<double>(frame_index_) * kFrameSeconds; }
  void queue_rand(int v) { random_.queue(v); }
  std::size_t queued() const { return random_.queued(); }
  std::string error(const std::string& message) { return text(command::json{{"error", message}}); }
  std::string text(const command::json& j) const {
    return j.dump(-1, ' ', false, command::json::error_handler_t::replace);
  }

  static std::string pause(App& a, command::Line&) {
    a.paused_ = true;
    return a.text(command::json{{"paused", true}});
  }
  static std::string resume(App& a, command::Line&) {
    a.paused_ = false;
    return a.text(command::json{{"paused", false}});
  }
  static const command::CommandTable<App>& test_table() {
    using Game = command::GameCommands<App>;
    static const command::CommandTable<App> t = {
        {"start", Game::start}, {"scene", Game::scene},     {"tap", Game::tap},       {"back", Game::back},
        {"type", Game::type},   {"wait", Game::wait},       {"frames", Game::frames}, {"get", Game::get},
        {"set", Game::set},     {"control", Game::control}, {"led", Game::led},       {"store", Game::store},
        {"rand", Game::rand},   {"pause", pause},           {"resume", resume},
    };
    return t;
  }
#endif

private:
  ConsoleLog log_;
  std::unique_ptr<art::Font> font_;
  art::Painter painter_;
  PageSink sink_;
  shell::PictureBook pictures_;
  View view_;
  shell::SaidChanges said_;
  WebAudio audio_;
  LocalStorageStore store_;
  FetchHttp http_;
  BrowserClock clock_;
  BrowserRandom random_;
  BrowserDevice device_;
  std::unique_ptr<Director> director_;

  std::uint64_t warmed_generation_ = 0;
  const Scene* warmed_scene_ = nullptr;
  std::vector<std::string> to_warm_;

  double prev_ = -1, acc_ = 0;
  std::uint64_t generation_ = 0;
  Ticks frame_index_ = 0;
  bool back_pending_ = false, first_frame_ = false, paused_ = false, waiting_ = false;
  std::string pressed_, scene_name_, controls_json_, texts_json_, led_, notice_;
};

App* app = nullptr;

}  // namespace
}  // namespace pf::web

extern "C" {
EMSCRIPTEN_KEEPALIVE void pf_touch_down(float x, float y) {
  if (pf::web::app) {
    pf::web::app->wake();
    pf::web::app->touch_down(x, y);
  }
}
EMSCRIPTEN_KEEPALIVE void pf_touch_up() {
  if (pf::web::app) pf::web::app->touch_up();
}
EMSCRIPTEN_KEEPALIVE void pf_press(const char* name) {
  if (pf::web::app && name) {
    pf::web::app->wake();
    pf::web::app->press(name);
  }
}
EMSCRIPTEN_KEEPALIVE int pf_key(const char* name, const char* field) {
  return pf::web::app && name && field && pf::web::app->key(name, field) ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE void pf_back() {
  if (pf::web::app) {
    pf::web::app->wake();
    pf::web::app->back();
  }
}
EMSCRIPTEN_KEEPALIVE void pf_text(const char* name, const char* text) {
  if (pf::web::app && name && text) pf::web::app->set_text(name, text);
}
EMSCRIPTEN_KEEPALIVE void pf_http_done(int id, int ok, const char* text) {
  if (pf::web::app) {
    pf::web::app->wake();
    pf::web::app->http_done(id, ok != 0, text ? text : "");
  }
}
EMSCRIPTEN_KEEPALIVE void pf_hidden() {
  if (pf::web::app) pf::web::app->hidden();
}
#ifdef PUBFRUIT_WEB_TEST_HOOK
EMSCRIPTEN_KEEPALIVE const char* pf_test(const char* line) {
  static std::string answer;
  answer = pf::web::app && line ? pf::web::app->test_command(line) : "{\"error\": \"not started\"}";
  return answer.c_str();
}
#endif
}

int main() {
  pf::web::app = new pf::web::App();
  emscripten_set_main_loop([] { pf::web::app->tick(); }, 0, false);
  return 0;
}
