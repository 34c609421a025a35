#include "terminal_options.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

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

}  // namespace

TerminalOptions TerminalOptions::FromEnvironment() {
  TerminalOptions o;
  const char* charset = std::getenv("YRK_CHARSET");
  if (charset != nullptr && std::strcmp(charset, "cp437") == 0) {
    o.utf8 = false;
    o.raw_c1 = true;
    o.charset_forced = true;
  } else if (charset != nullptr && std::strcmp(charset, "utf8") == 0) {
    o.utf8 = true;
    o.charset_forced = true;
  } else {
    o.utf8 = LocaleIsUtf8();
    o.raw_c1 = IsBbsTerminal(std::getenv("TERM"));
  }
  if (const char* delay = std::getenv("YRK_ESCDELAY")) {
    int ms = std::atoi(delay);
    if (ms > 0 && ms <= 5000) o.escape_delay_ms = ms;
  }
  const char* full = std::getenv("YRK_FULL_REPAINT");
  o.full_repaint = full != nullptr && std::strcmp(full, "1") == 0;
  return o;
}

}  // namespace dos
