// Money rounding and text.
#include <gtest/gtest.h>

#include <clocale>
#include <locale>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

#include "machine_fixture.h"
#include "number_text_cases.h"
#include "record/money.h"

namespace pf {
namespace {

TEST(Round2, SendsExactHalvesToTheEvenHundredth) {
  // The first three inputs are exact in binary, so they are true ties: 12.5 hundredths goes to 12
  // and 37.5 to 38. The double nearest 0.005 is not exactly a half, yet it too must go to the even
  // side, 0.
  struct Case {
    double in, out;
  } cases[] = {{0.125, 0.12}, {0.375, 0.38}, {-0.125, -0.12}, {130.34, 130.34}, {2.5, 2.5}, {0.005, 0.0}};
  for (const auto& c : cases) EXPECT_EQ(round2(c.in), c.out) << c.in;
}

TEST(Round2, RemovesTheDriftOfRepeatedAdditions) {
  // The result is rounded after each addition, so an error never grows past one step. 25 times
  // 0.44 must give exactly 11.0 and 25 times 0.04 exactly 1.0, hence EXPECT_EQ and no tolerance.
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
      // A null return means the machine lacks this locale, and the next name is tried.
      if (std::setlocale(LC_ALL, name)) {
        // The name alone proves nothing, so the decimal point now in force is read back. A locale
        // that fails this check stays set until a later name replaces it or the destructor runs.
        active_ = *std::localeconv()->decimal_point == ',';
        if (active_) {
          // Sets the C++ global locale too, so that streams created later use the comma as well as
          // the C functions.
          std::locale::global(std::locale(name));
          return;
        }
      }
    }
  }
  // Goes back to the classic locale, not to whatever was set before the test. This also undoes a
  // locale that was set but turned out to have no comma.
  ~CommaLocale() {
    std::setlocale(LC_ALL, "C");
    std::locale::global(std::locale::classic());
  }
  bool active() const { return active_; }

private:
  bool active_ = false;
};

// Returns void because ASSERT_TRUE needs that; a fatal failure leaves this helper but not the test
// that called it.
void expect_money_text_round_trips() {
  struct Case {
    double value;
    const char* text;
  } cases[] = {{200.0, "200"}, {130.34, "130.34"}, {0.1 + 0.2, "0.3"},        {12.320000000000002, "12.32"},
               {-3.5, "-3.5"}, {0.0, "0"},         {1234567.89, "1234567.89"}};
  for (const auto& c : cases) {
    EXPECT_EQ(money_text(c.value), c.text);
    auto back = parse_money(money_text(c.value));
    ASSERT_TRUE(back.has_value()) << c.text;
    // Compares texts, not doubles, because the text drops digits: 0.1 + 0.2 is written as "0.3"
    // and reads back as 0.3, a different double from the one that went in.
    EXPECT_EQ(money_text(*back), c.text);
  }
  EXPECT_EQ(parse_money("0.3").value(), 0.3);
}

TEST(MoneyText, FifteenSignificantDigitsWithAPoint) { expect_money_text_round_trips(); }

TEST(MoneyText, IsTheSameUnderALocaleWithADecimalComma) {
  CommaLocale locale;
  // The skip returns from the test, and the destructor of the locale object still resets whatever
  // was set.
  if (!locale.active()) GTEST_SKIP() << "no locale with a decimal comma on this machine";
  expect_money_text_round_trips();
  // Here the comma separates thousands and the point stays decimal, the reverse of what the active
  // locale would print.
  EXPECT_EQ(format_N(12345.6), "12,345.60");
}

TEST(MoneyText, TextThatIsNotANumberIsRefused) {
  // The whole text has to be a number: "12x" is refused for its tail and "12,5" for its comma.
  // "nan" and "inf" are refused although the C library's strtod reads both.
  for (const char* bad : {"", "abc", "12,5", "1.2.3", "nan", "inf", "12x"})
    EXPECT_FALSE(parse_money(bad).has_value()) << bad;
  EXPECT_EQ(parse_money("1e-05").value(), 0.00001);
  // Spaces on either side are allowed, unlike other stray characters.
  EXPECT_EQ(parse_money(" 7.5 ").value(), 7.5);
}

