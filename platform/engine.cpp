#include "platform/engine.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>

namespace pf {

namespace {
const std::string& empty_sprite() {
  static const std::string empty;
  return empty;
}
}  // namespace

SpriteName::SpriteName() : name_(&empty_sprite()) {}

SpriteName::SpriteName(std::string_view name) {
  if (name.empty()) {
    name_ = &empty_sprite();
    return;
  }
  // One set for every scene and thread; a node's string never moves.
  static std::mutex guard;
  static std::set<std::string, std::less<>> names;
  std::lock_guard<std::mutex> lock(guard);
  auto it = names.find(name);
  if (it == names.end()) it = names.emplace(name).first;
  name_ = &*it;
}

std::string guid_text(const Guid& g) {
  char out[37];
  std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", g[0], g[1],
                g[2], g[3], g[4], g[5], g[6], g[7], g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
  return out;
}

// Requests made through a scene: their handlers are dropped with the scene.
class Scene::ScopedHttp final : public Http {
public:
  explicit ScopedHttp(Http* inner) : inner_(inner), alive_(std::make_shared<bool>(true)) {}
  ~ScopedHttp() override { *alive_ = false; }
  void get(std::string url, HttpHandler done) override { inner_->get(std::move(url), wrap(std::move(done))); }
  void post_form(std::string url, FormFields fields, HttpHandler done) override {
    inner_->post_form(std::move(url), std::move(fields), wrap(std::move(done)));
  }
  void poll() override { inner_->poll(); }

private:
  HttpHandler wrap(HttpHandler done) {
    return [alive = alive_, done = std::move(done)](const HttpResult& r) {
      if (*alive) done(r);
    };
  }
  Http* inner_;
  std::shared_ptr<bool> alive_;
};

Scene::Scene(Director& director, std::string name, const std::vector<ControlSpec>& layout, Services services,
             bool presentation)
    : director_(director), name_(std::move(name)), services_(services), presentation_(presentation) {
  controls_.reserve(layout.size());
  for (const auto& spec : layout) {
    auto c = std::make_unique<Control>(spec.name, spec.kind, spec.rect);
    c->set_sprite(spec.sprite);
    c->set_text(spec.text);
    c->set_shown(spec.shown);
    by_name_.emplace(spec.name, c.get());
    controls_.push_back(std::move(c));
  }
  for (const auto& spec : layout)
    if (!spec.parent.empty())
      if (Control* p = find(spec.parent)) by_name_.at(spec.name)->set_parent(p);
  if (services_.http) http_ = std::make_unique<ScopedHttp>(services_.http);
}

Scene::~Scene() = default;

Control* Scene::find(std::string_view name) {
  key_.assign(name.data(), name.size());
  auto it = by_name_.find(key_);
  return it == by_name_.end() ? nullptr : it->second;
}

Control& Scene::control(std::string_view name) {
  if (Control* c = find(name)) return *c;
  // NOTE: a name missing from the layout is a fault of the layout; the
  // controller still gets a control so that it runs, and the log says which.
  if (services_.log) {
    std::string line = "layout has no control ";
    line += name;
    services_.log->line(line);
  }
  auto c = std::make_unique<Control>(std::string(name), ControlKind::Image, Rect{});
  Control* raw = c.get();
  by_name_.emplace(std::string(name), raw);
  controls_.push_back(std::move(c));
  return *raw;
}

void Scene::on_press(std::string_view name, std::function<void()> handler) {
  press_[std::string(name)] = std::move(handler);
}

bool Scene::has_press_handler(std::string_view name) const {
  key_.assign(name.data(), name.size());
  return press_.count(key_) != 0;
}

bool Scene::press(std::string_view name) {
  if (Control* c = find(name); c && !c->enabled()) return false;
  key_.assign(name.data(), name.size());
  auto it = press_.find(key_);
  if (it == press_.end()) return false;
  auto handler = it->second;  // a handler may replace itself
  handler();
  return true;
}

Http& Scene::http() { return *http_; }

const int* Scene::find_timer(std::string_view name) const {
  // Most names are the code's own literals, asked for again and again from
  // the same place: a small table by where the text lives answers them
  // without hashing. The text is still compared, so a name made in a buffer
  // that another name used before is never taken for it.
  NameSlot& slot = name_slots_[(reinterpret_cast<std::uintptr_t>(name.data()) >> 2) % kNameSlots];
  if (slot.data == name.data() && slot.id >= 0 && timers_[static_cast<std::size_t>(slot.id)].name == name)
    return &slot.id;
  key_.assign(name.data(), name.size());
  auto it = timer_ids_.find(key_);
  if (it == timer_ids_.end()) return nullptr;
  slot = NameSlot{name.data(), it->second};
  return &it->second;
}

int Scene::timer_index(std::string_view name) {
  if (const int* id = find_timer(name)) return *id;
  int id = static_cast<int>(timers_.size());
  timers_.push_back(TimerDef{std::string(name), {}, 0});
  timer_ids_.emplace(std::string(name), id);
  return id;
}

void Scene::define_timer(std::string_view name, std::function<void()> run, Work work) {
  auto& def = timers_[static_cast<std::size_t>(timer_index(name))];
  def.work = work;
  if (running_timers_ > 0 && def.run) retired_.push_back(std::move(def.run));
  def.run = run ? std::make_unique<const std::function<void()>>(std::move(run)) : nullptr;
}

namespace {
// Ended animations left in the list before it is compacted.
constexpr int kDeadAnimationsKept = 8;

// Earlier: ordered on (due, seq); no two runs share a seq.
bool earlier(Ticks due_a, std::uint64_t seq_a, Ticks due_b, std::uint64_t seq_b) {
  return due_a != due_b ? due_a < due_b : seq_a < seq_b;
}
}  // namespace

void Scene::heap_push(const TimerRun& r) {
  std::size_t i = heap_.size();
  heap_.push_back(r);
  while (i > 0) {
    const std::size_t up = (i - 1) / 2;
    if (!earlier(r.due, r.seq, heap_[up].due, heap_[up].seq)) break;
    heap_[i] = heap_[up];
    i = up;
  }
  heap_[i] = r;
}

void Scene::heap_sift_down(std::size_t i) {
  const std::size_t n = heap_.size();
  const TimerRun r = heap_[i];
  for (;;) {
    std::size_t child = 2 * i + 1;
    if (child >= n) break;
    if (child + 1 < n && earlier(heap_[child + 1].due, heap_[child + 1].seq, heap_[child].due, heap_[child].seq))
      ++child;
    if (!earlier(heap_[child].due, heap_[child].seq, r.due, r.seq)) break;
    heap_[i] = heap_[child];
    i = child;
  }
  heap_[i] = r;
}

void Scene::heap_pop() {
  heap_.front() = heap_.back();
  heap_.pop_back();
  if (!heap_.empty()) heap_sift_down(0);
}

void Scene::schedule(int timer, Ticks due, Ticks period) {
  // Presentation left out is never queued: its runs cost nothing and cannot
  // move any frame the game steps.
  if (!presentation_ && timers_[static_cast<std::size_t>(timer)].work == Work::Presentation) return;
  heap_push(TimerRun{due, next_seq_++, timer, period, timers_[static_cast<std::size_t>(timer)].epoch});
}

void Scene::invoke_repeating(std::string_view name, double first, double period) {
  Ticks p = seconds_to_ticks(period);
  // NOTE: a period of zero would run forever within one instant; it runs once.
  schedule(timer_index(name), now_ + std::max<Ticks>(0, seconds_to_ticks(first)), p > 0 ? p : 0);
}

void Scene::invoke(std::string_view name, double delay) {
  schedule(timer_index(name), now_ + std::max<Ticks>(0, seconds_to_ticks(delay)), 0);
}

void Scene::cancel_invoke(std::string_view name) {
  if (const int* id = find_timer(name)) ++timers_[static_cast<std::size_t>(*id)].epoch;
}

bool Scene::is_invoking(std::string_view name) const {
  const int* id = find_timer(name);
  if (!id) return false;
  const auto& def = timers_[static_cast<std::size_t>(*id)];
  if (def.work == Work::Presentation) throw std::logic_error("a rule asked after the presentation timer " + def.name);
  return pending(*id);
}

bool Scene::pending(int timer) const {
  const auto& def = timers_[static_cast<std::size_t>(timer)];
  return std::any_of(heap_.begin(), heap_.end(),
                     [&](const TimerRun& r) { return r.timer == timer && r.epoch == def.epoch; });
}

std::vector<std::string> Scene::pending_timers() const {
  std::vector<TimerRun> live;
  for (const auto& r : heap_)
    if (r.epoch == timers_[static_cast<std::size_t>(r.timer)].epoch) live.push_back(r);
  std::sort(live.begin(), live.end(),
            [](const TimerRun& a, const TimerRun& b) { return earlier(a.due, a.seq, b.due, b.seq); });
  std::vector<std::string> names;
  for (const auto& r : live) names.push_back(timers_[static_cast<std::size_t>(r.timer)].name);
  return names;
}

Ticks Scene::next_due() {
  // A cancelled run at the front is dropped; the first live one decides.
  while (!heap_.empty() && stale(heap_.front())) heap_pop();
  return heap_.empty() ? -1 : heap_.front().due;
}

Ticks Scene::next_event() {
  Ticks next = next_due();
  if (timed_animations_ > 0)
    for (const auto& a : animations_)
      if (a.alive && a.end_at >= 0 && (next < 0 || a.end_at < next)) next = a.end_at;
  return next;
}

void Scene::run_due_runs(Ticks until) {
  while (!heap_.empty() && heap_.front().due <= until) {
    TimerRun& top = heap_.front();
    const int timer = top.timer;
    if (stale(top)) {  // cancelled
      heap_pop();
      continue;
    }
    if (top.period > 0) {
      // Rescheduled before it runs (the same start order), so a cancel
      // inside the run drops it.
      top.due += top.period;
      heap_sift_down(0);
    } else {
      heap_pop();
    }
    const auto& def = timers_[static_cast<std::size_t>(timer)];
    if (const std::function<void()>* fn = def.run.get()) {
      // The run may define timers and grow timers_, or redefine itself.
      ++running_timers_;
      (*fn)();
      if (--running_timers_ == 0 && !retired_.empty()) retired_.clear();
    }
    if (director_pending_switch()) return;
  }
}

Scene::Animation& Scene::add_animation(std::string_view name, Ticks end_at) {
  Animation& a = animations_.emplace_back();  // deque: stays put while others are added
  a.name.assign(name.data(), name.size());
  a.end_at = end_at;
  ++live_animations_;
  if (end_at >= 0) ++timed_animations_;
  return a;
}

void Scene::start_animation(std::string_view name, std::function<bool(double)> step, Work work) {
  if (work == Work::Presentation && !presentation_) return;
  Animation& a = add_animation(name, -1);
  a.step = std::move(step);
  ++animation_depth_;
  bool keep = a.step(kFrameSeconds);
  --animation_depth_;
  if (!keep && a.alive) kill(a);
}

void Scene::start_glide(std::string_view name, std::function<bool(double)> picture, std::function<void()> end) {
  if (presentation_) {
    start_animation(name, [picture = std::move(picture), end = std::move(end)](double dt) {
      if (picture(dt)) return true;
      end();
      return false;
    });
    return;
  }
  // The passes a shell would draw: the first now, the others one a frame
  // (this frame's own pass included when its animations are still to run);
  // the end comes on the frame after the last of them.
  Ticks passes = 0;
  while (picture(kFrameSeconds)) ++passes;
  if (passes == 0) {
    end();
    return;
  }
  add_animation(name, end_after(passes)).end = std::move(end);
}

Ticks Scene::end_after(Ticks passes) const {
  const Ticks frame = now_ / kTicksPerFrame - (frame_animations_due_ ? 1 : 0);
  return (frame + passes) * kTicksPerFrame;
}

bool Scene::jump_passes(std::string_view name, Ticks passes, std::function<void()> end) {
  if (presentation_ || passes <= 0) return false;
  const Ticks at = end_after(passes);
  // Without presentation every queued run is game work.
  const Ticks due = next_due();
  if (due >= 0 && due <= at) return false;
  add_animation(name, at).end = std::move(end);
  return true;
}

std::vector<std::string> Scene::running_animations() const {
  std::vector<std::string> names;
  for (const auto& a : animations_)
    if (a.alive) names.push_back(a.name);
  return names;
}

void Scene::run_animations(double dt) {
  // Only the animations that were running when the frame began take a pass;
  // one started during the frame has had its first pass already.
  frame_animations_due_ = false;
  if (live_animations_ == 0 && dead_animations_ == 0) return;
  const std::size_t n = animations_.size();
  ++animation_depth_;
  for (std::size_t k = 0; k < n; ++k) {
    Animation& a = animations_[k];
    if (!a.alive) continue;
    if (a.end_at < 0) {
      if (!a.step(dt) && a.alive) kill(a);
    } else if (now_ >= a.end_at) {
      // The end may start the next glide: it is moved out first.
      const std::function<void()> end = std::move(a.end);
      end();
      if (a.alive) kill(a);
    }
    if (director_pending_switch()) break;
    run_due(now_);  // runs it queued at once
    if (director_pending_switch()) break;
  }
  --animation_depth_;
  // Ended animations at either end go at once (a reel step usually ends
  // before the ones started after it); any others are passed over until
  // there are a few of them, so a frame in which one ends does not compact.
  if (animation_depth_ == 0 && dead_animations_ > 0) {
    while (!animations_.empty() && !animations_.front().alive) {
      animations_.pop_front();
      --dead_animations_;
    }
    while (!animations_.empty() && !animations_.back().alive) {
      animations_.pop_back();
      --dead_animations_;
    }
    if (dead_animations_ >= kDeadAnimationsKept) {
      animations_.erase(
          std::remove_if(animations_.begin(), animations_.end(), [](const Animation& a) { return !a.alive; }),
          animations_.end());
      dead_animations_ = 0;
    }
  }
}

void Scene::switch_scene(std::string_view name) { director_.request_switch(name); }

// --- Director ---

Director::~Director() {
  controller_.reset();
  scene_.reset();
}

void Director::register_scene(std::string name, SceneDef def) { defs_[std::move(name)] = std::move(def); }

bool Director::has_scene(std::string_view name) const { return defs_.find(name) != defs_.end(); }

bool Director::start(std::string_view name) {
  auto it = defs_.find(name);
  if (it == defs_.end()) return false;
  pending_switch_.clear();
  if (scene_) base_ticks_ += scene_->now();
  controller_.reset();
  scene_.reset();
  if (services_.audio) services_.audio->reset();
  ++generation_;
  scene_ = std::make_unique<Scene>(*this, it->first, it->second.layout, services_, presentation_);
  controller_ = it->second.make(*scene_);
  controller_->start();
  settle();
  return true;
}

void Director::apply_switch() {
  while (!pending_switch_.empty()) {
    std::string name = std::move(pending_switch_);
    pending_switch_.clear();
    if (!start(name) && services_.log) services_.log->line("no scene named " + name);
  }
}

void Director::settle() {
  if (!scene_) return;
  scene_->run_due(scene_->now());
  apply_pending_switch();
}

Ticks Director::quiet_ticks() {
  if (!scene_) return -1;
  if (scene_->animating() || controller_->reads_frames()) return 0;
  const Ticks due = scene_->next_event();
  return due < 0 ? -1 : std::max<Ticks>(0, due - scene_->now());
}

Director::PressResult Director::press(std::string_view name) {
  if (!scene_) return PressResult::Unknown;
  Control* c = scene_->find(name);
  bool handler = scene_->has_press_handler(name);
  if (!c && !handler) return PressResult::Unknown;
  if (c && !c->enabled()) return PressResult::Ignored;
  scene_->press(name);
  settle();
  return PressResult::Done;
}

void Director::frame(Ticks at, double dt, const FrameInput& in) {
  if (!scene_) return;
  scene_->start_frame(at);
  scene_->run_due(at);
  if (switch_pending()) return apply_pending_switch();
  scene_->run_animations(dt);
  if (switch_pending()) return apply_pending_switch();
  if (services_.http) {
    services_.http->poll();
    if (switch_pending()) return apply_pending_switch();
  }
  controller_->frame(in);
  settle();
}

}  // namespace pf
