// The engine as a controller sees it: controls bound by name, named timers,
// per-frame animations, audio channels and the other services, and a switch
// of scene by name. Time is kept in ticks of 1/60000 s so that every frame
// (1000 ticks) and every timer period of the game (whole milliseconds) is
// exact.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/services.h"

namespace pf {

using Ticks = std::int64_t;
inline constexpr Ticks kTicksPerSecond = 60000;
inline constexpr Ticks kTicksPerFrame = kTicksPerSecond / 60;
inline constexpr double kFrameSeconds = 1.0 / 60.0;

// The longest span the clock converts: about 31,700 years, far inside what
// Ticks holds. Longer spans (and NaN, as 0) are held to it rather than
// wrapping round into the past.
inline constexpr double kMaxClockSeconds = 1e12;

inline Ticks seconds_to_ticks(double s) {
  if (!(s == s)) return 0;
  if (s > kMaxClockSeconds) s = kMaxClockSeconds;
  if (s < -kMaxClockSeconds) s = -kMaxClockSeconds;
  return static_cast<Ticks>(s * static_cast<double>(kTicksPerSecond) + (s >= 0 ? 0.5 : -0.5));
}
inline double ticks_to_seconds(Ticks t) { return static_cast<double>(t) / static_cast<double>(kTicksPerSecond); }

// A sprite name kept once for the whole program: made once (a static of the
// code that sets it), it is set on a control by a compare of addresses when
// the control already shows it, which is most of the time.
class SpriteName {
public:
  SpriteName();  // the empty name
  explicit SpriteName(std::string_view name);
  const std::string& str() const { return *name_; }
  bool operator==(const SpriteName& o) const { return name_ == o.name_; }

private:
  friend class Control;
  const std::string* name_;
};

struct Rgba {
  float r = 1, g = 1, b = 1, a = 1;
  bool operator==(const Rgba&) const = default;
};

enum class ControlKind { Button, Image, Label, Panel, TextField, List, ReelView };

// Where a control sits in its scene's layout, in layout units (the layout is
// kLayoutWidth x kLayoutHeight, origin top left).
struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
};

// One screen control. Every kind shares this record; a kind uses the parts
// that make sense for it (a reel view its scroll position, a label its text).
class Control {
public:
  Control(std::string name, ControlKind kind, Rect rect) : name_(std::move(name)), kind_(kind), rect_(rect) {}
  Control(const Control&) = delete;  // sprite_ may point into the control itself
  Control& operator=(const Control&) = delete;

  const std::string& name() const { return name_; }
  ControlKind kind() const { return kind_; }
  const Rect& rect() const { return rect_; }

  bool enabled() const { return enabled_; }
  void set_enabled(bool e) { enabled_ = e; }
  bool shown() const { return shown_; }
  void set_shown(bool s) { shown_ = s; }
  // Shown, and inside a shown panel (if any): what a shell draws and touches.
  bool visible() const { return shown_ && (!parent_ || parent_->visible()); }
  const Control* parent() const { return parent_; }
  void set_parent(const Control* p) { parent_ = p; }
  const std::string& sprite() const { return *sprite_; }
  void set_sprite(std::string_view s) {
    if (*sprite_ != s) {
      own_sprite_.assign(s.data(), s.size());
      sprite_ = &own_sprite_;
    }
  }
  void set_sprite(SpriteName s) { sprite_ = s.name_; }
  const std::string& text() const { return text_; }
  void set_text(std::string_view t) { text_.assign(t.data(), t.size()); }
  // A text field's hint, shown by a shell while its text is empty; never
  // part of the text.
  const std::string& placeholder() const { return placeholder_; }
  void set_placeholder(std::string_view t) { placeholder_.assign(t.data(), t.size()); }
  const Rgba& color() const { return color_; }
  void set_color(Rgba c) { color_ = c; }
  float opacity() const { return color_.a; }
  void set_opacity(float a) { color_.a = a; }

