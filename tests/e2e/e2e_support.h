// What the end-to-end tests share beyond the session itself: the palette
// indexes the programs' colours arrive as, checks on screens and exits, and
// a fixture for YrkCfg's three data files in a directory of their own.
#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "harness.h"
#include "pty_session.h"

namespace e2e {

using harness::CellColour;
using harness::PtySession;

// libvterm's palette index for each SGR foreground the programs send:
// 30-37 give 0-7, 90-97 give 8-15, in ANSI's order of red and blue.
namespace palette {
constexpr int kGreen = 2;          // DOS 2, SGR 32
constexpr int kBrown = 3;          // DOS 6, SGR 33
constexpr int kMagenta = 5;        // DOS 5, SGR 35
constexpr int kCyan = 6;           // DOS 3, SGR 36
constexpr int kDarkGrey = 8;       // DOS 8, SGR 90
constexpr int kLightRed = 9;       // DOS 12, SGR 91
constexpr int kLightGreen = 10;    // DOS 10, SGR 92
constexpr int kYellow = 11;        // DOS 14, SGR 93
constexpr int kLightBlue = 12;     // DOS 9, SGR 94
constexpr int kLightMagenta = 13;  // DOS 13, SGR 95
constexpr int kLightCyan = 14;     // DOS 11, SGR 96
constexpr int kWhite = 15;         // DOS 15, SGR 97
}  // namespace palette

// Every cell of the row from column `from` to `to` has the palette index.
// Blanks are skipped: without a background colour they look alike in every
// colour, so the programs need not draw them.
void ExpectColours(const PtySession& s, int row, int from, int to, int index);

// The program ends with the status and writes nothing to standard error.
void WaitForExit(PtySession& s, int status);

// The terminal is back in the line mode it was found in.
void ExpectTerminalRestored(const PtySession& s);

// YrkCfg's main menu is up and waits for a key, the cursor on the twentieth
// line.
void WaitForMainMenu(PtySession& s);

// YrkCfg's farewell: its line alone on the screen, the cursor below it, and
// from there on the terminal's own colours.
void ExpectFarewell(const PtySession& s);

// `s` n times over, for rules and separators.
std::string Repeat(std::string_view s, int n);

// The editor's title box as a UTF-8 terminal shows it: the rule above and
// below, and the title line between.
inline const std::string kRule = " ■" + Repeat("─", 73) + "■";
inline const std::string kTitleLine = " │  Yrkhaven Editor" + std::string(56, ' ') + "│";

// A test in a temporary directory that holds YrkCfg's three data files.
class DataFilesTest : public ::testing::Test {
 protected:
  void WriteFiles(const std::string& weapons, const std::string& armour, const std::string& russian);
  void ExpectFiles(const std::string& weapons, const std::string& armour, const std::string& russian);

  harness::TempDir dir_;
};

}  // namespace e2e
