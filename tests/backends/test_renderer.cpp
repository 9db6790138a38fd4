// What the renderer says changed in what a scene tells a screen reader: the
// web page's mirror is made again only then, so every change a reader hears
// must count, and the lamps' fades and the reels' scroll must not.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "apps/common/renderer.h"
#include "platform/headless/headless.h"

namespace pf {
namespace {

// Does nothing at the start, so that the scene differs between two looks only by what a test did
// to it.
struct Plain final : Controller {
  void start() override {}
};

// A small screen: a button, a label, a board of three rows, a panel with its
// button and a reel window.
struct Screen {
  // Each Screen has an engine of its own, so a change made for one case cannot leak into the next.
  headless::Engine engine;
  Screen() {
    // The options panel starts hidden, which is what makes showing it a change to be heard.
    const std::vector<ControlSpec> layout = {
        {"StartButton", ControlKind::Button, {10, 10, 100, 100}, "start_light", "", true, {}},
        {"credits", ControlKind::Label, {10, 200, 200, 40}, "", "50", true, {}},
        {"board", ControlKind::List, {10, 300, 400, 200}, "", "", true, {}},
        {"options", ControlKind::Panel, {100, 600, 400, 300}, "panel_options", "", false, {}},
        {"options_close", ControlKind::Button, {120, 620, 80, 80}, "close", "", true, "options"},
        {"ReelView1", ControlKind::ReelView, {10, 950, 200, 300}, "", "", true, {}},
        {"ReelView1Image", ControlKind::Image, {10, 950, 200, 300}, "reel_strip", "", true, {}},
    };
    engine.director().register_scene("Screen", SceneDef{layout, [](Scene&) { return std::make_unique<Plain>(); }});
    engine.start("Screen");
    // Rows can be added only once the engine has started, because s() follows the pointer to the
    // running scene.
    fill_board("10");
  }
  // The three rows the board has room for.
  void fill_board(const std::string& top_score) {
    // This appends and never clears. A caller who wants other rows must clear the board first, or
    // a second call would leave six rows.
    Control::Rows& rows = s().control("board").rows();
    rows.push_back({{"rank", "1"}, {"playername", "Jo"}, {"score", top_score}});
    rows.push_back({{"rank", "2"}, {"playername", "Al"}, {"score", "8"}});
    rows.push_back({{"rank", "3"}, {"playername", "Mo"}, {"score", "5"}});
  }
  Scene& s() { return *engine.scene(); }
  Control& c(const char* name) { return s().control(name); }
};

TEST(SaidChanges, EveryChangeAReaderHearsCountsAndFadesAndScrollsDoNot) {
  struct Case {
    const char* what;
    std::function<void(Screen&)> change;
    bool heard;
  };
  // The flag at the end of each case is what a reader should hear. Opacity 0 counts while 0.5 does
  // not: a fade matters only when it takes the control away.
  const Case cases[] = {
      {"a button disabled, nothing else", [](Screen& t) { t.c("StartButton").set_enabled(false); }, true},
      {"a lamp lit", [](Screen& t) { t.c("StartButton").set_sprite("start_dark"); }, true},
      {"a label's text", [](Screen& t) { t.c("credits").set_text("49"); }, true},
      {"a panel opened", [](Screen& t) { t.c("options").set_shown(true); }, true},
      {"a control moved", [](Screen& t) { t.c("credits").set_position(0, 20); }, true},
      {"a button faded out wholly", [](Screen& t) { t.c("StartButton").set_opacity(0); }, true},
      {"a board row's text",
       [](Screen& t) {
         // Cleared and filled again with 11 for 10, the board still has three rows, so the only
         // difference left is one score's text.
         t.c("board").rows().clear();
         t.fill_board("11");
       },
       true},
      {"the board emptied", [](Screen& t) { t.c("board").rows().clear(); }, true},
      {"a button half faded", [](Screen& t) { t.c("StartButton").set_opacity(0.5f); }, false},
      {"a button tinted",
       [](Screen& t) {
         t.c("StartButton").set_color({0.5f, 0.5f, 0.5f, 1});
       },
       false},
      {"a reel scrolled", [](Screen& t) { t.c("ReelView1").set_position(0, 0.37f); }, false},
      {"a board row out of view",
       [](Screen& t) {
         // The board has room for three rows, so this fourth one is in the data but not on view.
         t.c("board").rows().push_back({{"rank", "4"}, {"playername", "Zed"}});
       },
       false},
  };
  for (const Case& k : cases) {
    // A new screen and a new SaidChanges for each case, so the first call has no earlier state.
    Screen t;
    shell::SaidChanges said;
    EXPECT_FALSE(said.unchanged(t.s(), 0)) << "the first call has nothing to compare with";
    EXPECT_TRUE(said.unchanged(t.s(), 0)) << k.what << ": nothing changed yet";
    k.change(t);
    // unchanged() also takes what it sees as the new state to compare with. That is why the same
    // question, asked again below, answers true.
    EXPECT_EQ(!said.unchanged(t.s(), 0), k.heard) << k.what;
    EXPECT_TRUE(said.unchanged(t.s(), 0)) << k.what << ": heard once";
  }
}

TEST(SaidChanges, WhatTheShellAddsCounts) {
  Screen t;
  shell::SaidChanges said;
  // The first call only sets the state to compare with, so its answer is not used. The scene stays
  // untouched; the step from 7 to 8 is the sole difference.
  said.unchanged(t.s(), 7);
  EXPECT_FALSE(said.unchanged(t.s(), 8)) << "a reel held: the shell's part changed";
  EXPECT_TRUE(said.unchanged(t.s(), 8));
}

}  // namespace
}  // namespace pf
