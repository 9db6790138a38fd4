// The keyboard map: every key presses a control its scene has, Escape closes
// the open panel with that panel's own button before it means back, and the
// how-to-play panel turns its pages.
#include <gtest/gtest.h>

#include "apps/common/scene_geometry.h"
#include "machine_fixture.h"
#include "scenes/how_to_play.h"
#include "scenes/keys.h"
#include "scenes/main_menu.h"

namespace pf {
namespace {

using testing::first_run_record;

// A running scene with nothing lying over it. The scenes are registered and the stored record is
// written before start(), so that the scene starts from them. Afterwards panels are hidden by
// their kind, and the dimming layer and the win table by name.
struct Started {
  headless::Engine engine;
  explicit Started(std::string_view scene) {
    register_game_scenes(engine.director());
    first_run_record(engine.store());
    engine.store().set_int("firstrun", 1);
    engine.start(scene);
    // Whatever the start-up opened (a challenge's start panel) is closed.
    for (const auto& c : engine.scene()->controls())
      if (c->kind() == ControlKind::Panel || c->name() == "blackout" || c->name() == "wintable") c->set_shown(false);
  }
  // Asks the engine on each call, so it follows a change of scene, which a reference kept from
  // earlier would not.
  Scene& s() { return *engine.scene(); }
};

TEST(Keys, EveryBoundKeyPressesAControlOfItsSceneAndStartSpins) {
  // A new engine for each binding keeps one case from affecting the next. Three things must agree:
  // the control exists, it has a press handler, and the key leads to that same control.
  for (const auto& k : key_bindings()) {
    Started st(k.scene);
    EXPECT_NE(st.s().find(k.press), nullptr) << k.key << " -> " << k.press;
    EXPECT_TRUE(st.s().has_press_handler(k.press)) << k.press;
    EXPECT_EQ(key_press(st.s(), k.key), k.press);
  }
  Started st("Main");
  // Read from the store before the tap and compared with the controller's count after it, so the
  // spin is seen to cost exactly one credit.
  const int credits = st.engine.store().get_int("credits");
  ASSERT_EQ(st.engine.tap(key_press(st.s(), "Space")), Director::PressResult::Done);
  auto* m = st.engine.controller_as<ReelController>();
  EXPECT_EQ(m->view().credits, credits - 1);
  EXPECT_EQ(key_press(st.s(), "Q"), "");
  EXPECT_EQ(key_press(st.s(), "1"), "HoldButton1");
}

TEST(Keys, NoKeyReachesTheCabinetWhileAPanelIsOpen) {
  Started st("Main");
  st.s().control("blackout").set_shown(true);
  st.s().control("panel_options").set_shown(true);
  // Without a panel Space, Return, 1, 2 and T each name a control. With one shown the lookup
  // itself gives an empty name, so no tap is even tried.
  for (const char* key : {"Space", "Return", "1", "2", "3", "T"}) EXPECT_EQ(key_press(st.s(), key), "") << key;
}

TEST(Keys, EscapeClosesTheTopPanelWithItsOwnButtonAndIsTheBackKeyOtherwise) {
  for (const auto& c : panel_closers()) {
    Started st(c.scene);
    EXPECT_EQ(escape_press(st.s()), "") << "nothing open: the back key";
    // How-to-play is opened through its button because closing it hides the dimming layer only if
    // opening it had shown that layer. Setting the two flags by hand would skip that step.
    if (c.panel == "panel_howto") {
      ASSERT_EQ(st.engine.tap("HowToPlayButton"), Director::PressResult::Done);
    } else {
      st.s().control("blackout").set_shown(true);
      st.s().control(c.panel).set_shown(true);
    }
    ASSERT_EQ(escape_press(st.s()), c.press) << c.panel;
    EXPECT_EQ(st.engine.tap(c.press), Director::PressResult::Done) << c.press;
    EXPECT_FALSE(st.s().control(c.panel).shown()) << c.panel;
    EXPECT_FALSE(st.s().control("blackout").shown()) << c.panel;
    EXPECT_EQ(st.engine.scene()->name(), c.scene) << "closing a panel stays in the scene";
  }
  // A panel with no close of its own: Escape is the back key, which asks to leave.
  Started st("Main");
  st.s().control("blackout").set_shown(true);
  st.s().control("panel_gameover").set_shown(true);
  EXPECT_EQ(escape_press(st.s()), "");
  // Two panels: the one drawn on top closes first.
  st.s().control("panel_gameover").set_shown(false);
  st.s().control("wintable").set_shown(true);
  st.s().control("panel_options").set_shown(true);
  EXPECT_EQ(top_panel(st.s())->name(), "panel_options");
  EXPECT_EQ(escape_press(st.s()), "close_options");
  // Closing the options uncovers the win table, and the same key now names another button: the
  // answer follows what is shown at that moment.
  st.engine.tap("close_options");
  EXPECT_EQ(escape_press(st.s()), "close_wintable");
}

// The one way in for keys that both shells take: a table of what a key
// means with a panel open or a field taking typed text.
TEST(Keys, EachKeyMeansOneThingWithPanelsAndTheNameFieldAsEveryShellReadsIt) {
  struct Case {
    const char* scene;
    const char* open;  // a panel shown over the dimming layer, or empty
    // The field that is taking typed text, or empty for none. While a name is typed, Space and the
    // digits belong to the text and must press nothing.
    const char* field;
    const char* key;
    const char* press;
    bool back, leave_field;
  };
  // In these rows back is true just for Escape with no panel open, where press is empty.
  // leave_field is true wherever the key is Escape, with or without a field, and for Return in the
  // name field, where the same key also submits.
  const Case cases[] = {
      {"Main", "", "", "Space", "StartButton", false, false},
      {"Main", "", "", "Return", "StartButton", false, false},
      {"Main", "", "", "2", "HoldButton2", false, false},
      {"Main", "", "", "T", "TransferButton", false, false},
      {"Main", "", "", "Escape", "", true, true},
      {"Main", "", "", "F1", "", false, false},
      {"Main", "panel_options", "", "Space", "", false, false},
      {"Main", "panel_options", "", "T", "", false, false},
      {"Main", "wintable", "", "Return", "", false, false},
      {"Main", "panel_options", "", "Escape", "close_options", false, true},
      {"Main", "panel_menu", "", "Escape", "menu_no", false, true},
      {"MainMenu", "panel_entername", "inputfield", "Return", "submit_button", false, true},
      {"MainMenu", "panel_entername", "inputfield", "Space", "", false, false},
      {"MainMenu", "panel_entername", "inputfield", "1", "", false, false},
      {"MainMenu", "panel_entername", "inputfield", "Escape", "close_entername", false, true},
      {"MainMenu", "panel_quitgame", "", "Escape", "no_button", false, true},
  };
  for (const Case& c : cases) {
    // Each row gets its own scene, so no panel is left open from the row before.
    Started st(c.scene);
    if (*c.open) {
      st.s().control("blackout").set_shown(true);
      st.s().control(c.open).set_shown(true);
    }
    const KeyAction act = key_action(st.s(), c.key, c.field);
    const std::string what = std::string(c.scene) + " " + c.open + " [" + c.field + "] " + c.key;
    EXPECT_EQ(act.press, c.press) << what;
    EXPECT_EQ(act.back, c.back) << what;
    EXPECT_EQ(act.leave_field, c.leave_field) << what;
  }
}

// A touch, and a press from the web page's mirror of the buttons, reach a
// control only when nothing lies over it: under the first-start currency
// panel the menu takes nothing.
TEST(Keys, NoTouchOrMirroredPressReachesAControlUnderAnOpenPanel) {
  Started st("MainMenu");
  Scene& s = st.s();
  // The button is reachable at first, so the refusals that follow are due to the open panel and
  // not to the button itself.
  EXPECT_TRUE(shell::reachable(s, s.control("QuickGameButton")));
  s.control("blackout").set_shown(true);
  s.control("set_currency").set_shown(true);
  EXPECT_FALSE(shell::reachable(s, s.control("QuickGameButton")));
  EXPECT_FALSE(shell::reachable(s, s.control("HowToPlayButton")));
  // The buttons are counted so that the loop cannot pass by finding none.
  int own = 0;
  for (const auto& c : s.controls())
    if (c->parent() == &s.control("set_currency") && c->kind() == ControlKind::Button) {
      EXPECT_TRUE(shell::reachable(s, *c)) << c->name();
      ++own;
    }
  EXPECT_GE(own, 3) << "the currency panel's own buttons";
}

TEST(HowToPlay, OpensOnItsFirstPageTurnsEveryPageAndClosesFromMenuAndMachine) {
  const auto& pages = how_to_play_pages();
  // Besides asking for a real guide, this keeps pages.size() - 2 below in range: with fewer than
  // two pages the unsigned subtraction would wrap round.
  ASSERT_GE(pages.size(), 5u);
  for (const char* scene : {"MainMenu", "Main"}) {
    Started st(scene);
    Scene& s = st.s();
    ASSERT_EQ(st.engine.tap("HowToPlayButton"), Director::PressResult::Done) << scene;
    EXPECT_TRUE(s.control("panel_howto").visible());
    EXPECT_TRUE(s.control("blackout").shown());
    EXPECT_EQ(st.engine.tap("howto_prev"), Director::PressResult::Ignored) << "no page before the first";
    // Checks page i and then steps on, except at the end, so the loop leaves the panel on the last
    // page. With five pages the label would run from "1 / 5" to "5 / 5".
    for (std::size_t i = 0; i < pages.size(); ++i) {
      EXPECT_EQ(s.control("howto_picture").sprite(), pages[i].picture);
      EXPECT_EQ(s.control("howto_text").text(), pages[i].text);
      EXPECT_EQ(s.control("howto_page").text(), std::to_string(i + 1) + " / " + std::to_string(pages.size()));
      if (i + 1 < pages.size()) {
        EXPECT_EQ(st.engine.tap("howto_next"), Director::PressResult::Done);
      }
    }
    EXPECT_EQ(st.engine.tap("howto_next"), Director::PressResult::Ignored) << "no page after the last";
    st.engine.tap("howto_prev");
    // One step back from the last page is index size() - 2, which also proves that the ignored tap
    // did not move the page.
    EXPECT_EQ(s.control("howto_picture").sprite(), pages[pages.size() - 2].picture);
    st.engine.tap("howto_close");
    EXPECT_FALSE(s.control("panel_howto").shown());
    EXPECT_FALSE(s.control("blackout").shown());
    // Opened again, it starts from the first page.
    st.engine.tap("HowToPlayButton");
    EXPECT_EQ(s.control("howto_picture").sprite(), pages[0].picture);
  }
}

TEST(HowToPlay, OverAnOpenPanelItLeavesTheDimmingLayerToThatPanel) {
  Started st("MainMenu");
  // The dimming layer is up before how-to-play opens, so it belongs to the currency panel. Were it
  // hidden on closing, that panel would stand over an undimmed menu.
  st.s().control("blackout").set_shown(true);
  st.s().control("set_currency").set_shown(true);
  st.engine.tap("HowToPlayButton");
  st.engine.tap("howto_close");
  EXPECT_TRUE(st.s().control("blackout").shown());
  EXPECT_TRUE(st.s().control("set_currency").shown());
}

TEST(NameField, StartsEmptyWithItsHintApartFromTheTextAndTypingGivesJustTheName) {
  Started st("MainMenu");
  Control& field = st.s().control("inputfield");
  EXPECT_EQ(field.text(), "");
  EXPECT_EQ(field.placeholder(), "Enter Name");
  // Typing is imitated by appending to the present text. If the hint were stored as text, this
  // would give "Enter NameTester" and the name check would fail.
  field.set_text(field.text() + "Tester");
  auto* m = st.engine.controller_as<MenuController>();
  st.engine.tap("submit_button");
  EXPECT_EQ(m->playername, "Tester");
  ASSERT_FALSE(st.engine.http().pending().empty());
  // Searches the fields of the pending requests for the name, whichever request or key carries it.
  bool sent = false;
  for (const auto& r : st.engine.http().pending())
    for (const auto& [k, v] : r.fields) sent = sent || v == "Tester";
  EXPECT_TRUE(sent);
}

}  // namespace
}  // namespace pf
