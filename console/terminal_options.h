// How a session drives its terminal, read once from the environment; the
// terminal host and every platform's port take the same options.
#pragma once

#include "cp437.h"
#include "keys.h"

namespace dos {

struct TerminalOptions {
  int in_fd = 0;
  int out_fd = 1;
  // The terminal takes UTF-8: the screen goes out so (and typed text is
  // read so, see TypedTextIsUtf8). From YRK_CHARSET=utf8, otherwise from the
  // locale (LC_ALL, LC_CTYPE, LANG).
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

// Typed text is read as UTF-8 unless the screen goes out as raw CP437, to a
// BBS terminal or a door's caller, which type CP437 bytes. A terminal in
// ASCII mode is most often a UTF-8 one behind a locale that does not say so
// (tmux, the Linux console, ssh without LANG). An 8-bit one cannot be told
// from it: its upper-half bytes seldom form UTF-8 and are dropped, where
// taken as CP437 they would be stored as letters that nobody typed.
bool TypedTextIsUtf8(GlyphEncoding screen);

}  // namespace dos
