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
    return s->Row(0) == "Terminal too small (79x25): enlarge it to 80x25 to go on." && s->Row(4).empty();
  })) << s->ScreenText();
  for (int row = 1; row < 25; ++row) EXPECT_EQ(s->Row(row), "") << "row " << row;
  s->Type("x");
  WaitUntilRead(*s);
  s->Resize(80, 24);
  ASSERT_TRUE(s->WaitFor("Terminal too small (80x24): enlarge it to 80x25 to go on.")) << s->ScreenText();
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
  std::size_t notice = raw.rfind("Terminal too small (60x20): enlarge it to 80x25 to go on.");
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
  auto s = Start("install", kUtf8, 80, 24);
  ASSERT_TRUE(s->WaitFor("Terminal too small (80x24): enlarge it to 80x25 to go on.")) << s->ScreenText();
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

}  // namespace
