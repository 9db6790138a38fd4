// The message display: any text drawn on the 26 cells, and the cells always
// name a sprite.
#include <cstdlib>
#include <string>

#include "machine/controller_access.h"
#include "platform/headless/headless.h"
#include "record/record.h"
#include "scenes/game_scenes.h"

using namespace pf;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built on the first input and kept for all later ones, so the controller's state, including the
  // line last drawn, carries over from one input to the next.
  static headless::Engine* e = [] {
    auto* engine = new headless::Engine();
    register_game_scenes(engine->director());
    record::write_first_game_record(engine->store());
    engine->start("Main");
    return engine;
  }();
  auto* m = e->controller_as<ReelController>();
  if (m == nullptr) std::abort();
  const std::string text(reinterpret_cast<const char*>(data), size);
  // Each change of currency forces a full redraw of the same text; the empty name takes
  // update_display's pound branch.
  for (const char* currency : {"gbp", "usd", "eur", ""}) {
    inside::state(*m).currency_selection = currency;
    inside::state(*m).displayline = text;
    inside::machine(*m).update_display();
    // Looks each cell up by name, "LED[0]" to "LED[25]", and stops the run if one is not found.
    for (int i = 0; i < 26; ++i) {
      Control* c = e->scene()->find("LED[" + std::to_string(i) + "]");
      if (c == nullptr) std::abort();
    }
  }
  return 0;
}