// The same table runs on the web build's code (tests/web/number_text_check.cpp).
TEST(NumberText, AwkwardValuesGiveTheSameBytesOnEveryBuild) {
  for (const auto& c : testing::number_text_cases) {
    std::string plain;
    append_number_text(plain, c.value);
    EXPECT_EQ(plain, c.plain) << c.plain;
    EXPECT_EQ(money_text(c.value), c.stored) << c.plain;
    // A row with a null display text skips only this check; the others still run.
    if (c.shown) {
      EXPECT_EQ(format_N(c.value), c.shown) << c.plain;
    }
    EXPECT_EQ(money_text(round2(c.value)), c.rounded) << c.plain;
    auto back = parse_money(c.stored);
    ASSERT_TRUE(back.has_value()) << c.stored;
    EXPECT_EQ(money_text(*back), c.stored);
  }
}

// Whole hundredths take a quicker road than printf; it must give printf's bytes.
std::string printf_text(const char* format, double v) {
  // Enough even for "%.2f" of the largest double, which has 309 digits before the point.
  char buf[512];
  std::snprintf(buf, sizeof buf, format, v);
  std::string s = buf;
  std::replace(s.begin(), s.end(), ',', '.');  // whatever locale an earlier test left
  return s;
}

std::string printf_shown(double v) {
  const std::string digits = printf_text("%.2f", std::fabs(v));
  const std::size_t point = digits.find('.');
  std::string out;
  // The sign was taken off by fabs and comes back only if a digit other than 0 is left: -0.001
  // prints as 0.00 with no minus, -2.5 as -2.50.
  if (std::signbit(v) && digits.find_first_not_of("0.") != std::string::npos) out += '-';
  for (std::size_t i = 0; i < point; ++i) {
    // A comma goes in wherever a multiple of three digits remains before the point. For 12345.60
    // the point is at 5, so the one comma falls at i = 2, giving 12,345.60.
    if (i > 0 && (point - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out + digits.substr(point);
}

TEST(NumberText, WholeHundredthsGiveWhatPrintfGives) {
  std::vector<double> values;
  for (long long c = -250000; c <= 250000; ++c) values.push_back(static_cast<double>(c) / 100.0);
  // Hundredths around the change from 14 to 15 digits, and around 2^53, where a double stops
  // holding every whole number and 16 digits are one more than %.15g prints.
  for (long long c : {99999999999999LL, 99999999999900LL, 100000000000000LL, 123456789012345LL, 1LL << 53})
    for (long long d = -3; d <= 3; ++d) {
      values.push_back(static_cast<double>(c + d) / 100.0);
      values.push_back(-static_cast<double>(c + d) / 100.0);
    }
  double sum = 0;  // drift of repeated additions: not whole hundredths
  for (int i = 0; i < 5000; ++i) values.push_back(sum += 0.1);
  // A fixed seed gives the same values on every run, so a failure can be repeated.
  std::mt19937_64 rng(5);
  // The shift leaves 53 bits, as many as a double holds, so the cast is exact; ldexp then divides
  // by a power of two from 2^0 to 2^59.
  for (int i = 0; i < 20000; ++i) values.push_back(std::ldexp(static_cast<double>(rng() >> 11), -int(rng() % 60)));
  // Negative zero keeps its sign in %.15g, as "-0", but loses it in the display form.
  values.push_back(-0.0);
  values.push_back(0.005);
  for (double v : values) {
    std::string plain;
    append_number_text(plain, v);
    ASSERT_EQ(plain, printf_text("%.15g", v)) << std::hexfloat << v;
    ASSERT_EQ(format_N(v), printf_shown(v)) << std::hexfloat << v;
  }
}

TEST(NumberText, TheLargestMoneyStaysFiniteAndReadsBack) {
  const double inf = std::numeric_limits<double>::infinity();
  // Times 100, each of these passes DBL_MAX (1.8e306 would become 1.8e308), so round2 must not
  // return a value that went through infinity.
  for (double v : {1.8e306, 1e307, DBL_MAX, std::nextafter(DBL_MAX, 0.0), -DBL_MAX}) {
    EXPECT_EQ(round2(v), v) << v;
    auto back = parse_money(money_text(v));
    ASSERT_TRUE(back.has_value()) << money_text(v);
    // Exact equality needs more than 15 digits here: DBL_MAX and the double just below it both
    // shorten to 1.79769313486232e+308, which is already too large for a double.
    EXPECT_EQ(*back, v) << money_text(v);
  }
  // What overflows anyway is kept as the largest money there is.
  EXPECT_EQ(parse_money(money_text(inf)).value(), DBL_MAX);
  EXPECT_EQ(parse_money(money_text(-inf)).value(), -DBL_MAX);
  EXPECT_EQ(money_text(std::nan("")), "0");
  // The display form of the largest double is written out in full.
  std::string shown = format_N(DBL_MAX);
  EXPECT_EQ(shown.substr(0, 12), "179,769,313,");
  EXPECT_EQ(shown.substr(shown.size() - 7), ",368.00");
  // 309 digits before the point make 103 groups of three, so 102 commas.
  EXPECT_EQ(std::count(shown.begin(), shown.end(), ','), 102);
}

TEST(MachineRecord, HugeMoneyIsSavedAndLoadedAsItIs) {
  testing::Machine mc([](Store& s) {
    testing::first_run_record(s);
    s.set_string("win_bank", "1.7976931348623157e+308");
  });
  ReelController& m = mc.start();
  EXPECT_EQ(m.view().win_bank, DBL_MAX);
  // Large enough to overflow if multiplied by 100, so it tests that rounding and saving both leave
  // it whole.
  inside::state(m).money_in = 5e306;
  inside::machine(m).roundup();
  inside::machine(m).save_data();
  Store& s = mc.engine.store();
  EXPECT_EQ(s.get_string("money_in"), "5e+306");
  EXPECT_EQ(parse_money(s.get_string("win_bank")).value(), DBL_MAX);
}

TEST(FormatN, TwoDecimalsAndThousandsSeparators) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {{0, "0.00"},
               {9.99, "9.99"},
               {10, "10.00"},
               {999.99, "999.99"},
               {1000, "1,000.00"},
               {12345.6, "12,345.60"},
               {1234567.891, "1,234,567.89"},
               {-2.5, "-2.50"},
               {-0.001, "0.00"}};
  for (const auto& c : cases) EXPECT_EQ(format_N(c.v), c.text) << c.v;
}

// The machine's copy of the stored record.
TEST(MachineRecord, SavesItsKeysAndLeavesTheOptionKeysToTheirButtons) {
  testing::Machine mc([](Store& s) { testing::first_run_record(s); });
  ReelController& m = mc.start();
  Store& s = mc.engine.store();
  // Empties the store after the start, so that each key found below can only have been written by
  // save_data.
  s.delete_all();
  inside::state(m).bank = 0.1 + 0.2;
  inside::state(m).holder = true;
  inside::state(m).globalholder = true;
  inside::state(m).sound_status = "off";
  inside::state(m).vibrate_status = "off";
  inside::state(m).currency_selection = "eur";
  inside::machine(m).save_data();
  EXPECT_EQ(s.get_string("bank"), "0.3");
  EXPECT_EQ(s.get_string("money_in"), "200");
  EXPECT_EQ(s.get_int("globalholder"), 1);
  EXPECT_EQ(s.get_int("credits"), 50);
  // The three option values were changed in the state above, yet saving must not write them, nor
  // the first-run mark.
  for (const char* key : {"firstrun", "sound_status", "vibrate_status", "currency_selection"})
    EXPECT_FALSE(s.get(key).has_value()) << key;
}

TEST(MachineRecord, LoadsWhatItFindsAndReadsABadMoneyKeyAsZero) {
  // Only a stored 1 reads as true for globalholder; 2 reads as false. An unreadable or absent
  // win_bank gives 0 and a log line that names the key.
  struct Case {
    int globalholder;
    const char* win_bank;
    bool holder_read;
    double win_bank_read;
    bool logged;
  } cases[] = {{1, "12.5", true, 12.5, false}, {2, "abc", false, 0, true}, {0, nullptr, false, 0, true}};
  for (const auto& c : cases) {
    testing::Machine mc([&](Store& s) {
      testing::first_run_record(s);
      s.set_int("globalholder", c.globalholder);
      if (c.win_bank) s.set_string("win_bank", c.win_bank);
    });
    if (!c.win_bank) {
      // A record without the key at all.
      Store& s = mc.engine.store();
      // The copy is taken before the store is emptied, then put back without win_bank, each value
      // with its own type. It has to happen before start(), which loads the record.
      auto kept = s.dump();
      s.delete_all();
      for (const auto& [k, v] : kept) {
        if (k == "win_bank") continue;
        if (auto* i = std::get_if<int>(&v)) s.set_int(k, *i);
        else s.set_string(k, std::get<std::string>(v));
      }
    }
    ReelController& m = mc.start();
    EXPECT_EQ(m.view().globalholder, c.holder_read) << c.globalholder;
    EXPECT_EQ(m.view().win_bank, c.win_bank_read);
    bool named = false;
    for (const auto& line : mc.engine.log().lines()) named |= line.find("win_bank") != std::string::npos;
    EXPECT_EQ(named, c.logged) << (c.win_bank ? c.win_bank : "missing");
  }
}

}  // namespace
}  // namespace pf
