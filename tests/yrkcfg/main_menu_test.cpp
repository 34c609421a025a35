// The editor's start-up, main menu, load and save, run in-process.
#include <unistd.h>

#include <gtest/gtest.h>


#include "data_files.h"
#include "editor.h"
#include "harness.h"
#include "host_game.h"
#include "rig.h"

namespace {

using harness::Bytes;
using harness::ReadFile;
using harness::WriteFile;

using harness::kDefaultArmour;
using harness::kDefaultRussian;
using harness::kDefaultWeapons;
using harness::NameFile;
using harness::NameRecord;

// Builds n records named stem1, stem2 and so on, so a test can tell which record reached which
// slot. Numbered("W", 2) holds "W1" and "W2" in 42 bytes. A count below or above nine gives a
// short file or one with surplus records.
std::string Numbered(const char* stem, int n) {
  std::string out;
  for (int k = 1; k <= n; ++k) out += NameRecord(stem + std::to_string(k));
  return out;
}

using harness::Outcome;
using Held = harness::Held<yrkcfg::Editor>;

class Yrkcfg : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so files do not carry over from one test to the
  // next. The program is not given this path, yet it must open its files here, so the directory
  // has to exist before a run starts.
  harness::TempDir dir;
};

TEST_F(Yrkcfg, FirstRunCreatesTheDefaultFilesAndQSavesThemUnchanged) {
  const Outcome s = harness::Rig({"q"}).Editor();
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(ReadFile(dir / "Armour.Dat"), kDefaultArmour);
  EXPECT_EQ(ReadFile(dir / "Weapons.Dat"), kDefaultWeapons);
  EXPECT_EQ(ReadFile(dir / "Russian.Dat"), kDefaultRussian);
  // The full listing also catches a stray or temporary file left behind.
  EXPECT_EQ(harness::ListDir(dir.Path()), (std::vector<std::string>{"Armour.Dat", "Russian.Dat", "Weapons.Dat"}));
}

TEST_F(Yrkcfg, MainMenuScreen) {
  const Outcome s = harness::Rig({"x"}).Editor();
  EXPECT_EQ(s.status, 0);
  // The first captured screen, taken when the menu waits for its key; at() throws if nothing was
  // captured.
  const dos::Screen& menu = s.frames.at(0);
  const std::string rule = "\xFE" + std::string(73, '\xC4') + "\xFE";
  std::vector<std::string> want = {
      " " + rule,
      " \xB3  Yrkhaven Editor" + std::string(56, ' ') + "\xB3",
      " " + rule,
      "",
      "   Main Menu",
      "",
      "   W:  Weapons Editor",
      "   A:  Armour Editor",
      "   R:  Roulette Editor",
      "",
      "   Q:  Quit & Save",
      "",
      "   X:  Exit NO Save",
      "",
      "",
      "",
  };
  for (std::size_t y = 0; y < want.size(); ++y) EXPECT_EQ(menu.Row(static_cast<int>(y)), want[y]) << "row " << y;
  // The wording of these three lines is left open. They must be indented, hold some text and stay
  // below 80 characters, since a full line would wrap and push the cursor off row 19.
  for (int y = 16; y < 19; ++y) {
    EXPECT_EQ(menu.Row(y).substr(0, 3), "   ");
    EXPECT_GT(menu.Row(y).size(), 3u);
    EXPECT_LT(menu.Row(y).size(), 80u);
  }
  EXPECT_EQ(menu.Row(19), "");
  EXPECT_EQ(menu.CursorX(), 0);
  EXPECT_EQ(menu.CursorY(), 19) << "the key is read on the twentieth line";

  using harness::ColourAt;
  for (int x : {1, 40, 75}) EXPECT_EQ(ColourAt(menu, x, 0), dos::DarkGray);
  EXPECT_EQ(ColourAt(menu, 2, 1), dos::DarkGray);
  EXPECT_EQ(ColourAt(menu, 75, 1), dos::DarkGray);
  EXPECT_EQ(ColourAt(menu, 4, 1), dos::Yellow);   // Y of the title, column 5
  EXPECT_EQ(ColourAt(menu, 18, 1), dos::Yellow);  // its last letter, column 19
  EXPECT_EQ(ColourAt(menu, 75, 2), dos::DarkGray);
  EXPECT_EQ(ColourAt(menu, 3, 4), dos::LightRed);
  for (int y : {6, 7, 8, 10, 12}) {
    EXPECT_EQ(ColourAt(menu, 3, y), dos::LightGreen) << "key letter, row " << y;
    EXPECT_EQ(ColourAt(menu, 4, y), dos::Green) << "colon, row " << y;
  }
  const std::string thanks = menu.Row(17);
  // The colours are checked relative to where the name is found, so the sentence around it may
  // change. The name has 8 letters: +7 is its last one, and +9 is the character after the
  // following blank.
  std::size_t name = thanks.find("Yrkhaven");
  ASSERT_NE(name, std::string::npos) << "the second line names the module";
  for (int y = 16; y < 19; ++y) EXPECT_EQ(ColourAt(menu, 3, y), dos::Green);
  EXPECT_EQ(ColourAt(menu, static_cast<int>(name), 17), dos::LightGreen);
  EXPECT_EQ(ColourAt(menu, static_cast<int>(name) + 7, 17), dos::LightGreen);
  EXPECT_EQ(ColourAt(menu, static_cast<int>(name) + 9, 17), dos::Green);
}

