// The 26-cell dot-matrix message display and the bank and credits line.
#include <array>
#include <cstring>

#include "machine/reel_controller.h"
#include "record/money.h"

namespace pf {

namespace {

constexpr std::size_t kCells = 26;
constexpr std::string_view kPrefix = "led_segments/led";
constexpr std::string_view kDark = "led_segments/lednone";

// The sprite suffix of an ASCII character; every character without a
// sprite of its own is drawn as itself.
std::string ascii_suffix(char c) {
  switch (c) {
    case ' ': return "none";
    case '>': return "right";
    case '<': return "left";
    case '.': return "dot";
    case '=':
    case '^': return "equals";
    case '\\': return "backslash";
    case '/': return "forwardslash";
    case '!': return "exclamation";
    case ',': return "comma";
    case '-': return "minus";
    case '\'': return "dash";
    case '?': return "question";
    case '_': return "underscore";
    case '*': return "star";
    case '+': return "plus";
    default: break;
  }
  if (c >= 'A' && c <= 'Z') return std::string(1, static_cast<char>(c - 'A' + 'a'));
  return std::string(1, c);
}

// Every ASCII character's full sprite name, built once: a redraw only
// looks names up.
const std::array<std::string, 128>& ascii_sprites() {
  static const std::array<std::string, 128> names = [] {
    std::array<std::string, 128> n;
    for (std::size_t c = 0; c < n.size(); ++c) n[c] = std::string(kPrefix) + ascii_suffix(static_cast<char>(c));
    return n;
  }();
  return names;
}

const std::string kPoundSprite = "led_segments/ledpound";
const std::string kDollarSprite = "led_segments/leddollar";

// Length of the well-formed UTF-8 sequence at the start of `s`, or 0.
std::size_t utf8_length(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) len = 2;
  else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else
    return 0;
  if (s.size() < len) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[k]);
    if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return 0;
  }
  return len;
}

}  // namespace

void ReelController::bind_display() {}

void ReelController::update_display() {
  // Each cell is written once with what the redraw leaves in it: the blank
  // pass that precedes the characters is never seen between two frames.
  const auto& sprites = ascii_sprites();
  const std::string& pound = currency_selection == "usd"   ? kDollarSprite
                             : currency_selection == "eur" ? sprites[' ']
                                                           : kPoundSprite;
  std::string_view rest = displayline;
  std::string_view last = kDark;
  // A character outside ASCII other than the currency sign has no sprite;
  // its name is still formed the same way ("led_segments/led" + character).
  char other[kPrefix.size() + 4];
  std::memcpy(other, kPrefix.data(), kPrefix.size());
  for (std::size_t i = 0; i < kCells; ++i) {
    std::string_view name = kDark;
    if (!rest.empty()) {
      const auto b = static_cast<unsigned char>(rest[0]);
      if (b < 0x80) {
        name = sprites[b];
        rest.remove_prefix(1);
      } else if (std::size_t len = utf8_length(rest); len == 0) {
        // A stray byte is one character, drawn as the replacement sign so
        // that every sprite name stays readable text.
        std::memcpy(other + kPrefix.size(), "\xEF\xBF\xBD", 3);
        name = std::string_view(other, kPrefix.size() + 3);
        rest.remove_prefix(1);
      } else {
        if (rest.substr(0, len) == "\xC2\xA3") {
          name = pound;
        } else {
          std::memcpy(other + kPrefix.size(), rest.data(), len);
          name = std::string_view(other, kPrefix.size() + len);
        }
        rest.remove_prefix(len);
      }
    }
    LED[i]->set_sprite(name);
    last = name;
  }
  aa = static_cast<int>(kCells);
  if (!displayline.empty()) geek.assign(last.substr(kPrefix.size()));
}

void ReelController::show_creds() {
  // The run of spaces puts the credits' first digit in cell 24 for every
  // bank below 10,000.
  std::size_t spaces = 15;
  if (bank < 10) spaces = 19;
  else if (bank < 100) spaces = 18;
  else if (bank < 1000) spaces = 17;
  displayline.assign("\xC2\xA3");
  displayline += format_N(bank);
  displayline.append(spaces, ' ');
  displayline += std::to_string(credits);
  update_display();
}

}  // namespace pf