  // Position: a reel view's (horizontal, vertical scroll 0..1); for other
  // controls an offset from the layout place.
  float x() const { return x_; }
  float y() const { return y_; }
  void set_position(float x, float y) {
    x_ = x;
    y_ = y;
  }
  // Panels: placed at the centre of the view.
  bool centred() const { return centred_; }
  void centre() { centred_ = true; }

  // A vertical list: rows made from a template, each a set of named texts.
  using Row = std::map<std::string, std::string, std::less<>>;
  // A list's rows: held one by one (push_back), or made on demand from a
  // source that holds the list's data once (append_source), so a board of a
  // hundred thousand entries never holds every row's texts at once. Rows
  // keep the order they were added in; a row is answered by value, made when
  // asked for.
  class Rows {
  public:
    using Source = std::function<Row(std::size_t)>;
    std::size_t size() const { return parts_.empty() ? 0 : parts_.back().end; }
    bool empty() const { return size() == 0; }
    Row operator[](std::size_t i) const {
      // The first part that ends after i.
      std::size_t lo = 0, hi = parts_.size() - 1;
      while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (parts_[mid].end > i) hi = mid;
        else lo = mid + 1;
      }
      const Part& p = parts_[lo];
      return p.make(i - (p.end - p.count));
    }
    Row at(std::size_t i) const {
      if (i >= size()) throw std::out_of_range("no list row " + std::to_string(i));
      return (*this)[i];
    }
    void push_back(Row r) {
      append_source(1, [row = std::move(r)](std::size_t) { return row; });
    }
    // Appends `count` rows: make(0) .. make(count - 1).
    void append_source(std::size_t count, Source make) {
      if (count == 0 || !make) return;
      parts_.push_back(Part{count, size() + count, std::move(make)});
    }
    void clear() { parts_.clear(); }
    class const_iterator {
    public:
      using value_type = Row;
      using difference_type = std::ptrdiff_t;
      const_iterator(const Rows* r, std::size_t i) : rows_(r), i_(i) {}
      Row operator*() const { return (*rows_)[i_]; }
      const_iterator& operator++() {
        ++i_;
        return *this;
      }
      bool operator==(const const_iterator& o) const { return i_ == o.i_; }
      bool operator!=(const const_iterator& o) const { return i_ != o.i_; }

    private:
      const Rows* rows_;
      std::size_t i_;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

  private:
    struct Part {
      std::size_t count, end;  // its rows, and where it ends in the list
      Source make;
    };
    std::vector<Part> parts_;
  };
  Rows& rows() { return rows_; }
  const Rows& rows() const { return rows_; }

private:
  std::string name_;
  ControlKind kind_;
  Rect rect_;
  bool enabled_ = true;
  bool shown_ = true;
  // The sprite shown: a SpriteName's string, or own_sprite_ for a name given
  // as text.
  const std::string* sprite_ = SpriteName().name_;
  std::string own_sprite_;
  std::string text_;
  std::string placeholder_;
  Rgba color_;
  float x_ = 0, y_ = 0;
  bool centred_ = false;
  const Control* parent_ = nullptr;
  Rows rows_;
};

using Button = Control;
using Image = Control;
using Label = Control;
using Panel = Control;
using TextField = Control;
using ListView = Control;
using ReelView = Control;

// A named field of a controller.
using FieldRef = std::variant<int*, double*, float*, bool*, std::string*>;

// A control of a scene's layout, as data shared by every backend.
struct ControlSpec {
  std::string name;
  ControlKind kind;
  Rect rect;
  std::string sprite;
  std::string text;
  bool shown = true;
  // A control inside a panel is drawn and touched only while its panel is
  // shown; its rect stays in layout units.
  std::string parent;
};

inline constexpr float kLayoutWidth = 720;
inline constexpr float kLayoutHeight = 1280;

struct FrameInput {
  bool back_key = false;
};

