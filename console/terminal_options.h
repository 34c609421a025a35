// How a session drives its terminal, read once from the environment; the
// terminal host and every platform's port take the same options.
#pragma once

#include "keys.h"

namespace dos {

struct TerminalOptions {
  int in_fd = 0;
  int out_fd = 1;
  // The terminal takes UTF-8 (else raw CP437). From YRK_CHARSET=utf8|cp437,
  // otherwise from the locale (LC_ALL, LC_CTYPE, LANG).
  bool utf8 = true;
  // YRK_CHARSET chose the character set: a host that can ask its terminal
  // (the Windows console's code page) asks only when it did not.
  bool charset_forced = false;
  // In CP437 mode, the terminal shows bytes 0x80 to 0x9F as CP437 letters,
  // so they go out raw; otherwise as the nearest ASCII letters. True for a
  // forced YRK_CHARSET=cp437 and a BBS terminal's TERM name; the host also
  // sends them raw to output that is no terminal (a BBS door).
  bool raw_c1 = false;
  int escape_delay_ms = kEscapeDelayMs;  // YRK_ESCDELAY
  bool full_repaint = false;  // YRK_FULL_REPAINT=1: redraw every cell of every frame
  // Plain programs write lines to standard output and never draw a screen.
  bool screen = true;

  static TerminalOptions FromEnvironment();
};

}  // namespace dos
