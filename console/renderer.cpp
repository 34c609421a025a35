#include "renderer.h"

#include <cstdio>

#include "cp437.h"

namespace dos {

namespace {

// ANSI colour numbers of DOS colours 0 to 7 (DOS counts blue as 1, ANSI red).
constexpr int kAnsiOfDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// A CP437 terminal would obey control bytes; this stands in for them.
constexpr char kControlSubstitute = '?';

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

}  // namespace

Renderer::Renderer(bool utf8, bool full_repaint) : utf8_(utf8), full_repaint_(full_repaint) {}

void Renderer::MoveTo(std::string& out, int x, int y) {
  if (x == x_ && y == y_) return;
  char seq[32];
  std::snprintf(seq, sizeof seq, "\x1b[%d;%dH", y + 1, x + 1);
  out += seq;
  x_ = x;
  y_ = y;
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
  if (utf8_) {
    AppendUtf8(out, Cp437ToUnicode(ch));
  } else if (ch < 0x20 || ch == 0x7F) {
    out += kControlSubstitute;
  } else {
    out += static_cast<char>(ch);
  }
  // After the last column the terminal's cursor position is in doubt.
  if (++x_ >= kScreenWidth) x_ = y_ = -1;
}

std::string Renderer::Frame(const Screen& screen) {
  std::string body;
  bool repaint = !valid_ || full_repaint_;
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
      MoveTo(body, x, y);
      if (blank && RestOfRowBlank(screen, x, y)) {
        body += "\x1b[K";
        break;
      }
      if (!blank) SetColour(body, want.colour);
      PutGlyph(body, want.ch);
    }
  }
  shown_ = screen;
  valid_ = true;
  if (body.empty()) {
    std::string out;
    MoveTo(out, screen.CursorX(), screen.CursorY());
    return out;
  }
  // The cursor stays hidden while the frame is drawn, so it never flickers.
  std::string out = "\x1b[?25l" + body;
  MoveTo(out, screen.CursorX(), screen.CursorY());
  return out + "\x1b[?25h";
}

std::string Renderer::Notice(const std::string& text) {
  valid_ = false;
  colour_ = TerminalDefault;
  x_ = y_ = -1;
  return "\x1b[0m\x1b[H\x1b[2J" + text;
}

std::string Renderer::Reset() const { return "\x1b[0m\x1b[?25h"; }

}  // namespace dos
