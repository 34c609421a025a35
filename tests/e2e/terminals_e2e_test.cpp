// The three programs in the terminals they are meant for: an xterm-like
// UTF-8 terminal, a CP437 BBS terminal, tmux, the key sequences of the Linux
// console, and terminals that change size, start too small or go away.
// Screens are read back through libvterm (or tmux itself), files are
// compared with bytes written out here.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "data_files.h"
#include "e2e_support.h"
#include "harness.h"
#include "pty_session.h"

extern char** environ;

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

const Env kUtf8 = {{"LANG", "C.UTF-8"}};

using namespace e2e::palette;
using e2e::Repeat;
using harness::kDefaultWeaponNames;
using harness::kOwnArmour;
using harness::kOwnArmourNames;
using harness::kOwnRussian;
using harness::kOwnWeaponNames;
using harness::kOwnWeapons;
using harness::NameFile;

// ---- Data files, byte by byte ---------------------------------------------

// A counted string of the given capacity: length byte, text, then `tail`.
std::string Counted(std::string_view text, std::size_t capacity, char tail = '\0') {
  std::string out(1, static_cast<char>(text.size()));
  out += text;
  out.resize(capacity + 1, tail);
  return out;
}

std::vector<std::string> With(std::vector<std::string> names, std::size_t index, const std::string& name) {
  names[index] = name;
  return names;
}

// ---- Screens as an operator sees them ---------------------------------------

const std::string kRule = " ■" + Repeat("─", 73) + "■";
const std::string kTitleLine = " │  Yrkhaven Editor" + std::string(56, ' ') + "│";
const std::string kWeaponsPrompt = "  Enter Weapon to modify (Q Quit or D Defaults): ";
// The prompt as a row reads: trailing blanks are not told from empty cells.
const std::string kWeaponsPromptRow = "  Enter Weapon to modify (Q Quit or D Defaults):";

class Terminals : public e2e::DataFilesTest {
 protected:
  e2e::PtyOptions Options(const std::string& program, Env env = kUtf8, int cols = 80, int rows = 25,
                          bool emulator_utf8 = true) {
    e2e::PtyOptions options;
    options.program = e2e::BinPath(program);
    options.cwd = dir_.Path();
    options.env = std::move(env);
    options.cols = cols;
    options.rows = rows;
    options.emulator_utf8 = emulator_utf8;
    return options;
  }

  std::unique_ptr<e2e::PtySession> Start(const std::string& program, Env env = kUtf8, int cols = 80, int rows = 25,
                                         bool emulator_utf8 = true) {
    return std::make_unique<e2e::PtySession>(Options(program, std::move(env), cols, rows, emulator_utf8));
  }

  // An interactive bash with job control and no start-up files, in the
  // data files' directory. It writes its prompt, "$ ", and its job reports
  // to standard error.
  std::unique_ptr<e2e::PtySession> StartShell() {
    e2e::PtyOptions options;
    options.program = "/bin/bash";
    options.args = {"--norc", "--noprofile", "--noediting", "-i"};
    options.cwd = dir_.Path();
    options.env = {{"LANG", "C.UTF-8"}, {"PS1", "$ "}};
    return std::make_unique<e2e::PtySession>(options);
  }

  void WriteOwnFiles() { WriteFiles(kOwnWeapons, kOwnArmour, kOwnRussian); }

  void ExpectOwnFilesUntouched() {
    ExpectFiles(kOwnWeapons, kOwnArmour, kOwnRussian);
    EXPECT_EQ(harness::ListDir(dir_.Path()), (std::vector<std::string>{"Armour.Dat", "Russian.Dat", "Weapons.Dat"}));
  }

  // The weapons editor waits for a key at the end of its prompt.
  static bool WeaponsReady(const e2e::PtySession& s, const std::string& first_name) {
    return s.Row(4) == "   Weapons Editor" && s.Row(8) == "   1: " + first_name && s.Row(18) == kWeaponsPromptRow &&
           s.Cursor() == std::make_pair(18, static_cast<int>(kWeaponsPrompt.size()));
  }

  static void WaitForWeapons(e2e::PtySession& s, const std::string& first_name) {
    ASSERT_TRUE(s.WaitUntil([&] { return WeaponsReady(s, first_name); })) << s.ScreenText() << s.Stderr();
  }

  static void ExpectHeader(const e2e::PtySession& s) {
    EXPECT_EQ(s.Row(0), kRule);
    EXPECT_EQ(s.Row(1), kTitleLine);
    EXPECT_EQ(s.Row(2), kRule);
    ExpectColours(s, 0, 0, 79, kDarkGrey);
    ExpectColours(s, 1, 0, 3, kDarkGrey);
    ExpectColours(s, 1, 4, 18, kYellow);
    ExpectColours(s, 1, 19, 79, kDarkGrey);
    ExpectColours(s, 2, 0, 79, kDarkGrey);
  }

  static void ExpectWeaponsScreen(const e2e::PtySession& s, const std::vector<std::string>& names) {
    ExpectHeader(s);
    EXPECT_EQ(s.Row(3), "");
    EXPECT_EQ(s.Row(4), "   Weapons Editor");
    ExpectColours(s, 4, 0, 79, kLightRed);
    EXPECT_EQ(s.Row(5), "");
    EXPECT_EQ(s.Row(6), "   Weapon #1 is the same as Weapon # 5 in LORD.");
    ExpectColours(s, 6, 0, 79, kGreen);
    EXPECT_EQ(s.Row(7), "");
    for (int k = 1; k <= 9; ++k) {
      EXPECT_EQ(s.Row(7 + k), "   " + std::to_string(k) + ": " + names[k - 1]);
      ExpectColours(s, 7 + k, 0, 5, kYellow);
      ExpectColours(s, 7 + k, 6, 79, kCyan);
    }
    EXPECT_EQ(s.Row(17), "");
    EXPECT_EQ(s.Row(18), kWeaponsPromptRow);
    // "Q" and "D" in colour 3, the rest of the prompt in colour 2.
    const std::size_t q = kWeaponsPrompt.find("(Q ") + 1;
    const std::size_t d = kWeaponsPrompt.find(" D ") + 1;
    for (std::size_t col = 0; col < kWeaponsPrompt.size(); ++col) {
      if (kWeaponsPrompt[col] == ' ') continue;
      bool key = col == q || col == d;
      EXPECT_EQ(s.Colour(18, static_cast<int>(col)).index, key ? kCyan : kGreen) << "column " << col;
    }
    for (int row = 19; row < 25; ++row) EXPECT_EQ(s.Row(row), "") << "row " << row;
    EXPECT_EQ(s.Cursor(), std::make_pair(18, static_cast<int>(kWeaponsPrompt.size())));
  }

  // Bytes the program has not read yet from its terminal (it reads from
  // the slave side, which /proc hands us as its standard input).
  static int UnreadInput(const e2e::PtySession& s) {
    std::string path = "/proc/" + std::to_string(s.Pid()) + "/fd/0";
    int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    int n = -1;
    if (ioctl(fd, FIONREAD, &n) != 0) n = -1;
    close(fd);
    return n;
  }

  static void WaitUntilRead(e2e::PtySession& s) {
    ASSERT_TRUE(s.WaitUntil([&] { return UnreadInput(s) == 0; })) << "input left unread: " << UnreadInput(s);
  }
};

// ---- A UTF-8 xterm-256color terminal ------------------------------------------

TEST_F(Terminals, Utf8XtermEditorMenuWeaponsAndSave) {
  WriteOwnFiles();
  auto s = Start("YrkCfg", {{"LANG", "C.UTF-8"}, {"TERM", "xterm-256color"}});
  WaitForMainMenu(*s);
  ExpectHeader(*s);
  EXPECT_EQ(s->Row(6), "   W:  Weapons Editor");
  ExpectColours(*s, 6, 3, 3, kLightGreen);
  ExpectColours(*s, 6, 4, 79, kGreen);
  // The box characters as Unicode, never as CP437 bytes.
  EXPECT_NE(s->Raw().find("■" + Repeat("─", 73) + "■"), std::string::npos);
  EXPECT_EQ(s->Raw().find('\xFE'), std::string::npos);
  EXPECT_EQ(s->Raw().find('\xC4'), std::string::npos);

  s->Type("W");
  WaitForWeapons(*s, kOwnWeaponNames[0]);
  ExpectWeaponsScreen(*s, kOwnWeaponNames);

  s->Type("q");
  WaitForMainMenu(*s);
  s->Type("Q");
  WaitForExit(*s, 0);
  ExpectFarewell(*s);
  // The save rewrote each name with zero bytes after its text.
  ExpectFiles(NameFile(kOwnWeaponNames), NameFile(kOwnArmourNames), kOwnRussian);
}

