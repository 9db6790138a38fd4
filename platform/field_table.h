// A controller's fields by their names: the one way every controller answers
// `field()`. A table of member pointers, built once per controller class.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/engine.h"

namespace pf {

template <class H>
class FieldTable {
public:
  using Member = std::variant<int H::*, double H::*, float H::*, bool H::*, std::string H::*>;
  struct Row {
    std::string_view name;
    Member member;
  };

  // The rows of the record's keys the controller holds (record/record.h),
  // then its own; a name given twice is a programming error.
  FieldTable(const std::vector<Row>& record_rows, std::initializer_list<Row> own) {
    for (const Row& r : record_rows) add(r);
    for (const Row& r : own) add(r);
  }
  // The same, with the controller's own rows in several groups.
  FieldTable(const std::vector<Row>& record_rows, std::initializer_list<std::vector<Row>> own_groups) {
    for (const Row& r : record_rows) add(r);
    for (const auto& group : own_groups)
      for (const Row& r : group) add(r);
  }

  std::optional<FieldRef> find(H& h, std::string_view name) const {
    auto it = rows_.find(name);
    if (it == rows_.end()) return std::nullopt;
    return ref(h, it->second);
  }

  static FieldRef ref(H& h, const Member& m) {
    return std::visit([&h](auto member) -> FieldRef { return &(h.*member); }, m);
  }

private:
  void add(const Row& r) {
    if (!rows_.emplace(r.name, r.member).second) {
      std::fprintf(stderr, "field table: %.*s given twice\n", static_cast<int>(r.name.size()), r.name.data());
      std::abort();
    }
  }
  std::unordered_map<std::string_view, Member> rows_;
};

}  // namespace pf
