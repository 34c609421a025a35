// Turns the screen model into ECMA-48 output: only the cells that differ from
// what the terminal already shows, the foreground colour only, CP437 glyphs
// as UTF-8 or as raw CP437 bytes.
#pragma once

#include <string>

#include "cp437.h"
#include "screen.h"

namespace dos {

class Renderer {
 public:
  // utf8: the terminal takes UTF-8; otherwise raw CP437 bytes.
  // full_repaint: redraw every cell of every frame (for comparison only).
  // raw_c1: a CP437 terminal shows bytes 0x80 to 0x9F as letters; otherwise
  // they go out as the nearest ASCII letters.
  explicit Renderer(bool utf8, bool full_repaint = false, bool raw_c1 = false);

  // The bytes that bring the terminal from what it shows to `screen`; empty
  // when nothing changed.
  std::string Frame(const Screen& screen);
  // The terminal's contents are unknown (start, resize): the next frame
  // clears it and draws everything.
  void Invalidate() { valid_ = false; }
  // Replaces the screen with a one-line notice (a terminal too small to show
  // the screen); the next frame repaints everything.
  std::string Notice(const std::string& text);
  // Back to the terminal's own colours and a visible cursor.
  std::string Reset() const;

 private:
  void MoveTo(std::string& out, int x, int y);
  void Reach(std::string& out, const Screen& screen, int x, int y);
  void SetColour(std::string& out, std::uint8_t colour);
  void PutGlyph(std::string& out, std::uint8_t ch);

  bool utf8_;
  GlyphEncoding glyphs_;
  bool full_repaint_;
  bool valid_ = false;
  Screen shown_;
  int colour_ = -1;  // colour the terminal writes in; -1 unknown
  int x_ = -1;       // terminal cursor; -1 unknown
  int y_ = -1;
  long moves_ = 0;  // cursor moves sent so far

  static constexpr int kShortGap = 4;
};

}  // namespace dos