TEST_F(Terminals, Utf8XtermInstallerMenuAndQuit) {
  auto s = Start("install", {{"LANG", "C.UTF-8"}, {"TERM", "xterm-256color"}});
  ASSERT_TRUE(s->WaitUntil([&] { return s->Row(15) == "  Q] Quit" && s->Cursor() == std::make_pair(16, 0); }))
      << s->ScreenText();
  const std::string separator = "     " + Repeat("≡", 19);
  const std::vector<std::string> expected = {"Yrkhaven v2.1",
                                             "=-=-=-=-=-=-=-=-=-=",
                                             "",
                                             "",
                                             "",
                                             "  L] LORD Path (C:\\LORD\\)",
                                             "  W] Yrkhaven Path (C:\\LORD\\IGM\\YRK\\)",
                                             "",
                                             separator,
                                             "",
                                             "  I] Install YRK Now!",
                                             "  U] Uninstall YRK Now!",
                                             "",
                                             separator,
                                             "",
                                             "  Q] Quit"};
  for (int row = 0; row < 25; ++row) {
    EXPECT_EQ(s->Row(row), row < static_cast<int>(expected.size()) ? expected[row] : "") << "row " << row;
  }
  ExpectColours(*s, 0, 0, 79, kLightMagenta);
  ExpectColours(*s, 1, 0, 79, kGreen);
  for (int row : {5, 6, 10, 11, 15}) {
    ExpectColours(*s, row, 2, 2, kLightGreen);
    int open = static_cast<int>(expected[row].find('('));
    ExpectColours(*s, row, 3, open < 0 ? 79 : open - 1, kGreen);
    if (open >= 0) ExpectColours(*s, row, open, 79, kWhite);
  }
  for (int row : {8, 13}) {
    EXPECT_EQ(s->Cell(row, 4), " ");
    for (int col = 5; col < 24; ++col) EXPECT_EQ(s->Cell(row, col), "≡") << row << "," << col;
    ExpectColours(*s, row, 0, 79, kDarkGrey);
  }

  s->Type("Q");
  WaitForExit(*s, 0);
  EXPECT_EQ(s->ScreenText(), std::string(25, '\n'));
  EXPECT_EQ(s->Cursor(), std::make_pair(0, 0));
  EXPECT_EQ(harness::ListDir(dir_.Path()), std::vector<std::string>{});
}

// One player record of the old 93-byte layout, with bytes past the two
// names' lengths that the conversion must not carry over.
std::string OldPlayer(std::string_view name, std::string_view handle, char tail) {
  return Counted(name, 50, tail) + Counted(handle, 20, tail) +
         std::string("\x34\x12"          // PlayDate 0x1234
                     "\x01\x00"          // MCash, MCharm
                     "\x05\x00"          // FFights 5
                     "\xFF\xFF"          // UFights -1
                     "\x01\x02\x00\x01\x00"  // MFairy, MBath (an odd 2), MSafe, MGems, Drink
                     "\x10\x27\x00\x00"  // Gems 10000
                     "\xA0\x86\x01\x00",  // Gold 100000
                     21);
}

std::string NewPlayer(std::string_view name, std::string_view handle) {
  return Counted(name, 50) + Counted(handle, 20) +
         std::string("\x34\x12\x01\x00\x05\x00\xFF\xFF\x01\x02\x00\x01\x00\x10\x27\x00\x00\xA0\x86\x01\x00", 21) +
         std::string(7, '\0');
}

TEST_F(Terminals, Utf8XtermConverterWritesPlainLines) {
  harness::WriteFile(dir_ / "YRKUSER.DAT", OldPlayer("Seth Able", "Barak", '\x7E') + OldPlayer("Violet", "Vi", 'q'));
  auto s = Start("convert", {{"LANG", "C.UTF-8"}, {"TERM", "xterm-256color"}});
  WaitForExit(*s, 0);
  EXPECT_EQ(s->Row(0), "Conversion of YRKUSER.DAT complete.");
  EXPECT_EQ(s->Row(1), "Do NOT use this program again, it will damage the new data file.");
  for (int row = 2; row < 25; ++row) EXPECT_EQ(s->Row(row), "") << "row " << row;
  EXPECT_EQ(s->Cursor(), std::make_pair(2, 0));
  EXPECT_TRUE(s->Colour(0, 0).is_default);
  // Plain lines: no colours, no cursor movement, no screen clearing.
  EXPECT_EQ(s->Raw().find('\x1b'), std::string::npos) << s->Raw();
  // The terminal was left in its line mode: the kernel turned each LF into CR LF.
  EXPECT_NE(s->Raw().find("complete.\r\n"), std::string::npos);
  EXPECT_EQ(harness::ReadFile(dir_ / "YRKUSER.DAT"), NewPlayer("Seth Able", "Barak") + NewPlayer("Violet", "Vi"));
  EXPECT_EQ(harness::ListDir(dir_.Path()), std::vector<std::string>{"YRKUSER.DAT"});
}

// ---- A CP437 terminal --------------------------------------------------------

struct Cp437Case {
  const char* name;
  Env env;
};

void PrintTo(const Cp437Case& c, std::ostream* os) { *os << c.name; }

class Cp437Terminal : public Terminals, public ::testing::WithParamInterface<Cp437Case> {};

