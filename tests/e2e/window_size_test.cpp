// Windows that change size, start too small or shrink below 80x25 while the
// programs run.
#include "terminals.h"

namespace {

using namespace e2e;

// The window grows and shrinks back while a name is half typed: each
// resize repaints the whole screen in the top-left corner, and the entry
// goes on where it was.
TEST_F(Terminals, ResizeMidEntryRepaintsTheWholeScreen) {
  WriteOwnFiles();
  auto s = Start("YrkCfg");
  e2e::WaitForMainMenu(*s);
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
  e2e::WaitForExit(*s, 0);
  ExpectOwnFilesUntouched();
}

// A window smaller than 80x25 shows the notice alone, throws typed keys
// away (x would leave the menu), and repaints the screen whole once it is
// large enough again.
TEST_F(Terminals, KeysTypedIntoATooSmallWindowAreDiscarded) {
  WriteOwnFiles();
  auto s = Start("YrkCfg");
  e2e::WaitForMainMenu(*s);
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
  e2e::WaitForExit(*s, 0);
  ExpectOwnFilesUntouched();
}

TEST_F(Terminals, CtrlCInATooSmallWindowEndsWith255) {
  WriteOwnFiles();
  auto s = Start("YrkCfg");
  e2e::WaitForMainMenu(*s);
  s->Type("W1Gone");
  ASSERT_TRUE(s->WaitUntil([&] { return s->Row(20) == "  Enter the new name: Gone"; })) << s->ScreenText();
  s->Resize(60, 20);
  ASSERT_TRUE(s->WaitFor("Terminal too small (60x20)")) << s->ScreenText();
  s->Type("\r\x03");
  e2e::WaitForExit(*s, 255);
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
  e2e::WaitForExit(*s, 0);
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
        // The step that ends the program is compared once it has ended (it
        // has read all there is then), at both sizes: its last writes race
        // any look taken before.
        const bool ends = i + 1 == run.steps.size() && *run.last_keys == '\0';
        auto done = [&] {
          if (ends && !s->Exited()) return false;
          if (s->ScreenText().find(step.shows) == std::string::npos || (!ends && UnreadInput(*s) != 0)) return false;
          return rows == 25 || Take(*s, 80, 24) == expected[i];
        };
        ASSERT_TRUE(s->WaitUntil(done)) << s->ScreenText();
        // Every cell on the DOS black background, whatever the terminal's own.
        if (i + 1 < run.steps.size() || run.status != 0) {
          for (int row = 0; row < rows; ++row) {
            for (int col = 0; col < 80; ++col) {
              const harness::CellColour c = s->Colour(row, col);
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
      e2e::WaitForExit(*s, run.status);
      if (run.status == 0) e2e::ExpectFarewell(*s);
    }
  }
  ExpectOwnFilesUntouched();
}

// A window shrunk from 80x25 to 80x24 shows the same screen again, repainted
// whole, and goes on taking keys.
TEST_F(Terminals, ShrinkingToEightyByTwentyFourKeepsTheScreen) {
  WriteOwnFiles();
  auto s = Start("YrkCfg");
  e2e::WaitForMainMenu(*s);
  const Snapshot menu = Take(*s, 80, 24);
  const std::size_t mark = s->Raw().size();
  s->Resize(80, 24);
  ASSERT_TRUE(s->WaitUntil([&] { return RepaintedSince(*s, mark) && Take(*s, 80, 24) == menu; })) << s->ScreenText();
  EXPECT_EQ(s->ScreenText().find("Terminal too small"), std::string::npos);
  s->Type("W");
  WaitForWeapons(*s, kOwnWeaponNames[0]);
  s->Type("qX");
  e2e::WaitForExit(*s, 0);
  e2e::ExpectFarewell(*s);
  ExpectOwnFilesUntouched();
}

}  // namespace
