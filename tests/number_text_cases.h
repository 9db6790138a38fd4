// Awkward numbers and the exact text each must give, shared by the native
// money tests and the check that runs the web build's code under node: both
// builds must write the same bytes.
#pragma once

#include <cfloat>

namespace pf::testing {

struct NumberTextCase {
  double value;
  const char* plain;    // append_number_text
  const char* stored;   // money_text
  const char* shown;    // format_N
  const char* rounded;  // money_text(round2(value))
};

inline const NumberTextCase number_text_cases[] = {
    {0.1 + 0.2, "0.3", "0.3", "0.30", "0.3"},
    {1e15, "1e+15", "1e+15", "1,000,000,000,000,000.00", "1e+15"},
    {35, "35", "35", "35.00", "35"},
    {0.005, "0.005", "0.005", "0.01", "0"},
    {-0.0, "-0", "-0", "0.00", "-0"},
    {0.125, "0.125", "0.125", "0.12", "0.12"},
    {2.675, "2.675", "2.675", "2.67", "2.68"},
    {-0.005, "-0.005", "-0.005", "-0.01", "-0"},
    {12.320000000000002, "12.32", "12.32", "12.32", "12.32"},
    {99999999.995, "99999999.995", "99999999.995", "100,000,000.00", "100000000"},
    {999999999999.99, "999999999999.99", "999999999999.99", "999,999,999,999.99", "999999999999.99"},
    {123456789012345.67, "123456789012346", "123456789012346", "123,456,789,012,345.67", "123456789012346"},
    {1e-5, "1e-05", "1e-05", "0.00", "0"},
    {static_cast<double>(0.1f), "0.100000001490116", "0.100000001490116", "0.10", "0.1"},
    {5e-324, "4.94065645841247e-324", "4.94065645841247e-324", "0.00", "0"},
    {1.8e306, "1.8e+306", "1.8e+306", nullptr, "1.8e+306"},
    {DBL_MAX, "1.79769313486232e+308", "1.7976931348623157e+308", nullptr, "1.7976931348623157e+308"},
    {-DBL_MAX, "-1.79769313486232e+308", "-1.7976931348623157e+308", nullptr, "-1.7976931348623157e+308"},
};

}  // namespace pf::testing
