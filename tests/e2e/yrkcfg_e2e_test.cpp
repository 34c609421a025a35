// YrkCfg as an operator meets it: the built program in a pseudo-terminal,
// its screen read back through libvterm, its data files compared with bytes
// written out here.
#include <signal.h>
#include <termios.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "data_files.h"
#include "e2e_support.h"
#include "harness.h"
#include "pty_session.h"

namespace {

using namespace e2e::palette;
using harness::kOwnRussian;
using harness::kOwnWeapons;
using harness::NameFile;

using Env = harness::Environment;

// Three armour records past the own file's nine, which a save leaves as they are.
const std::string kSurplusArmour = NameFile({"Ten", "Eleven", "Twelve"}, '\x33');
const std::string kOwnArmourWithSurplus = harness::kOwnArmour + kSurplusArmour;

class YrkCfgE2e : public e2e::DataFilesTest {
 protected:
  std::unique_ptr<harness::PtySession> Start(Env env = {{"LANG", "C.UTF-8"}}, bool stdin_pipe = false,
                                         bool emulator_utf8 = true) {
    harness::PtyOptions options;
    options.program = harness::BinPath("YrkCfg");
    options.cwd = dir_.Path();
    options.env = std::move(env);
    options.stdin_pipe = stdin_pipe;
    options.emulator_utf8 = emulator_utf8;
    return std::make_unique<harness::PtySession>(options);
  }

  void WriteOwnFiles() { WriteFiles(kOwnWeapons, kOwnArmourWithSurplus, kOwnRussian); }
  void ExpectOwnFilesUntouched() { ExpectFiles(kOwnWeapons, kOwnArmourWithSurplus, kOwnRussian); }

  // What a save makes of the own files: each name rewritten with zero bytes
  // after it, the surplus armour records left as they were.
  void ExpectOwnFilesSaved() {
    ExpectFiles(NameFile(harness::kOwnWeaponNames), NameFile(harness::kOwnArmourNames) + kSurplusArmour, kOwnRussian);
  }
};

TEST_F(YrkCfgE2e, MainMenuInUtf8) {
  auto s = Start();
  e2e::WaitForMainMenu(*s);

  EXPECT_EQ(s->Row(0), e2e::kRule);
  EXPECT_EQ(s->Row(1), e2e::kTitleLine);
  EXPECT_EQ(s->Row(2), e2e::kRule);
  EXPECT_EQ(s->Cell(1, 75), "│");  // the right side in column 76
  for (int row : {0, 1, 2}) {
    e2e::ExpectColours(*s, row, 1, 1, kDarkGrey);
    e2e::ExpectColours(*s, row, 75, 75, kDarkGrey);
  }
  e2e::ExpectColours(*s, 0, 2, 74, kDarkGrey);
  e2e::ExpectColours(*s, 2, 2, 74, kDarkGrey);
  e2e::ExpectColours(*s, 1, 4, 18, kYellow);

  EXPECT_EQ(s->Row(4), "   Main Menu");
  e2e::ExpectColours(*s, 4, 3, 11, kLightRed);

  const std::pair<int, std::string> choices[] = {{6, "W:  Weapons Editor"}, {7, "A:  Armour Editor"},
                                                 {8, "R:  Roulette Editor"}, {10, "Q:  Quit & Save"},
                                                 {12, "X:  Exit NO Save"}};
  for (const auto& [row, text] : choices) {
    EXPECT_EQ(s->Row(row), "   " + text);
    e2e::ExpectColours(*s, row, 3, 3, kLightGreen);
    e2e::ExpectColours(*s, row, 4, 4, kGreen);
    e2e::ExpectColours(*s, row, 4, 3 + static_cast<int>(text.size()) - 1, kGreen);
  }
  for (int row : {3, 5, 9, 11, 13, 14, 15, 19, 20, 21, 22, 23, 24}) EXPECT_EQ(s->Row(row), "") << "row " << row;

  // The acknowledgement: three one-line texts after three blanks, green, the
  // module's name on the second line alone in light green.
  for (int row = 16; row <= 18; ++row) {
    std::string text = s->Row(row);
    ASSERT_GT(text.size(), 3u) << "row " << row;
    EXPECT_EQ(text.substr(0, 3), "   ");
    EXPECT_NE(text[3], ' ');
    std::size_t name = row == 17 ? text.find("Yrkhaven") : std::string::npos;
    if (row == 17) {
      ASSERT_NE(name, std::string::npos) << text;
    }
    for (int col = 3; col < static_cast<int>(text.size()); ++col) {
      if (s->Cell(row, col) == " ") continue;
      bool in_name = name != std::string::npos && col >= static_cast<int>(name) && col < static_cast<int>(name) + 8;
      EXPECT_EQ(s->Colour(row, col).index, in_name ? kLightGreen : kGreen) << row << "," << col;
    }
  }
  EXPECT_EQ(s->Cursor(), std::make_pair(19, 0));

  // The first frame clears the screen before drawing, on the normal screen.
  const std::string& raw = s->Raw();
  EXPECT_LT(raw.find("\x1b[2J"), raw.find("■"));
  EXPECT_EQ(raw.find("\x1b[?1049h"), std::string::npos);
  EXPECT_EQ(raw.find("\x1b[?47h"), std::string::npos);
  // Keys come unechoed and unprocessed while the menu waits, and a line
  // feed only moves down.
  auto t = s->Termios();
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->c_lflag & (ECHO | ICANON | ISIG), 0u);
  EXPECT_EQ(t->c_oflag & ONLCR, 0u);