// The header's rules and sides and the installer's separators go out as the
// CP437 bytes themselves, in one run each, and never in their UTF-8 forms.
TEST_P(Cp437Terminal, BoxAndSeparatorBytesOnTheWire) {
  const std::string ws_utf8[] = {"\xE2\x96\xA0", "\xE2\x94\x80", "\xE2\x94\x82", "\xE2\x89\xA1"};  // ■ ─ │ ≡
  {
    auto s = Start("YrkCfg", GetParam().env, 80, 25, false);
    ASSERT_TRUE(s->WaitUntil([&] { return s->Row(12) == "   X:  Exit NO Save"; })) << s->ScreenText();
    const std::string& raw = s->Raw();
    EXPECT_NE(raw.find("\xFE" + std::string(73, '\xC4') + "\xFE"), std::string::npos);
    EXPECT_NE(raw.find('\xB3'), std::string::npos);
    for (const std::string& u : ws_utf8) EXPECT_EQ(raw.find(u), std::string::npos) << u;
    // One byte, one column: the title and the right side stay in place.
    std::string title;
    for (int col = 4; col <= 18; ++col) title += s->Cell(1, col);
    EXPECT_EQ(title, "Yrkhaven Editor");
    EXPECT_NE(s->Cell(1, 75), " ");
    EXPECT_EQ(s->Cell(1, 76), " ");
    s->Type("x");
    WaitForExit(*s, 0);
  }
  {
    auto s = Start("install", GetParam().env, 80, 25, false);
    ASSERT_TRUE(s->WaitUntil([&] { return s->Row(15) == "  Q] Quit"; })) << s->ScreenText();
    const std::string& raw = s->Raw();
    std::string run = std::string(19, '\xF0');
    std::size_t first = raw.find(run);
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(raw.find(run, first + run.size()), std::string::npos) << "the second separator";
    for (const std::string& u : ws_utf8) EXPECT_EQ(raw.find(u), std::string::npos) << u;
    for (int row : {8, 13}) {
      EXPECT_EQ(s->Cell(row, 4), " ");
      for (int col = 5; col < 24; ++col) EXPECT_NE(s->Cell(row, col), " ") << row << "," << col;
      EXPECT_EQ(s->Cell(row, 24), " ");
    }
    s->Type("q");
    WaitForExit(*s, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Charsets, Cp437Terminal,
                         ::testing::Values(Cp437Case{"BbsTerminalInCLocale", {{"LANG", "C"}, {"TERM", "ansi-bbs"}}},
                                           Cp437Case{"Forced", {{"LANG", "C.UTF-8"}, {"YRK_CHARSET", "cp437"}}}),
                         [](const ::testing::TestParamInfo<Cp437Case>& info) { return std::string(info.param.name); });

// ---- A terminal that is neither UTF-8 nor CP437 ----------------------------------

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
  WaitForMainMenu(*s);
  EXPECT_EQ(s->Row(0), " #" + Repeat(c.line, 73) + "#");
  EXPECT_EQ(s->Row(1), std::string(" ") + c.side + "  Yrkhaven Editor" + std::string(56, ' ') + c.side);
  EXPECT_EQ(s->Row(2), " #" + Repeat(c.line, 73) + "#");
  EXPECT_EQ(s->Row(6), "   W:  Weapons Editor");
  EXPECT_EQ(s->Colour(1, 4).index, 11) << "yellow as SGR 93, not as bold";
  EXPECT_FALSE(s->Colour(1, 4).bold);
  s->Type("X");
  WaitForExit(*s, 0);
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
                      AsciiCase{
                          "XtermInAnEightBitLocale", {{"LANG", "en_US.ISO-8859-1"}, {"TERM", "xterm"}}, "─", "│", true},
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
  WaitForMainMenu(*s);
  s->Type("W1" + c.typed + "\r");
  EXPECT_TRUE(s->WaitUntil([&] {
    return s->Row(18) == kWeaponsPromptRow && s->Row(20).empty() &&
           (c.shown == nullptr || s->Row(8) == std::string("   1: ") + c.shown);
  })) << s->ScreenText();
  s->Type("qQ");
  WaitForExit(*s, 0);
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

// ---- tmux ----------------------------------------------------------------------

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// A tmux server of our own on a private socket, killed at the end.
class Tmux {
 public:
  explicit Tmux(std::string binary) : binary_(std::move(binary)), socket_("yrk-test-" + std::to_string(getpid())) {}
  ~Tmux() { Run({"kill-server"}); }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // Runs one tmux command line; returns its exit status and standard output.
  std::pair<int, std::string> Run(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {binary_, "-L", socket_, "-f", "/dev/null"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    // Our environment without another tmux's, a locale or settings of ours:
    // the pane gets what the session states.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry = *e;
      if (entry.rfind("TMUX", 0) == 0 || entry.rfind("LANG", 0) == 0 || entry.rfind("LC_", 0) == 0 ||
          entry.rfind("YRK_", 0) == 0) {
        continue;
      }
      env.push_back(entry);
    }
    env.push_back("LANG=C.UTF-8");  // capture-pane hands back UTF-8
    std::vector<char*> cenv;
    for (std::string& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0) return {-1, ""};
    pid_t pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 2);
      close(out[0]);
      execve(cargv[0], cargv.data(), cenv.data());
      _exit(127);
    }
    close(out[1]);
    // The server that the first command starts keeps that command's standard
    // output open, so the pipe never ends: the client's end is the end. Its
    // output is a few screens at most and fits in the pipe.
    int status = 0;
    waitpid(pid, &status, 0);
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
  }

  // A detached 80x25 session running the program in `dir`; the pane stays
  // after the program ends, so that its exit status can be read. The program
  // is started through a plain sh, not the caller's $SHELL (which may be
  // nologin), and replaces it, so the pane's command is the program.
  // `locale` is the pane's LANG (none when empty), `terminal` its TERM.
  bool Start(const std::string& dir, const std::string& program, const std::string& locale = "C.UTF-8",
             const std::string& terminal = "tmux-256color") const {
    std::vector<std::string> args = {"set-option", "-g", "default-terminal", terminal,  ";",
                                     "set-option", "-g", "remain-on-exit",   "on",      ";",
                                     "set-option", "-g", "default-shell",    "/bin/sh", ";"};
    if (locale.empty()) args.insert(args.end(), {"set-environment", "-g", "-u", "LANG", ";"});
    args.insert(args.end(), {"new-session", "-d", "-s", "yrk", "-x", "80", "-y", "25", "-c", dir});
    if (!locale.empty()) args.insert(args.end(), {"-e", "LANG=" + locale});
    args.push_back("exec " + program);
    return Run(args).first == 0;
  }

  void Keys(const std::vector<std::string>& keys) const {
    std::vector<std::string> args = {"send-keys", "-t", "yrk"};
    args.insert(args.end(), keys.begin(), keys.end());
    Run(args);
  }
  void Text(const std::string& text) const { Run({"send-keys", "-t", "yrk", "-l", text}); }

  std::vector<std::string> Capture(bool colours = false) const {
    std::vector<std::string> args = {"capture-pane", "-p", "-t", "yrk"};
    if (colours) args.push_back("-e");
    std::string text = Run(args).second;
    std::vector<std::string> rows;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      rows.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    rows.resize(25);
    return rows;
  }

  std::string Format(const std::string& format) const {
    std::string out = Run({"display-message", "-p", "-t", "yrk", format}).second;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  bool WaitUntil(const std::function<bool(const std::vector<std::string>&)>& pred, int timeout_ms = 5000) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      if (pred(Capture())) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // The exit status once the pane's program has ended, -1 on timeout.
  int WaitDead(int timeout_ms = 5000) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Format("#{pane_dead}") == "1") return std::atoi(Format("#{pane_dead_status}").c_str());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

  // The command line (after the binary) of a client attached to the session.
  std::vector<std::string> AttachArgs() const { return {"-L", socket_, "-f", "/dev/null", "attach", "-t", "yrk"}; }

  std::string Dump() const {
    std::string out;
    for (const std::string& row : Capture()) out += row + "\n";
    return out;
  }

 private:
  std::string binary_;
  std::string socket_;
};

class InTmux : public Terminals {
 protected:
  void SetUp() override {
    binary_ = FindProgram("tmux");
    if (binary_.empty()) GTEST_SKIP() << "tmux is not installed";
    tmux_ = std::make_unique<Tmux>(binary_);
  }
  std::string binary_;
  std::unique_ptr<Tmux> tmux_;
};

// tmux without a locale in the pane (a fresh Debian, an ssh login without
// LANG): the editor's title box as tmux keeps it (capture-pane) and as it
// draws it on the terminal of a client attached in a UTF-8 locale (read
// back through libvterm). Its lines come from the DEC set where TERM is
// tmux's own, in ASCII where it is screen's (which GNU screen would not
// draw in UTF-8 mode). Raw CP437 would vanish here.
TEST_F(InTmux, EditorTitleBoxWithoutALocale) {
  WriteOwnFiles();
  struct Case {
    const char* terminal;
    bool dec;
    const char* line;
    const char* side;
  } cases[] = {{"tmux-256color", true, "─", "│"}, {"screen", false, "-", "|"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.terminal);
    tmux_.reset();
    tmux_ = std::make_unique<Tmux>(binary_);
    const Tmux& t = *tmux_;
    ASSERT_TRUE(t.Start(dir_.Path(), e2e::BinPath("YrkCfg"), "", c.terminal));
    ASSERT_TRUE(t.WaitUntil([](const auto& rows) { return rows[12] == "   X:  Exit NO Save"; })) << t.Dump();
    // The lines as tmux holds them: cells of the line-drawing set (SO, then
    // DEC's q and x), or ASCII.
    std::vector<std::string> kept = t.Capture(true);
    const std::string kept_line = c.dec ? "\x0e" + std::string(73, 'q') + "\x0f" : std::string(73, '-');
    EXPECT_NE(kept[0].find("#" + kept_line + "#"), std::string::npos) << kept[0];
    EXPECT_EQ(kept[1].find(c.dec ? "\x0ex" : "|"), 1u) << kept[1];
    EXPECT_NE(kept[1].find("\x1b[93m"), std::string::npos) << "the yellow title: " << kept[1];

    e2e::PtyOptions client;
    client.program = binary_;
    client.args = t.AttachArgs();
    client.env = kUtf8;
    client.rows = 26;  // the window's 25 rows and tmux's status line
    e2e::PtySession shown(client);
    ASSERT_TRUE(shown.WaitUntil([&] { return shown.Row(12) == "   X:  Exit NO Save"; })) << shown.ScreenText();
    EXPECT_EQ(shown.Row(0), " #" + Repeat(c.line, 73) + "#");
    EXPECT_EQ(shown.Row(1), std::string(" ") + c.side + "  Yrkhaven Editor" + std::string(56, ' ') + c.side);
    EXPECT_EQ(shown.Row(2), " #" + Repeat(c.line, 73) + "#");

    t.Keys({"W"});
    ASSERT_TRUE(t.WaitUntil([](const auto& r) { return r[4] == "   Weapons Editor" && r[8] == "   1: Wet Noodle"; }))
        << t.Dump();
    t.Keys({"q"});
    ASSERT_TRUE(t.WaitUntil([](const auto& r) { return r[4] == "   Main Menu"; })) << t.Dump();
    t.Keys({"X"});
    EXPECT_EQ(t.WaitDead(), 0) << t.Dump();
    ExpectOwnFilesUntouched();
  }
}

