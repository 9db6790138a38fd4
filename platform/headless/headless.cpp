/*
 * Runs scenes on virtual time and keeps their sounds, saved values and HTTP requests in memory,
 * where a caller can read or answer them. The engine hands its backends to the director, and a
 * frame goes through step_frame(), which passes on the scene time and a waiting back press.
 * advance_ticks() and run_until() place frame_index_ just before the frame they want, so it has to
 * restart whenever the director's generation changes. Sound events and the wall clock read their
 * time from the engine through callbacks, so they move only when the director's ticks do.
 */
#include "platform/headless/headless.h"

#include <cmath>
#include <cstdio>

#include "platform/calendar.h"

namespace pf::headless {

namespace {
std::string_view strip_prefix(std::string_view asset) {
  constexpr std::string_view prefix = "Sounds/";
  if (asset.substr(0, prefix.size()) == prefix) asset.remove_prefix(prefix.size());
  return asset;
}
}  // namespace

// --- audio ---

void RecordingChannel::flush() { pending_set_ = false; }

void RecordingChannel::set_sound(std::string_view asset) {
  sound_.assign(strip_prefix(asset));
  // Recorded as "set" in its place; a play() that follows turns it into "play".
  pending_index_ = audio_.push(SoundEvent{now_(), n_, "set", sound_, pitch_});
  // Raised only after push(), which may clear the flag of an earlier "set" while dropping old
  // events.
  pending_set_ = true;
}

void RecordingChannel::set_pitch(float p) {
  pitch_ = p;
  // A "set" still waiting for its play() takes the new pitch too; events already settled keep
  // theirs.
  if (pending_set_) audio_.events_[pending_index_].pitch = p;
}

void RecordingChannel::play() {
  playing_ = true;
  if (pending_set_ && pending_index_ < audio_.events_.size()) {
    SoundEvent& ev = audio_.events_[pending_index_];
    ev.op = "play";
    // The event keeps its place in the list but takes the time of play(), so list order need not
    // be time order: set on channel 1 at 1.0, play on channel 2 at 1.5, play on channel 1 at 2.0
    // lists 2.0 before 1.5.
    ev.t = now_();
    ev.pitch = pitch_;
    pending_set_ = false;
    return;
  }
  audio_.push(SoundEvent{now_(), n_, "play", sound_, pitch_});
}

void RecordingChannel::stop() {
  // Settles a waiting "set" first, so that a later play() adds its own event after the "stop"
  // instead of rewriting one before it.
  flush();
  playing_ = false;
  audio_.push(SoundEvent{now_(), n_, "stop", "", pitch_});
}

void RecordingChannel::play_once(std::string_view asset) {
  flush();
  audio_.push(SoundEvent{now_(), n_, "once", std::string(strip_prefix(asset)), pitch_});
}

std::size_t RecordingAudio::push(SoundEvent ev) {
  if (events_.size() >= 2 * kUnread) {
    // Half at a time, so that a long run drops in amortised constant time.
    events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(kUnread));
    // The erase shifts the remaining events down by kUnread, so waiting indices must follow: 25000
    // becomes 5000, while one below 20000 has lost its event and stops waiting.
    for (auto& [n, ch] : channels_) {
      if (!ch->pending_set_) continue;
      if (ch->pending_index_ < kUnread) ch->pending_set_ = false;
      else ch->pending_index_ -= kUnread;
    }
  }
  events_.push_back(std::move(ev));
  return events_.size() - 1;
}

namespace {
// Sounds not played at all: a run without presentation.
class SilentChannel final : public AudioChannel {
public:
  void set_sound(std::string_view) override {}
  void set_loop(bool) override {}
  void set_pitch(float) override {}
  void set_volume(float) override {}
  void play() override {}
  void stop() override {}
  void play_once(std::string_view) override {}
};
}  // namespace

AudioChannel& RecordingAudio::channel(int n) {
  if (silent_) {
    static SilentChannel silent;
    return silent;
  }
  // The channel lives on the heap, so the reference handed out survives later insertions, but not
  // reset(), which destroys it.
  auto& slot = channels_[n];
  if (!slot) slot = std::make_unique<RecordingChannel>(n, *this, now_);
  return *slot;
}

RecordingChannel* RecordingAudio::find(int n) {
  auto it = channels_.find(n);
  return it == channels_.end() ? nullptr : it->second.get();
}