TEST_F(Yrkcfg, FarewellAfterQAndX) {
  for (const char* key : {"Q", "x"}) {
    const Outcome s = harness::Rig({key}).Editor();
    EXPECT_EQ(s.status, 0);
    // The screen as the program left it, not one captured while waiting for a key.
    const dos::Screen& end = s.last;
    EXPECT_EQ(end.Row(0), "All done.  See ya later.");
    EXPECT_EQ(end.At(0, 0).colour, dos::Green);
    EXPECT_EQ(end.Row(1), "");
    EXPECT_EQ(end.CursorY(), 2);
    // Plain output carries the fatal report in other tests, so an empty string here means a normal
    // end.
    EXPECT_EQ(s.plain, "");
  }
}

TEST_F(Yrkcfg, XWritesNothing) {
  // None of these contents match the defaults, so a save of default tables would be noticed.
  const std::string weapons = Numbered("W", 9);
  const std::string armour = Numbered("A", 9);
  const std::string roulette = Bytes({1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0});
  WriteFile(dir / "Weapons.Dat", weapons);
  WriteFile(dir / "Armour.Dat", armour);
  WriteFile(dir / "Russian.Dat", roulette);
  const Outcome s = harness::Rig({"X"}).Editor();
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(ReadFile(dir / "Weapons.Dat"), weapons);
  EXPECT_EQ(ReadFile(dir / "Armour.Dat"), armour);
  EXPECT_EQ(ReadFile(dir / "Russian.Dat"), roulette);
}

TEST_F(Yrkcfg, UnknownKeysAndTheFirstCodeOfTwoCodeKeysRedrawTheMenu) {
  // z, Enter, Escape, space; then F1 (0, ';') and Up (0, 'H'): each code one redraw.
  Held run({"z", "\r", "\x1b", " ", "\x1bOP", "\x1b[A", "x"});
  // The four plain keys give one code each, F1 and Up two each, and x one: 4 + 4 + 1 = 9. Unlike
  // the item editors, the menu draws itself again even for a code it does not know.
  const Outcome o = run.Do(&yrkcfg::Editor::Main);
  EXPECT_EQ(o.status, 0);
  // The first header, the menu once for each of the nine codes, the farewell.
  EXPECT_EQ(run.con.Clears(), 1 + 9 + 1);
  // The last frame is left out because it shows the farewell instead of the menu.
  for (std::size_t i = 0; i + 1 < o.frames.size(); ++i) {
    EXPECT_EQ(o.frames[i].Row(4), "   Main Menu") << "frame " << i;
  }
}

TEST_F(Yrkcfg, TwoCodeKeysActAsTheCharacterOfTheirSecondCode) {
  // Shift+F5 gives 0, 'X': leave without saving.
  WriteFile(dir / "Weapons.Dat", Numbered("W", 9));
  const Outcome x = harness::Rig({"\x1b[15;2~"}).Editor();
  EXPECT_EQ(x.status, 0);
  // The script holds no other key, so reaching the farewell proves that the second code was taken
  // as X.
  EXPECT_EQ(x.last.Row(0), "All done.  See ya later.");
  // Page Down gives 0, 'Q': save and leave; the five-record file grows to nine.
  WriteFile(dir / "Weapons.Dat", Numbered("W", 5));
  const Outcome q = harness::Rig({"\x1b[6~"}).Editor();
  EXPECT_EQ(q.status, 0);
  // Five records are 105 bytes and nine are 189, so the size alone shows that the save took place.
  EXPECT_EQ(ReadFile(dir / "Weapons.Dat").size(), 189u);
}

