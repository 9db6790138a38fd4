// The headless engine's time rules: timers, per-frame animations, the frame
// order, scene switches and fast-forward.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "machine_fixture.h"
#include "platform/headless/headless.h"

namespace pf {
namespace {

// A scene whose controller lets each test script its handlers.
struct Probe final : Controller {
  explicit Probe(Scene& s) : scene(s) {}
  void start() override {
    if (on_start) on_start(*this);
  }
  void frame(const FrameInput& in) override {
    if (in.back_key) trace.push_back("back@" + at());
  }
  std::string at() const {
    std::ostringstream o;
    o << std::lround(scene.time() * 1000);
    return o.str();
  }
  Scene& scene;
  std::vector<std::string> trace;
  static inline std::function<void(Probe&)> on_start;
};

class EngineTest : public ::testing::Test {
protected:
  void SetUp() override {
    engine.director().register_scene("Probe", SceneDef{{{"b", ControlKind::Button, {}, "", "", true, {}}},
                                                       [](Scene& s) { return std::make_unique<Probe>(s); }});
    struct Plain final : Controller {
      void start() override {}
    };
    engine.director().register_scene("Other", SceneDef{{}, [](Scene&) { return std::make_unique<Plain>(); }});
  }
  void TearDown() override { Probe::on_start = nullptr; }
  Probe& start(std::function<void(Probe&)> setup) {
    Probe::on_start = std::move(setup);
    engine.start("Probe");
    return *engine.controller_as<Probe>();
  }
  headless::Engine engine;
};

TEST_F(EngineTest, RepeatingTimerRunsOnTheFramesAfterItsDueTimes) {
  Probe& p = start([](Probe& pr) {
    pr.scene.define_timer("t", [&pr] { pr.trace.push_back("t@" + pr.at()); });
    pr.scene.invoke_repeating("t", 0.04, 0.04);
  });
  engine.advance(0.2);
  // Due at 40, 80, 120, 160, 200 ms; each runs in the first frame at or after it.
  EXPECT_EQ(p.trace, (std::vector<std::string>{"t@50", "t@83", "t@133", "t@167", "t@200"}));
}

TEST_F(EngineTest, RunDueAtOnceIsQueuedNotRunInsideTheCall) {
  Probe& p = start([](Probe& pr) {
    pr.scene.define_timer("now", [&pr] { pr.trace.push_back("now"); });
    pr.scene.invoke("now", 0);
    pr.trace.push_back("after-invoke");
  });
  // The start-up returned first; its queued run followed at time 0.
  EXPECT_EQ(p.trace, (std::vector<std::string>{"after-invoke", "now"}));
  EXPECT_DOUBLE_EQ(engine.time(), 0.0);
}

TEST_F(EngineTest, RunsDueTogetherGoInStartOrderAndCancelDropsEveryRunOfAName) {
  Probe& p = start([](Probe& pr) {
    pr.scene.define_timer("a", [&pr] { pr.trace.push_back("a"); });
    pr.scene.define_timer("b", [&pr] { pr.trace.push_back("b"); });
    pr.scene.invoke_repeating("b", 0.1, 1);
    pr.scene.invoke_repeating("a", 0.1, 1);
    pr.scene.invoke_repeating("a", 0.5, 1);  // two timers of one name
  });
  engine.advance(0.2);
  EXPECT_EQ(p.trace, (std::vector<std::string>{"b", "a"}));
  p.scene.cancel_invoke("a");
  engine.advance(3);
  EXPECT_EQ(p.trace, (std::vector<std::string>{"b", "a", "b", "b", "b"}));
  EXPECT_FALSE(p.scene.is_invoking("a"));
}

// A timer's name given from one buffer that holds other names in turn is
// read anew each time, never taken for the name it held before.
TEST_F(EngineTest, ANameFromAReusedBufferIsTheNameItNowHolds) {
  std::string name = "alpha";
  name.reserve(32);
  Probe& p = start([&name](Probe& pr) {
    pr.scene.define_timer("alpha", [&pr] { pr.trace.push_back("alpha@" + pr.at()); });
    pr.scene.define_timer("gamma", [&pr] { pr.trace.push_back("gamma@" + pr.at()); });
    pr.scene.invoke(name, 0.1);
    name.assign("gamma");
    pr.scene.invoke(name, 0.2);
    name.assign("alpha");
    pr.scene.cancel_invoke(name);
    name.assign("delta");
    EXPECT_FALSE(pr.scene.is_invoking(name));
  });
  engine.advance(0.3);
  EXPECT_EQ(p.trace, (std::vector<std::string>{"gamma@200"}));
}

TEST_F(EngineTest, TimerThatCancelsItselfStopsAfterThatRun) {
  Probe& p = start([](Probe& pr) {
    pr.scene.define_timer("t", [&pr] {
      pr.trace.push_back("t");
      if (pr.trace.size() == 2) pr.scene.cancel_invoke("t");
    });
    pr.scene.invoke_repeating("t", 0, 0.1);
  });
  engine.advance(1);
  EXPECT_EQ(p.trace.size(), 2u);
}

TEST_F(EngineTest, AnimationFirstPassRunsInsideTheCallAndItsEndOnTheFrameAfterReachingOne) {
  Probe& p = start([](Probe& pr) {
    auto i = std::make_shared<float>(0.0f);
    pr.scene.start_animation("step", [&pr, i](double dt) {
      if (*i >= 1.0f) {
        pr.trace.push_back("end@" + pr.at());
        return false;
      }
      *i += (1.0f / 0.06f) * static_cast<float>(dt);
      pr.trace.push_back("pass@" + pr.at());
      return true;
    });
  });
  ASSERT_EQ(p.trace, (std::vector<std::string>{"pass@0"}));
  engine.advance(0.1);
  // An ordinary reel step of 0.06 s: four passes, the end on the fifth frame.
  EXPECT_EQ(p.trace, (std::vector<std::string>{"pass@0", "pass@17", "pass@33", "pass@50", "end@67"}));
}

TEST_F(EngineTest, WithinAFrameTimersRunBeforeAnimationsAndTheUpdateComesLast) {
  Probe& p = start([](Probe& pr) {
    pr.scene.define_timer("t", [&pr] { pr.trace.push_back("timer"); });
    pr.scene.invoke("t", 1.0 / 60.0);
    pr.scene.start_animation("a", [&pr, first = true](double) mutable {
      if (!first) pr.trace.push_back("anim");
      first = false;
      return pr.trace.size() < 2;
    });
  });
  engine.back();
  engine.frames(1);
  EXPECT_EQ(p.trace, (std::vector<std::string>{"timer", "anim", "back@17"}));
}

TEST_F(EngineTest, SwitchTakesEffectAfterTheHandlerAndEndsTheOldScenesTimers) {
  bool ran_after = false;
  Probe& p = start([&](Probe& pr) {
    pr.scene.define_timer("go", [&pr] {
      pr.scene.switch_scene("Other");
      pr.trace.push_back("still here");
    });
    pr.scene.define_timer("late", [&] { ran_after = true; });
    pr.scene.invoke("go", 0.1);
    pr.scene.invoke("late", 0.1);
  });
  int requests_answered = 0;
  p.scene.http().get("https://example.test/x", [&](const HttpResult&) { ++requests_answered; });
  engine.advance(0.5);
  EXPECT_EQ(engine.scene()->name(), "Other");
  EXPECT_FALSE(ran_after);
  EXPECT_NEAR(engine.time(), 0.4, 1e-9);  // the new scene's own clock began at the switch
  engine.http().reply(1, "late answer");
  EXPECT_EQ(requests_answered, 0);  // dropped with its scene
}

TEST_F(EngineTest, DisabledControlIgnoresATouch) {
  int presses = 0;
  Probe& p = start([](Probe&) {});
  p.scene.on_press("b", [&] { ++presses; });
  EXPECT_EQ(engine.tap("b"), Director::PressResult::Done);
  p.scene.control("b").set_enabled(false);
  EXPECT_EQ(engine.tap("b"), Director::PressResult::Ignored);
  EXPECT_EQ(engine.tap("nothing"), Director::PressResult::Unknown);
  EXPECT_EQ(presses, 1);
}

// Twelve spins of a machine seeded with `seed`, made ready by `set_up`;
// `each` records what a spin left once Start is lit again, and the sounds
// and vibrations follow when `heard`.
using SpinRecord = std::function<void(testing::Machine&, ReelController&, std::ostream&)>;
std::string twelve_spins(unsigned seed, const std::function<void(testing::Machine&)>& set_up, const SpinRecord& each,
                         bool heard) {
  testing::Machine mc;
  set_up(mc);
  mc.engine.random().seed(seed);
  ReelController& m = mc.start();
  std::ostringstream out;
  for (int spin = 0; spin < 12; ++spin) {
    mc.engine.tap("StartButton");
    mc.until_start();
    each(mc, m, out);
  }
  if (heard) {
    for (const auto& e : mc.engine.audio().take())
      out << e.t << ' ' << e.ch << ' ' << e.op << ' ' << e.name << ' ' << e.pitch << '\n';
    for (int v : mc.engine.device().vibrations) out << "vib " << v << '\n';
  }
  return out.str();
}

// A run of the machine, recorded as one text: every sound with its time,
// every vibration and the reels and money at the end of each spin.
std::string machine_run(bool every_frame) {
  return twelve_spins(
      99, [every_frame](testing::Machine& mc) { mc.engine.set_every_frame(every_frame); },
      [](testing::Machine& mc, ReelController& m, std::ostream& out) {
        mc.engine.advance(0.37);  // and a pause at a non-frame instant
        out << m.view().reel1pos << ',' << m.view().reel2pos << ',' << m.view().reel3pos << ' ' << m.view().credits
            << ' ' << m.view().win_bank << ' ' << mc.engine.total_time() << '\n';
      },
      true);
}

TEST(Clock, SpansBeyondItsRangeAreHeldAtItsEndsInsteadOfWrapping) {
  const Ticks most = seconds_to_ticks(kMaxClockSeconds);
  EXPECT_GT(most, 0);
  for (double huge : {1e13, 1e300, std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(seconds_to_ticks(huge), most) << huge;
    EXPECT_EQ(seconds_to_ticks(-huge), -most) << huge;
  }
  EXPECT_EQ(seconds_to_ticks(std::nan("")), 0);
  EXPECT_EQ(seconds_to_ticks(1.5), 90000);
}

TEST_F(EngineTest, ATimerFarBeyondTheClocksRangeNeverRunsAndLeavesTimeMovingForward) {
  Probe& p = start([](Probe& pr) {
    pr.scene.define_timer("never", [&pr] { pr.trace.push_back("never@" + pr.at()); });
    pr.scene.define_timer("tick", [&pr] { pr.trace.push_back("tick@" + pr.at()); });
    pr.scene.invoke("never", 1e300);
    pr.scene.invoke_repeating("tick", 0.5, 1e300);
  });
  engine.advance(3);
  EXPECT_DOUBLE_EQ(engine.time(), 3.0);
  engine.advance(3);
  EXPECT_DOUBLE_EQ(engine.time(), 6.0);
  EXPECT_EQ(p.trace, (std::vector<std::string>{"tick@500"}));
}

// Presentation on and off: the game's events fall on the same frames, the
// presentation runs only when on, and no rule can ask after it.
class PresentationTest : public EngineTest, public ::testing::WithParamInterface<bool> {};

// A glide of `seconds` whose picture counts its passes the way a reel step does.
void glide(Probe& pr, const std::string& name, float seconds, std::function<void()> then = {}) {
  auto i = std::make_shared<float>(0.0f);
  pr.scene.start_glide(
      name,
      [i, seconds](double dt) {
        if (*i >= 1.0f) return false;
        *i += (1.0f / seconds) * static_cast<float>(dt);
        return true;
      },
      [&pr, name, then] {
        pr.trace.push_back(name + "@" + pr.at());
        if (then) then();
      });
}

TEST_P(PresentationTest, GameEventsFallOnTheSameFramesAndPresentationRunsOnlyWhenOn) {
  engine.set_presentation(GetParam());
  Probe& p = start([](Probe& pr) {
    pr.scene.define_timer(
        "lamp", [&pr] { pr.trace.push_back("lamp@" + pr.at()); }, Work::Presentation);
    pr.scene.invoke_repeating("lamp", 0.03, 0.1);
    pr.scene.start_animation(
        "fade", [&pr](double) { return pr.trace.push_back("fade"), false; }, Work::Presentation);
    pr.scene.define_timer("rule", [&pr] { glide(pr, "from-a-timer", 0.06f); });
    pr.scene.invoke("rule", 0.1);
    // Started in the start-up, and handed over inside its end.
    glide(pr, "at-start", 0.06f, [&pr] { glide(pr, "handed-over", 0.05f); });
    pr.scene.on_press("b", [&pr] { glide(pr, "from-a-press", 0.06f); });
  });
  engine.advance(0.205);
  engine.tap("b");
  engine.advance(0.2);
  std::vector<std::string> game, shown;
  for (const auto& t : p.trace) (t.rfind("lamp", 0) == 0 || t == "fade" ? shown : game).push_back(t);
  EXPECT_EQ(game, (std::vector<std::string>{"at-start@67", "handed-over@117", "from-a-timer@150", "from-a-press@267"}));
  if (GetParam()) EXPECT_EQ(shown, (std::vector<std::string>{"fade", "lamp@33", "lamp@133", "lamp@233", "lamp@333"}));
  else EXPECT_TRUE(shown.empty());
  EXPECT_THROW(p.scene.is_invoking("lamp"), std::logic_error);
  EXPECT_EQ(headless::Inspect::invoking(p.scene, "lamp"), GetParam());
}

INSTANTIATE_TEST_SUITE_P(OnAndOff, PresentationTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "On" : "Off"; });

// A jump over known passes: refused where the frames must be stepped (drawn,
// or a game timer run due before its end), else its end falls where a glide
// of as many passes would end.
TEST_F(EngineTest, AJumpEndsWhereItsPassesWouldAndIsRefusedWhereFramesMustBeStepped) {
  struct Case {
    bool presentation;
    double rule_at;  // a game timer's run, or < 0 for none
    bool jumps;
    std::vector<std::string> trace;
  };
  const Case cases[] = {
      {false, -1, true, {"glide@83", "jump@83"}},
      {false, 0.1, true, {"glide@83", "jump@83", "rule@100"}},
      {false, 0.083, false, {"rule@83", "glide@83"}},
      {false, 0.05, false, {"rule@50", "glide@83"}},
      {true, -1, false, {"glide@83"}},
  };
  for (const Case& c : cases) {
    engine.set_presentation(c.presentation);
    bool jumped = false;
    Probe& p = start([&](Probe& pr) {
      pr.scene.define_timer("rule", [&pr] { pr.trace.push_back("rule@" + pr.at()); });
      if (c.rule_at >= 0) pr.scene.invoke("rule", c.rule_at);
      glide(pr, "glide", 0.08f);  // five passes
      jumped = pr.scene.jump_passes("jump", 5, [&pr] { pr.trace.push_back("jump@" + pr.at()); });
    });
    engine.advance(0.2);
    EXPECT_EQ(jumped, c.jumps) << c.presentation << ' ' << c.rule_at;
    EXPECT_EQ(p.trace, c.trace) << c.presentation << ' ' << c.rule_at;
  }
}

// The reels' travel, drawn frame by frame or jumped: each spin ends at the
// same instant with the same stops, money and lamps (sounds are heard only
// where presentation runs).
std::string travel_run(bool presentation) {
  return twelve_spins(
      7, [presentation](testing::Machine& mc) { mc.engine.set_presentation(presentation); },
      [](testing::Machine& mc, ReelController& m, std::ostream& out) {
        out << m.view().reel1pos << ',' << m.view().reel2pos << ',' << m.view().reel3pos << ' '
            << m.view().reel1poscurrent << ',' << m.view().reel2poscurrent << ',' << m.view().reel3poscurrent << ' '
            << m.view().reel1_x << ',' << m.view().reel2_x << ',' << m.view().reel3_x << ' ' << m.view().reelpitch
            << ' ' << m.view().credits << ' ' << m.view().win_bank << ' ' << mc.engine.total_time();
        for (const Image* g : m.grid) out << ' ' << g->sprite();
        out << '\n';
      },
      false);
}

TEST(ReelTravel, DrawnOrJumpedEndsAlikeSpinBySpin) {
  const std::string drawn = travel_run(true);
  EXPECT_FALSE(drawn.empty());
  EXPECT_EQ(drawn, travel_run(false));
}

TEST(FastForward, GivesTheSameRunAsSteppingEveryFrame) {
  const std::string stepped = machine_run(true);
  const std::string jumped = machine_run(false);
  EXPECT_FALSE(stepped.empty());
  EXPECT_EQ(stepped, jumped);
}

}  // namespace
}  // namespace pf
