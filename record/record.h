// The stored game record: its keys in order, who reads and writes each, and
// the load and save that every controller holding the record uses. A key's
// field has the key's own name in each controller; its type decides the
// stored form (int: integer, double: money text, string: string, bool:
// integer 1 or 0).
#pragma once

#include <string_view>

#include "platform/engine.h"

namespace pf::record {

enum class Holder { Machine, Menu, Statistics };

// Reads the keys that `holder` reads, in the record's order, into the
// controller's fields of the same names. A money key that is missing or not
// a number reads as 0 and the log says which.
void load(Holder holder, Controller& c, const Store& store, Log& log);

// Writes the keys that `holder` writes, as one batch.
void save(Holder holder, Controller& c, Store& store);

// Writes one key from a field (the option buttons store their key at once).
void save_key(std::string_view key, const FieldRef& value, Store& store);

// The record as the machine first sees it on a new device: the main menu's
// first-start defaults with a quick game chosen. Tests, benchmarks and the
// simulator start their machines from it.
void write_first_game_record(Store& store);

}  // namespace pf::record
