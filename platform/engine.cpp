#include "platform/engine.h"

#include <algorithm>
#include <cstdio>

namespace pf {

const char* kind_name(ControlKind k) {
  switch (k) {
    case ControlKind::Button: return "button";
    case ControlKind::Image: return "image";
    case ControlKind::Label: return "label";
    case ControlKind::Panel: return "panel";
    case ControlKind::TextField: return "textfield";
    case ControlKind::List: return "list";
    case ControlKind::ReelView: return "reelview";
  }
  return "control";
}

std::string guid_text(const Guid& g) {
  char out[37];
  std::snprintf(out, sizeof out,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", g[0], g[1],
                g[2], g[3], g[4], g[5], g[6], g[7], g[8], g[9], g[10], g[11], g[12], g[13], g[14],
                g[15]);
  return out;
}

// Requests made through a scene: their handlers are dropped with the scene.
class Scene::ScopedHttp final : public Http {
public:
  explicit ScopedHttp(Http* inner) : inner_(inner), alive_(std::make_shared<bool>(true)) {}
  ~ScopedHttp() override { *alive_ = false; }
  void get(std::string url, HttpHandler done) override {
    inner_->get(std::move(url), wrap(std::move(done)));
  }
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

Scene::Scene(Director& director, std::string name, const std::vector<ControlSpec>& layout,
             Services services)
    : director_(director), name_(std::move(name)), services_(services) {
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
  auto it = by_name_.find(std::string(name));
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
  return press_.count(std::string(name)) != 0;
}

bool Scene::press(std::string_view name) {
  if (Control* c = find(name); c && !c->enabled()) return false;
  auto it = press_.find(std::string(name));
  if (it == press_.end()) return false;
  auto handler = it->second;  // a handler may replace itself
  handler();
  return true;
}

Http& Scene::http() { return *http_; }

int Scene::timer_index(std::string_view name) {
  auto it = timer_ids_.find(std::string(name));
  if (it != timer_ids_.end()) return it->second;
  int id = static_cast<int>(timers_.size());
  timers_.push_back(TimerDef{std::string(name), {}, 0});
  timer_ids_.emplace(std::string(name), id);
  return id;
}

void Scene::define_timer(std::string_view name, std::function<void()> run) {
  auto& def = timers_[static_cast<std::size_t>(timer_index(name))];
  def.run = run ? std::make_shared<const std::function<void()>>(std::move(run)) : nullptr;
}

namespace {
// Min-heap on (due, seq).
bool later(const auto& a, const auto& b) {
  return a.due != b.due ? a.due > b.due : a.seq > b.seq;
}
}  // namespace

void Scene::schedule(int timer, Ticks due, Ticks period) {
  heap_.push_back(TimerRun{due, next_seq_++, timer, period,
                           timers_[static_cast<std::size_t>(timer)].epoch});
  std::push_heap(heap_.begin(), heap_.end(), [](const auto& a, const auto& b) { return later(a, b); });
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
  auto it = timer_ids_.find(std::string(name));
  if (it == timer_ids_.end()) return;
  ++timers_[static_cast<std::size_t>(it->second)].epoch;
}

bool Scene::is_invoking(std::string_view name) const {
  auto it = timer_ids_.find(std::string(name));
  if (it == timer_ids_.end()) return false;
  const auto& def = timers_[static_cast<std::size_t>(it->second)];
  return std::any_of(heap_.begin(), heap_.end(), [&](const TimerRun& r) {
    return r.timer == it->second && r.epoch == def.epoch;
  });
}

std::vector<std::string> Scene::pending_timers() const {
  std::vector<TimerRun> live;
  for (const auto& r : heap_)
    if (r.epoch == timers_[static_cast<std::size_t>(r.timer)].epoch) live.push_back(r);
  std::sort(live.begin(), live.end(), [](const auto& a, const auto& b) { return later(b, a); });
  std::vector<std::string> names;
  for (const auto& r : live) names.push_back(timers_[static_cast<std::size_t>(r.timer)].name);
  return names;
}

Ticks Scene::next_due() const {
  // Stale runs may sit at the top; the earliest live one decides.
  Ticks best = -1;
  for (const auto& r : heap_) {
    if (r.epoch != timers_[static_cast<std::size_t>(r.timer)].epoch) continue;
    if (best < 0 || r.due < best) best = r.due;
  }
  return best;
}

void Scene::run_due(Ticks until) {
  auto cmp = [](const auto& a, const auto& b) { return later(a, b); };
  while (!heap_.empty() && heap_.front().due <= until) {
    std::pop_heap(heap_.begin(), heap_.end(), cmp);
    TimerRun run = heap_.back();
    heap_.pop_back();
    auto& def = timers_[static_cast<std::size_t>(run.timer)];
    if (run.epoch != def.epoch) continue;  // cancelled
    if (run.period > 0) {
      // Rescheduled before it runs, so a cancel inside the run drops it.
      heap_.push_back(TimerRun{run.due + run.period, run.seq, run.timer, run.period, run.epoch});
      std::push_heap(heap_.begin(), heap_.end(), cmp);
    }
    if (def.run) {
      const auto fn = def.run;  // the run may define timers and grow timers_
      (*fn)();
    }
    if (director_pending_switch()) return;
  }
}

void Scene::start_animation(std::string_view name, std::function<bool(double)> step) {
  animations_.push_back(Animation{std::string(name), std::move(step), true});
  Animation& a = animations_.back();  // deque: stays put while others are added
  ++animation_depth_;
  bool keep = a.step(kFrameSeconds);
  --animation_depth_;
  if (!keep) a.alive = false;
}

void Scene::stop_animation(std::string_view name) {
  for (auto& a : animations_)
    if (a.alive && a.name == name) a.alive = false;
}

std::vector<std::string> Scene::running_animations() const {
  std::vector<std::string> names;
  for (const auto& a : animations_)
    if (a.alive) names.push_back(a.name);
  return names;
}

bool Scene::animating() const {
  return std::any_of(animations_.begin(), animations_.end(), [](const Animation& a) { return a.alive; });
}

void Scene::run_animations(double dt) {
  // Only the animations that were running when the frame began take a pass;
  // one started during the frame has had its first pass already.
  const std::size_t n = animations_.size();
  ++animation_depth_;
  for (std::size_t k = 0; k < n; ++k) {
    Animation& a = animations_[k];
    if (!a.alive) continue;
    if (!a.step(dt)) a.alive = false;
    if (director_pending_switch()) break;
    run_due(now_);  // runs it queued at once
    if (director_pending_switch()) break;
  }
  --animation_depth_;
  if (animation_depth_ == 0) {
    animations_.erase(std::remove_if(animations_.begin(), animations_.end(),
                                     [](const Animation& a) { return !a.alive; }),
                      animations_.end());
  }
}

void Scene::switch_scene(std::string_view name) { director_.request_switch(name); }

bool Scene::director_pending_switch() const { return director_.switch_pending(); }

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
  scene_ = std::make_unique<Scene>(*this, it->first, it->second.layout, services_);
  controller_ = it->second.make(*scene_);
  controller_->start();
  settle();
  return true;
}

void Director::apply_pending_switch() {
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
  scene_->set_now(at);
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
