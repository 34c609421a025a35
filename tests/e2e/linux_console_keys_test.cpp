// The key sequences of the Linux console reach the editor and the installer
// as the DOS codes they stand for.
#include "terminals.h"

namespace {

using namespace e2e;

// F1 to F5 come as ESC [ [ A to E, Home as ESC [ 1 ~, End as ESC [ 4 ~ and
// Shift+F3 on as ESC [ 25 ~, 26 ~, 28 ~ ... Each key below is chosen so
// that a wrong decoding shows: bytes taken one by one would act as the
// letters and digits inside them (D restores the defaults, 1 opens an
// entry, A opens the armour editor, Escape wipes a typed line).
TEST_F(Terminals, LinuxConsoleKeysReachTheEditorAsDosCodes) {
  WriteOwnFiles();
  auto s = Start("YrkCfg", {{"LANG", "C.UTF-8"}, {"TERM", "linux"}});
  e2e::WaitForMainMenu(*s);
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
  e2e::WaitForMainMenu(*s);
  s->Type("\x1b[28~");
  e2e::WaitForExit(*s, 0);
  e2e::ExpectFarewell(*s);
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
  e2e::WaitForExit(*s, 255);
  EXPECT_EQ(harness::ListDir(dir_.Path()), std::vector<std::string>{});
}

}  // namespace
