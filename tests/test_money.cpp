// Money rounding and text.
#include <gtest/gtest.h>

#include <clocale>
#include <locale>

#include "record/money.h"

namespace pf {
namespace {

TEST(Round2, SendsExactHalvesToTheEvenHundredth) {
  struct Case {
    double in, out;
  } cases[] = {{0.125, 0.12}, {0.375, 0.38}, {-0.125, -0.12}, {130.34, 130.34}, {2.5, 2.5}, {0.005, 0.0}};
  for (const auto& c : cases) EXPECT_EQ(round2(c.in), c.out) << c.in;
}

TEST(Round2, RemovesTheDriftOfRepeatedAdditions) {
  double win_bank = 0, profit_bank = 0;
  for (int i = 0; i < 25; ++i) {
    win_bank = round2(win_bank + 0.44);
    profit_bank = round2(profit_bank + 0.04);
  }
  EXPECT_EQ(win_bank, 11.0);
  EXPECT_EQ(profit_bank, 1.0);
}

// Sets a locale with a decimal comma for the life of a test, if the machine has one.
class CommaLocale {
public:
  CommaLocale() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8", "de_DE"}) {
      if (std::setlocale(LC_ALL, name)) {
        active_ = *std::localeconv()->decimal_point == ',';
        if (active_) {
          std::locale::global(std::locale(name));
          return;
        }
      }
    }
  }
  ~CommaLocale() {
    std::setlocale(LC_ALL, "C");
    std::locale::global(std::locale::classic());
  }
  bool active() const { return active_; }

private:
  bool active_ = false;
};

void expect_money_text_round_trips() {
  struct Case {
    double value;
    const char* text;
  } cases[] = {{200.0, "200"}, {130.34, "130.34"}, {0.1 + 0.2, "0.3"}, {12.320000000000002, "12.32"},
               {-3.5, "-3.5"}, {0.0, "0"}, {1234567.89, "1234567.89"}};
  for (const auto& c : cases) {
    EXPECT_EQ(money_text(c.value), c.text);
    auto back = parse_money(money_text(c.value));
    ASSERT_TRUE(back.has_value()) << c.text;
    EXPECT_EQ(money_text(*back), c.text);
  }
  EXPECT_EQ(parse_money("0.3").value(), 0.3);
}

TEST(MoneyText, FifteenSignificantDigitsWithAPoint) { expect_money_text_round_trips(); }

TEST(MoneyText, IsTheSameUnderALocaleWithADecimalComma) {
  CommaLocale locale;
  if (!locale.active()) GTEST_SKIP() << "no locale with a decimal comma on this machine";
  expect_money_text_round_trips();
  EXPECT_EQ(format_N(12345.6), "12,345.60");
}

TEST(MoneyText, TextThatIsNotANumberIsRefused) {
  for (const char* bad : {"", "abc", "12,5", "1.2.3", "nan", "inf", "12x"})
    EXPECT_FALSE(parse_money(bad).has_value()) << bad;
  EXPECT_EQ(parse_money("1e-05").value(), 0.00001);
  EXPECT_EQ(parse_money(" 7.5 ").value(), 7.5);
}

TEST(FormatN, TwoDecimalsAndThousandsSeparators) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {{0, "0.00"},           {9.99, "9.99"},         {10, "10.00"},
               {999.99, "999.99"},    {1000, "1,000.00"},     {12345.6, "12,345.60"},
               {1234567.891, "1,234,567.89"}, {-2.5, "-2.50"}, {-0.001, "0.00"}};
  for (const auto& c : cases) EXPECT_EQ(format_N(c.v), c.text) << c.v;
}

}  // namespace
}  // namespace pf