void RecordingAudio::reset() {
  for (auto& [n, ch] : channels_) ch->flush();
  channels_.clear();
}

std::vector<SoundEvent> RecordingAudio::take() {
  // Waiting indices point into the list about to be handed over; left set, they would rewrite
  // unrelated events recorded later.
  for (auto& [n, ch] : channels_) ch->flush();
  if (keep_) all_.insert(all_.end(), events_.begin(), events_.end());
  return std::exchange(events_, {});
}

// --- store ---

std::optional<StoreValue> MemoryStore::get(std::string_view key) const {
  auto it = values_.find(key);
  if (it == values_.end() || !it->second.present) return std::nullopt;
  return it->second.read();
}

// A key already held is written in place: no new key, and a string value
// keeps its room.
MemoryStore::Held& MemoryStore::at(std::string_view key) {
  auto it = values_.find(key);
  if (it == values_.end()) it = values_.emplace(std::string(key), Held{}).first;
  return it->second;
}

// A map node stays put until the record is cleared.
MemoryStore::Held& MemoryStore::place(StoreKey& key) {
  // The pointer is asked for with this store and its epoch, since delete_all() frees the nodes and
  // raises the epoch. Without a usable pointer the key is looked up by name and bound again.
  if (void* p = key.place(this, key_epoch_)) return *static_cast<Held*>(p);
  Held& h = at(key.name());
  key.bind(this, key_epoch_, &h);
  return h;
}

void MemoryStore::hold_int(Held& h, int value) {
  ++revision_;
  h.present = true;
  h.value = value;
  // Drops a number still waiting for its text; otherwise the next read() would overwrite this
  // value with it.
  h.text = nullptr;
}

void MemoryStore::hold_string(Held& h, std::string_view value) {
  ++revision_;
  h.present = true;
  h.text = nullptr;
  if (auto* s = std::get_if<std::string>(&h.value)) s->assign(value.data(), value.size());
  else h.value = std::string(value);
}

void MemoryStore::set_int(std::string_view key, int value) { hold_int(at(key), value); }
void MemoryStore::set_string(std::string_view key, std::string_view value) { hold_string(at(key), value); }
void MemoryStore::write_int(StoreKey& key, int value) { hold_int(place(key), value); }
void MemoryStore::write_string(StoreKey& key, std::string_view value) { hold_string(place(key), value); }

void MemoryStore::write_number(StoreKey& key, double value, NumberText text) {
  ++revision_;
  Held& h = place(key);
  h.present = true;
  // Only the number and its formatter change here; h.value stays stale until read() makes the
  // text, so repeated writes between reads format nothing.
  h.number = value;
  h.text = text;
}

void MemoryStore::absent(Held& h) {
  // Erasing an absent key leaves the revision alone, as nothing readable has changed.
  if (!h.present) return;
  ++revision_;
  h.present = false;
  h.text = nullptr;
  h.value = 0;
}

// An unknown key gains an absent entry here because it is bound to a place; erase() by name adds
// none.
void MemoryStore::erase_key(StoreKey& key) { absent(place(key)); }

void MemoryStore::erase(std::string_view key) {
  auto it = values_.find(key);
  if (it != values_.end()) absent(it->second);
}

std::vector<std::pair<std::string, StoreValue>> MemoryStore::dump() const {
  std::vector<std::pair<std::string, StoreValue>> out;
  out.reserve(values_.size());
  // Runs in key order, as the map is sorted. Reading may turn a waiting number into its text,
  // which is why those members are mutable.
  for (const auto& [k, h] : values_)
    if (h.present) out.emplace_back(k, h.read());
  return out;
}

// --- http ---

void ScriptedHttp::get(std::string url, HttpHandler done) {
  pending_.push_back(PendingRequest{next_id_++, "GET", std::move(url), {}, std::move(done)});
}

void ScriptedHttp::post_form(std::string url, FormFields fields, HttpHandler done) {
  pending_.push_back(PendingRequest{next_id_++, "POST", std::move(url), std::move(fields), std::move(done)});
}

bool ScriptedHttp::answer(int id, HttpResult r) {
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    if (it->id != id) continue;
    // The handler is taken out and the request erased before the call, because a handler that
    // sends another request changes pending_ and would invalidate the iterator.
    HttpHandler done = std::move(it->done);
    pending_.erase(it);
    if (done) done(r);
    return true;
  }
  return false;
}

