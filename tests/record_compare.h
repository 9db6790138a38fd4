// Records compared as the kill tests compare them.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "platform/services.h"
#include "record/money.h"

namespace pf::testing {

using Record = std::vector<std::pair<std::string, StoreValue>>;

inline std::string show(const Record& r) {
  std::string o;
  for (const auto& [k, v] : r) {
    o += k + "=";
    if (const int* i = std::get_if<int>(&v)) o += std::to_string(*i);
    else o += '"' + std::get<std::string>(v) + '"';
    o += " ";
  }
  return o;
}

inline bool near(double a, double b) { return std::abs(a - b) <= 1e-6 * std::max(1.0, std::abs(b)); }

// The same record, money taken as amounts: a record read back from its text
// carries 15 significant digits, so sums made after a restart may part from
// the uninterrupted ones in the last bits of a double.
inline bool same_record(const Record& a, const Record& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].first != b[i].first) return false;
    if (a[i].second == b[i].second) continue;
    const auto* x = std::get_if<std::string>(&a[i].second);
    const auto* y = std::get_if<std::string>(&b[i].second);
    if (!x || !y) return false;
    const auto u = parse_money(*x), v = parse_money(*y);
    if (!u || !v || !near(*u, *v)) return false;
  }
  return true;
}

}  // namespace pf::testing
