#include "terminal_options.h"

#include <stdlib.h>

#include <gtest/gtest.h>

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

// Where bytes 0x80 to 0x9F may go out raw in CP437 mode: only where the
// terminal is known to show them as letters.
TEST(TerminalOptions, RawC1OnlyForForcedCp437AndBbsTerminals) {
  struct Case {
    const char* lang;
    const char* term;
    const char* charset;
    bool utf8;
    bool raw_c1;
  } cases[] = {
      {"C", "xterm-256color", nullptr, false, false},
      {"en_US.ISO-8859-1", "linux", nullptr, false, false},
      {"C", "vt220", nullptr, false, false},
      {"C", nullptr, nullptr, false, false},
      {"C", "ansi", nullptr, false, true},
      {"C", "ansi-bbs", nullptr, false, true},
      {"C", "pcansi", nullptr, false, true},
      {"C", "scoansi", nullptr, false, true},
      {"C", "syncterm", nullptr, false, true},
      {"C", "netrunner", nullptr, false, true},
      {"C", "cterm", nullptr, false, true},
      {"C", "ansi-bbs-extra", nullptr, false, false},
      {"C.UTF-8", "xterm-256color", "cp437", false, true},
      {"C.UTF-8", "xterm-256color", nullptr, true, false},
      {"C", "syncterm", "utf8", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + " " + (c.term ? c.term : "(no TERM)") + " " + (c.charset ? c.charset : ""));
    Environment(c.lang, c.term, c.charset);
    const TerminalOptions o = TerminalOptions::FromEnvironment();
    EXPECT_EQ(o.utf8, c.utf8);
    EXPECT_EQ(o.raw_c1, c.raw_c1);
  }
}

// Only YRK_CHARSET forces the character set; the locale is a guess that a
// host able to ask its terminal may correct.
TEST(TerminalOptions, OnlyYrkCharsetForcesTheCharacterSet) {
  struct Case {
    const char* lang;
    const char* charset;
    bool forced;
  } cases[] = {
      {"C.UTF-8", nullptr, false},
      {"C", nullptr, false},
      {"C", "utf8", true},
      {"C.UTF-8", "cp437", true},
      {"C", "latin1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + " " + (c.charset ? c.charset : ""));
    Environment(c.lang, "xterm", c.charset);
    EXPECT_EQ(TerminalOptions::FromEnvironment().charset_forced, c.forced);
  }
  Environment(nullptr, nullptr, nullptr);
}

}  // namespace
}  // namespace dos