TEST_F(InTmux, EditorRenamesAWeaponAndSaves) {
  WriteOwnFiles();
  ASSERT_TRUE(tmux_->Start(dir_.Path(), e2e::BinPath("YrkCfg")));
  const Tmux& t = *tmux_;
  ASSERT_TRUE(t.WaitUntil([](const auto& rows) { return rows[12] == "   X:  Exit NO Save"; })) << t.Dump();
  // Under emulation the process's command is qemu's.
  if (!harness::Emulated()) {
    EXPECT_EQ(t.Format("#{pane_current_command}"), "YrkCfg");
  }
  std::vector<std::string> rows = t.Capture();
  EXPECT_EQ(rows[0], kRule);
  EXPECT_EQ(rows[1], kTitleLine);
  EXPECT_EQ(rows[6], "   W:  Weapons Editor");
  // tmux's own rendering of the colours: grey frame, yellow title, light
  // red menu title, light green key letter before a green colon.
  std::vector<std::string> coloured = t.Capture(true);
  EXPECT_NE(coloured[0].find("\x1b[90m■─"), std::string::npos) << coloured[0];
  EXPECT_NE(coloured[1].find("\x1b[93mYrkhaven"), std::string::npos) << coloured[1];
  EXPECT_NE(coloured[4].find("\x1b[91mMain"), std::string::npos) << coloured[4];
  EXPECT_NE(coloured[6].find("\x1b[92mW\x1b[32m:"), std::string::npos) << coloured[6];

  t.Keys({"W"});
  ASSERT_TRUE(t.WaitUntil([](const auto& r) { return r[4] == "   Weapons Editor" && r[8] == "   1: Wet Noodle"; }))
      << t.Dump();
  t.Keys({"1"});
  ASSERT_TRUE(t.WaitUntil([](const auto& r) { return r[20] == "  Enter the new name:"; })) << t.Dump();
  t.Text("Soggy Noodle");
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitUntil([](const auto& r) { return r[8] == "   1: Soggy Noodle" && r[20].empty(); })) << t.Dump();
  coloured = t.Capture(true);
  EXPECT_NE(coloured[8].find("\x1b[93m1:"), std::string::npos) << coloured[8];
  EXPECT_NE(coloured[8].find("\x1b[36mSoggy"), std::string::npos) << coloured[8];
  t.Keys({"q"});
  ASSERT_TRUE(t.WaitUntil([](const auto& r) { return r[4] == "   Main Menu"; })) << t.Dump();
  t.Keys({"Q"});
  EXPECT_EQ(t.WaitDead(), 0) << t.Dump();

  ExpectFiles(std::string("\x0CSoggy Noodle\0\0\0\0\0\0\0\0", 21) + NameFile(kOwnWeaponNames).substr(21),
              NameFile(kOwnArmourNames), kOwnRussian);
}

TEST_F(InTmux, InstallerShowsItsMenuAndQuits) {
  ASSERT_TRUE(tmux_->Start(dir_.Path(), e2e::BinPath("install")));
  const Tmux& t = *tmux_;
  ASSERT_TRUE(t.WaitUntil([](const auto& rows) { return rows[15] == "  Q] Quit"; })) << t.Dump();
  std::vector<std::string> rows = t.Capture();
  EXPECT_EQ(rows[0], "Yrkhaven v2.1");
  EXPECT_EQ(rows[5], "  L] LORD Path (C:\\LORD\\)");
  EXPECT_EQ(rows[6], "  W] Yrkhaven Path (C:\\LORD\\IGM\\YRK\\)");
  EXPECT_EQ(rows[8], "     " + Repeat("≡", 19));
  EXPECT_EQ(rows[13], "     " + Repeat("≡", 19));
  std::vector<std::string> coloured = t.Capture(true);
  // On black, set once (tmux repeats it where a line starts).
  EXPECT_NE(coloured[0].find("\x1b[95m\x1b[40mYrkhaven"), std::string::npos) << coloured[0];
  EXPECT_NE(coloured[5].find("\x1b[97m(C:\\LORD\\)"), std::string::npos) << coloured[5];
  EXPECT_NE(coloured[8].find("\x1b[90m≡"), std::string::npos) << coloured[8];
  t.Keys({"Q"});
  EXPECT_EQ(t.WaitDead(), 0) << t.Dump();
  EXPECT_EQ(harness::ListDir(dir_.Path()), std::vector<std::string>{});
}

// ---- The Linux console's keys ------------------------------------------------

// F1 to F5 come as ESC [ [ A to E, Home as ESC [ 1 ~, End as ESC [ 4 ~ and
// Shift+F3 on as ESC [ 25 ~, 26 ~, 28 ~ ... Each key below is chosen so
// that a wrong decoding shows: bytes taken one by one would act as the
// letters and digits inside them (D restores the defaults, 1 opens an
// entry, A opens the armour editor, Escape wipes a typed line).
TEST_F(Terminals, LinuxConsoleKeysReachTheEditorAsDosCodes) {
  WriteOwnFiles();
  auto s = Start("YrkCfg", {{"LANG", "C.UTF-8"}, {"TERM", "linux"}});
  WaitForMainMenu(*s);
  const std::string f1_to_f5 = "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E";
  // In the main menu: F1 (0, 0x3B ';'), F2..F5 (0x3C..0x3F), Home (0x47
  // 'G'), End (0x4F 'O') and Shift+F3 (ESC [ 25 ~, 0x56 'V') are no choice
  // and only redraw; Shift+F4 (ESC [ 26 ~, 0x57 'W') opens the weapons
  // editor. Had ESC [ [ A reached the menu as its letter, the armour editor
  // would be open instead, and there the W of Shift+F4 does nothing.
  s->Type(f1_to_f5 + "\x1b[1~\x1b[4~\x1b[25~" + "\x1b[26~");
  WaitForWeapons(*s, kOwnWeaponNames[0]);

  // In the weapons editor F4 (0, 0x3E '>') and the others do nothing: read
  // as bytes, ESC [ [ D would restore the default names, and ESC [ 1 ~ or
  // ESC [ 25 ~ would open an entry. Then 1 opens item 1's entry, where keys
  // without a character are dropped: read as bytes, the Escapes would wipe
  // the line and the brackets and digits would be typed into it.
  s->Type(f1_to_f5 + "\x1b[1~\x1b[4~\x1b[25~" + "1");
  ASSERT_TRUE(s->WaitFor("  Enter the new name:")) << s->ScreenText();
  s->Type("Fork" + f1_to_f5 + "\x1b[1~\x1b[4~\x1b[26~" + "s\r");
  WaitForWeapons(*s, "Forks");
  ExpectWeaponsScreen(*s, With(kOwnWeaponNames, 0, "Forks"));

  // F10, ESC [ 21 ~ on the Linux console as on xterm: 0, 0x44 'D', the
  // defaults.
  s->Type("\x1b[21~");
  WaitForWeapons(*s, kDefaultWeaponNames[0]);
  ExpectWeaponsScreen(*s, kDefaultWeaponNames);

  // Shift+F5, ESC [ 28 ~: 0, 0x58 'X', which leaves the main menu without
  // saving.
  s->Type("q");
  WaitForMainMenu(*s);
  s->Type("\x1b[28~");
  WaitForExit(*s, 0);
  ExpectFarewell(*s);
  ExpectOwnFilesUntouched();
}

// In the installer, Shift+F4 (ESC [ 26 ~, 0x57 'W') asks for the module's
// directory, while F1 to F5 and Home (no choice of its) change nothing.
TEST_F(Terminals, LinuxConsoleKeysReachTheInstallerAsDosCodes) {
  auto s = Start("install", {{"LANG", "C.UTF-8"}, {"TERM", "linux"}});
  ASSERT_TRUE(s->WaitUntil([&] { return s->Row(15) == "  Q] Quit"; })) << s->ScreenText();
  s->Type("\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E\x1b[1~\x1b[26~");
  ASSERT_TRUE(s->WaitUntil([&] { return s->Row(2) == "YRK Path:"; })) << s->ScreenText();
  EXPECT_EQ(s->Row(0), "Enter the path where you're Yrk files to. (eg. C:\\LORD\\IGM\\YRK)");
  EXPECT_EQ(s->Cursor(), std::make_pair(2, 10));
  s->Type("\x03");
  WaitForExit(*s, 255);
  EXPECT_EQ(harness::ListDir(dir_.Path()), std::vector<std::string>{});
}