// Two kinds of work a scene runs. Game work (timers and animations that can
// change a rule's state, the record or the regulator) always runs.
// Presentation (lamps, flashers, wobbles, fades: what is seen or heard) is
// registered as such and is only ever started, never read: asking whether a
// presentation timer is running is refused, so no rule can come to depend
// on it. A scene run without presentation (the simulator) leaves it out.
enum class Work { Game, Presentation };

class Director;
namespace headless {
class Inspect;
}

// One running scene: its controls, timers, animations and services. Created
// by the director on a switch, destroyed with everything pending in it.
class Scene {
public:
  Scene(Director& director, std::string name, const std::vector<ControlSpec>& layout, Services services,
        bool presentation = true);
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  const std::string& name() const { return name_; }

  // Controls, bound by the layout's names. Asking for a name the layout
  // lacks is a programming error; it answers a detached control and logs it.
  Control& control(std::string_view name);
  Control* find(std::string_view name);
  Button& button(std::string_view n) { return control(n); }
  Image& image(std::string_view n) { return control(n); }
  Label& label(std::string_view n) { return control(n); }
  Panel& panel(std::string_view n) { return control(n); }
  const std::vector<std::unique_ptr<Control>>& controls() const { return controls_; }

  // Press handlers by control or handler name; the console and shells reach
  // them through press().
  void on_press(std::string_view name, std::function<void()> handler);
  bool has_press_handler(std::string_view name) const;
  // Touch: ignored (false) when the control is disabled or there is no handler.
  bool press(std::string_view name);

  // Named timers. A timer started at time t0 with first delay d and period p
  // runs at t0 + d, t0 + d + p, ...; a run due at once is queued and runs
  // after the current handler returns. Runs due at one instant go in the
  // order their timers were started. Cancelling a name drops every pending
  // run of it; a timer that cancels itself in a run stops after that run.
  // A timer is game work unless defined as presentation.
  void define_timer(std::string_view name, std::function<void()> run, Work work = Work::Game);
  void invoke_repeating(std::string_view name, double first, double period);
  void invoke(std::string_view name, double delay);  // once
  void cancel_invoke(std::string_view name);
  // Game timers only: throws std::logic_error for a presentation timer.
  // (Tests and the console see every timer through headless::Inspect.)
  bool is_invoking(std::string_view name) const;

  // Per-frame animations. step(dt) is called once inside this call with the
  // current frame's duration, then once each frame, until it answers false.
  void start_animation(std::string_view name, std::function<bool(double dt)> step, Work work = Work::Game);
  // A glide: `picture(dt)` moves what is seen one pass on and answers false
  // once the loop is done; then `end` (game work) runs, on the frame after
  // the pass that finished it, exactly as an animation doing both would.
  // Without presentation the passes are counted when it starts (frames are
  // always 1/60 s there) and only the end is kept, due on its known frame.
  void start_glide(std::string_view name, std::function<bool(double dt)> picture, std::function<void()> end);
  // A jump over a run of `passes` frames whose every pass is known to the
  // caller: only `end` is kept, due on the frame after the last pass, as a
  // glide's end would be. Answers false, starting nothing, where the frames
  // must be stepped instead: presentation runs (someone draws them), or a
  // game timer run falls due before the end and could see the run half done.
  // NOTE: a touch in between would see the run not yet begun. Only a scene
  // without presentation jumps, and only the simulator runs such scenes; its
  // player touches nothing while the reels travel.
  bool jump_passes(std::string_view name, Ticks passes, std::function<void()> end);
  std::vector<std::string> running_animations() const;
  bool animating() const { return live_animations_ > 0; }
  // Whether presentation runs in this scene (fixed when it starts).
  bool presentation() const { return presentation_; }
  // True while an animation must be stepped every frame to stay exact; a
  // glide whose end frame is known does not need it.
  bool needs_frames() const { return live_animations_ > timed_animations_; }

  // Time since this scene started, in seconds and ticks.
  double time() const { return ticks_to_seconds(now_); }
  Ticks now() const { return now_; }

