// The whole record as one text, for a store that keeps it under one key (the
// browser's localStorage): lines of "i<TAB>key<TAB>number" and
// "s<TAB>key<TAB>text", with \\, \t and \n escaped. Written whole, it either
// lands or leaves the old text, so a save is never half written.
#pragma once

#include <ctime>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/services.h"

namespace pf {

using RecordValues = std::map<std::string, StoreValue, std::less<>>;

std::string record_text(const RecordValues& values);

struct RecordRead {
  RecordValues values;
  // Not a record's text at all (a line out of form, a number that is no
  // number): nothing of it is used.
  bool damaged = false;
  // Keys whose integer lies outside what the record holds; they read as
  // missing, as the desktop's store reads such a value.
  std::vector<std::string> ignored;
};
RecordRead read_record_text(std::string_view text);

// The key a record's text is set aside under at `when`:
// "<key>.corrupt-YYYYMMDDTHHMMSSZ" (UTC), as the desktop names a damaged file.
std::string aside_key(std::string_view key, std::time_t when);

}  // namespace pf