// The number of weapon records also limits the armour: with five weapons, armour 6 to 12 is not
// loaded although the file has it. A save after such a load therefore writes empty names over
// armour 6 to 9.
TEST_F(Yrkcfg, LoadReadsFilesOfOtherLengthsWithinTheSlots) {
  WriteFile(dir / "Weapons.Dat", Numbered("W", 5));
  WriteFile(dir / "Armour.Dat", Numbered("A", 12));
  WriteFile(dir / "Russian.Dat", Bytes({0xFF, 0x7F, 0x00, 0x80, 0xFB, 0xFF}));
  Held l;
  l.program.ReadDataFile();
  // Weapon and roulette files that end early are no error as long as they hold at least one whole
  // record.
  EXPECT_EQ(l.Io().Pending(), 0);
  for (int k = 1; k <= 9; ++k) {
    EXPECT_EQ(l.program.Wep[k], k <= 5 ? "W" + std::to_string(k) : "") << k;
    EXPECT_EQ(l.program.Arm[k], k <= 5 ? "A" + std::to_string(k) : "") << k;
  }
  // Words are signed with the low byte first: FF 7F is 32767, 00 80 is -32768 and FB FF is -5. The
  // slots without a record are 0.
  EXPECT_EQ(l.program.Rou[1], 32767);
  EXPECT_EQ(l.program.Rou[2], -32768);
  EXPECT_EQ(l.program.Rou[3], -5);
  for (int k = 4; k <= 7; ++k) EXPECT_EQ(l.program.Rou[k], 0);

  // The save writes nine names and seven numbers from the start of the files and does not cut off
  // what lies beyond, so the six-byte Russian.Dat grows to 14 bytes.
  l.program.SaveDataFiles();
  EXPECT_EQ(l.Io().Pending(), 0);
  // Nine records each; armour 6 to 9 now empty, 10 to 12 left as they were.
  EXPECT_EQ(ReadFile(dir / "Weapons.Dat"), Numbered("W", 5) + NameFile({"", "", "", ""}));
  EXPECT_EQ(ReadFile(dir / "Armour.Dat"),
            Numbered("A", 5) + NameFile({"", "", "", ""}) + NameFile({"A10", "A11", "A12"}));
  EXPECT_EQ(ReadFile(dir / "Russian.Dat"), Bytes({0xFF, 0x7F, 0x00, 0x80, 0xFB, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// The load's end test counts whole records: a stray byte after the last
// whole record of Weapons.Dat or Russian.Dat is no record, so nine and five
// records plus a partial one load alike.
TEST_F(Yrkcfg, APartialLastRecordOfAnEndTestedFileIsNoRecord) {
  struct Case {
    int weapons;
    // Bytes added after the last whole record. The tail of 20 is the longest a name file can have,
    // one byte short of a 21-byte record.
    std::string weapons_tail, roulette_tail;
  } cases[] = {{9, "x", ""}, {5, "abc", ""}, {9, "", "\x01"}, {5, std::string(20, 'z'), "\x7F"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.weapons) + " weapons");
    const std::string weapons = Numbered("W", c.weapons) + c.weapons_tail;
    const std::string roulette = Bytes({1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0}) + c.roulette_tail;
    WriteFile(dir / "Weapons.Dat", weapons);
    WriteFile(dir / "Armour.Dat", Numbered("A", 9));
    WriteFile(dir / "Russian.Dat", roulette);
    Held l;
    l.program.ReadDataFile();
    EXPECT_EQ(l.Io().Pending(), 0);
    for (int k = 1; k <= 9; ++k) EXPECT_EQ(l.program.Wep[k], k <= c.weapons ? "W" + std::to_string(k) : "") << k;
    for (int k = 1; k <= 7; ++k) EXPECT_EQ(l.program.Rou[k], k) << k;
    // Loading must leave the files as they are, partial record included.
    EXPECT_EQ(ReadFile(dir / "Weapons.Dat"), weapons);
    EXPECT_EQ(ReadFile(dir / "Russian.Dat"), roulette);
  }
}

TEST_F(Yrkcfg, LoadCreatesOnlyTheMissingFile) {
  WriteFile(dir / "Armour.Dat", Numbered("A", 9));
  // A single record is enough for the file to count as present, and the load does not extend it to
  // seven.
  WriteFile(dir / "Russian.Dat", Bytes({9, 0}));
  Held l;
  l.program.ReadDataFile();
  EXPECT_EQ(ReadFile(dir / "Weapons.Dat"), kDefaultWeapons);
  EXPECT_EQ(ReadFile(dir / "Armour.Dat"), Numbered("A", 9));
  EXPECT_EQ(ReadFile(dir / "Russian.Dat"), Bytes({9, 0}));
  EXPECT_EQ(l.program.Wep[1], "Rubber Chicken");
  EXPECT_EQ(l.program.Arm[9], "A9");
  EXPECT_EQ(l.program.Rou[1], 9);
}

TEST_F(Yrkcfg, ALengthByteAboveTheCapacityGivesTheRecordsWholeText) {
  // The length byte claims 25 characters, but a record holds 20. The text must end at T and not
  // run on into the record of "W1".
  std::string weapons = harness::NameRecordWithLength("ABCDEFGHIJKLMNOPQRST", 25) + Numbered("W", 8);
  WriteFile(dir / "Weapons.Dat", weapons);
  Held l;
  l.program.ReadDataFile();
  EXPECT_EQ(l.program.Wep[1], "ABCDEFGHIJKLMNOPQRST");
}

// Nine names and seven numbers are loaded and written back unchanged, so the files match in full
// only if the records beyond them survive the save.
TEST_F(Yrkcfg, SurplusRecordsAreIgnoredAndKept) {
  const std::string weapons = Numbered("W", 11);
  const std::string roulette = Bytes({1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0, 9, 0});
  WriteFile(dir / "Weapons.Dat", weapons);
  WriteFile(dir / "Armour.Dat", Numbered("A", 11));
  WriteFile(dir / "Russian.Dat", roulette);
  const Outcome s = harness::Rig({"q"}).Editor();
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(ReadFile(dir / "Weapons.Dat"), weapons);
  EXPECT_EQ(ReadFile(dir / "Armour.Dat"), Numbered("A", 11));
  EXPECT_EQ(ReadFile(dir / "Russian.Dat"), roulette);
}

// A load that leaves an error pending ends the program when the main menu
// starts to draw, before anything of it shows; nothing is saved.
TEST_F(Yrkcfg, LoadErrorsEndWithTheFatalReportAtTheMenu) {
  // Nine weapons call for nine armour records, so eight, or eight and a fragment, make the ninth
  // read fail. The last two cases show that a weapon or roulette file without one whole record is
  // an error, whereas a merely short one is not.
  struct Case {
    const char* what;
    std::string weapons, armour, roulette;
    int code;
  } cases[] = {
      {"armour shorter than weapons", Numbered("W", 9), Numbered("A", 8), kDefaultRussian, 100},
      // Armour.Dat is never end-tested, so its partial record is read.
      {"partial armour record", Numbered("W", 9), Numbered("A", 8) + "abc", kDefaultRussian, 100},
      {"empty weapons file", "", Numbered("A", 9), kDefaultRussian, 100},
      {"roulette file with no whole record", Numbered("W", 9), Numbered("A", 9), Bytes({1}), 100},
  };
  for (const Case& c : cases) {
    // The cases share one directory, so the three files are written afresh for each.
    WriteFile(dir / "Weapons.Dat", c.weapons);
    WriteFile(dir / "Armour.Dat", c.armour);
    WriteFile(dir / "Russian.Dat", c.roulette);
    const Outcome s = harness::Rig({"q"}).Editor();
    EXPECT_EQ(s.status, c.code) << c.what;
    EXPECT_TRUE(harness::IsRuntimeReport(s.plain, c.code, "\r\n")) << c.what;
    // The scripted q is still waiting, so the program ended before the menu read a key.
    EXPECT_EQ(s.unread, 1u) << c.what << ": no key was read";
    for (int y = 0; y < dos::kScreenHeight; ++y) EXPECT_EQ(s.last.Row(y), "") << "cleared, the menu never shown: " << c.what;
    // Had the save run, nine records would have been written and the short files would have grown.
    EXPECT_EQ(ReadFile(dir / "Weapons.Dat"), c.weapons) << c.what;
    EXPECT_EQ(ReadFile(dir / "Armour.Dat"), c.armour) << c.what;
    EXPECT_EQ(ReadFile(dir / "Russian.Dat"), c.roulette) << c.what;
  }
}

TEST_F(Yrkcfg, AFileDeletedWhileTheEditorRunsIsNotCreatedAgainByTheSave) {
  Held l;
  // With an empty directory the load creates the three files, so the one removed next did exist.
  l.program.ReadDataFile();
  ASSERT_EQ(unlink("Russian.Dat"), 0);
  l.program.Wep[1] = "Pointy Stick";
  l.program.SaveDataFiles();
  // The save's own open fails, not found; the report names that cause.
  EXPECT_EQ(l.Io().Pending(), 2);
  EXPECT_FALSE(harness::FileExists(dir / "Russian.Dat"));
  // The failure on Russian.Dat does not keep the changed weapons from reaching their file.
  EXPECT_EQ(ReadFile(dir / "Weapons.Dat").substr(0, 21), NameRecord("Pointy Stick"));
  EXPECT_EQ(ReadFile(dir / "Armour.Dat"), kDefaultArmour);
  // The farewell's first coloured write then ends the program with the report.
  int status = l.Do(&yrkcfg::Editor::Main).status;
  // The exit status is the code of the error left pending by the save.
  EXPECT_EQ(status, 2);
}

}  // namespace
