// The 80x25 text screen as the programs see it: CP437 characters and DOS
// colours per cell, a cursor, wrapping at the right edge and scrolling at the
// bottom. The terminal renderer draws it; tests read it back cell by cell.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace dos {

inline constexpr int kScreenWidth = 80;
inline constexpr int kScreenHeight = 25;

// DOS colour numbers 0 to 15, plus the terminal's own colours, which the
// programs start with and get back through NormVideo.
enum Colour : std::uint8_t {
  Black, Blue, Green, Cyan, Red, Magenta, Brown, LightGray,
  DarkGray, LightBlue, LightGreen, LightCyan, LightRed, LightMagenta, Yellow, White,
  TerminalDefault,
};

// The DOS colour a cell is drawn in: the colours the programs start with are
// the DOS screen's own, light grey on black (the terminal's default
// foreground might be black too).
constexpr std::uint8_t DrawnColour(std::uint8_t colour) {
  return colour == TerminalDefault ? std::uint8_t{LightGray} : colour;
}

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t colour = TerminalDefault;
  bool operator==(const Cell&) const = default;
  // A space, NUL and 0xFF all show as a blank, in any colour.
  bool Blank() const { return ch == ' ' || ch == 0x00 || ch == 0xFF; }
};

class Screen {
 public:
  Screen() { Clear(TerminalDefault); }

  const Cell& At(int x, int y) const { return cells_[y * kScreenWidth + x]; }
  int CursorX() const { return x_; }
  int CursorY() const { return y_; }

  void Clear(std::uint8_t colour);
  // Places one character at the cursor and advances it, wrapping and scrolling.
  void Put(std::uint8_t ch, std::uint8_t colour);
  // Cursor to the start of the next line, scrolling at the bottom.
  void NewLine();
  void SetCursor(int x, int y) {
    x_ = x;
    y_ = y;
  }

  // The text of row y, trailing blanks removed; for tests and diagnostics.
  std::string Row(int y) const;

 private:
  void ScrollUp();

  std::array<Cell, kScreenWidth * kScreenHeight> cells_;
  int x_ = 0;
  int y_ = 0;
  std::uint8_t blank_colour_ = TerminalDefault;
};

}  // namespace dos
