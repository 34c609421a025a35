#include "terminal_options.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace dos {
namespace {

// Sets a variable, or removes it for nullptr.
void Set(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value != nullptr ? value : "");
#else
  if (value != nullptr) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
#endif
}

// Sets the variables for one case and clears the others.
void Environment(const char* lang, const char* term, const char* charset) {
  for (const char* name : {"LC_ALL", "LC_CTYPE"}) Set(name, nullptr);
  Set("LANG", lang);
  Set("TERM", term);
  Set("YRK_CHARSET", charset);
}

constexpr GlyphEncoding kUtf8 = GlyphEncoding::Utf8;
constexpr GlyphEncoding kCp437 = GlyphEncoding::Cp437;
constexpr GlyphEncoding kAscii = GlyphEncoding::Ascii;
constexpr GlyphEncoding kDecLines = GlyphEncoding::AsciiLineDrawing;

// How the screen goes out to a terminal. Raw CP437 (bytes 0x80 to 0x9F
// included) only where the terminal is known to show it: a forced cp437 and
// the BBS terminals. A terminal that is neither UTF-8 nor known as CP437 (no
// locale, an 8-bit locale, tmux or the Linux console without LANG) gets
// 7-bit ASCII, its lines from the DEC set only for TERMs known to draw them.
TEST(TerminalOptions, CharacterSetOfATerminal) {
  struct Case {
    const char* lang;
    const char* term;
    const char* charset;
    bool utf8;
    GlyphEncoding glyphs;
  } cases[] = {
      {"C", "xterm-256color", nullptr, false, kDecLines},
      {"C", "xterm", nullptr, false, kDecLines},
      {"C", "tmux-256color", nullptr, false, kDecLines},
      {"C", "screen", nullptr, false, kAscii},
      {"C", "screen-256color", nullptr, false, kAscii},
      {"C", "xterminal", nullptr, false, kAscii},
      {"en_US.ISO-8859-1", "linux", nullptr, false, kAscii},
      {"C", "vt220", nullptr, false, kAscii},
      {"C", nullptr, nullptr, false, kAscii},
      {nullptr, "xterm-256color", nullptr, false, kDecLines},
      {"C", "ansi", nullptr, false, kCp437},
      {"C", "ansi-bbs", nullptr, false, kCp437},
      {"C", "pcansi", nullptr, false, kCp437},
      {"C", "scoansi", nullptr, false, kCp437},
      {"C", "syncterm", nullptr, false, kCp437},
      {"C", "netrunner", nullptr, false, kCp437},
      {"C", "cterm", nullptr, false, kCp437},
      {"C", "ansi-bbs-extra", nullptr, false, kAscii},
      {"C.UTF-8", "xterm-256color", "cp437", false, kCp437},
      {"C.UTF-8", "xterm-256color", nullptr, true, kUtf8},
      {"C", "syncterm", "utf8", true, kUtf8},
      {"C.UTF-8", "xterm-256color", "ascii", false, kDecLines},
      {"C.UTF-8", "linux", "ascii", false, kAscii},
      {"C", "syncterm", "ascii", false, kAscii},
      {"C", "linux", "latin1", false, kAscii},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lang ? c.lang : "(no LANG)") + " " + (c.term ? c.term : "(no TERM)") + " " +
                 (c.charset ? c.charset : ""));
    Environment(c.lang, c.term, c.charset);
    const TerminalOptions o = TerminalOptions::FromEnvironment(true);
    EXPECT_EQ(o.utf8, c.utf8);
    EXPECT_EQ(o.glyphs, c.glyphs);
  }
  Environment(nullptr, nullptr, nullptr);
}

