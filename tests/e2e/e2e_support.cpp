/*
 * Checks that the end-to-end tests run against a live terminal session and YrkCfg's data files.
 * The waiting helpers poll the session until a screen or an exit arrives, and the other checks
 * read the screen as it stands, so a wait has to come first. A failed ASSERT here returns from the
 * helper alone, and the calling test runs on.
 */
#include "e2e_support.h"

#include <termios.h>

#include <utility>

namespace e2e {

void ExpectColours(const PtySession& s, int row, int from, int to, int index) {
  for (int col = from; col <= to; ++col) {
    if (s.Cell(row, col) == " ") continue;
    EXPECT_EQ(s.Colour(row, col).index, index)
        << "row " << row << " column " << col << " '" << s.Cell(row, col) << "'";
  }
}

void WaitForExit(PtySession& s, int status) {
  ASSERT_TRUE(s.WaitExit()) << s.ScreenText();
  EXPECT_EQ(s.ExitStatus(), status) << "signal " << s.TermSignal() << "\n" << s.ScreenText();
  // Compared after the exit, since a running program could still write more.
  EXPECT_EQ(s.Stderr(), "");
}

void ExpectTerminalRestored(const PtySession& s) {
  auto t = s.Termios();
  ASSERT_TRUE(t.has_value());
  EXPECT_NE(t->c_lflag & ECHO, 0u);
  EXPECT_NE(t->c_lflag & ICANON, 0u);
  EXPECT_NE(t->c_lflag & ISIG, 0u);
  EXPECT_NE(t->c_iflag & ICRNL, 0u);
  EXPECT_NE(t->c_oflag & ONLCR, 0u);
}

void WaitForMainMenu(PtySession& s) {
  ASSERT_TRUE(s.WaitUntil([&] {
    // Title, last item, prompt row and cursor must all match in one poll, so a half-drawn menu
    // doesn't pass.
    return s.Row(4) == "   Main Menu" && s.Row(12) == "   X:  Exit NO Save" && !s.Row(18).empty() &&
           s.Cursor() == std::make_pair(19, 0);
  })) << s.ScreenText()
      << s.Stderr();
}

void ExpectFarewell(const PtySession& s) {
  EXPECT_EQ(s.Row(0), "All done.  See ya later.");
  // The farewell is 24 characters long, hence columns 0 to 23.
  ExpectColours(s, 0, 0, 23, palette::kGreen);
  EXPECT_EQ(s.Colour(0, 0).background, 0) << "on black";
  for (int row = 1; row < s.Rows(); ++row) EXPECT_EQ(s.Row(row), "") << "row " << row;
  EXPECT_EQ(s.Cursor(), std::make_pair(2, 0));
  // From the cursor on, where the shell's prompt follows, the terminal's own
  // colours: neither the farewell's green nor black.
  for (int row = 2; row < s.Rows(); ++row) {
    for (int col = 0; col < s.Cols(); ++col) {
      const CellColour c = s.Colour(row, col);
      // ASSERT stops at the first wrong cell; 23 rows of 80 columns could otherwise report 1840
      // failures.
      ASSERT_TRUE(c.is_default && c.background_default) << "row " << row + 1 << ", column " << col + 1;
    }
  }
}

// Also runs during static initialisation, for the header's kRule, so it must not rely on other
// globals. Zero or a negative n gives an empty string.
std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

void DataFilesTest::WriteFiles(const std::string& weapons, const std::string& armour, const std::string& russian) {
  harness::WriteFile(dir_ / "Weapons.Dat", weapons);
  harness::WriteFile(dir_ / "Armour.Dat", armour);
  harness::WriteFile(dir_ / "Russian.Dat", russian);
}

void DataFilesTest::ExpectFiles(const std::string& weapons, const std::string& armour, const std::string& russian) {
  EXPECT_EQ(harness::ReadFile(dir_ / "Weapons.Dat"), weapons);
  EXPECT_EQ(harness::ReadFile(dir_ / "Armour.Dat"), armour);
  EXPECT_EQ(harness::ReadFile(dir_ / "Russian.Dat"), russian);
}

}  // namespace e2e