// ---- Window size changes ---------------------------------------------------------

struct Snapshot {
  std::vector<std::string> cells;
  std::vector<int> colours;
  std::pair<int, int> cursor;
  bool operator==(const Snapshot&) const = default;
};

Snapshot Take(const e2e::PtySession& s, int cols, int rows) {
  Snapshot shot;
  for (int row = 0; row < rows; ++row) {
    for (int col = 0; col < cols; ++col) {
      shot.cells.push_back(s.Cell(row, col));
      e2e::CellColour c = s.Colour(row, col);
      shot.colours.push_back(s.Cell(row, col) == " " ? -2 : c.is_default ? -1 : c.index);
    }
  }
  shot.cursor = s.Cursor();
  return shot;
}

// A frame that cleared the screen has arrived since `mark` and is complete.
bool RepaintedSince(const e2e::PtySession& s, std::size_t mark) {
  return s.Raw().find("\x1b[2J", mark) != std::string::npos && s.Raw().ends_with("\x1b[?25h");
}

// The window grows and shrinks back while a name is half typed: each
// resize repaints the whole screen in the top-left corner, and the entry
// goes on where it was.
TEST_F(Terminals, ResizeMidEntryRepaintsTheWholeScreen) {
  WriteOwnFiles();
  auto s = Start("YrkCfg");
  WaitForMainMenu(*s);
  s->Type("W");
  WaitForWeapons(*s, kOwnWeaponNames[0]);
  s->Type("1");
  ASSERT_TRUE(s->WaitFor("  Enter the new name:")) << s->ScreenText();
  s->Type("Hal");
  ASSERT_TRUE(s->WaitUntil([&] { return s->Row(20) == "  Enter the new name: Hal"; })) << s->ScreenText();
  const Snapshot before = Take(*s, 80, 25);
  EXPECT_EQ(before.cursor, std::make_pair(20, 25));

  std::size_t mark = s->Raw().size();
  s->Resize(100, 30);
  ASSERT_TRUE(s->WaitUntil([&] { return RepaintedSince(*s, mark); })) << s->ScreenText();
  ASSERT_TRUE(s->WaitUntil([&] { return Take(*s, 80, 25) == before; })) << s->ScreenText();
  for (int row = 0; row < 30; ++row) {
    for (int col = row < 25 ? 80 : 0; col < 100; ++col) {
      ASSERT_EQ(s->Cell(row, col), " ") << row << "," << col;
    }
  }

  mark = s->Raw().size();
  s->Resize(80, 25);
  ASSERT_TRUE(s->WaitUntil([&] { return RepaintedSince(*s, mark); })) << s->ScreenText();
  ASSERT_TRUE(s->WaitUntil([&] { return Take(*s, 80, 25) == before; })) << s->ScreenText();

  s->Type("f\r");
  WaitForWeapons(*s, "Half");
  ExpectWeaponsScreen(*s, With(kOwnWeaponNames, 0, "Half"));
  s->Type("qX");
  WaitForExit(*s, 0);
  ExpectOwnFilesUntouched();
}

// A window smaller than 80x25 shows the notice alone, throws typed keys
// away (x would leave the menu), and repaints the screen whole once it is
// large enough again.
TEST_F(Terminals, KeysTypedIntoATooSmallWindowAreDiscarded) {
  WriteOwnFiles();
  auto s = Start("YrkCfg");
  WaitForMainMenu(*s);
  const Snapshot menu = Take(*s, 80, 25);
  s->Resize(79, 25);
  ASSERT_TRUE(s->WaitUntil([&] {
    return s->Row(0) == "Terminal too small (79x25): enlarge it to 80x24 to go on; Ctrl-C leaves." &&
           s->Row(4).empty();
  })) << s->ScreenText();
  for (int row = 1; row < 25; ++row) EXPECT_EQ(s->Row(row), "") << "row " << row;
  s->Type("x");
  WaitUntilRead(*s);
  s->Resize(80, 23);
  ASSERT_TRUE(s->WaitFor("Terminal too small (80x23): enlarge it to 80x24 to go on; Ctrl-C leaves."))
      << s->ScreenText();
  s->Type("W");
  WaitUntilRead(*s);
  s->Resize(80, 25);
  ASSERT_TRUE(s->WaitUntil([&] { return Take(*s, 80, 25) == menu; })) << s->ScreenText();
  EXPECT_FALSE(s->Exited());
  // Still at the menu and taking keys.
  s->Type("A");
  ASSERT_TRUE(s->WaitFor("   Armour Editor")) << s->ScreenText();
  s->Type("qX");
  WaitForExit(*s, 0);
  ExpectOwnFilesUntouched();
}

TEST_F(Terminals, CtrlCInATooSmallWindowEndsWith255) {
  WriteOwnFiles();
  auto s = Start("YrkCfg");
  WaitForMainMenu(*s);
  s->Type("W1Gone");
  ASSERT_TRUE(s->WaitUntil([&] { return s->Row(20) == "  Enter the new name: Gone"; })) << s->ScreenText();
  s->Resize(60, 20);
  ASSERT_TRUE(s->WaitFor("Terminal too small (60x20)")) << s->ScreenText();
  s->Type("\r\x03");
  WaitForExit(*s, 255);
  // The caret and C follow the notice, the last thing shown.
  const std::string& raw = s->Raw();
  std::size_t notice = raw.rfind("Terminal too small (60x20): enlarge it to 80x24 to go on; Ctrl-C leaves.");
  ASSERT_NE(notice, std::string::npos);
  EXPECT_NE(raw.find("^C\r", notice), std::string::npos) << raw.substr(notice);
  auto t = s->Termios();
  ASSERT_TRUE(t.has_value());
  EXPECT_NE(t->c_lflag & ICANON, 0u);
  EXPECT_NE(t->c_lflag & ECHO, 0u);
  ExpectOwnFilesUntouched();
}

// Started in a window that is too small: the notice first, the menu once it
// is large enough.
TEST_F(Terminals, StartInATooSmallWindow) {
  auto s = Start("install", kUtf8, 80, 23);
  ASSERT_TRUE(s->WaitFor("Terminal too small (80x23): enlarge it to 80x24 to go on; Ctrl-C leaves."))
      << s->ScreenText();
  EXPECT_EQ(s->ScreenText().find("Yrkhaven"), std::string::npos);
  s->Type("q");
  WaitUntilRead(*s);
  s->Resize(80, 25);
  ASSERT_TRUE(s->WaitUntil([&] { return s->Row(15) == "  Q] Quit" && s->Row(0) == "Yrkhaven v2.1"; }))
      << s->ScreenText();
  EXPECT_FALSE(s->Exited());
  s->Type("q");
  WaitForExit(*s, 0);
}

