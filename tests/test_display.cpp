// The message display: the character table, the currency sign read at
// drawing time, and the bank and credits line.
#include <limits>
#include <string>
#include <vector>

#include "machine_fixture.h"

namespace pf {
namespace {

using testing::Machine;

// The sprite of an unlit cell. A space in the text gives the same one, so a dark cell does not
// tell a space from the end of the text.
const std::string kDark = "led_segments/lednone";

std::string cell(ReelController& m, int i) { return m.LED[static_cast<std::size_t>(i)]->sprite(); }

std::vector<std::string> cells(ReelController& m) {
  std::vector<std::string> out;
  for (Image* c : m.LED) out.push_back(c->sprite());
  return out;
}

// The currency is set on every call, so a test that leaves it out gets pounds whatever an earlier
// draw chose.
void draw(ReelController& m, const std::string& text, const char* currency = "gbp") {
  inside::state(m).currency_selection = currency;
  inside::state(m).displayline = text;
  inside::machine(m).update_display();
}

TEST(LedDisplay, EveryCharacterOfTheTableHasItsSprite) {
  Machine mc;
  ReelController& m = mc.start();
  // Several characters can share a sprite: = and ^ both give equals, and a letter gives the same
  // one in either case.
  struct Case {
    const char* ch;
    const char* suffix;
  } cases[] = {
      {" ", "none"},
      {">", "right"},
      {"<", "left"},
      {".", "dot"},
      {"=", "equals"},
      {"^", "equals"},
      {"\\", "backslash"},
      {"/", "forwardslash"},
      {"!", "exclamation"},
      {",", "comma"},
      {"-", "minus"},
      {"'", "dash"},
      {"?", "question"},
      {"_", "underscore"},
      {"*", "star"},
      {"+", "plus"},
      {"A", "a"},
      {"Z", "z"},
      {"a", "a"},
      {"q", "q"},
      {"0", "0"},
      {"7", "7"},
      {"9", "9"},
      // Outside the sprite set: the name is formed all the same.
      {":", ":"},
      {")", ")"},
  };
  for (const auto& c : cases) {
    // The X on each side shows that the character takes exactly one cell: the second X must land
    // in cell 2 and cell 3 must stay dark.
    draw(m, std::string("X") + c.ch + "X");
    EXPECT_EQ(cell(m, 1), std::string("led_segments/led") + c.suffix) << '"' << c.ch << '"';
    EXPECT_EQ(cell(m, 0), "led_segments/ledx");
    EXPECT_EQ(cell(m, 2), "led_segments/ledx");
    EXPECT_EQ(cell(m, 3), kDark);
  }
}

TEST(LedDisplay, PoundSignFollowsTheCurrencyAtDrawingTime) {
  Machine mc;
  ReelController& m = mc.start();
  // The literal is split after the sign because a hex escape takes in every hex digit that
  // follows, and the 2 of the amount would become part of it.
  const std::string text =
      "    YOU'VE WON \xC2\xA3"
      "2.00";
  struct Case {
    const char* currency;
    const char* sign;
  } cases[] = {{"gbp", "led_segments/ledpound"},
               {"usd", "led_segments/leddollar"},
               {"eur", "led_segments/lednone"},
               {"", "led_segments/ledpound"},
               {"yen", "led_segments/ledpound"}};
  // The text is the same in each case and only the currency differs. Euro leaves the cell dark,
  // and an unknown name such as yen falls back to the pound.
  for (const auto& c : cases) {
    draw(m, text, c.currency);
    // Four spaces, YOU'VE, a space, WON and a space fill cells 0 to 14, which puts the sign in 15
    // and the amount in 16 to 19.
    EXPECT_EQ(cell(m, 15), c.sign) << c.currency;
    // The sign is one character: the amount follows in the next cells.
    EXPECT_EQ(cell(m, 16), "led_segments/led2");
    EXPECT_EQ(cell(m, 17), "led_segments/leddot");
    EXPECT_EQ(cell(m, 7), "led_segments/leddash");
    EXPECT_EQ(cell(m, 3), kDark);
    EXPECT_EQ(cell(m, 20), kDark);
  }
}

TEST(LedDisplay, EmptyTextDarkensEveryCellAndLongTextIsCut) {
  Machine mc;
  ReelController& m = mc.start();
  // 30 characters for 26 cells: Z takes the last one and the four digits are dropped.
  draw(m, "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234");
  EXPECT_EQ(cell(m, 0), "led_segments/leda");
  EXPECT_EQ(cell(m, 25), "led_segments/ledz");

  draw(m, "");
  // Compares the whole row, so it also fixes the number of cells at 26.
  EXPECT_EQ(cells(m), std::vector<std::string>(26, kDark));

  // A shorter text leaves the cells after it dark, whatever was there.
  draw(m, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  draw(m, "HI");
  EXPECT_EQ(cell(m, 1), "led_segments/ledi");
  for (int i = 2; i < 26; ++i) EXPECT_EQ(cell(m, i), kDark) << i;
}

TEST(LedDisplay, OtherTextKeepsReadableSpriteNames) {
  Machine mc;
  ReelController& m = mc.start();
  // A character of several bytes is one cell; a stray byte is one cell too,
  // drawn as the replacement sign.
  draw(m,
       "\xC3\xA9"
       "A\xFF"
       "B\xE2\x82\xAC");
  // Nine bytes make five cells: a two-byte letter, A, the stray byte, B and a three-byte sign. The
  // euro sign written in the text keeps its own name; only the pound sign is swapped for the
  // currency.
  EXPECT_EQ(cell(m, 0), "led_segments/led\xC3\xA9");
  EXPECT_EQ(cell(m, 1), "led_segments/leda");
  EXPECT_EQ(cell(m, 2), "led_segments/led\xEF\xBF\xBD");
  EXPECT_EQ(cell(m, 3), "led_segments/ledb");
  EXPECT_EQ(cell(m, 4), "led_segments/led\xE2\x82\xAC");
  EXPECT_EQ(cell(m, 5), kDark);
  // A sign cut short at the end of the text.
  draw(m, "A\xC2");
  // A lead byte with nothing after it becomes one replacement cell, and drawing stops there
  // without reading past the end.
  EXPECT_EQ(cell(m, 1), "led_segments/led\xEF\xBF\xBD");
  EXPECT_EQ(cell(m, 2), kDark);
}

TEST(ShowCreds, SpacingPutsTheCreditsInCell24) {
  Machine mc;
  ReelController& m = mc.start();
  // The gap narrows as the bank grows, down to 15 spaces from 1,000 up. 1,234.00 fills cells 1 to
  // 8 and the credits start at 24; 12,345.60 needs one cell more and pushes them to 25.
  struct Case {
    double bank;
    int credits;
    const char* line;  // after the sign
  } cases[] = {
      {0, 50, "0.00                   50"},      {4.5, 50, "4.50                   50"},
      {9.99, 7, "9.99                   7"},     {9.99, 123, "9.99                   123"},
      {10, 50, "10.00                  50"},     {999.99, 7, "999.99                 7"},
      {1000, 50, "1,000.00               50"},   {1234, 7, "1,234.00               7"},
      {12345.6, 7, "12,345.60               7"}, {12345.6, 123, "12,345.60               123"},
  };
  for (const auto& c : cases) {
    inside::state(m).bank = c.bank;
    inside::state(m).credits = c.credits;
    inside::machine(m).show_creds();
    EXPECT_EQ(m.view().displayline, std::string("\xC2\xA3") + c.line) << c.bank;
    EXPECT_EQ(cell(m, 0), "led_segments/ledpound");
    const std::string credits = std::to_string(c.credits);
    // Below 10,000 the first digit stands in cell 24; above, one further.
    const int first = c.bank < 10000 ? 24 : 25;
    EXPECT_EQ(cell(m, first), std::string("led_segments/led") + credits[0]) << c.bank;
    EXPECT_EQ(cell(m, first - 1), kDark) << c.bank;
    // Keeps the test inside the 26 cells. With 12,345.60 and 123 credits only the 1 fits on the
    // display, although the line still holds all three digits.
    if (first + 1 < 26 && credits.size() > 1) {
      EXPECT_EQ(cell(m, first + 1), std::string("led_segments/led") + credits[1]) << c.bank;
    }
  }
}

TEST(ShowCreds, ABankOutOfTheOrdinaryIsStillShown) {
  Machine mc;
  ReelController& m = mc.start();
  inside::state(m).credits = 5;
  inside::state(m).bank = std::numeric_limits<double>::quiet_NaN();
  inside::machine(m).show_creds();
  // Lengths here are in bytes: the sign takes two, so five bytes cover the sign and NaN, and the
  // 13 below cover the sign and eleven characters of the number.
  EXPECT_EQ(m.view().displayline.substr(0, 5), "\xC2\xA3NaN");
  inside::state(m).bank = 1e100;
  inside::machine(m).show_creds();
  // 1e100 has 101 digits, so the first group holds two. Only the start is compared, as the amount
  // runs far beyond the display.
  EXPECT_EQ(m.view().displayline.substr(0, 13),
            "\xC2\xA3"
            "10,000,000,");
  inside::state(m).bank = -3;
  inside::machine(m).show_creds();
  EXPECT_EQ(m.view().displayline, "\xC2\xA3-3.00                   5");
}

TEST(ShowCreds, StartUpShowsTheStoredBankAndCredits) {
  Machine mc([](Store& s) {
    testing::first_run_record(s);
    s.set_string("bank", "1234.5");
    s.set_int("credits", 12);
  });
  ReelController& m = mc.start();
  // The stored text 1234.5 comes back with a thousands comma and two decimals, and the line is
  // drawn by start-up itself without a call from the test.
  EXPECT_EQ(m.view().displayline,
            "\xC2\xA3"
            "1,234.50               12");
  EXPECT_EQ(cell(m, 1), "led_segments/led1");
  EXPECT_EQ(cell(m, 2), "led_segments/ledcomma");
  EXPECT_EQ(cell(m, 24), "led_segments/led1");
  EXPECT_EQ(cell(m, 25), "led_segments/led2");
}

TEST(ShowCreds, CurrencyChangeRedrawsTheSign) {
  Machine mc([](Store& s) {
    testing::first_run_record(s);
    s.set_string("bank", "3");
  });
  ReelController& m = mc.start();
  ASSERT_EQ(cell(m, 0), "led_segments/ledpound");
  // The tap alone redraws the line. With euros the sign's cell goes dark but is still taken up, so
  // the 3 stays in cell 1 and nothing shifts.
  mc.engine.tap("eurbutton");
  EXPECT_EQ(cell(m, 0), kDark);
  EXPECT_EQ(cell(m, 1), "led_segments/led3");
  mc.engine.tap("usdbutton");
  EXPECT_EQ(cell(m, 0), "led_segments/leddollar");
  mc.engine.tap("gbpbutton");
  EXPECT_EQ(cell(m, 0), "led_segments/ledpound");
}

}  // namespace
}  // namespace pf