// Output that is no terminal is a BBS door's link to its caller's CP437
// terminal: raw CP437 whatever TERM says, unless YRK_CHARSET or a UTF-8
// locale chose otherwise.
TEST(TerminalOptions, OutputThatIsNoTerminalGetsRawCp437) {
  struct Case {
    const char* lang;
    const char* term;
    const char* charset;
    GlyphEncoding glyphs;
  } cases[] = {
      {"C", "xterm-256color", nullptr, kCp437}, {"C", "linux", nullptr, kCp437}, {nullptr, nullptr, nullptr, kCp437},
      {"C", "xterm", "ascii", kDecLines},       {"C", "xterm", "utf8", kUtf8},   {"C.UTF-8", "xterm", nullptr, kUtf8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lang ? c.lang : "(no LANG)") + " " + (c.term ? c.term : "(no TERM)") + " " +
                 (c.charset ? c.charset : ""));
    Environment(c.lang, c.term, c.charset);
    EXPECT_EQ(TerminalOptions::FromEnvironment(false).glyphs, c.glyphs);
  }
  Environment(nullptr, nullptr, nullptr);
}

// Typed text follows the screen's character set: raw CP437 bytes only from
// the terminals that are sent raw CP437 (BBS terminals, a door's caller).
// In ASCII mode the terminal most often takes UTF-8 behind a locale that
// does not say so, and what it types as UTF-8 is the CP437 letters; an
// upper-half byte that forms no UTF-8 (a Latin-1 é, a CP437 byte) is
// dropped, never stored as a letter nobody typed.
TEST(TerminalOptions, TypedTextFollowsTheScreensCharacterSet) {
  struct Case {
    const char* lang;
    const char* term;
    const char* charset;
    bool output_is_terminal;
    std::string typed;
    std::string keys;  // the CP437 characters decoded
  } cases[] = {
      {nullptr, "xterm-256color", nullptr, true, "Caf\xC3\xA9", "Caf\x82"},
      {"C", "tmux-256color", nullptr, true, "\xC2\xA3\xE2\x94\x82\xE2\x82\xAC!", "\x9C\xB3!"},
      {"C", "linux", nullptr, true, "\xC3\xBC", "\x81"},
      {"en_US.ISO-8859-1", "xterm", nullptr, true, "Caf\xE9!", "Caf!"},
      {"C", "linux", nullptr, true, "\x82\xB3\xFF!", "!"},
      {"C.UTF-8", "screen", "ascii", true, "\xC3\xA9\x82", "\x82"},
      {"C.UTF-8", "xterm", nullptr, true, "\xC3\xA9\x82", "\x82"},
      {"C", "ansi-bbs", nullptr, true, "\x82\xC3\xA9", "\x82\xC3\xA9"},
      {"C", "syncterm", nullptr, true, "\xB3\xFF", "\xB3\xFF"},
      {"C.UTF-8", "xterm", "cp437", true, "\xC3\xA9", "\xC3\xA9"},
      {"C", "xterm-256color", nullptr, false, "\x82\xC3\xA9", "\x82\xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lang ? c.lang : "(no LANG)") + " " + (c.term ? c.term : "(no TERM)") + " " +
                 (c.charset ? c.charset : "") + (c.output_is_terminal ? "" : " door"));
    Environment(c.lang, c.term, c.charset);
    KeyDecoder decoder(TypedTextIsUtf8(TerminalOptions::FromEnvironment(c.output_is_terminal).glyphs));
    decoder.Feed(c.typed, 0);
    decoder.EndOfInput();
    std::string keys;
    while (std::optional<Key> key = decoder.Next(0)) {
      EXPECT_EQ(key->kind, Key::Kind::Char);
      keys += static_cast<char>(key->code);
    }
    EXPECT_EQ(keys, c.keys);
  }
  Environment(nullptr, nullptr, nullptr);
}

// Only YRK_CHARSET forces the character set; the locale is a guess that a
// host able to ask its terminal may correct.
TEST(TerminalOptions, OnlyYrkCharsetForcesTheCharacterSet) {
  struct Case {
    const char* lang;
    const char* charset;
    bool forced;
  } cases[] = {
      {"C.UTF-8", nullptr, false}, {"C", nullptr, false},      {"C", "utf8", true},
      {"C.UTF-8", "cp437", true},  {"C.UTF-8", "ascii", true}, {"C", "latin1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + " " + (c.charset ? c.charset : ""));
    Environment(c.lang, "xterm", c.charset);
    EXPECT_EQ(TerminalOptions::FromEnvironment(true).charset_forced, c.forced);
  }
  Environment(nullptr, nullptr, nullptr);
}

}  // namespace
}  // namespace dos
