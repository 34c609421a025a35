// How a session drives its terminal, read once from the environment; the
// terminal host and every platform's port take the same options.
#pragma once

#include "cp437.h"
#include "keys.h"

namespace dos {

struct TerminalOptions {
  int in_fd = 0;
  int out_fd = 1;
  // The terminal takes UTF-8: typed text arrives so, and the screen goes
  // out so. From YRK_CHARSET=utf8, otherwise from the locale (LC_ALL,
  // LC_CTYPE, LANG).
  bool utf8 = true;
  // YRK_CHARSET chose the character set: a host that can ask its terminal
  // (the Windows console's code page) asks only when it did not.
  bool charset_forced = false;
  // How the screen's characters go out. YRK_CHARSET=utf8, cp437 or ascii
  // chooses; otherwise UTF-8 where the locale says so, and raw CP437 for a
  // BBS terminal's TERM name and for output that is no terminal (a BBS door,
  // whose caller shows CP437). Any other terminal is neither UTF-8 nor known
  // to show CP437 (no locale, the Linux console, tmux): 7-bit ASCII, its box
  // lines from the DEC set where its TERM is known to draw them.
  GlyphEncoding glyphs = GlyphEncoding::Utf8;
  int escape_delay_ms = kEscapeDelayMs;  // YRK_ESCDELAY
  bool full_repaint = false;  // YRK_FULL_REPAINT=1: redraw every cell of every frame
  // Plain programs write lines to standard output and never draw a screen.
  bool screen = true;

  static TerminalOptions FromEnvironment();
  // The same, told whether standard output is a terminal.
  static TerminalOptions FromEnvironment(bool output_is_terminal);
};

}  // namespace dos
