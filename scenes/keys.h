// The keyboard: which press a key means in a scene, and what Escape closes.
// Every shell with a keyboard (the desktop, the browser) reads this one map.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/engine.h"

namespace pf {

struct KeyBinding {
  std::string_view scene;
  std::string_view key;    // "Space", "Return", "1", "2", "3", "T": the names both shells give keys
  std::string_view press;  // the control or handler it presses
};

const std::vector<KeyBinding>& key_bindings();

struct PanelCloser {
  std::string_view scene;
  std::string_view panel;
  std::string_view press;  // the panel's own close, no, or back button
};

const std::vector<PanelCloser>& panel_closers();

// The press a key means in the running scene, or empty for none. Keys
// reach the cabinet only while no panel is open, as touches do.
std::string key_press(const Scene& scene, std::string_view key);

// What Escape does: the close of the topmost open panel, or empty, which
// means the back key (a panel without a close of its own, or none open).
std::string escape_press(const Scene& scene);

// The press that Enter in a text field means (its panel's submit), or empty.
std::string text_field_submit(const Scene& scene, std::string_view field);

// The topmost shown panel (a control that holds others), or nullptr.
const Control* top_panel(const Scene& scene);

// What a key means in the running scene, as every shell reads it: a press,
// the back key, and whether the text field taking typed text lets go.
// `field` is that field's name, or empty. Keys: "Escape" (or the device's
// back), "Return", "Space", "1" to "3", "T"; any other key means nothing.
struct KeyAction {
  std::string press;
  bool back = false;
  bool leave_field = false;
};
KeyAction key_action(const Scene& scene, std::string_view key, std::string_view field);

}  // namespace pf
