#include "renderer.h"

#include <cstdio>

#include "cp437.h"

namespace dos {

namespace {

// ANSI colour numbers of DOS colours 0 to 7 (DOS counts blue as 1, ANSI red).
constexpr int kAnsiOfDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};

bool LooksBlank(const Cell& c) { return c.ch == ' ' || c.ch == 0x00 || c.ch == 0xFF; }

// Without a background colour, a blank looks the same in every colour.
bool LooksAlike(const Cell& a, const Cell& b) {
  if (LooksBlank(a) && LooksBlank(b)) return true;
  return a == b;
}

bool RestOfRowBlank(const Screen& s, int x, int y) {
  for (; x < kScreenWidth; ++x) {
    if (!LooksBlank(s.At(x, y))) return false;
  }
  return true;
}

// The sequence that puts the terminal cursor at (x, y).
std::string CursorTo(int x, int y) {
  char seq[32];
  std::snprintf(seq, sizeof seq, "\x1b[%d;%dH", y + 1, x + 1);
  return seq;
}

}  // namespace

Renderer::Renderer(bool utf8, bool full_repaint, bool raw_c1)
    : utf8_(utf8),
      glyphs_(utf8 ? GlyphEncoding::Utf8 : raw_c1 ? GlyphEncoding::Cp437 : GlyphEncoding::Cp437SafeC1),
      full_repaint_(full_repaint) {}

void Renderer::MoveTo(std::string& out, int x, int y) {
  if (x == x_ && y == y_) return;
  out += CursorTo(x, y);
  x_ = x;
  y_ = y;
  ++moves_;
}

void Renderer::SetColour(std::string& out, std::uint8_t colour) {
  if (colour == colour_) return;
  char seq[16];
  if (colour == TerminalDefault) {
    std::snprintf(seq, sizeof seq, utf8_ ? "\x1b[39m" : "\x1b[0m");
  } else if (utf8_) {
    std::snprintf(seq, sizeof seq, "\x1b[%dm", (colour < 8 ? 30 : 90) + kAnsiOfDos[colour & 7]);
  } else {
    // ANSI-BBS terminals know bright colours only as bold.
    std::snprintf(seq, sizeof seq, colour < 8 ? "\x1b[0;%dm" : "\x1b[0;1;%dm", 30 + kAnsiOfDos[colour & 7]);
  }
  out += seq;
  colour_ = colour;
}

void Renderer::PutGlyph(std::string& out, std::uint8_t ch) {
  AppendGlyph(out, ch, glyphs_);
  // After the last column the terminal's cursor position is in doubt.
  if (++x_ >= kScreenWidth) x_ = y_ = -1;
}

void Renderer::Reach(std::string& out, const Screen& screen, int x, int y) {
  // Over a short gap on the same row, writing the cells in between again
  // (when they need no colour change) is cheaper than moving the cursor.
  if (y == y_ && x_ >= 0 && x > x_ && x - x_ <= kShortGap) {
    std::string gap;
    int from = x_;
    bool plain = true;
    for (int i = from; i < x && plain; ++i) {
      const Cell& c = screen.At(i, y);
      plain = LooksBlank(c) || c.colour == colour_;
    }
    if (plain) {
      for (int i = from; i < x; ++i) PutGlyph(gap, screen.At(i, y).ch);
      if (gap.size() < CursorTo(x, y).size()) {
        out += gap;
        return;
      }
      x_ = from;
    }
  }
  MoveTo(out, x, y);
}

std::string Renderer::Frame(const Screen& screen) {
  std::string body;
  bool repaint = !valid_ || full_repaint_;
  long moves_before = moves_;
  if (repaint) {
    body += "\x1b[0m\x1b[H\x1b[2J";
    colour_ = TerminalDefault;
    x_ = y_ = 0;
  }
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const Cell& want = screen.At(x, y);
      bool blank = LooksBlank(want);
      if (repaint ? blank : LooksAlike(want, shown_.At(x, y))) continue;
      if (blank && RestOfRowBlank(screen, x, y)) {
        MoveTo(body, x, y);
        body += "\x1b[K";
        break;
      }
      Reach(body, screen, x, y);
      if (!blank) SetColour(body, want.colour);
      PutGlyph(body, want.ch);
    }
  }
  shown_ = screen;
  valid_ = true;
  bool drew = !body.empty();
  bool moved_while_drawing = repaint || moves_ != moves_before;
  MoveTo(body, screen.CursorX(), screen.CursorY());
  // Characters typed at the cursor need nothing more; a frame that moves the
  // cursor about hides it while it draws, so it never flickers.
  if (!drew || !moved_while_drawing) return body;
  return "\x1b[?25l" + body + "\x1b[?25h";
}

std::string Renderer::Notice(const std::string& text) {
  valid_ = false;
  colour_ = TerminalDefault;
  x_ = y_ = -1;
  return "\x1b[0m\x1b[H\x1b[2J" + text;
}

std::string Renderer::Reset() const { return "\x1b[0m\x1b[?25h"; }

}  // namespace dos
