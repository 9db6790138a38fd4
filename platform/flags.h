// The game's switches hold the strings "true" and "false" and are compared as
// strings, exactly. These compare without a library call, for the places that
// look at a switch many times a second.
#pragma once

#include <cstring>
#include <string>

namespace pf {

inline bool is_false(const std::string& flag) { return flag.size() == 5 && std::memcmp(flag.data(), "false", 5) == 0; }

}  // namespace pf
