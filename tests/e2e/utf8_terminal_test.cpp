// The three programs on a UTF-8 xterm-256color terminal: screens, colours
// and the files they save.
#include "terminals.h"

namespace {

using namespace e2e;

TEST_F(Terminals, Utf8XtermEditorMenuWeaponsAndSave) {
  WriteOwnFiles();
  auto s = Start("YrkCfg", {{"LANG", "C.UTF-8"}, {"TERM", "xterm-256color"}});
  e2e::WaitForMainMenu(*s);
  ExpectHeader(*s);
  EXPECT_EQ(s->Row(6), "   W:  Weapons Editor");
  e2e::ExpectColours(*s, 6, 3, 3, kLightGreen);
  e2e::ExpectColours(*s, 6, 4, 79, kGreen);
  // The box characters as Unicode, never as CP437 bytes.
  EXPECT_NE(s->Raw().find("■" + Repeat("─", 73) + "■"), std::string::npos);
  EXPECT_EQ(s->Raw().find('\xFE'), std::string::npos);
  EXPECT_EQ(s->Raw().find('\xC4'), std::string::npos);

  s->Type("W");
  WaitForWeapons(*s, kOwnWeaponNames[0]);
  ExpectWeaponsScreen(*s, kOwnWeaponNames);

  s->Type("q");
  e2e::WaitForMainMenu(*s);
  s->Type("Q");
  e2e::WaitForExit(*s, 0);
  e2e::ExpectFarewell(*s);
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
  e2e::ExpectColours(*s, 0, 0, 79, kLightMagenta);
  e2e::ExpectColours(*s, 1, 0, 79, kGreen);
  for (int row : {5, 6, 10, 11, 15}) {
    e2e::ExpectColours(*s, row, 2, 2, kLightGreen);
    int open = static_cast<int>(expected[row].find('('));
    e2e::ExpectColours(*s, row, 3, open < 0 ? 79 : open - 1, kGreen);
    if (open >= 0) e2e::ExpectColours(*s, row, open, 79, kWhite);
  }
  for (int row : {8, 13}) {
    EXPECT_EQ(s->Cell(row, 4), " ");
    for (int col = 5; col < 24; ++col) EXPECT_EQ(s->Cell(row, col), "≡") << row << "," << col;
    e2e::ExpectColours(*s, row, 0, 79, kDarkGrey);
  }

  s->Type("Q");
  e2e::WaitForExit(*s, 0);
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
  e2e::WaitForExit(*s, 0);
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

}  // namespace
