// The browser keeps the whole record as one text: it reads back what it
// wrote, reads a wide integer as the desktop's store does, and calls any
// other text damaged rather than taking part of it.
#include <gtest/gtest.h>

#include <string>

#include "platform/record_text.h"

namespace pf {
namespace {

TEST(RecordText, ReadsBackWhatItWrote) {
  const RecordValues values = {
      {"credits", 50},
      {"lowest", std::numeric_limits<int>::min()},
      {"bank", std::string("130.34")},
      {"", std::string("")},
      {"tab\tkey", std::string("a\tb\nc\\d\\")},
      {"playername", std::string(" ")},
      {"\\n", std::string("\\t")},
  };
  const RecordRead read = read_record_text(record_text(values));
  EXPECT_FALSE(read.damaged);
  EXPECT_TRUE(read.ignored.empty());
  EXPECT_EQ(read.values, values);
}

TEST(RecordText, AWideIntegerReadsAsMissingAndAnyOtherFaultIsDamage) {
  struct Case {
    const char* text;
    bool damaged;
    std::vector<std::string> ignored;
    RecordValues values;
  } cases[] = {
      {"", false, {}, {}},
      {"i\tcredits\t-7\n", false, {}, {{"credits", -7}}},  // the desktop's store reads it so
      {"i\tcredits\t2147483647", false, {}, {{"credits", 2147483647}}},
      {"i\tcredits\t99999999999\ns\tbank\t2\n", false, {"credits"}, {{"bank", std::string("2")}}},
      {"i\tcredits\t5\ni\tcredits\t-2147483649\n", false, {"credits"}, {}},
      {"i\tcredits\t999999999999999999999999\n", false, {"credits"}, {}},
      {"garbage", true, {}, {}},
      {"i\tcredits\t50\n\x01\x02 not a record\n", true, {}, {}},
      {"i\tcredits\t5x\n", true, {}, {}},
      {"i\tcredits\t\n", true, {}, {}},
      {"i\tcredits\t-\n", true, {}, {}},
      {"i\tcredits\t 5\n", true, {}, {}},
      {"x\tcredits\t5\n", true, {}, {}},
      {"s\tbank\n", true, {}, {}},
      {"s\t", true, {}, {}},
      {"{\"credits\": 50}", true, {}, {}},
  };
  for (const Case& c : cases) {
    const RecordRead read = read_record_text(c.text);
    EXPECT_EQ(read.damaged, c.damaged) << c.text;
    EXPECT_EQ(read.ignored, c.ignored) << c.text;
    EXPECT_EQ(read.values, c.values) << c.text;
  }
}

TEST(RecordText, TheSetAsideKeyCarriesTheTime) {
  EXPECT_EQ(aside_key("pubfruit.record", 0), "pubfruit.record.corrupt-19700101T000000Z");
  EXPECT_EQ(aside_key("pubfruit.record", 1798270800), "pubfruit.record.corrupt-20261226T074000Z");
}

}  // namespace
}  // namespace pf
