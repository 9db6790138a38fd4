// The number text table, run on code built by em++ (under node): the web
// build must write exactly what the native build writes.
#include <cstdio>
#include <string>

#include "../number_text_cases.h"
#include "record/money.h"

namespace {
int failures = 0;
void expect(const std::string& got, const char* want, const char* what, const char* value) {
  if (!want || got == want) return;
  std::printf("%s of %s: got \"%s\", want \"%s\"\n", what, value, got.c_str(), want);
  ++failures;
}
}  // namespace

int main() {
  for (const auto& c : pf::testing::number_text_cases) {
    std::string plain;
    pf::append_number_text(plain, c.value);
    expect(plain, c.plain, "number text", c.plain);
    expect(pf::money_text(c.value), c.stored, "money text", c.plain);
    expect(pf::format_N(c.value), c.shown, "{0:N}", c.plain);
    expect(pf::money_text(pf::round2(c.value)), c.rounded, "rounded money text", c.plain);
    auto back = pf::parse_money(c.stored);
    expect(back ? pf::money_text(*back) : "(not read)", c.stored, "money read back", c.plain);
  }
  std::printf("%s\n", failures ? "number text differs on this build" : "number text: all cases match");
  return failures ? 1 : 0;
}
