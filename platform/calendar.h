// Civil dates and day counts (proleptic Gregorian), for the clocks and the
// weekly countdown.
#pragma once

namespace pf {

// Days since 1970-01-01 of a civil date.
long long days_from_civil(int y, int m, int d);
// The civil date of a day count since 1970-01-01.
void civil_from_days(long long z, int& y, int& m, int& d);

}  // namespace pf