bool ScriptedHttp::reply(int id, std::string body) { return answer(id, HttpResult{true, {}, std::move(body)}); }

bool ScriptedHttp::fail(int id, std::string error) { return answer(id, HttpResult{false, std::move(error), {}}); }

// --- clock ---

namespace {

// "YYYY-MM-DDTHH:MM:SS" with an optional "Z"; seconds since the epoch.
std::optional<double> parse_iso(std::string_view s) {
  int y, mo, d, h = 0, mi = 0, se = 0;
  std::string text(s);
  int n = std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d", &y, &mo, &d, &h, &mi, &se);
  // Three fields are enough: "2026-12-23" means midnight. The count is tested first, since y, mo
  // and d hold nothing when fewer were read. A second of 60 is accepted.
  if (n < 3 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || se < 0 || se > 60)
    return std::nullopt;
  return static_cast<double>(days_from_civil(y, mo, d) * 86400LL + h * 3600LL + mi * 60LL + se);
}
}  // namespace

double VirtualClock::utc_now() const { return utc_base_ + (elapsed_() - set_at_); }

LocalDateTime VirtualClock::local_now() const {
  double t = std::floor(local_base_ + (elapsed_() - set_at_));
  auto secs = static_cast<long long>(t);
  // Rounds down before 1970 too, where plain division would round towards zero: -1 gives day -1
  // and a remainder of 86399, which is 23:59:59.
  long long days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
  long long rem = secs - days * 86400;
  LocalDateTime out;
  civil_from_days(days, out.year, out.month, out.day);
  out.hour = static_cast<int>(rem / 3600);
  out.minute = static_cast<int>(rem / 60 % 60);
  out.second = static_cast<int>(rem % 60);
  // Sunday is 0, so day 0 gives 11 % 7 = 4. Adding 11 rather than 4 keeps the sum positive for
  // earlier days: day -1 gives 10 % 7 = 3, Wednesday.
  out.weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  return out;
}

bool VirtualClock::set(std::string_view utc, std::string_view local) {
  auto u = parse_iso(utc);
  auto l = parse_iso(local);
  // Both texts must parse before anything is stored, so a failed call leaves the clock as it was.
  if (!u || !l) return false;
  utc_base_ = *u;
  local_base_ = *l;
  set_at_ = elapsed_();
  return true;
}

// --- random ---