// 80x24, the size most terminals open with: every screen of both programs
// leaves row 25 blank, so each is drawn whole, cell for cell, colour and
// cursor as the same step shows it at 80x25, and takes its keys.
TEST_F(Terminals, EveryScreenIsDrawnWholeInEightyByTwentyFour) {
  struct Step {
    const char* keys;
    const char* shows;  // a text the step's screen holds
  };
  struct Session {
    const char* program;
    std::vector<Step> steps;
    const char* last_keys;
    int status;
  } sessions[] = {
      {"YrkCfg",
       {{"", "   Main Menu"}, {"W", "   Weapons Editor"}, {"3", "Enter the new name:"}, {"Axe", ": Axe"},
        {"\r", "   3: Axe"}, {"q", "   Main Menu"}, {"A", "   Armour Editor"}, {"q", "   Main Menu"},
        {"R", "   Russian Roulette Editor"}, {"2", "Enter new value"}, {"12\r", "   Russian Roulette Editor"},
        {"q", "   Main Menu"}, {"X", "All done.  See ya later."}},
       "",
       0},
      {"install",
       {{"", "  Q] Quit"}, {"L", "LORD Path:"}, {"C:\\LORD", "LORD Path: C:\\LORD"}},
       "\x03",
       255},
  };
  for (const Session& run : sessions) {
    SCOPED_TRACE(run.program);
    // Each step at 80x25 first (the editor holds its files while it runs),
    // then the same at 80x24.
    std::vector<Snapshot> expected;
    for (int rows : {25, 24}) {
      SCOPED_TRACE(rows);
      WriteOwnFiles();
      auto s = Start(run.program, kUtf8, 80, rows);
      for (std::size_t i = 0; i < run.steps.size(); ++i) {
        const Step& step = run.steps[i];
        SCOPED_TRACE(step.shows);
        s->Type(step.keys);
        auto done = [&] {
          if (s->ScreenText().find(step.shows) == std::string::npos || UnreadInput(*s) != 0) return false;
          return rows == 25 || Take(*s, 80, 24) == expected[i];
        };
        ASSERT_TRUE(s->WaitUntil(done)) << s->ScreenText();
        // Every cell on the DOS black background, whatever the terminal's own.
        if (i + 1 < run.steps.size() || run.status != 0) {
          for (int row = 0; row < rows; ++row) {
            for (int col = 0; col < 80; ++col) {
              const e2e::CellColour c = s->Colour(row, col);
              ASSERT_TRUE(!c.background_default && c.background == 0)
                  << "row " << row + 1 << ", column " << col + 1 << "\n" << s->ScreenText();
            }
          }
        }
        if (rows == 25) {
          EXPECT_EQ(s->Row(24), "") << "a screen that needs row 25";
          expected.push_back(Take(*s, 80, 24));
        }
      }
      s->Type(run.last_keys);
      WaitForExit(*s, run.status);
      if (run.status == 0) ExpectFarewell(*s);
    }
  }
  ExpectOwnFilesUntouched();
}

// A window shrunk from 80x25 to 80x24 shows the same screen again, repainted
// whole, and goes on taking keys.
TEST_F(Terminals, ShrinkingToEightyByTwentyFourKeepsTheScreen) {
  WriteOwnFiles();
  auto s = Start("YrkCfg");
  WaitForMainMenu(*s);
  const Snapshot menu = Take(*s, 80, 24);
  const std::size_t mark = s->Raw().size();
  s->Resize(80, 24);
  ASSERT_TRUE(s->WaitUntil([&] { return RepaintedSince(*s, mark) && Take(*s, 80, 24) == menu; })) << s->ScreenText();
  EXPECT_EQ(s->ScreenText().find("Terminal too small"), std::string::npos);
  s->Type("W");
  WaitForWeapons(*s, kOwnWeaponNames[0]);
  s->Type("qX");
  WaitForExit(*s, 0);
  ExpectFarewell(*s);
  ExpectOwnFilesUntouched();
}

// ---- The terminal goes away -------------------------------------------------------

// Closing the terminal after edits in all three editors, with a name half
// typed: nothing is saved, and the program is gone at once.
TEST_F(Terminals, HangUpAfterEditsSavesNothing) {
  WriteOwnFiles();
  auto s = Start("YrkCfg");
  WaitForMainMenu(*s);
  s->Type("W1Changed\r");
  WaitForWeapons(*s, "Changed");
  s->Type("qA1Also changed\r");
  ASSERT_TRUE(s->WaitFor("   1: Also changed")) << s->ScreenText();
  s->Type("qR1");
  ASSERT_TRUE(s->WaitFor("Enter new value")) << s->ScreenText();
  s->Type("77\rq");
  WaitForMainMenu(*s);
  s->Type("W2Half typ");
  ASSERT_TRUE(s->WaitFor("Enter the new name: Half typ")) << s->ScreenText();
  s->HangUp();
  ASSERT_TRUE(s->WaitExit(e2e::kPromptEndMs));
  EXPECT_EQ(s->ExitStatus(), 255) << "signal " << s->TermSignal();
  EXPECT_EQ(kill(s->Pid(), 0), -1);
  EXPECT_EQ(s->Stderr(), "");
  ExpectOwnFilesUntouched();
}

TEST_F(Terminals, HangUpInTheInstallerWritesNothing) {
  harness::WriteFile(dir_ / "Player.dat", "players");
  auto s = Start("install", {{"LANG", "C.UTF-8"}, {"YRK_DRIVE_C", dir_.Path()}});
  ASSERT_TRUE(s->WaitUntil([&] { return s->Row(15) == "  Q] Quit"; })) << s->ScreenText();
  s->Type("L" + dir_.Path() + "\r");
  ASSERT_TRUE(s->WaitFor("  L] LORD Path (C:\\)")) << s->ScreenText();
  s->Type("W/nowhere");
  ASSERT_TRUE(s->WaitFor("YRK Path: /nowhere")) << s->ScreenText();
  s->HangUp();
  ASSERT_TRUE(s->WaitExit(e2e::kPromptEndMs));
  EXPECT_EQ(s->ExitStatus(), 255) << "signal " << s->TermSignal();
  EXPECT_EQ(harness::ListDir(dir_.Path()), std::vector<std::string>{"Player.dat"});
  EXPECT_EQ(harness::ReadFile(dir_ / "Player.dat"), "players");
}

// ---- Stalled, stopped and pasted -----------------------------------------------

// The state letter of a process ('T' stopped, 'S' sleeping), '?' if gone.
char ProcessState(pid_t pid) {
  // Read with plain calls: the process may go while its file is read (a
  // stream would throw), and its state comes early in the line.
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return '?';
  char buf[512];
  const ssize_t n = read(fd, buf, sizeof buf);
  close(fd);
  if (n <= 0) return '?';
  const std::string text(buf, static_cast<std::size_t>(n));
  std::size_t paren = text.rfind(')');
  return paren == std::string::npos || paren + 2 >= text.size() ? '?' : text[paren + 2];
}

// The terminal stops reading (a stalled link): every key repaints the whole
// screen until the program's writes have nowhere to go and it takes no more
// keys. An end signal must still end it at once, with the terminal restored,
// although the last frame and the restore can never be shown.
TEST_F(Terminals, StalledTerminalNeverKeepsTheProgramFromEnding) {
  WriteOwnFiles();
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    auto s = Start("YrkCfg", {{"LANG", "C.UTF-8"}, {"YRK_FULL_REPAINT", "1"}});
    WaitForMainMenu(*s);
    std::string keys;
    for (int i = 0; i < 200; ++i) keys += "Wq";
    s->Type(keys);
    // Stuck: the typed keys stay unread for a while.
    int unread = -1;
    int steady_ms = 0;
    for (int waited = 0; waited < 10000 && steady_ms < 300; waited += 20) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      int now = UnreadInput(*s);
      steady_ms = now > 0 && now == unread ? steady_ms + 20 : 0;
      unread = now;
    }
    ASSERT_GE(steady_ms, 300) << "the program never got stuck writing";
    s->Signal(sig);
    ASSERT_TRUE(s->WaitExitUnread(e2e::kPromptEndMs)) << "a blocked write kept the program from ending";
    EXPECT_EQ(s->ExitStatus(), 255) << "signal " << s->TermSignal();
    e2e::ExpectTerminalRestored(*s);
  }
  ExpectOwnFilesUntouched();
}

// The link stalls just as the operator leaves: the farewell, the restore
// and the end must not wait for a terminal that takes nothing.
TEST_F(Terminals, StalledTerminalNeverKeepsTheProgramFromLeaving) {
  WriteOwnFiles();
  for (const char* key : {"x", "\x03"}) {
    auto s = Start("YrkCfg");
    WaitForMainMenu(*s);
    s->SuspendOutput(true);
    s->Type(key);
    ASSERT_TRUE(s->WaitExitUnread(e2e::kPromptEndMs)) << "the end waited for the stalled terminal";
    EXPECT_EQ(s->ExitStatus(), key[0] == 'x' ? 0 : 255);
    e2e::ExpectTerminalRestored(*s);
    s->SuspendOutput(false);
  }
  ExpectOwnFilesUntouched();
}

