#include "colour_writer.h"

#include <string>

namespace dos {

namespace {

constexpr char kCodeMark = '`';
constexpr std::size_t kTextCapacity = 255;

// The fifteen code characters and their colours; no code selects black.
struct ColourCode {
  char code;
  int colour;
};
constexpr ColourCode kCodes[] = {
    {'1', Blue},      {'2', Green},     {'3', Cyan},     {'4', Red},      {'5', Magenta},
    {'6', Brown},     {'7', LightGray}, {'8', DarkGray}, {'9', LightBlue}, {'0', LightGreen},
    {'!', LightCyan}, {'@', LightRed},  {'#', LightMagenta}, {'$', Yellow}, {'%', White},
};

int ColourOf(char code) {
  for (const ColourCode& c : kCodes) {
    if (c.code == code) return c.colour;
  }
  return -1;
}

// Writes the pieces between codes and switches colour at each code; returns
// what is left after the last code. A backtick that is not followed by a code
// character is ordinary text.
std::string WriteCodedPieces(Console& con, std::string_view text, unsigned line) {
  std::string s(text.substr(0, kTextCapacity));
  std::size_t from = 0;
  for (;;) {
    std::size_t p = s.find(kCodeMark, from);
    if (p == std::string::npos) return s;
    int colour = p + 1 < s.size() ? ColourOf(s[p + 1]) : -1;
    if (colour < 0) {
      from = p + 1;
      continue;
    }
    con.WriteText(std::string_view(s).substr(0, p));
    con.CheckIo(line);
    con.TextColor(colour);
    s.erase(0, p + 2);
    from = 0;
  }
}

}  // namespace

void Cwrite(Console& con, std::string_view s, unsigned line) {
  std::string rest = WriteCodedPieces(con, s, line);
  con.WriteText(rest);
  con.CheckIo(line);
}

void cwriteLn(Console& con, std::string_view s, unsigned line) {
  std::string rest = WriteCodedPieces(con, s, line);
  con.WriteLine(rest);
  con.CheckIo(line);
}

}  // namespace dos
