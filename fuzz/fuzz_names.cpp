// Player names as typed: the refusal rule, URL escaping, the name request's
// fields, and the menu's name entry with the service's answer.
#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <cstdlib>

#include "online/names.h"
#include "online/protocol.h"
#include "platform/headless/headless.h"
#include "scenes/game_scenes.h"

using namespace pf;

namespace {
int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string answer = in.ConsumeRandomLengthString(64);
  const std::string name = in.ConsumeRemainingBytesAsString();

  (void)online::is_refused_name(name);
  // The escaped text holds only unreserved characters and %XX, and reads back.
  const std::string escaped = online::url_escape(name);
  std::string back;
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    const char c = escaped[i];
    if (c == '%') {
      if (i + 2 >= escaped.size()) std::abort();
      const int hi = hex(escaped[i + 1]), lo = hex(escaped[i + 2]);
      if (hi < 0 || lo < 0) std::abort();
      back += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' || c == '~')) std::abort();
      back += c;
    }
  }
  if (back != name) std::abort();
  online::Client client;
  (void)online::check_name_fields(client, name, online::NameCounters{});

  // The menu's name entry, typed and sent, and the answer read.
  headless::Engine e;
  register_game_scenes(e.director());
  e.store().set_int("firstrun", 1);
  e.start("MainMenu");
  e.director().settle();
  if (Control* field = e.scene()->find("inputfield")) {
    field->set_text(name);
    for (const char* press : {"ChallenegeButton", "submit_button", "claimbutton"}) e.tap(press);
    e.director().settle();
    for (const auto& p : std::vector<headless::PendingRequest>(e.http().pending())) e.http().reply(p.id, answer);
    e.director().settle();
    e.advance(1);
  }
  return 0;
}
