// How a session drives its terminal, read once from the environment. Every
// platform's TerminalHost takes the same options.
#pragma once

namespace dos {

struct TerminalOptions {
  int in_fd = 0;
  int out_fd = 1;
  // The terminal takes UTF-8 (else raw CP437). From YRK_CHARSET=utf8|cp437,
  // otherwise from the locale (LC_ALL, LC_CTYPE, LANG).
  bool utf8 = true;
  int escape_delay_ms = 100;  // YRK_ESCDELAY
  bool full_repaint = false;  // YRK_FULL_REPAINT=1: redraw every cell of every frame
  // Plain programs write lines to standard output and never draw a screen.
  bool screen = true;

  static TerminalOptions FromEnvironment();
};

}  // namespace dos
