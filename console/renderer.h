// Turns the screen model into ECMA-48 output: only the cells that differ from
// what the terminal already shows, on the black background that the clear
// sets once and then only foreground colours; CP437 glyphs as UTF-8, as raw
// CP437 bytes or as 7-bit ASCII. Every cursor move and every erase is priced
// in bytes against its cheaper equivalents, by sending each into a sink that
// only counts, and the cheapest goes out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "cp437.h"
#include "screen.h"

namespace dos {

class Renderer {
 public:
  // glyphs: how the terminal is sent the characters. A CP437 terminal is
  // sent only the controls that ANSI-BBS terminals know (no CSI G, CSI d or
  // CSI 2K, bright colours as bold). full_repaint: redraw every cell of
  // every frame (for comparison only).
  explicit Renderer(GlyphEncoding glyphs, bool full_repaint = false);

  // What a line feed does on the way to the terminal, told by the host.
  enum class LineFeed : std::uint8_t {
    Unknown,      // never sent to move the cursor
    Returns,      // made CR LF (ONLCR): the next row's start, two bytes on the line
    KeepsColumn,  // a bare line feed: one row down, one byte
  };
  void SetLineFeed(LineFeed lf) { lf_ = lf; }

  // The bytes that bring the terminal from what it shows to `screen`; empty
  // when nothing changed.
  std::string Frame(const Screen& screen);
  // The terminal's contents are unknown (start, resize): the next frame
  // clears it and draws everything.
  void Invalidate() { valid_ = false; }
  // Replaces the screen with a one-line notice (a terminal too small to show
  // the screen); the next frame repaints everything.
  std::string Notice(const std::string& text);
  // The bytes that give the terminal back its own colours and a visible
  // cursor (for the way out and a stop), the blank rest of the screen from
  // the cursor on erased in them.
  std::string TerminalDefaults() const;

  // A frame whose drawing takes more bytes than this hides the cursor while
  // it draws: the largest frame that reaches the terminal in one piece, so
  // that it is shown at once (docs/rendering.md).
  static constexpr std::size_t kHideCursorAbove = 1400;

 private:
  // The terminal's cursor and colour as the bytes so far leave them.
  struct Pen {
    int x = -1;  // -1: unknown
    int y = -1;
    int colour = -1;  // a DOS colour, kTerminalsOwn, or -1: unknown
    bool shifted = false;  // G1, the line-drawing set, is in use (after SO)
  };
  // Where bytes go: into the frame, or only counted while one way of
  // drawing is priced against another.
  class Sink;

  void DrawRows(Sink& out, const Screen& screen, int y, int x, bool may_erase_screen);
  // Draws the changes of row y from column x on; false when it erased the
  // rest of the screen, which ends the frame.
  bool DrawRow(Sink& out, const Screen& screen, int y, int x, bool may_erase_line, bool may_erase_screen);
  // Erases the rest of row y from column x where that is cheaper than
  // writing blanks over it; false when blanks are cheaper.
  bool EraseLine(Sink& out, const Screen& screen, int x, int y);
  std::size_t PriceOfRest(const Screen& screen, int y, int x, bool whole_screen);
  // The cell must be drawn: it differs from what the terminal shows (from a
  // blank, when the frame starts from a cleared screen).
  inline bool Changed(const Screen& screen, int x, int y) const;
  // The price of blanking the rest of the row (or of the screen) from
  // (x, y) cell by cell; "never" where that is plainly dearer than `erase`.
  std::size_t BlanksPrice(const Screen& screen, int x, int y, bool whole_screen, std::size_t erase);
  // A cursor move is a step to the row, then one to the column (the route
  // table in renderer.cpp). The row step sends its bytes and gives the
  // column it leaves the cursor in, -1 where it cannot reach row y; the
  // column step from there is false where it cannot reach column x or its
  // bytes reach the sink's limit.
  int StepToRow(Sink& out, int step, int x, int y) const;
  bool StepToColumn(Sink& out, const Screen& screen, int step, int from, int x, int y) const;
  // Writes cells [from, to) of row y again as they are: each blank as a
  // space, any other cell only in the colour and character set in effect.
  bool WriteOver(Sink& out, const Screen& screen, int from, int to, int y) const;
  // The cheapest route from the pen to (x, y): its place in the route
  // table, and its price.
  int Plan(const Screen& screen, int x, int y, std::size_t& price) const;
  void MoveTo(Sink& out, const Screen& screen, int x, int y);
  std::size_t MoveCost(const Screen& screen, int x, int y) const;
  // The terminal's own foreground, after a reset.
  static constexpr int kTerminalsOwn = TerminalDefault;
  void SetColour(Sink& out, std::uint8_t colour);
  bool BlankFromCursor() const;
  void PutGlyph(Sink& out, std::uint8_t ch);
  void Shift(Sink& out, bool line_drawing);

  bool extended_;  // CSI G, CSI d, CSI 2K and SGR 90 to 97 are understood
  bool dec_;       // box lines come from the DEC special graphics set
  bool full_repaint_;
  LineFeed lf_ = LineFeed::Unknown;
  bool valid_ = false;
  bool repaint_ = false;  // the frame being drawn starts from a cleared screen
  Screen shown_;
  Pen pen_;
  // The route last planned, for the frame being drawn (-1: none).
  struct Planned {
    Pen from;
    int x = -1;
    int y = -1;
    int route = -1;
    std::size_t price = 0;
  };
  mutable Planned planned_;
  // What each CP437 byte is sent as.
  std::array<std::array<char, 4>, 256> glyphs_{};
  std::array<std::uint8_t, 256> glyph_size_{};
  std::array<bool, 256> line_drawing_{};  // sent with the line-drawing set shifted in
  // Per frame, found when first asked for: the last column of each row
  // that is not blank, -1 for none; the first row from which the whole
  // screen below is blank.
  int LastDrawn(const Screen& screen, int y);
  int BlankFromRow(const Screen& screen);
  static constexpr int kNotYet = -2;
  std::array<int, kScreenHeight> last_drawn_{};
  int blank_from_row_ = kNotYet;
};

}  // namespace dos
