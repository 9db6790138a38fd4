/*
 * Decides whether an address may be opened by matching its scheme in any letter case, refusing
 * spaces and control characters, then cutting the authority down to its host, which must not be
 * empty.
 */
#include "apps/desktop/link_rule.h"

#include <cctype>
#include <string>

namespace pf::desktop {

namespace {
bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}
}  // namespace

bool link_allowed(std::string_view address) {
  std::string_view rest;
  if (starts_with_nocase(address, "https://")) rest = address.substr(8);
  else if (starts_with_nocase(address, "http://")) rest = address.substr(7);
  else return false;
  for (char c : address) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F) return false;
  }
  // A host must follow the scheme: not empty, not a path, not a user-only part.
  auto end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  auto at = authority.rfind('@');
  std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
  auto colon = host.rfind(':');
  if (colon != std::string_view::npos && host.find(']') == std::string_view::npos) host = host.substr(0, colon);
  return !host.empty();
}

}  // namespace pf::desktop
