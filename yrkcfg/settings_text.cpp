// The settings document: reading it with toml++ and writing it.
#include "settings_text.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>

#include <toml++/toml.h>

#include "cp437.h"

namespace yrkcfg {

namespace {

// The tables of a document, in the order they are written.
constexpr std::string_view kWeapons = "weapons";
constexpr std::string_view kArmour = "armour";
constexpr std::string_view kRoulette = "roulette";

// Byte 0x00 shows as a blank on screen, as the space does; in a document it
// is U+0000, so that every byte has a character of its own.
constexpr char32_t kNulCharacter = 0;

// The byte of each character the screens show for a CP437 byte.
const std::map<char32_t, std::uint8_t>& Cp437Bytes() {
  static const std::map<char32_t, std::uint8_t> bytes = [] {
    std::map<char32_t, std::uint8_t> map{{kNulCharacter, 0}};
    for (int b = 1; b <= 0xFF; ++b) map.emplace(dos::Cp437ToUnicode(static_cast<std::uint8_t>(b)), b);
    return map;
  }();
  return bytes;
}

char32_t CharacterOf(std::uint8_t byte) { return byte == 0 ? kNulCharacter : dos::Cp437ToUnicode(byte); }

// The next character of the UTF-8 that toml++ has checked, and where the
// one after it starts.
char32_t NextCharacter(std::string_view text, std::size_t& at) {
  const dos::Utf8Char c =
      dos::DecodeUtf8({reinterpret_cast<const std::uint8_t*>(text.data()) + at, text.size() - at});
  at += c.length > 0 ? c.length : 1;
  return c.value.value_or(U'\uFFFD');
}

std::string CodePoint(char32_t c) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "U+%04X", static_cast<unsigned>(c));
  return digits;
}

// A string as a TOML basic string.
std::string Quoted(std::string_view utf8) {
  std::string out = "\"";
  for (char c : utf8) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\0') {
      out += "\\u0000";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

std::string Utf8Of(std::string_view cp437) {
  std::string out;
  for (char c : cp437) dos::AppendUtf8(out, CharacterOf(static_cast<std::uint8_t>(c)));
  return out;
}

long LineOf(const toml::source_region& where) { return static_cast<long>(where.begin.line); }

// The item number a key names, from 1 to `items`; 0 when it names none.
int ItemNumber(std::string_view key, int items) {
  int n = 0;
  auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), n);
  if (error != std::errc{} || end != key.data() + key.size() || std::to_string(n) != key) return 0;
  return n >= 1 && n <= items ? n : -1;
}

class Reader {
 public:
  explicit Reader(Document& document) : doc_(document) {}

  void Problem(const toml::source_region& where, std::string key, std::string why) {
    doc_.problems.push_back({LineOf(where), std::move(key), std::move(why)});
  }

  // One table of names or numbers: each key an item number, each value
  // checked by `take`, which returns the problem or stores the value.
  template <typename Take>
  void Items(const toml::key& name, const toml::node& node, int items, std::string_view what, Take take) {
    const toml::table* table = node.as_table();
    if (table == nullptr) {
      Problem(name.source(), std::string(name.str()), "not a table of " + std::string(what));
      return;
    }
    for (auto&& [key, value] : *table) {
      const std::string dotted = std::string(name.str()) + "." + std::string(key.str());
      const int n = ItemNumber(key.str(), items);
      if (n == 0) {
        Problem(key.source(), dotted, "not an item number (1 to " + std::to_string(items) + ")");
      } else if (n < 0) {
        Problem(key.source(), dotted, "no such item: " + std::string(what) + " are numbered 1 to " +
                                          std::to_string(items));
      } else if (std::string why = take(n, value, LineOf(key.source())); !why.empty()) {
        Problem(key.source(), dotted, why);
      }
    }
  }

 private:
  Document& doc_;
};

// A name: a string of at most 20 characters, each one CP437 has.
std::string TakeName(const toml::node& value, long line, std::optional<Setting<std::string>>& slot) {
  const toml::value<std::string>* text = value.as_string();
  if (text == nullptr) return "not a string";
  std::string name;
  std::string missing;
  const std::string& utf8 = text->get();
  for (std::size_t at = 0; at < utf8.size();) {
    const char32_t c = NextCharacter(utf8, at);
    auto found = Cp437Bytes().find(c);
    if (found == Cp437Bytes().end()) {
      if (missing.empty()) missing = CodePoint(c);
      continue;
    }
    name += static_cast<char>(found->second);
  }
  if (!missing.empty()) return missing + " is no character of code page 437";
  if (name.size() > kNameCapacity) return TooLongMessage(name.size());
  slot = Setting<std::string>{name, line};
  return "";
}

std::string TakeMultiplier(const toml::node& value, long line, std::optional<Setting<std::int16_t>>& slot) {
  const toml::value<std::int64_t>* number = value.as_integer();
  if (number == nullptr) return "not an integer";
  const std::int64_t n = number->get();
  if (n < INT16_MIN || n > INT16_MAX) return std::to_string(n) + " is outside -32768..32767";
  slot = Setting<std::int16_t>{static_cast<std::int16_t>(n), line};
  return "";
}