  s->Type("x");
  e2e::WaitForExit(*s, 0);
}

// Which bytes carry the box characters, by locale and YRK_CHARSET: UTF-8,
// raw CP437, or (a terminal that is neither, here an xterm) 7-bit ASCII with
// the lines from the DEC set.
enum class Wire { Utf8, Cp437, Ascii };

struct CharsetCase {
  const char* name;
  Env env;
  Wire wire;
};

void PrintTo(const CharsetCase& c, std::ostream* os) { *os << c.name; }

class YrkCfgCharset : public YrkCfgE2e, public ::testing::WithParamInterface<CharsetCase> {};

TEST_P(YrkCfgCharset, BoxCharactersOnTheWire) {
  const CharsetCase& c = GetParam();
  auto s = Start(c.env, false, c.wire == Wire::Utf8);
  e2e::WaitForMainMenu(*s);
  const std::string& raw = s->Raw();
  const std::string utf8[] = {"\xE2\x96\xA0", "\xE2\x94\x80", "\xE2\x94\x82"};  // ■ ─ │
  const std::string cp437[] = {"\xFE", "\xC4", "\xB3"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(raw.find(utf8[i]) != std::string::npos, c.wire == Wire::Utf8) << i;
    EXPECT_EQ(raw.find(cp437[i]) != std::string::npos, c.wire == Wire::Cp437) << i;
  }
  if (c.wire == Wire::Ascii) {
    // ■ as #, the rule's ─ as the DEC set's q, shifted in and out around it.
    EXPECT_NE(raw.find("#\x0e" + std::string(73, 'q') + "\x0f#"), std::string::npos) << raw;
    for (unsigned char b : raw) ASSERT_LT(b, 0x80);
  }
  if (c.wire != Wire::Cp437) {
    for (const char* sgr : {"\x1b[90m", "\x1b[93m", "\x1b[91m", "\x1b[92m", "\x1b[32m"}) {
      EXPECT_NE(raw.find(sgr), std::string::npos) << sgr + 1;
    }
    // The black background is set once, by the clear, and kept: no other
    // reset, and no colour change touches it.
    const std::size_t clear = raw.find("\x1b[0;40m\x1b[H\x1b[2J");
    EXPECT_NE(clear, std::string::npos);
    EXPECT_EQ(raw.find("\x1b[0;", clear + 1), std::string::npos);
    EXPECT_EQ(raw.find("\x1b[4"), std::string::npos);
  } else {
    // ANSI-BBS colours: bright ones as bold, every change from a reset and
    // the black background again.
    EXPECT_NE(raw.find("\x1b[0;40;1;30m"), std::string::npos);  // dark grey
    EXPECT_NE(raw.find("\x1b[0;40;1;33m"), std::string::npos);  // yellow
    EXPECT_NE(raw.find("\x1b[0;40;32m"), std::string::npos);    // green
    for (const char* sgr : {"\x1b[90m", "\x1b[91m", "\x1b[92m", "\x1b[93m", "\x1b[97m"}) {
      EXPECT_EQ(raw.find(sgr), std::string::npos) << sgr + 1;
    }
    // Bright green W, plain green text after it.
    EXPECT_EQ(s->Colour(6, 3).index, 2);
    EXPECT_TRUE(s->Colour(6, 3).bold);
    EXPECT_EQ(s->Colour(6, 4).index, 2);
    EXPECT_FALSE(s->Colour(6, 4).bold);
    EXPECT_EQ(s->Colour(1, 4).index, 3);
    EXPECT_TRUE(s->Colour(1, 4).bold);
  }
  // Each box character takes one column, so the text stays in its columns.
  std::string title;
  for (int col = 4; col <= 18; ++col) title += s->Cell(1, col);
  EXPECT_EQ(title, "Yrkhaven Editor");
  EXPECT_EQ(s->Row(4), "   Main Menu");
  EXPECT_EQ(s->Row(6), "   W:  Weapons Editor");
  EXPECT_EQ(s->Row(10), "   Q:  Quit & Save");
  s->Type("X");
  e2e::WaitForExit(*s, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, YrkCfgCharset,
    ::testing::Values(CharsetCase{"Utf8Locale", {{"LANG", "C.UTF-8"}}, Wire::Utf8},
                      CharsetCase{"ForcedCp437", {{"LANG", "C.UTF-8"}, {"YRK_CHARSET", "cp437"}}, Wire::Cp437},
                      CharsetCase{"PlainCLocale", {{"LANG", "C"}}, Wire::Ascii},
                      CharsetCase{"BbsTerminalInCLocale", {{"LANG", "C"}, {"TERM", "syncterm"}}, Wire::Cp437},
                      CharsetCase{"ForcedUtf8", {{"LANG", "C"}, {"YRK_CHARSET", "utf8"}}, Wire::Utf8},
                      CharsetCase{"LcAllOverLang", {{"LANG", "C.UTF-8"}, {"LC_ALL", "C"}}, Wire::Ascii}),
    [](const ::testing::TestParamInfo<CharsetCase>& info) { return std::string(info.param.name); });

// Q and X straight after start-up in an empty directory: the load created
// the three files from the defaults, and they hold exactly that afterwards.
TEST_F(YrkCfgE2e, LeavingFromAnEmptyDirectoryLeavesTheDefaults) {
  for (const char* key : {"Q", "q", "X"}) {
    SCOPED_TRACE(key);
    for (const char* name : {"Weapons.Dat", "Armour.Dat", "Russian.Dat"}) std::remove((dir_ / name).c_str());
    auto s = Start();
    e2e::WaitForMainMenu(*s);
    s->Type(key);
    e2e::WaitForExit(*s, 0);
    e2e::ExpectFarewell(*s);
    e2e::ExpectTerminalRestored(*s);
    ExpectFiles(harness::kDefaultWeapons, harness::kDefaultArmour, harness::kDefaultRussian);
    EXPECT_EQ(harness::ListDir(dir_.Path()), (std::vector<std::string>{"Armour.Dat", "Russian.Dat", "Weapons.Dat"}));
  }
}

TEST_F(YrkCfgE2e, QuitAndSaveRewritesTheNames) {
  WriteOwnFiles();
  auto s = Start();
  e2e::WaitForMainMenu(*s);
  s->Type("Q");
  e2e::WaitForExit(*s, 0);
  e2e::ExpectFarewell(*s);
  ExpectOwnFilesSaved();
}

TEST_F(YrkCfgE2e, ExitNoSaveWritesNothing) {
  WriteOwnFiles();
  auto s = Start();
  e2e::WaitForMainMenu(*s);
  s->Type("x");
  e2e::WaitForExit(*s, 0);
  e2e::ExpectFarewell(*s);
  e2e::ExpectTerminalRestored(*s);
  ExpectOwnFilesUntouched();
}

// A key of two codes acts as two key presses: the zero redraws the menu and
// the second code acts as the letter of that code.
struct TwoCodeKey {
  const char* name;
  const char* bytes;
  bool saves;
};

void PrintTo(const TwoCodeKey& c, std::ostream* os) { *os << c.name; }

class YrkCfgTwoCodeKey : public YrkCfgE2e, public ::testing::WithParamInterface<TwoCodeKey> {};

TEST_P(YrkCfgTwoCodeKey, ActsAsItsSecondCode) {
  WriteOwnFiles();
  auto s = Start();
  e2e::WaitForMainMenu(*s);
  s->Type(GetParam().bytes);
  e2e::WaitForExit(*s, 0);
  e2e::ExpectFarewell(*s);
  if (GetParam().saves) {
    ExpectOwnFilesSaved();
  } else {
    ExpectOwnFilesUntouched();
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, YrkCfgTwoCodeKey,
                         ::testing::Values(TwoCodeKey{"PageDownSaves", "\x1b[6~", true},
                                           TwoCodeKey{"ShiftF5LeavesWithoutSaving", "\x1b[15;2~", false}),
                         [](const ::testing::TestParamInfo<TwoCodeKey>& info) { return std::string(info.param.name); });

// F7 gives 0, then 0x41, the code of A: the armour editor. Its screen shows
// its title; X there is no key of its own, while in the menu it would leave.
TEST_F(YrkCfgE2e, F7OpensTheArmourEditor) {
  WriteOwnFiles();
  auto s = Start();
  e2e::WaitForMainMenu(*s);
  s->Type("\x1b[18~");
  s->Type("X");
  ASSERT_TRUE(s->WaitUntil([&] {
    return s->Row(4) == "   Armour Editor" || s->Row(0) == "All done.  See ya later.";
  })) << s->ScreenText();
  if (s->Row(4) == "   Armour Editor") {
    EXPECT_EQ(s->Row(8), "   1: Tin Foil Hat");
    EXPECT_EQ(s->Row(16), "   9: Space Suit");
    s->Type("q");
    e2e::WaitForMainMenu(*s);
    s->Type("X");
  }
  // Without an armour editor that takes keys, 0x41 ran it and came straight
  // back, and X then left the menu.
  e2e::WaitForExit(*s, 0);
  e2e::ExpectFarewell(*s);
  ExpectOwnFilesUntouched();
}

// Ctrl-C and the signals that end a session: "^C" below the screen, status
// 255, the terminal back in line mode, the files as they were.
struct Interruption {
  const char* name;
  const char* typed;  // or nullptr
  int signal;
};

void PrintTo(const Interruption& c, std::ostream* os) { *os << c.name; }

class YrkCfgInterrupt : public YrkCfgE2e, public ::testing::WithParamInterface<Interruption> {};

TEST_P(YrkCfgInterrupt, EndsWithCaretC) {
  WriteOwnFiles();
  auto s = Start();
  e2e::WaitForMainMenu(*s);
  if (GetParam().typed != nullptr) {
    s->Type(GetParam().typed);
  } else {
    s->Signal(GetParam().signal);
  }
  e2e::WaitForExit(*s, 255);
  EXPECT_EQ(s->Row(19), "^C");
  EXPECT_EQ(s->Row(12), "   X:  Exit NO Save");  // the menu stays above it
  EXPECT_EQ(s->Cursor(), std::make_pair(20, 0));
  EXPECT_TRUE(s->Colour(19, 0).is_default);
  EXPECT_NE(s->Raw().find("\x1b[?25h"), std::string::npos);
  e2e::ExpectTerminalRestored(*s);
  ExpectOwnFilesUntouched();
}

INSTANTIATE_TEST_SUITE_P(Ways, YrkCfgInterrupt,
                         ::testing::Values(Interruption{"CtrlC", "\x03", 0}, Interruption{"SigInt", nullptr, SIGINT},
                                           Interruption{"SigTerm", nullptr, SIGTERM},
                                           Interruption{"SigHup", nullptr, SIGHUP}),
                         [](const ::testing::TestParamInfo<Interruption>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(YrkCfgE2e, HangUpEndsTheProgram) {
  WriteOwnFiles();
  auto s = Start();
  e2e::WaitForMainMenu(*s);
  s->HangUp();
  ASSERT_TRUE(s->WaitExit(harness::kPromptEndMs));
  EXPECT_EQ(s->ExitStatus(), 255) << "signal " << s->TermSignal();
  EXPECT_EQ(s->Stderr(), "");
  ExpectOwnFilesUntouched();
}

// Input from a pipe that ends: the program must end rather than wait on.
TEST_F(YrkCfgE2e, EndOfPipedInputEndsTheProgram) {
  for (const char* typed : {"", "w"}) {
    SCOPED_TRACE(typed);
    WriteOwnFiles();
    auto s = Start({{"LANG", "C.UTF-8"}}, true);
    e2e::WaitForMainMenu(*s);
    s->Type(typed);
    s->CloseInput();
    e2e::WaitForExit(*s, 255);
    // "^C" follows whatever screen the input ended on, at its cursor.
    int last = s->Rows() - 1;
    while (last > 0 && s->Row(last).empty()) --last;
    EXPECT_TRUE(s->Row(last).ends_with("^C")) << s->ScreenText();
    EXPECT_EQ(s->Cursor(), std::make_pair(last + 1, 0));
    ExpectOwnFilesUntouched();
  }
}

// Fewer armour records than weapon records: the load leaves I/O error 100
// pending, and the menu's first coloured write ends the program with the
// report in place of the menu.
TEST_F(YrkCfgE2e, ShortArmourFileEndsWithRuntimeError100) {
  const std::string armour = NameFile({"One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight"}, '\x5A');
  WriteFiles(kOwnWeapons, armour, kOwnRussian);
  auto s = Start();
  e2e::WaitForExit(*s, 100);
  EXPECT_TRUE(std::regex_match(s->Row(0), std::regex("^Runtime error 100 at [0-9A-F]{4}:[0-9A-F]{4}\\.$")))
      << s->Row(0);
  for (int row = 1; row < s->Rows(); ++row) EXPECT_EQ(s->Row(row), "") << "row " << row;
  EXPECT_EQ(s->ScreenText().find("Main Menu"), std::string::npos);
  e2e::ExpectTerminalRestored(*s);
  ExpectFiles(kOwnWeapons, armour, kOwnRussian);
}

// A window too small for the 80x25 screen shows a notice; back at full size
// the menu is drawn again.
TEST_F(YrkCfgE2e, ResizeBelowTheScreenSizeAndBack) {
  auto s = Start();
  e2e::WaitForMainMenu(*s);
  s->Resize(60, 20);
  ASSERT_TRUE(s->WaitFor("Terminal too small (60x20)")) << s->ScreenText();
  EXPECT_EQ(s->ScreenText().find("Main Menu"), std::string::npos);
  s->Resize(80, 25);
  e2e::WaitForMainMenu(*s);
  EXPECT_EQ(s->Row(4), "   Main Menu");
  s->Type("X");
  e2e::WaitForExit(*s, 0);
  e2e::ExpectFarewell(*s);
}

}  // namespace