// A crash signal (SIGQUIT too) still kills, but gives the terminal back
// first: its modes, colours, cursor and bracketed paste off. Every other
// signal that would kill ends the session as SIGTERM does: 255, the terminal
// restored on the way out to main.
TEST_F(Terminals, CrashRestoresTheTerminal) {
  WriteOwnFiles();
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  struct Case {
    int sig;
    bool kills;
  };
  const std::vector<Case> cases = {{SIGSEGV, true},  {SIGABRT, true},   {SIGQUIT, true},   {SIGXCPU, false},
                                   {SIGUSR1, false}, {SIGIO, false},    {SIGPWR, false},   {SIGSTKFLT, false},
                                   {SIGRTMIN, false}, {SIGRTMAX, false}};
  bool rtmax_left_out = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sig);
    if (c.sig == SIGRTMAX && harness::Emulated()) {
      rtmax_left_out = true;
      continue;
    }
    auto s = Start("YrkCfg");
    WaitForMainMenu(*s);
    const std::size_t mark = s->Raw().size();
    s->Signal(c.sig);
    ASSERT_TRUE(s->WaitExit());
    EXPECT_EQ(s->TermSignal(), c.kills ? c.sig : 0);
    if (!c.kills) {
      EXPECT_EQ(s->ExitStatus(), 255);
    }
    // Unwound, the menu's blank rest is erased in the terminal's own
    // colours; a crash's handler puts back only the colours and modes.
    const std::string restore = c.kills ? "\x1b[0m\x1b[?25h\x1b[?2004l" : "\x1b[0m\x1b[?25h\x1b[J\x1b[?2004l";
    EXPECT_NE(s->Raw().find(restore, mark), std::string::npos) << s->Raw().substr(mark);
    e2e::ExpectTerminalRestored(*s);
  }
  ExpectOwnFilesUntouched();
  if (rtmax_left_out) GTEST_SKIP() << "SIGRTMAX left out: qemu's user-mode emulation keeps it for itself";
}

// Started with standard input closed (YrkCfg <&-): the input is at its end
// at once, as an empty pipe's, so the programs end as at the end of input,
// nothing saved. Nothing the program opens takes descriptor 0 in its place,
// so a resize on the way types no key (a wake pipe there would read as
// typed "r", and the end would never come).
TEST_F(Terminals, ClosedStandardInputIsTheEndOfInput) {
  WriteOwnFiles();
  for (const char* program : {"YrkCfg", "install"}) {
    SCOPED_TRACE(program);
    e2e::PtyOptions options = Options(program);
    options.stdin_closed = true;
    e2e::PtySession s(options);
    s.Resize(100, 30);
    ASSERT_TRUE(s.WaitExit(e2e::kPromptEndMs)) << "hangs with its input closed\n" << s.ScreenText();
    EXPECT_EQ(s.ExitStatus(), 255) << s.ScreenText();
    EXPECT_NE(s.ScreenText().find("^C"), std::string::npos) << s.ScreenText();
    e2e::ExpectTerminalRestored(s);
  }
  ExpectOwnFilesUntouched();
}

// A file-size limit (ulimit -f) under the default disposition of SIGXFSZ,
// as a login shell gives it: the editor's first start in an empty directory
// writes past it. The write fails as on a full disk instead of killing the
// program, so the terminal is given back, the report names the write error
// and no half-written data file is left to fail every later start.
TEST_F(Terminals, AFileSizeLimitIsAFullDiskNotADeath) {
  e2e::PtyOptions options = Options("YrkCfg");
  options.file_size_limit = 100;
  e2e::PtySession s(options);
  ASSERT_TRUE(s.WaitExit());
  EXPECT_EQ(s.ExitStatus(), 101) << s.ScreenText();
  EXPECT_NE(s.ScreenText().find("Runtime error 101 at "), std::string::npos) << s.ScreenText();
  e2e::ExpectTerminalRestored(s);
  EXPECT_EQ(harness::ListDir(dir_.Path()), std::vector<std::string>{"Russian.Dat"});  // 14 bytes fit
}

// Started as a BBS starts a door: a session of its own and no shell above
// it, so its process group is orphaned and nothing would ever continue it.
// A stop signal is then not taken: the program goes on in its raw mode.
TEST_F(Terminals, StopWhereNoShellControlsTheJobIsNotTaken) {
  WriteOwnFiles();
  auto s = Start("YrkCfg");
  WaitForMainMenu(*s);
  s->Type("W1Hal");
  ASSERT_TRUE(s->WaitUntil([&] { return s->Row(20) == "  Enter the new name: Hal"; })) << s->ScreenText();
  std::size_t mark = s->Raw().size();
  s->Signal(SIGTSTP);
  s->Type("f\r");
  WaitForWeapons(*s, "Half");
  EXPECT_NE(ProcessState(s->Pid()), 'T');
  EXPECT_EQ(s->Raw().find("\x1b[?2004l", mark), std::string::npos) << "the terminal was given back";
  auto t = s->Termios();
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->c_lflag & (ICANON | ECHO | ISIG), 0u) << "still raw";
  s->Type("qX");
  WaitForExit(*s, 0);
  ExpectOwnFilesUntouched();
}

// Under a real job-control shell: a stop gives the terminal back (colours,
// cursor, bracketed paste off) and the shell takes over; fg brings the
// program back raw, with the whole screen repainted, the name half typed.
TEST_F(Terminals, StopAndContinueUnderAJobControlShell) {
  if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no /bin/bash";
  WriteOwnFiles();
  auto started = StartShell();
  e2e::PtySession& shell = *started;
  // bash writes its prompt and job reports to standard error.
  auto prompts = [&] {
    std::size_t n = 0;
    for (std::size_t at = shell.Stderr().find("$ "); at != std::string::npos; at = shell.Stderr().find("$ ", at + 1)) ++n;
    return n;
  };
  ASSERT_TRUE(shell.WaitUntil([&] { return prompts() >= 1; })) << shell.Stderr();
  shell.Type(e2e::BinPath("YrkCfg") + "\r");
  WaitForMainMenu(shell);
  EXPECT_NE(shell.Raw().find("\x1b[?2004h"), std::string::npos) << "bracketed paste on";
  shell.Type("W1Hal");
  ASSERT_TRUE(shell.WaitUntil([&] { return shell.Row(20) == "  Enter the new name: Hal"; })) << shell.ScreenText();
  const Snapshot before = Take(shell, 80, 25);
  const pid_t job = shell.ForegroundGroup();
  ASSERT_GT(job, 0);
  ASSERT_NE(job, shell.Pid());

  std::size_t mark = shell.Raw().size();
  kill(-job, SIGTSTP);
  ASSERT_TRUE(shell.WaitUntil([&] { return shell.Stderr().find("Stopped") != std::string::npos && prompts() >= 2; }))
      << shell.Stderr();
  EXPECT_EQ(ProcessState(job), 'T');
  const std::string given_back = shell.Raw().substr(mark);
  EXPECT_NE(given_back.find("\x1b[0m\x1b[?25h\x1b[J"), std::string::npos) << "colours and cursor restored";
  EXPECT_NE(given_back.find("\x1b[?2004l"), std::string::npos) << "bracketed paste off";
  EXPECT_EQ(shell.Cursor().first, 24) << "the shell's lines go below the screen";
  // The shell has the terminal: it echoes and runs a command.
  shell.Type("echo back in the shell\r");
  ASSERT_TRUE(shell.WaitUntil(
      [&] { return prompts() >= 3 && shell.ScreenText().find("\nback in the shell\n") != std::string::npos; }))
      << shell.ScreenText() << shell.Stderr();

  mark = shell.Raw().size();
  shell.Type("fg\r");
  ASSERT_TRUE(shell.WaitUntil([&] { return RepaintedSince(shell, mark) && Take(shell, 80, 25) == before; }))
      << shell.ScreenText();
  EXPECT_NE(shell.Raw().find("\x1b[?2004h", mark), std::string::npos) << "bracketed paste on again";
  auto t = shell.Termios();
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw again";

  shell.Type("f\r");
  WaitForWeapons(shell, "Half");
  ExpectWeaponsScreen(shell, With(kOwnWeaponNames, 0, "Half"));
  shell.Type("qX");
  ASSERT_TRUE(shell.WaitUntil([&] { return prompts() >= 4; })) << shell.Stderr();
  ExpectOwnFilesUntouched();
  shell.Type("exit\r");
  EXPECT_TRUE(shell.WaitExit());
}

