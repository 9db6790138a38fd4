/*
 * Translates a key name into the name of the control to press, using small tables matched by
 * scene. key_action is the entry for a shell and decides in order: Escape, then a text field that
 * is taking input, then the scene's own keys. top_panel links the last two lookups, since an open
 * panel both silences the scene's keys and decides what Escape presses.
 */
#include "scenes/keys.h"

#include <set>

namespace pf {

const std::vector<KeyBinding>& key_bindings() {
  static const std::vector<KeyBinding> keys = {
      {"Main", "Space", "StartButton"}, {"Main", "Return", "StartButton"}, {"Main", "1", "HoldButton1"},
      {"Main", "2", "HoldButton2"},     {"Main", "3", "HoldButton3"},      {"Main", "T", "TransferButton"},
  };
  return keys;
}

const std::vector<PanelCloser>& panel_closers() {
  static const std::vector<PanelCloser> closers = {
      {"Main", "panel_howto", "howto_close"},          {"Main", "wintable", "close_wintable"},
      {"Main", "panel_options", "close_options"},      {"Main", "panel_menu", "menu_no"},
      {"MainMenu", "panel_howto", "howto_close"},      {"MainMenu", "panel_quitgame", "no_button"},
      {"MainMenu", "panel_nointernet", "close_panel"}, {"MainMenu", "panel_entername", "close_entername"},
  };
  return closers;
}

std::string text_field_submit(const Scene& scene, std::string_view field) {
  if (scene.name() == "MainMenu" && field == "inputfield") return "submit_button";
  return {};
}

// A panel is known by having children, not by its kind, so the parents are collected first. The
// list is then walked from its end, because later controls lie over earlier ones.
const Control* top_panel(const Scene& scene) {
  std::set<const Control*> parents;
  for (const auto& c : scene.controls())
    if (c->parent()) parents.insert(c->parent());
  const auto& controls = scene.controls();
  for (auto it = controls.rbegin(); it != controls.rend(); ++it)
    if (parents.count(it->get()) && (*it)->visible()) return it->get();
  return nullptr;
}

std::string key_press(const Scene& scene, std::string_view key) {
  // With a panel open, Space must not start a spin underneath it.
  if (top_panel(scene)) return {};
  for (const auto& k : key_bindings())
    if (k.scene == scene.name() && k.key == key) return std::string(k.press);
  return {};
}

std::string escape_press(const Scene& scene) {
  const Control* top = top_panel(scene);
  if (!top) return {};
  for (const auto& c : panel_closers())
    if (c.scene == scene.name() && c.panel == top->name()) return std::string(c.press);
  return {};
}

KeyAction key_action(const Scene& scene, std::string_view key, std::string_view field) {
  KeyAction out;
  // Tested before the field, so Escape also works while text is being typed.
  if (key == "Escape") {
    // The top panel's own close first; the back key when it has none.
    out.leave_field = true;
    out.press = escape_press(scene);
    // On "Main" with "wintable" on top the press is "close_wintable" and back stays false; with no
    // panel open the press is empty and back is true.
    out.back = out.press.empty();
  } else if (!field.empty()) {
    // Typing goes to the field; Enter submits it.
    if (key == "Return") {
      // Return releases the field even where it has no submit control. Other keys leave the action
      // empty, so a "1" typed into a name does not press a hold button.
      out.leave_field = true;
      out.press = text_field_submit(scene, field);
    }
  } else {
    out.press = key_press(scene, key);
  }
  return out;
}

}  // namespace pf