  AudioChannel& channel(int n) { return services_.audio->channel(n); }
  Store& store() { return *services_.store; }
  Http& http();
  Device& device() { return *services_.device; }
  Clock& clock() { return *services_.clock; }
  Random& random() { return *services_.random; }
  Log& log() { return *services_.log; }

  // Takes effect after the current handler returns.
  void switch_scene(std::string_view name);

  // Asks the shell for this frame rate; the headless engine always runs 60.
  void set_target_frame_rate(int fps) { target_fps_ = fps; }
  int target_frame_rate() const { return target_fps_; }

  // --- driven by the director ---
  // Runs every timer run due up to and including `until`.
  void run_due(Ticks until) {
    if (!heap_.empty() && heap_.front().due <= until) run_due_runs(until);
  }
  // The earliest pending timer run, or -1. Drops cancelled runs from the
  // front of the queue on the way.
  Ticks next_due();
  // The earliest instant at which game work is due: a timer run or a
  // glide's end; -1 when nothing is.
  Ticks next_event();
  void run_animations(double dt);
  void set_now(Ticks t) { now_ = t; }
  // A frame at `at` begins: its timer runs come first, then its animations.
  void start_frame(Ticks at) {
    now_ = at;
    frame_animations_due_ = true;
  }

private:
  friend class headless::Inspect;
  bool pending(int timer) const;
  // Every pending run, presentation included, in the order they will run.
  std::vector<std::string> pending_timers() const;

  struct TimerRun {
    Ticks due;
    std::uint64_t seq;  // start order: ties at one instant
    int timer;          // index into timers_
    Ticks period;       // 0 for a one-shot call
    std::uint64_t epoch;
  };
  struct TimerDef {
    std::string name;
    // On the heap, so that a run keeps its handler while it defines timers
    // (growing timers_); one replaced during a run waits in retired_.
    std::unique_ptr<const std::function<void()>> run;
    std::uint64_t epoch = 0;  // bumped by each cancel
    Work work = Work::Game;
  };
  struct Animation {
    std::string name;
    std::function<bool(double)> step;
    bool alive = true;
    // A glide run without its picture: the frame instant its end is due,
    // or -1 for an animation stepped each frame; and that end.
    Ticks end_at = -1;
    std::function<void()> end;
  };
  void run_due_runs(Ticks until);
  int timer_index(std::string_view name);
  const int* find_timer(std::string_view name) const;
  void schedule(int timer, Ticks due, Ticks period);
  bool stale(const TimerRun& r) const { return r.epoch != timers_[static_cast<std::size_t>(r.timer)].epoch; }
  void heap_push(const TimerRun& r);
  void heap_pop();
  void heap_sift_down(std::size_t i);
  void kill(Animation& a) {
    a.alive = false;
    --live_animations_;
    ++dead_animations_;
    if (a.end_at >= 0) --timed_animations_;
  }
  Animation& add_animation(std::string_view name, Ticks end_at);
  // The frame instant `passes` frames on, counting this frame's own pass
  // when its animations are still to run.
  Ticks end_after(Ticks passes) const;
  bool director_pending_switch() const;  // inline, after Director

  Director& director_;
  std::string name_;
  Services services_;
  std::vector<std::unique_ptr<Control>> controls_;
  std::unordered_map<std::string, Control*> by_name_;
  std::unordered_map<std::string, std::function<void()>> press_;
  std::vector<TimerDef> timers_;
  std::unordered_map<std::string, int> timer_ids_;
  // A name looked up without making a string of it each time: the key is
  // copied into this buffer, which keeps its room.
  mutable std::string key_;
  struct NameSlot {
    const char* data = nullptr;
    int id = -1;
  };
  static constexpr std::size_t kNameSlots = 64;
  mutable std::array<NameSlot, kNameSlots> name_slots_{};
  std::vector<TimerRun> heap_;  // a binary min-heap on (due, seq)
  std::uint64_t next_seq_ = 0;
  std::deque<Animation> animations_;
  int animation_depth_ = 0;
  int live_animations_ = 0, dead_animations_ = 0, timed_animations_ = 0;
  bool presentation_ = true;
  bool frame_animations_due_ = false;  // within a frame, before its animations
  int running_timers_ = 0;             // timer runs in progress (a run may press, and so run others)
  std::vector<std::unique_ptr<const std::function<void()>>> retired_;
  Ticks now_ = 0;
  int target_fps_ = 60;
  std::unique_ptr<Control> detached_;
  class ScopedHttp;
  std::unique_ptr<ScopedHttp> http_;
};