Guid SeededRandom::new_guid() {
  Guid g;
  std::uint64_t a = gen_(), b = gen_();
  for (int i = 0; i < 8; ++i) {
    // Takes bytes from the highest down: i = 0 shifts by 56, i = 7 by 0. The first draw fills
    // bytes 0 to 7, the second 8 to 15.
    g[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(a >> (56 - 8 * i));
    g[static_cast<std::size_t>(i + 8)] = static_cast<std::uint8_t>(b >> (56 - 8 * i));
  }
  return make_guid_v4(g);
}

std::optional<int> SeededRandom::scripted_draw(int low, int high) {
  if (queue_.empty()) return std::nullopt;
  int v = queue_.front();
  queue_.pop_front();
  // The upper bound is excluded: for (1, 7) the values 1 to 6 fit. An empty range such as (3, 3)
  // accepts only low. A value that does not fit has already left the queue and is reported through
  // errors_.
  bool fits = high <= low ? v == low : (v >= low && v < high);
  if (fits) return v;
  char msg[128];
  std::snprintf(msg, sizeof msg, "rand value %d is outside RandNumber(%d, %d)", v, low, high);
  errors_.emplace_back(msg);
  return std::nullopt;
}

// --- inspection ---

bool Inspect::invoking(const Scene& s, std::string_view name) {
  const int* id = s.find_timer(name);
  return id && s.pending(*id);
}

// --- engine ---

Engine::Engine(StoreFactory make_store) : audio_([this] { return time(); }), clock_([this] { return total_time(); }) {
  // The store comes before the director, because services() copies the raw store pointer. A
  // factory that returns null falls back to memory.
  if (make_store) store_ = make_store(log_);
  if (!store_) store_ = std::make_unique<MemoryStore>();
  director_ = std::make_unique<Director>(services());
}

Services Engine::services() { return Services{&audio_, store_.get(), &http_, &device_, &clock_, &random_, &log_}; }

void Engine::set_presentation(bool on) {
  director_->set_presentation(on);
  audio_.set_silent(!on);
}

bool Engine::start(std::string_view scene_name) {
  if (!director_->start(scene_name)) return false;
  back_pending_ = false;
  return true;
}

// The director is made last, so a store factory that asks for the time gets 0.
double Engine::time() const { return ticks_to_seconds(director_ ? director_->now() : 0); }

double Engine::total_time() const { return ticks_to_seconds(director_ ? director_->total_ticks() : 0); }

bool Engine::needs_frames() const {
  // A waiting back press needs a real frame to deliver it, so it forbids jumping.
  if (every_frame_ || back_pending_) return true;
  Scene* s = director_->scene();
  if (!s) return false;
  if (s->needs_frames()) return true;
  Controller* c = director_->controller();
  return c && c->reads_frames();
}

void Engine::step_frame() {
  if (frame_scene_ != director_->generation()) {
    frame_scene_ = director_->generation();
    frame_index_ = 0;
  }
  ++frame_index_;
  // Copied and cleared before the frame runs, so a back() called during the frame is kept for the
  // next one.
  FrameInput in{back_pending_};
  back_pending_ = false;
  director_->frame(frame_index_ * kTicksPerFrame, kFrameSeconds, in);
}

void Engine::advance_ticks(Ticks ticks) {
  // The end is measured in total ticks, since scene time belongs to one scene and the scene may
  // change on the way.
  const Ticks end = director_->total_ticks() + ticks;
  while (director_->scene()) {
    if (frame_scene_ != director_->generation()) {
      frame_scene_ = director_->generation();
      frame_index_ = 0;
    }
    Scene* s = director_->scene();
    const Ticks remaining = end - director_->total_ticks();
    const Ticks next_frame = (frame_index_ + 1) * kTicksPerFrame;
    if (next_frame - s->now() > remaining) {
      // No frame falls before the end; the clock stops between frames.
      s->set_now(s->now() + remaining);
      return;
    }
    if (!needs_frames()) {
      // Nothing reads the frames: jump to the frame in which the next timer
      // run falls due, or to the end.
      const Ticks due = s->next_event();
      const Ticks last = s->now() + remaining;
      if (due < 0 || due > last) {
        s->set_now(last);
        // Counts the skipped frames as done, so the next call continues on the same frame grid.
        frame_index_ = last / kTicksPerFrame;
        return;
      }
      // Rounds up: if a frame were 10 ticks, a timer due at 25 would give k = 3, the frame at 30.
      Ticks k = (due + kTicksPerFrame - 1) / kTicksPerFrame;  // first frame at or after it
      // A timer due at or before the last finished frame runs in the next one; frames are not
      // repeated.
      if (k < frame_index_ + 1) k = frame_index_ + 1;
      if (k * kTicksPerFrame > last) {
        s->set_now(last);
        frame_index_ = last / kTicksPerFrame;
        return;
      }
      // One less than the target, because step_frame() adds one before it computes the time.
      frame_index_ = k - 1;
    }
    step_frame();
  }
}

void Engine::advance(double seconds) { advance_ticks(seconds_to_ticks(seconds)); }

void Engine::frames(int n) {
  for (int i = 0; i < n && director_->scene(); ++i) {
    if (frame_scene_ != director_->generation()) {
      frame_scene_ = director_->generation();
      frame_index_ = 0;
    }
    step_frame();
  }
}

bool Engine::run_until(const std::function<bool()>& done, double limit) {
  const Ticks end = director_->total_ticks() + seconds_to_ticks(limit);
  while (!done()) {
    if (director_->total_ticks() >= end || !director_->scene()) return false;
    // One frame at a time, jumping over empty stretches as advance() does.
    if (frame_scene_ != director_->generation()) {
      frame_scene_ = director_->generation();
      frame_index_ = 0;
    }
    Scene* s = director_->scene();
    Ticks next = (frame_index_ + 1) * kTicksPerFrame;
    if (!needs_frames()) {
      Ticks due = s->next_event();
      // With no timer pending and nothing reading frames, more time would change nothing in the
      // scene, so the answer is given now without using up the limit.
      if (due < 0) return done();
      Ticks k = (due + kTicksPerFrame - 1) / kTicksPerFrame;
      if (k > frame_index_ + 1) next = k * kTicksPerFrame;
    }
    // What advance_ticks(next - now) comes to: the frame at `next` and
    // nothing after it.
    frame_index_ = next / kTicksPerFrame - 1;
    step_frame();
  }
  return true;
}

}  // namespace pf::headless
