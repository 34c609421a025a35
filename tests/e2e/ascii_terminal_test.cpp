// The programs on a terminal that is neither UTF-8 nor CP437 (no locale,
// an 8-bit one, YRK_CHARSET=ascii): the title box in seven bits, and typed
// text stored in CP437.
#include "terminals.h"

namespace {

using namespace e2e;

// No locale (a fresh Debian), an 8-bit one, or YRK_CHARSET=ascii: the title
// box is drawn in 7-bit ASCII, from the DEC set's lines where TERM is known
// to draw them, and no byte of the upper half reaches the terminal.
struct AsciiCase {
  const char* name;
  Env env;
  const char* line;  // the box's horizontal line as the screen shows it
  const char* side;  // its side
  bool dec;          // the lines come from the DEC set
};

void PrintTo(const AsciiCase& c, std::ostream* os) { *os << c.name; }

class AsciiTerminal : public Terminals, public ::testing::WithParamInterface<AsciiCase> {};

TEST_P(AsciiTerminal, TitleBoxInSevenBits) {
  const AsciiCase& c = GetParam();
  auto s = Start("YrkCfg", c.env, 80, 25, false);
  e2e::WaitForMainMenu(*s);
  EXPECT_EQ(s->Row(0), " #" + Repeat(c.line, 73) + "#");
  EXPECT_EQ(s->Row(1), std::string(" ") + c.side + "  Yrkhaven Editor" + std::string(56, ' ') + c.side);
  EXPECT_EQ(s->Row(2), " #" + Repeat(c.line, 73) + "#");
  EXPECT_EQ(s->Row(6), "   W:  Weapons Editor");
  EXPECT_EQ(s->Colour(1, 4).index, 11) << "yellow as SGR 93, not as bold";
  EXPECT_FALSE(s->Colour(1, 4).bold);
  s->Type("X");
  e2e::WaitForExit(*s, 0);
  const std::string& raw = s->Raw();
  for (unsigned char b : raw) ASSERT_LT(b, 0x80) << "an upper-half byte went out";
  EXPECT_EQ(raw.find('\x0e') != std::string::npos, c.dec);
  // The farewell and the shell's prompt after it are never drawn as lines.
  if (c.dec) {
    EXPECT_GT(raw.rfind('\x0f'), raw.rfind('\x0e'));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Charsets, AsciiTerminal,
    ::testing::Values(AsciiCase{"LinuxConsoleWithoutLocale", {{"TERM", "linux"}}, "-", "|", false},
                      AsciiCase{"XtermWithoutLocale", {{"TERM", "xterm-256color"}}, "─", "│", true},
                      AsciiCase{"XtermInAnEightBitLocale", {{"LANG", "en_US.ISO-8859-1"}, {"TERM", "xterm"}}, "─",
                                "│", true},
                      AsciiCase{"ForcedOnAUtf8Screen",
                                {{"LANG", "C.UTF-8"}, {"TERM", "screen"}, {"YRK_CHARSET", "ascii"}},
                                "-",
                                "|",
                                false}),
    [](const ::testing::TestParamInfo<AsciiCase>& info) { return std::string(info.param.name); });

// Typed text in each mode, stored byte for byte. An ASCII-mode terminal is
// most often a UTF-8 one behind a locale that does not say so (tmux, the
// Linux console, ssh without LANG): what it types as UTF-8 is stored as the
// CP437 letters, and upper-half bytes that form no UTF-8 (an 8-bit
// terminal's Latin-1 é, a CP437 byte) are dropped, never stored raw. A BBS
// terminal types CP437 bytes, which are stored as they come.
struct TypedCase {
  const char* name;
  Env env;
  bool emulator_utf8;
  std::string typed;
  std::string stored;  // the name in Weapons.Dat, in CP437
  const char* shown;   // item 1 as the screen shows it; nullptr: not checked
};

void PrintTo(const TypedCase& c, std::ostream* os) { *os << c.name; }

class TypedText : public Terminals, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(TypedText, IsStoredInCp437) {
  const TypedCase& c = GetParam();
  WriteOwnFiles();
  auto s = Start("YrkCfg", c.env, 80, 25, c.emulator_utf8);
  e2e::WaitForMainMenu(*s);
  s->Type("W1" + c.typed + "\r");
  EXPECT_TRUE(s->WaitUntil([&] {
    return s->Row(18) == kWeaponsPromptRow && s->Row(20).empty() &&
           (c.shown == nullptr || s->Row(8) == std::string("   1: ") + c.shown);
  })) << s->ScreenText();
  s->Type("qQ");
  e2e::WaitForExit(*s, 0);
  ExpectFiles(NameFile(With(kOwnWeaponNames, 0, c.stored)), NameFile(kOwnArmourNames), kOwnRussian);
}

INSTANTIATE_TEST_SUITE_P(
    Charsets, TypedText,
    ::testing::Values(
        TypedCase{"XtermWithoutLocale", {{"TERM", "xterm-256color"}}, true, "Caf\xC3\xA9", "Caf\x82", "Cafe"},
        TypedCase{"LinuxConsoleInTheCLocale",
                  {{"LANG", "C"}, {"TERM", "linux"}},
                  true,
                  "\xC2\xA3" "5 \xC3\xBC\xE2\x82\xAC",  // £5 ü€: the euro has no CP437 form
                  "\x9C" "5 \x81",
                  "L5 u"},
        TypedCase{"EightBitTerminal",
                  {{"LANG", "en_US.ISO-8859-1"}, {"TERM", "xterm"}},
                  false,
                  "Caf\xE9s\x82!",
                  "Cafs!",
                  "Cafs!"},
        TypedCase{
            "ForcedAscii", {{"LANG", "C.UTF-8"}, {"YRK_CHARSET", "ascii"}}, true, "Caf\xC3\xA9", "Caf\x82", "Cafe"},
        TypedCase{
            "BbsTerminal", {{"LANG", "C"}, {"TERM", "ansi-bbs"}}, false, "Caf\x82\xC3\xA9", "Caf\x82\xC3\xA9", nullptr},
        TypedCase{"ForcedCp437", {{"LANG", "C.UTF-8"}, {"YRK_CHARSET", "cp437"}}, false, "Caf\x82", "Caf\x82", nullptr},
        TypedCase{"Utf8", {{"LANG", "C.UTF-8"}}, true, "Caf\xC3\xA9\x82", "Caf\x82", "Caf\xC3\xA9"}),
    [](const ::testing::TestParamInfo<TypedCase>& info) { return std::string(info.param.name); });

}  // namespace