// A job that the terminal does not have in its foreground (here a background
// job of a shell that ignores SIGTTOU, as some launchers do): a stop signal
// is not taken, since nothing would bring the job back to the terminal.
TEST_F(Terminals, StopOfAJobOutsideTheTerminalsForegroundIsNotTaken) {
  if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no /bin/bash";
  WriteOwnFiles();
  auto started = StartShell();
  e2e::PtySession& shell = *started;
  ASSERT_TRUE(shell.WaitUntil([&] { return shell.Stderr().find("$ ") != std::string::npos; })) << shell.Stderr();
  shell.Type("trap '' TTOU; " + e2e::BinPath("YrkCfg") + " &\r");
  // bash reports the job as "[1] PID".
  pid_t pid = 0;
  ASSERT_TRUE(shell.WaitUntil([&] {
    std::size_t at = shell.Stderr().find("[1] ");
    if (at == std::string::npos || shell.Stderr().find('\n', at) == std::string::npos) return false;
    pid = std::atoi(shell.Stderr().c_str() + at + 4);
    return true;
  })) << shell.Stderr();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(shell.WaitFor("X:  Exit NO Save")) << shell.ScreenText();
  ASSERT_NE(shell.ForegroundGroup(), getpgid(pid));
  kill(pid, SIGTSTP);
  for (int i = 0; i < 10; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_NE(ProcessState(pid), 'T') << "stopped";
  }
  kill(pid, SIGTERM);
  ASSERT_TRUE(shell.WaitUntil([&] { return ProcessState(pid) == '?' || ProcessState(pid) == 'Z'; }));
  ExpectOwnFilesUntouched();
  shell.Type("exit\r");
  EXPECT_TRUE(shell.WaitExit());
}

// A multi-line paste at the name prompt: the first line becomes the name,
// and the "D" and "Q" lines after it never reach the menus (D would restore
// the default names, Q would save). A paste at the menu is dropped whole.
TEST_F(Terminals, MultiLinePasteFeedsOnlyTheNamePrompt) {
  WriteOwnFiles();
  auto s = Start("YrkCfg");
  WaitForMainMenu(*s);
  EXPECT_NE(s->Raw().find("\x1b[?2004h"), std::string::npos);
  s->Type("W");
  WaitForWeapons(*s, kOwnWeaponNames[0]);
  s->Type("\x1b[200~D\r\nQ\r\n\x1b[201~");
  s->Type("1");
  ASSERT_TRUE(s->WaitFor("  Enter the new name:")) << s->ScreenText();
  s->Type("\x1b[200~Soggy Noodle\r\nD\r\nQ\r\nq\r\nQ\r\n\x1b[201~");
  ASSERT_TRUE(s->WaitUntil([&] { return s->Row(20) == "  Enter the new name: Soggy Noodle"; })) << s->ScreenText();
  WaitUntilRead(*s);
  s->Type("\r");
  WaitForWeapons(*s, "Soggy Noodle");
  ExpectWeaponsScreen(*s, With(kOwnWeaponNames, 0, "Soggy Noodle"));
  s->Type("qX");
  WaitForExit(*s, 0);
  const std::string& raw = s->Raw();
  EXPECT_GT(raw.rfind("\x1b[?2004l"), raw.rfind("\x1b[?2004h")) << "bracketed paste off at the end";
  ExpectOwnFilesUntouched();
}

// Bytes 0x80 to 0x9F of a stored name on each kind of terminal. An 8-bit
// xterm or Linux console takes 0x9B as CSI and 0x9D as OSC: there they go
// out as the nearest ASCII letters. A BBS terminal, a forced cp437 and
// UTF-8 show the name as stored. The file keeps its bytes in every case.
struct C1Case {
  const char* name;
  Env env;
  bool raw;        // the bytes go out as they stand
  bool utf8;       // the terminal takes UTF-8
  const char* shown;  // the name as the screen shows it; nullptr: not checked
};

void PrintTo(const C1Case& c, std::ostream* os) { *os << c.name; }

class C1Bytes : public Terminals, public ::testing::WithParamInterface<C1Case> {};

const std::string kC1Name = "\x80\x81\x9B" "2J\x9D" "0;x\x07\x9F";

TEST_P(C1Bytes, ReachTheTerminalOnlyWhereItShowsThemAsLetters) {
  const C1Case& c = GetParam();
  const std::vector<std::string> names = With(kOwnWeaponNames, 0, kC1Name);
  WriteFiles(NameFile(names), kOwnArmour, kOwnRussian);
  auto s = Start("YrkCfg", c.env, 80, 25, c.utf8);
  WaitForMainMenu(*s);
  std::size_t mark = s->Raw().size();
  s->Type("W");
  ASSERT_TRUE(s->WaitUntil([&] { return s->Row(18) == kWeaponsPromptRow; })) << s->ScreenText();
  const std::string frame = s->Raw().substr(mark);
  if (c.utf8) {
    EXPECT_NE(frame.find("Çü¢2J¥0;x•ƒ"), std::string::npos) << frame;
  } else if (c.raw) {
    EXPECT_NE(frame.find("\x80\x81\x9B" "2J\x9D" "0;x?\x9F"), std::string::npos);
  } else {
    for (unsigned char b : frame) EXPECT_FALSE(b >= 0x80 && b <= 0x9F) << "byte " << int{b} << " sent raw";
    EXPECT_NE(frame.find("Cuc2JY0;x?f"), std::string::npos) << frame;
  }
  if (c.shown != nullptr) {
    EXPECT_EQ(s->Row(8), std::string("   1: ") + c.shown);
  }
  s->Type("qQ");
  WaitForExit(*s, 0);
  ExpectFiles(NameFile(names), NameFile(kOwnArmourNames), kOwnRussian);
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, C1Bytes,
    ::testing::Values(C1Case{"EightBitXterm", {{"LANG", "C"}, {"TERM", "xterm-256color"}}, false, false, "Cuc2JY0;x?f"},
                      C1Case{"LinuxConsoleLatin1", {{"LANG", "en_US.ISO-8859-1"}, {"TERM", "linux"}}, false, false,
                             "Cuc2JY0;x?f"},
                      C1Case{"SyncTerm", {{"LANG", "C"}, {"TERM", "syncterm"}}, true, false, nullptr},
                      C1Case{"AnsiBbs", {{"LANG", "C"}, {"TERM", "ansi-bbs"}}, true, false, nullptr},
                      C1Case{"ForcedCp437", {{"LANG", "C.UTF-8"}, {"YRK_CHARSET", "cp437"}}, true, false, nullptr},
                      C1Case{"Utf8", {{"LANG", "C.UTF-8"}}, false, true, "Çü¢2J¥0;x•ƒ"}),
    [](const ::testing::TestParamInfo<C1Case>& info) { return std::string(info.param.name); });

// A BBS door: standard output is no terminal but the BBS's link to a CP437
// terminal, so the bytes go out as they are stored, even where TERM names
// an xterm.
TEST_F(Terminals, C1BytesGoOutRawWhenOutputIsNoTerminal) {
  WriteFiles(NameFile(With(kOwnWeaponNames, 0, kC1Name)), kOwnArmour, kOwnRussian);
  const std::string out_path = dir_ / "door.out";
  int in[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  const int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(out_fd, 0);
  const pid_t pid = e2e::StartDoor(e2e::BinPath("YrkCfg"), in[0], out_fd, dir_.Path(),
                                   {"LANG=C", "TERM=xterm-256color", "PATH=/usr/bin:/bin"});
  ASSERT_GT(pid, 0);
  close(out_fd);
  close(in[0]);
  ASSERT_EQ(write(in[1], "Wqx", 3), 3);
  close(in[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string out = harness::ReadFile(out_path);
  EXPECT_NE(out.find("\x80\x81\x9B" "2J\x9D" "0;x?\x9F"), std::string::npos);
}

// A Tab typed into a name is kept and stored, shown as its glyph: ○ in
// UTF-8, ? on a CP437 terminal.
TEST_F(Terminals, TabInANameIsStoredAndShownAsItsGlyph) {
  WriteOwnFiles();
  for (bool utf8 : {true, false}) {
    SCOPED_TRACE(utf8 ? "UTF-8" : "CP437");
    auto s = Start("YrkCfg", utf8 ? kUtf8 : Env{{"LANG", "C"}}, 80, 25, utf8);
    WaitForMainMenu(*s);
    s->Type("W1Big\tAxe\r");
    ASSERT_TRUE(s->WaitUntil([&] { return s->Row(8) == (utf8 ? "   1: Big○Axe" : "   1: Big?Axe"); }))
        << s->ScreenText();
    s->Type("qQ");
    WaitForExit(*s, 0);
    EXPECT_EQ(harness::ReadFile(dir_ / "Weapons.Dat"), NameFile(With(kOwnWeaponNames, 0, "Big\tAxe")));
    WriteOwnFiles();
  }
}

}  // namespace