// The line of the first character above ASCII outside strings and
// comments, where TOML allows none; 0 if there is none. toml++ 3.3 meets
// such a character with undefined behaviour (its table of Unicode blanks has
// holes it takes for impossible), so the document is refused before the
// parser sees it. Only as much of the syntax as tells strings and comments
// apart: the parser stops at the first error, and where the two could part
// (a string that does not end) it has stopped already.
long StrayCharacter(std::string_view text) {
  enum class State { Plain, Comment, Basic, Literal, MultiBasic, MultiLiteral } state = State::Plain;
  long line = 1;
  const auto at = [&](std::size_t i, std::string_view what) { return text.substr(i, what.size()) == what; };
  for (std::size_t i = at(0, "\xEF\xBB\xBF") ? 3 : 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      if (state == State::Comment || state == State::Basic || state == State::Literal) state = State::Plain;
      continue;
    }
    // A closing delimiter of a multi-line string may take up to two quotes
    // more, which belong to the string.
    auto close = [&](std::string_view quotes) {
      i += 2;
      for (int extra = 0; extra < 2 && i + 1 < text.size() && text[i + 1] == quotes[0]; ++extra) ++i;
      state = State::Plain;
    };
    switch (state) {
      case State::Plain:
        if (c == '#') state = State::Comment;
        else if (at(i, "\"\"\"")) state = State::MultiBasic, i += 2;
        else if (c == '"') state = State::Basic;
        else if (at(i, "\'\'\'")) state = State::MultiLiteral, i += 2;
        else if (c == '\'') state = State::Literal;
        else if (static_cast<unsigned char>(c) >= 0x80) return line;
        break;
      case State::Comment: break;
      case State::Basic:
        if (c == '\\' && i + 1 < text.size() && text[i + 1] != '\n') ++i;
        else if (c == '"') state = State::Plain;
        break;
      case State::Literal:
        if (c == '\'') state = State::Plain;
        break;
      case State::MultiBasic:
        if (c == '\\' && i + 1 < text.size() && text[i + 1] != '\n') ++i;
        else if (at(i, "\"\"\"")) close("\"");
        break;
      case State::MultiLiteral:
        if (at(i, "\'\'\'")) close("'");
        break;
    }
  }
  return 0;
}

}  // namespace

std::string TooLongMessage(std::size_t characters) {
  return std::to_string(characters) + " characters, longer than the editor takes (" +
         std::to_string(kLongestTypedName) + ")";
}

Document ReadSettings(std::string_view text, std::string_view source_name) {
  Document doc;
  Reader reader(doc);
  if (long line = StrayCharacter(text)) {
    doc.problems.push_back({line, "", "a character other than ASCII outside quotes and comments"});
    return doc;
  }
  toml::table root;
  try {
    root = toml::parse(text, source_name);
  } catch (const toml::parse_error& error) {
    doc.problems.push_back({LineOf(error.source()), "", std::string(error.description())});
    return doc;
  }
  Settings& s = doc.settings;
  for (auto&& [key, node] : root) {
    if (key.str() == kWeapons) {
      reader.Items(key, node, kNames, "weapons",
                   [&](int n, const toml::node& v, long line) { return TakeName(v, line, s.weapons[n]); });
    } else if (key.str() == kArmour) {
      reader.Items(key, node, kNames, "armours",
                   [&](int n, const toml::node& v, long line) { return TakeName(v, line, s.armour[n]); });
    } else if (key.str() == kRoulette) {
      reader.Items(key, node, kPrizes, "prizes",
                   [&](int n, const toml::node& v, long line) { return TakeMultiplier(v, line, s.roulette[n]); });
    } else {
      reader.Problem(key.source(), std::string(key.str()), "unknown table (weapons, armour or roulette)");
    }
  }
  std::stable_sort(doc.problems.begin(), doc.problems.end(),
                   [](const yrkcfg::Problem& a, const yrkcfg::Problem& b) { return a.line < b.line; });
  return doc;
}

std::string WriteSettings(const Editor& editor) {
  std::string doc =
      "# The Yrkhaven module's settings, as YrkCfg keeps them in Weapons.Dat,\n"
      "# Armour.Dat and Russian.Dat. `YrkCfg --import FILE` writes them back.\n"
      "# Names are code page 437 text of at most 19 characters; backtick codes\n"
      "# in them are kept as they are.\n";
  auto names = [&](std::string_view table, std::string_view comment, const auto& slots) {
    doc.append("\n# ").append(comment).append("\n[").append(table).append("]\n");
    for (int k = 1; k <= kNames; ++k) doc += std::to_string(k) + " = " + Quoted(Utf8Of(slots[k])) + "\n";
  };
  names(kWeapons, "Weapon 1 is weapon 5 in LORD.", editor.Wep);
  names(kArmour, "Armour 1 is armour 5 in LORD.", editor.Arm);
  doc.append("\n# The level multiplier of each roulette prize.\n[").append(kRoulette).append("]\n");
  for (int k = 1; k <= kPrizes; ++k) {
    std::string label(Prize[k]);
    label.erase(label.find_last_not_of(' ') + 1);
    doc += std::to_string(k) + " = " + std::to_string(editor.Rou[k]) + "  # " + label + "\n";
  }
  return doc;
}

}  // namespace yrkcfg
