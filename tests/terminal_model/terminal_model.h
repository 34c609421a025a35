// The terminal model: a terminal's screen read back through libvterm, an
// emulator that shares no code with the programs' renderer. The end-to-end tests read the programs'
// screens through it, the renderer test its frames, and the benchmark every
// frame of its sessions; each compares what it reads with the cell model
// through the one Difference below.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "cp437.h"
#include "screen.h"

struct VTerm;
struct VTermScreen;

namespace readback {

// The colours of a cell as libvterm reports them.
struct CellColour {
  bool is_default = false;  // the terminal's default foreground (SGR 39 / 0)
  int index = -1;           // palette index 0-255 when indexed, else -1
  bool bold = false;        // the cell's bold attribute
  bool background_default = false;  // the terminal's default background (SGR 49 / 0)
  int background = -1;              // palette index of the background when indexed, else -1
};

// A cell that shows as a blank: the screens have one background, so a blank
// looks the same in every colour.
bool LooksBlank(const dos::Cell& c);

// The palette index libvterm (and ncurses) give a DOS colour: SGR 30-37 and
// 90-97 in ANSI's order of red and blue, or, where the bright colours go out
// as bold (not `utf8`), 30-37 alone. The colours the programs start with
// are DOS's light grey.
int PaletteIndex(std::uint8_t colour, bool utf8);

class TerminalModel {
 public:
  // `utf8`: the emulator decodes UTF-8; off, it takes one byte per
  // character, as a CP437 terminal does.
  TerminalModel(int rows, int cols, bool utf8);
  // A terminal sent the screen in `glyphs`: Difference expects each cell
  // to show as that encoding draws it (+ for ┌ in ASCII, the DEC set's
  // lines where they come from it); the emulator decodes UTF-8 only for
  // Utf8.
  TerminalModel(int rows, int cols, dos::GlyphEncoding glyphs);
  ~TerminalModel();
  TerminalModel(const TerminalModel&) = delete;
  TerminalModel& operator=(const TerminalModel&) = delete;

  // Where libvterm's answers to queries (cursor position, device attributes)
  // go, as a real terminal sends them back to the program as input.
  void OnAnswer(std::function<void(std::string_view)> answer);

  void Feed(std::string_view bytes);
  void Resize(int rows, int cols);

  // Rows and columns count from 0.
  int Rows() const { return rows_; }
  int Cols() const { return cols_; }
  std::string Cell(int row, int col) const;  // UTF-8; " " for an empty cell
  std::string Row(int row) const;            // UTF-8, trailing blanks removed
  std::string ScreenText() const;            // all rows, each ended by '\n'
  CellColour Colour(int row, int col) const;
  std::pair<int, int> Cursor() const;        // {row, col}

  // The first cell (or the cursor) that differs from `want`, or "" when the
  // screen shows it: every glyph, every colour of a glyph (and, where bright
  // colours go out as bold, its brightness) and the cursor. A blank may be
  // any blank in any colour.
  std::string Difference(const dos::Screen& want) const;
  // The first cell of the 80x25 screen whose background is not palette
  // `index` set explicitly (the terminal's own is not), or "".
  std::string OffBackground(int index) const;

 private:
  static void Answer(const char* bytes, std::size_t len, void* user);

  // What CP437 byte ch shows as on such a terminal, as a Unicode character.
  std::uint32_t Shown(std::uint8_t ch) const;

  dos::GlyphEncoding glyphs_;
  int rows_;
  int cols_;
  VTerm* vt_;
  VTermScreen* screen_;
  std::function<void(std::string_view)> answer_;
};

}  // namespace readback
