// The 26-cell dot-matrix message display and the bank and credits line.
#include <array>
#include <cstring>

#include "machine/reel_controller.h"
#include "record/money.h"

namespace pf {

namespace {

constexpr std::size_t kCells = kLedCells;
constexpr std::string_view kPrefix = "led_segments/led";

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

// Every ASCII character's full sprite name, made once: a redraw only looks
// names up, and a cell that already shows its character costs a compare.
const std::array<SpriteName, 128>& ascii_sprites() {
  static const std::array<SpriteName, 128> names = [] {
    std::array<SpriteName, 128> n;
    for (std::size_t c = 0; c < n.size(); ++c)
      n[c] = SpriteName(std::string(kPrefix) + ascii_suffix(static_cast<char>(c)));
    return n;
  }();
  return names;
}

const SpriteName& pound_sprite() {
  static const SpriteName n{"led_segments/ledpound"};
  return n;
}
const SpriteName& dollar_sprite() {
  static const SpriteName n{"led_segments/leddollar"};
  return n;
}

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
  } else return 0;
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
  // A redraw changes only what is seen (the cells and their own counters).
  if (!scene.presentation()) return;
  // Each cell is written once with what the redraw leaves in it: the blank
  // pass that precedes the characters is never seen between two frames.
  const auto& sprites = ascii_sprites();
  if (drawn_line.drawn && drawn_line.line == displayline && drawn_line.currency == currency_selection) {
    // The cells show this line already; the last one names its character.
    aa = static_cast<int>(kCells);
    if (!displayline.empty()) geek.assign(std::string_view(LED[kCells - 1]->sprite()).substr(kPrefix.size()));
    return;
  }
  drawn_line.line = displayline;
  drawn_line.currency = currency_selection;
  drawn_line.drawn = true;
  const SpriteName& pound = currency_selection == "usd"   ? dollar_sprite()
                            : currency_selection == "eur" ? sprites[' ']
                                                          : pound_sprite();
  std::string_view rest = displayline;
  // The name of the last cell drawn: the text's last character, or dark.
  std::string_view last = sprites[' '].str();
  // A character outside ASCII other than the currency sign has no sprite;
  // its name is still formed the same way ("led_segments/led" + character).
  char other[kPrefix.size() + 4];
  std::memcpy(other, kPrefix.data(), kPrefix.size());
  for (std::size_t i = 0; i < kCells; ++i) {
    if (rest.empty()) {
      LED[i]->set_sprite(sprites[' ']);
      last = sprites[' '].str();
      continue;
    }
    const auto b = static_cast<unsigned char>(rest[0]);
    if (b < 0x80) {
      LED[i]->set_sprite(sprites[b]);
      last = sprites[b].str();
      rest.remove_prefix(1);
      continue;
    }
    std::string_view name;
    if (std::size_t len = utf8_length(rest); len == 0) {
      // A stray byte is one character, drawn as the replacement sign so
      // that every sprite name stays readable text.
      std::memcpy(other + kPrefix.size(), "\xEF\xBF\xBD", 3);
      name = std::string_view(other, kPrefix.size() + 3);
      rest.remove_prefix(1);
    } else {
      if (rest.substr(0, len) == "\xC2\xA3") {
        LED[i]->set_sprite(pound);
        last = pound.str();
        rest.remove_prefix(len);
        continue;
      }
      std::memcpy(other + kPrefix.size(), rest.data(), len);
      name = std::string_view(other, kPrefix.size() + len);
      rest.remove_prefix(len);
    }
    LED[i]->set_sprite(name);
    last = LED[i]->sprite();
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
