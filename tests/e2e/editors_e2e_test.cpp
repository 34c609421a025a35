// The three editors of YrkCfg as an operator meets them: the built program in
// a pseudo-terminal on a UTF-8 locale, its screens read back through
// libvterm, its data files compared with bytes written out here.
#include <functional>
#include <memory>
#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "data_files.h"
#include "e2e_support.h"
#include "harness.h"
#include "pty_session.h"

namespace {

using namespace e2e::palette;
using harness::kDefaultArmour;
using harness::kDefaultRussian;
using harness::kDefaultWeapons;
using harness::kOwnArmour;
using harness::kOwnRussian;
using harness::kOwnWeapons;

// What one editor screen looks like while it waits for a key.
struct EditorScreen {
  const char* key;     // its key in the main menu
  const char* title;   // line 5 of the header, after three blanks
  int prompt_row;      // the row of its closing prompt
  const char* prompt;  // the prompt as shown, its trailing blank included
};

const EditorScreen kWeapons = {"w", "Weapons Editor", 18, "  Enter Weapon to modify (Q Quit or D Defaults): "};
const EditorScreen kArmour = {"a", "Armour Editor", 18, "  Enter Armour to modify (Q Quit or D Defaults): "};
const EditorScreen kRoulette = {"r", "Russian Roulette Editor", 14,
                                "  Enter Level Multiplier (Q Quit or D Defaults): "};

class EditorsE2e : public e2e::DataFilesTest {
 protected:
  std::unique_ptr<harness::PtySession> Start() {
    harness::PtyOptions options;
    options.program = harness::BinPath("YrkCfg");
    options.cwd = dir_.Path();
    options.env = {{"LANG", "C.UTF-8"}};
    return std::make_unique<harness::PtySession>(options);
  }

  // The editor's screen is drawn whole and waits at its prompt, with no
  // entry below it; `also` holds as well.
  static void WaitForEditor(
      harness::PtySession& s, const EditorScreen& e, const std::function<bool()>& also = [] { return true; },
      int timeout_ms = 5000) {
    const std::string prompt = e.prompt;
    ASSERT_TRUE(s.WaitUntil(
        [&] {
          return s.Row(4) == std::string("   ") + e.title && s.Row(e.prompt_row) + " " == prompt &&
                 s.Row(e.prompt_row + 2).empty() &&
                 s.Cursor() == std::make_pair(e.prompt_row, static_cast<int>(prompt.size())) && also();
        },
        timeout_ms))
        << s.ScreenText() << s.Stderr();
  }

  static void OpenEditor(harness::PtySession& s, const EditorScreen& e) {
    s.Type(e.key);
    WaitForEditor(s, e);
  }

  // The entry prompt two rows below the editor's prompt, cursor at its end.
  static void WaitForEntry(harness::PtySession& s, const EditorScreen& e, std::string_view prompt) {
    const int row = e.prompt_row + 2;
    ASSERT_TRUE(s.WaitUntil([&] {
      return s.Row(row) + " " == prompt && s.Cursor() == std::make_pair(row, static_cast<int>(prompt.size()));
    })) << s.ScreenText();
  }

  static void Rename(harness::PtySession& s, const EditorScreen& e, char item, std::string_view typed) {
    s.Type(std::string(1, item));
    WaitForEntry(s, e, "  Enter the new name: ");
    s.Type(std::string(typed) + "\r");
  }

  static void SetMultiplier(harness::PtySession& s, char item, std::string_view typed) {
    s.Type(std::string(1, item));
    WaitForEntry(s, kRoulette, "  Enter new value (1-32767): ");
    s.Type(std::string(typed) + "\r");
  }

