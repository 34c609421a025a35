#include "terminal_options.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace dos {

namespace {

bool LocaleIsUtf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string v(value);
    for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return v.find("utf-8") != std::string::npos || v.find("utf8") != std::string::npos;
  }
  return false;
}

// TERM names of the BBS terminals, which show every CP437 byte as its glyph.
constexpr const char* kBbsTerminals[] = {"ansi", "ansi-bbs", "pcansi", "scoansi", "syncterm", "netrunner", "cterm"};

bool IsBbsTerminal(const char* term) {
  if (term == nullptr) return false;
  for (const char* name : kBbsTerminals) {
    if (std::strcmp(term, name) == 0) return true;
  }
  return false;
}

// TERM names of terminals that draw the DEC special graphics set also while
// they take UTF-8, each also with a suffix (xterm-256color). The Linux
// console and GNU screen ignore it in UTF-8 mode, so linux and screen are
// not among them.
constexpr const char* kLineDrawingTerminals[] = {"xterm", "tmux"};

bool DrawsDecLines(const char* term) {
  if (term == nullptr) return false;
  for (const char* name : kLineDrawingTerminals) {
    const std::size_t n = std::strlen(name);
    if (std::strncmp(term, name, n) == 0 && (term[n] == '\0' || term[n] == '-')) return true;
  }
  return false;
}

GlyphEncoding Ascii(const char* term) {
  return DrawsDecLines(term) ? GlyphEncoding::AsciiLineDrawing : GlyphEncoding::Ascii;
}

}  // namespace

TerminalOptions TerminalOptions::FromEnvironment() { return FromEnvironment(isatty(STDOUT_FILENO) != 0); }

TerminalOptions TerminalOptions::FromEnvironment(bool output_is_terminal) {
  TerminalOptions o;
  const char* charset = std::getenv("YRK_CHARSET");
  const std::string chosen = charset != nullptr ? charset : "";
  const char* term = std::getenv("TERM");
  o.charset_forced = chosen == "utf8" || chosen == "cp437" || chosen == "ascii";
  o.utf8 = o.charset_forced ? chosen == "utf8" : LocaleIsUtf8();
  if (o.utf8) {
    o.glyphs = GlyphEncoding::Utf8;
  } else if (chosen == "cp437" || (!o.charset_forced && (IsBbsTerminal(term) || !output_is_terminal))) {
    o.glyphs = GlyphEncoding::Cp437;
  } else {
    o.glyphs = Ascii(term);
  }
  if (const char* delay = std::getenv("YRK_ESCDELAY")) {
    int ms = std::atoi(delay);
    if (ms > 0 && ms <= 5000) o.escape_delay_ms = ms;
  }
  const char* full = std::getenv("YRK_FULL_REPAINT");
  o.full_repaint = full != nullptr && std::strcmp(full, "1") == 0;
  return o;
}

bool TypedTextIsUtf8(GlyphEncoding screen) { return screen != GlyphEncoding::Cp437; }

}  // namespace dos