// A scene's controller: created when its scene starts, destroyed with it.
class Controller {
public:
  virtual ~Controller() = default;
  virtual void start() = 0;                 // the start-up sequence, at time 0
  virtual void frame(const FrameInput&) {}  // the per-frame update
  // True while the per-frame update reads the frame (a countdown): the
  // headless engine then steps every frame instead of jumping ahead.
  virtual bool reads_frames() const { return false; }
  // A field by its name, for the console and tests; nullopt when unknown.
  virtual std::optional<FieldRef> field(std::string_view /*name*/) { return std::nullopt; }
  // The app may be closed from now on without another word (a phone hides
  // it, a tab is left): the controller writes what a restart needs.
  virtual void save_before_close() {}
};

using ControllerFactory = std::function<std::unique_ptr<Controller>(Scene&)>;

struct SceneDef {
  std::vector<ControlSpec> layout;
  ControllerFactory make;
};

// Creates and starts scenes by name, switches between them and owns the
// frame entry that every shell calls.
class Director {
public:
  explicit Director(Services services) : services_(services) {}
  ~Director();

  void register_scene(std::string name, SceneDef def);
  bool has_scene(std::string_view name) const;

  // Starts a scene now, ending the current one.
  bool start(std::string_view name);
  Scene* scene() { return scene_.get(); }
  Controller* controller() { return controller_.get(); }
  // Whether scenes started from now on run their presentation (on unless
  // a simulator turns it off).
  void set_presentation(bool on) { presentation_ = on; }
  bool presentation() const { return presentation_; }

  // Time since the current scene started.
  Ticks now() const { return scene_ ? scene_->now() : 0; }

  // One displayed frame at scene time `at` (a multiple of kTicksPerFrame):
  // timer runs due up to it, the animations, then the per-frame update.
  void frame(Ticks at, double dt, const FrameInput& in);
  // Runs every timer run due at the current instant (after a touch).
  void settle();
  // How long a shell may sleep before a frame has work again: 0 while an
  // animation runs or the scene reads its frames, -1 when nothing is
  // pending at all, else the ticks until the next timer run.
  Ticks quiet_ticks();
  enum class PressResult { Done, Ignored, Unknown };
  // A touch on a control or a press handler by name, then settle().
  PressResult press(std::string_view name);

  // Called by Scene::switch_scene; done after the current handler.
  void request_switch(std::string_view name) { pending_switch_ = std::string(name); }
  bool switch_pending() const { return !pending_switch_.empty(); }
  void apply_pending_switch() {
    if (!pending_switch_.empty()) apply_switch();
  }
  // Total virtual time across scenes (for clocks that advance with it).
  Ticks total_ticks() const { return base_ticks_ + now(); }
  // Counts scene starts, so a backend can tell a new scene from the old.
  std::uint64_t generation() const { return generation_; }

private:
  void apply_switch();
  Services services_;
  std::map<std::string, SceneDef, std::less<>> defs_;
  std::unique_ptr<Scene> scene_;
  std::unique_ptr<Controller> controller_;
  std::string pending_switch_;
  Ticks base_ticks_ = 0;
  std::uint64_t generation_ = 0;
  bool presentation_ = true;
};

inline bool Scene::director_pending_switch() const { return director_.switch_pending(); }

}  // namespace pf
