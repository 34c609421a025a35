// What the tests of the programs in real terminals share (the UTF-8, CP437
// and seven-bit terminals, tmux, the Linux console's keys, window sizes, a
// terminal that goes away or stalls): the data files byte by byte, the
// screens as an operator sees them, and the Terminals fixture that starts a
// built program in a pseudo-terminal over YrkCfg's data files. Screens are
// read back through libvterm (or tmux itself), files are compared with
// bytes written out here.
#pragma once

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

namespace e2e {

using Env = harness::Environment;

inline const Env kUtf8 = {{"LANG", "C.UTF-8"}};

using namespace palette;
using harness::kDefaultWeaponNames;
using harness::kOwnArmour;
using harness::kOwnArmourNames;
using harness::kOwnRussian;
using harness::kOwnWeaponNames;
using harness::kOwnWeapons;
using harness::NameFile;

// ---- Data files, byte by byte ---------------------------------------------

// A counted string of the given capacity: length byte, text, then `tail`.
inline std::string Counted(std::string_view text, std::size_t capacity, char tail = '\0') {
  std::string out(1, static_cast<char>(text.size()));
  out += text;
  out.resize(capacity + 1, tail);
  return out;
}

inline std::vector<std::string> With(std::vector<std::string> names, std::size_t index, const std::string& name) {
  names[index] = name;
  return names;
}

// ---- Screens as an operator sees them ---------------------------------------

inline const std::string kWeaponsPrompt = "  Enter Weapon to modify (Q Quit or D Defaults): ";
// The prompt as a row reads: trailing blanks are not told from empty cells.
inline const std::string kWeaponsPromptRow = "  Enter Weapon to modify (Q Quit or D Defaults):";

class Terminals : public e2e::DataFilesTest {
 protected:
  harness::PtyOptions Options(const std::string& program, Env env = kUtf8, int cols = 80, int rows = 25,
                          bool emulator_utf8 = true) {
    harness::PtyOptions options;
    options.program = harness::BinPath(program);
    options.cwd = dir_.Path();
    options.env = std::move(env);
    options.cols = cols;
    options.rows = rows;
    options.emulator_utf8 = emulator_utf8;
    return options;
  }

  std::unique_ptr<harness::PtySession> Start(const std::string& program, Env env = kUtf8, int cols = 80, int rows = 25,
                                         bool emulator_utf8 = true) {
    return std::make_unique<harness::PtySession>(Options(program, std::move(env), cols, rows, emulator_utf8));
  }

  // An interactive bash with job control and no start-up files, in the
  // data files' directory. It writes its prompt, "$ ", and its job reports
  // to standard error.
  std::unique_ptr<harness::PtySession> StartShell() {
    harness::PtyOptions options;
    options.program = "/bin/bash";
    options.args = {"--norc", "--noprofile", "--noediting", "-i"};
    options.cwd = dir_.Path();
    options.env = {{"LANG", "C.UTF-8"}, {"PS1", "$ "}};
    return std::make_unique<harness::PtySession>(options);
  }

  void WriteOwnFiles() { WriteFiles(kOwnWeapons, kOwnArmour, kOwnRussian); }

  void ExpectOwnFilesUntouched() {
    ExpectFiles(kOwnWeapons, kOwnArmour, kOwnRussian);
    EXPECT_EQ(harness::ListDir(dir_.Path()), (std::vector<std::string>{"Armour.Dat", "Russian.Dat", "Weapons.Dat"}));
  }

  // The weapons editor waits for a key at the end of its prompt.
  static bool WeaponsReady(const harness::PtySession& s, const std::string& first_name) {
    return s.Row(4) == "   Weapons Editor" && s.Row(8) == "   1: " + first_name && s.Row(18) == kWeaponsPromptRow &&
           s.Cursor() == std::make_pair(18, static_cast<int>(kWeaponsPrompt.size()));
  }

  static void WaitForWeapons(harness::PtySession& s, const std::string& first_name) {
    ASSERT_TRUE(s.WaitUntil([&] { return WeaponsReady(s, first_name); })) << s.ScreenText() << s.Stderr();
  }

  static void ExpectHeader(const harness::PtySession& s) {
    EXPECT_EQ(s.Row(0), kRule);
    EXPECT_EQ(s.Row(1), kTitleLine);
    EXPECT_EQ(s.Row(2), kRule);
    e2e::ExpectColours(s, 0, 0, 79, kDarkGrey);
    e2e::ExpectColours(s, 1, 0, 3, kDarkGrey);
    e2e::ExpectColours(s, 1, 4, 18, kYellow);
    e2e::ExpectColours(s, 1, 19, 79, kDarkGrey);
    e2e::ExpectColours(s, 2, 0, 79, kDarkGrey);
  }

  static void ExpectWeaponsScreen(const harness::PtySession& s, const std::vector<std::string>& names) {
    ExpectHeader(s);
    EXPECT_EQ(s.Row(3), "");
    EXPECT_EQ(s.Row(4), "   Weapons Editor");
    e2e::ExpectColours(s, 4, 0, 79, kLightRed);
    EXPECT_EQ(s.Row(5), "");
    EXPECT_EQ(s.Row(6), "   Weapon #1 is the same as Weapon # 5 in LORD.");
    e2e::ExpectColours(s, 6, 0, 79, kGreen);
    EXPECT_EQ(s.Row(7), "");
    for (int k = 1; k <= 9; ++k) {
      EXPECT_EQ(s.Row(7 + k), "   " + std::to_string(k) + ": " + names[k - 1]);
      e2e::ExpectColours(s, 7 + k, 0, 5, kYellow);
      e2e::ExpectColours(s, 7 + k, 6, 79, kCyan);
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
  static int UnreadInput(const harness::PtySession& s) {
    std::string path = "/proc/" + std::to_string(s.Pid()) + "/fd/0";
    int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    int n = -1;
    if (ioctl(fd, FIONREAD, &n) != 0) n = -1;
    close(fd);
    return n;
  }

  static void WaitUntilRead(harness::PtySession& s) {
    ASSERT_TRUE(s.WaitUntil([&] { return UnreadInput(s) == 0; })) << "input left unread: " << UnreadInput(s);
  }
};

// The screen's cells, colours and cursor at one moment, to compare two.
struct Snapshot {
  std::vector<std::string> cells;
  std::vector<int> colours;
  std::pair<int, int> cursor;
  bool operator==(const Snapshot&) const = default;
};

inline Snapshot Take(const harness::PtySession& s, int cols, int rows) {
  Snapshot shot;
  for (int row = 0; row < rows; ++row) {
    for (int col = 0; col < cols; ++col) {
      shot.cells.push_back(s.Cell(row, col));
      harness::CellColour c = s.Colour(row, col);
      shot.colours.push_back(s.Cell(row, col) == " " ? -2 : c.is_default ? -1 : c.index);
    }
  }
  shot.cursor = s.Cursor();
  return shot;
}

// A frame that cleared the screen has arrived since `mark` and is complete.
inline bool RepaintedSince(const harness::PtySession& s, std::size_t mark) {
  return s.Raw().find("\x1b[2J", mark) != std::string::npos && s.Raw().ends_with("\x1b[?25h");
}

}  // namespace e2e