  void WriteOwnFiles() { WriteFiles(kOwnWeapons, kOwnArmour, kOwnRussian); }
};

TEST_F(EditorsE2e, RenamedWeaponIsSavedWithQ) {
  auto s = Start();
  e2e::WaitForMainMenu(*s);
  OpenEditor(*s, kWeapons);
  Rename(*s, kWeapons, '3', "Pointy Stick");
  WaitForEditor(*s, kWeapons, [&] { return s->Row(10) == "   3: Pointy Stick"; });
  EXPECT_EQ(s->Row(9), "   2: Flatulance Gun");
  EXPECT_EQ(s->Row(11), "   4: Snot Gun");
  s->Type("q");
  e2e::WaitForMainMenu(*s);
  s->Type("Q");
  e2e::WaitForExit(*s, 0);

  const std::string pointy_stick("\x0C" "Pointy Stick\0\0\0\0\0\0\0\0", 21);
  ExpectFiles(kDefaultWeapons.substr(0, 42) + pointy_stick + kDefaultWeapons.substr(63), kDefaultArmour,
                     kDefaultRussian);
  EXPECT_EQ(harness::ReadFile(dir_ / "Weapons.Dat").size(), 189u);
}

TEST_F(EditorsE2e, RouletteEntryIsSavedWithQ) {
  auto s = Start();
  e2e::WaitForMainMenu(*s);
  OpenEditor(*s, kRoulette);
  SetMultiplier(*s, '2', "-5");
  WaitForEditor(*s, kRoulette, [&] { return s->Row(7) == "   2: Gold           Level * -5"; });
  s->Type("q");
  e2e::WaitForMainMenu(*s);
  s->Type("Q");
  e2e::WaitForExit(*s, 0);
  ExpectFiles(kDefaultWeapons, kDefaultArmour,
                     std::string("\x20\x03\xFB\xFF\x05\x00\x0C\x00\x0C\x00\x06\x00\x19\x00", 14));
}

// F10 arrives as a zero and 0x44, the code of D: the defaults come back.
TEST_F(EditorsE2e, F10RestoresTheWeaponDefaults) {
  WriteOwnFiles();
  auto s = Start();
  e2e::WaitForMainMenu(*s);
  OpenEditor(*s, kWeapons);
  EXPECT_EQ(s->Row(8), "   1: Wet Noodle");
  Rename(*s, kWeapons, '3', "Pointy Stick");
  WaitForEditor(*s, kWeapons, [&] { return s->Row(10) == "   3: Pointy Stick"; });
  s->Type("\x1b[21~");
  WaitForEditor(*s, kWeapons, [&] { return s->Row(10) == "   3: Vomit Squirter"; });
  EXPECT_EQ(s->Row(8), "   1: Rubber Chicken");
  EXPECT_EQ(s->Row(16), "   9: Amiga Keyboard");
  s->Type("q");
  e2e::WaitForMainMenu(*s);
  s->Type("q");
  e2e::WaitForExit(*s, 0);
  // The save rewrites the untouched armour names with zero bytes after them.
  ExpectFiles(kDefaultWeapons, harness::NameFile(harness::kOwnArmourNames), kOwnRussian);
}

// Alt+N arrives as a zero and 0x31, the code of 1: the entry for item 1.
TEST_F(EditorsE2e, AltNOpensTheFirstArmourEntry) {
  auto s = Start();
  e2e::WaitForMainMenu(*s);
  OpenEditor(*s, kArmour);
  s->Type("\x1bn");
  WaitForEntry(*s, kArmour, "  Enter the new name: ");
  e2e::ExpectColours(*s, 20, 2, 20, kLightCyan);
  EXPECT_TRUE(s->Row(19).empty());
  s->Type("Tin Hat\r");
  WaitForEditor(*s, kArmour, [&] { return s->Row(8) == "   1: Tin Hat"; });
  EXPECT_EQ(s->Row(9), "   2: Ribbed Condom");
  s->Type("q");
  e2e::WaitForMainMenu(*s);
  s->Type("Q");
  e2e::WaitForExit(*s, 0);
  const std::string tin_hat("\x07" "Tin Hat\0\0\0\0\0\0\0\0\0\0\0\0\0", 21);
  ExpectFiles(kDefaultWeapons, tin_hat + kDefaultArmour.substr(21), kDefaultRussian);
}

// Page Down arrives as a zero and 0x51, the code of Q: back to the menu.
TEST_F(EditorsE2e, PageDownLeavesTheRouletteEditor) {
  WriteOwnFiles();
  auto s = Start();
  e2e::WaitForMainMenu(*s);
  OpenEditor(*s, kRoulette);
  s->Type("\x1b[6~");
  e2e::WaitForMainMenu(*s);
  s->Type("x");
  e2e::WaitForExit(*s, 0);
  ExpectFiles(kOwnWeapons, kOwnArmour, kOwnRussian);
}

TEST_F(EditorsE2e, ExitNoSaveDropsTheChangesOfAllThreeEditors) {
  WriteOwnFiles();
  auto s = Start();
  e2e::WaitForMainMenu(*s);

  OpenEditor(*s, kWeapons);
  Rename(*s, kWeapons, '1', "Big Spoon");
  WaitForEditor(*s, kWeapons, [&] { return s->Row(8) == "   1: Big Spoon"; });
  s->Type("d");
  WaitForEditor(*s, kWeapons, [&] { return s->Row(8) == "   1: Rubber Chicken"; });
  s->Type("q");
  e2e::WaitForMainMenu(*s);

  OpenEditor(*s, kArmour);
  Rename(*s, kArmour, '9', "Bin Bag");
  WaitForEditor(*s, kArmour, [&] { return s->Row(16) == "   9: Bin Bag"; });
  s->Type("Q");
  e2e::WaitForMainMenu(*s);

  OpenEditor(*s, kRoulette);
  SetMultiplier(*s, '7', "99");
  WaitForEditor(*s, kRoulette, [&] { return s->Row(12) == "   7: Hit Points     Level * 99"; });
  s->Type("q");
  e2e::WaitForMainMenu(*s);

  s->Type("X");
  e2e::WaitForExit(*s, 0);
  EXPECT_EQ(s->Row(0), "All done.  See ya later.");
  ExpectFiles(kOwnWeapons, kOwnArmour, kOwnRussian);
}

TEST_F(EditorsE2e, WeaponsScreenRowsAndColours) {
  WriteOwnFiles();
  auto s = Start();
  e2e::WaitForMainMenu(*s);
  OpenEditor(*s, kWeapons);

  EXPECT_EQ(s->Row(4), "   Weapons Editor");
  e2e::ExpectColours(*s, 4, 3, 16, kLightRed);
  EXPECT_TRUE(s->Row(5).empty());
  EXPECT_EQ(s->Row(6), "   Weapon #1 is the same as Weapon # 5 in LORD.");
  e2e::ExpectColours(*s, 6, 3, static_cast<int>(s->Row(6).size()) - 1, kGreen);
  EXPECT_TRUE(s->Row(7).empty());
  int k = 1;
  for (const std::string& name : harness::kOwnWeaponNames) {
    const int row = 7 + k;
    EXPECT_EQ(s->Row(row), "   " + std::to_string(k) + ": " + name);
    e2e::ExpectColours(*s, row, 3, 4, kYellow);  // the number and its colon
    e2e::ExpectColours(*s, row, 6, 5 + static_cast<int>(name.size()), kCyan);
    ++k;
  }
  EXPECT_TRUE(s->Row(17).empty());
  // The prompt in green, its Q and D in cyan.
  const std::string prompt = s->Row(18);
  const int q = static_cast<int>(prompt.find('Q'));
  const int d = static_cast<int>(prompt.find("D "));
  ASSERT_EQ(q, 26);
  ASSERT_EQ(d, 36);
  e2e::ExpectColours(*s, 18, 2, q - 1, kGreen);
  e2e::ExpectColours(*s, 18, q, q, kCyan);
  e2e::ExpectColours(*s, 18, q + 1, d - 1, kGreen);
  e2e::ExpectColours(*s, 18, d, d, kCyan);
  e2e::ExpectColours(*s, 18, d + 1, static_cast<int>(prompt.size()) - 1, kGreen);
  for (int row = 19; row < s->Rows(); ++row) EXPECT_EQ(s->Row(row), "") << "row " << row;

  s->Type("q");
  e2e::WaitForMainMenu(*s);
  s->Type("x");
  e2e::WaitForExit(*s, 0);
}

// Every prize label is 14 characters, so "Level" stands in one column
// whatever the label and whatever the value after it.
TEST_F(EditorsE2e, RouletteScreenKeepsTheLevelColumn) {
  WriteOwnFiles();
  auto s = Start();
  e2e::WaitForMainMenu(*s);
  OpenEditor(*s, kRoulette);

  EXPECT_EQ(s->Row(4), "   Russian Roulette Editor");
  const char* rows[] = {"   1: Experience     Level * 1",      "   2: Gold           Level * 2",
                        "   3: Charm Points   Level * 3",      "   4: Gems           Level * -4",
                        "   5: Forest Fights  Level * 500",    "   6: Player Fights  Level * 32767",
                        "   7: Hit Points     Level * -32768"};
  for (int k = 1; k <= 7; ++k) {
    const int row = 5 + k;
    EXPECT_EQ(s->Row(row), rows[k - 1]);
    EXPECT_EQ(s->Row(row).find("Level"), 21u) << "row " << row;
    e2e::ExpectColours(*s, row, 3, 4, kYellow);
    e2e::ExpectColours(*s, row, 6, 19, kCyan);
    e2e::ExpectColours(*s, row, 21, 25, kBrown);
    e2e::ExpectColours(*s, row, 27, 27, kMagenta);
    e2e::ExpectColours(*s, row, 29, static_cast<int>(s->Row(row).size()) - 1, kLightBlue);
  }
  EXPECT_TRUE(s->Row(13).empty());

  s->Type("q");
  e2e::WaitForMainMenu(*s);
  s->Type("x");
  e2e::WaitForExit(*s, 0);
}

// Twenty characters are one too many: the refusal stays up through its
// 3.5 s wait, then the screen comes back with the name as it was.
TEST_F(EditorsE2e, TwentyCharacterNameIsRefused) {
  auto s = Start();
  e2e::WaitForMainMenu(*s);
  OpenEditor(*s, kWeapons);
  const auto typed = std::chrono::steady_clock::now();
  Rename(*s, kWeapons, '5', "Twenty Characters Ok");
  const std::string refusal = "   Name was to long, not changed!";
  ASSERT_TRUE(s->WaitFor(refusal)) << s->ScreenText();
  int row = 0;
  while (row < s->Rows() && s->Row(row) != refusal) ++row;
  ASSERT_LT(row, s->Rows());
  e2e::ExpectColours(*s, row, 3, static_cast<int>(refusal.size()) - 1, kLightCyan);
  // There through the 3.5 s wait, then gone with the redraw.
  ASSERT_TRUE(s->WaitUntil([&] { return s->ScreenText().find(refusal) == std::string::npos; }, 10000))
      << s->ScreenText();
  EXPECT_GE(std::chrono::steady_clock::now() - typed, std::chrono::milliseconds(3400)) << "gone before the wait";
  WaitForEditor(*s, kWeapons, [&] { return s->Row(12) == "   5: Butt Kicker"; });

  s->Type("q");
  e2e::WaitForMainMenu(*s);
  s->Type("Q");
  e2e::WaitForExit(*s, 0);
  ExpectFiles(kDefaultWeapons, kDefaultArmour, kDefaultRussian);
}

// A reply that is not a number is refused, the multiplier stays, and the
// session goes on to a save.
TEST_F(EditorsE2e, RouletteRefusesANonNumberAndGoesOn) {
  WriteOwnFiles();
  auto s = Start();
  e2e::WaitForMainMenu(*s);
  OpenEditor(*s, kRoulette);
  SetMultiplier(*s, '1', "abc");
  ASSERT_TRUE(s->WaitFor("   Value was not a number from -32768 to 32767, not changed!")) << s->ScreenText();
  WaitForEditor(*s, kRoulette, [&] { return s->Row(6) == "   1: Experience     Level * 1"; }, 10000);

  SetMultiplier(*s, '5', "42");
  WaitForEditor(*s, kRoulette, [&] { return s->Row(10) == "   5: Forest Fights  Level * 42"; });
  s->Type("q");
  e2e::WaitForMainMenu(*s);
  s->Type("Q");
  e2e::WaitForExit(*s, 0);
  EXPECT_EQ(harness::ReadFile(dir_ / "Russian.Dat"),
            std::string("\x01\x00\x02\x00\x03\x00\xFC\xFF\x2A\x00\xFF\x7F\x00\x80", 14));
}

// é typed on a UTF-8 terminal is stored as its CP437 byte, 0x82, and shown
// as é again.
TEST_F(EditorsE2e, TypedAccentIsStoredInCp437) {
  auto s = Start();
  e2e::WaitForMainMenu(*s);
  OpenEditor(*s, kWeapons);
  Rename(*s, kWeapons, '1', "Caf\xC3\xA9 Sword");
  WaitForEditor(*s, kWeapons, [&] { return s->Row(8) == "   1: Caf\xC3\xA9 Sword"; });
  EXPECT_EQ(s->Cell(8, 9), "\xC3\xA9");
  EXPECT_EQ(s->Cell(8, 11), "S");  // é takes one column
  s->Type("q");
  e2e::WaitForMainMenu(*s);
  s->Type("Q");
  e2e::WaitForExit(*s, 0);
  const std::string cafe("\x0A" "Caf\x82 Sword\0\0\0\0\0\0\0\0\0\0", 21);
  ExpectFiles(cafe + kDefaultWeapons.substr(21), kDefaultArmour, kDefaultRussian);
}

}  // namespace
