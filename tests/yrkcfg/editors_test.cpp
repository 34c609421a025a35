/*
 * Scripted keystrokes drive the weapon, armour and roulette editors, and the results are checked
 * as screen cells, table values and saved bytes. Some tests run a single editor procedure through
 * Held on tables filled beforehand, then inspect those tables and the console. Others run the
 * whole program through Rig, after a TempDir is set up, so their key lists start with a menu key
 * and finish with q to save or x to discard. Item numbers count from 1 and skip slot 0 of a table,
 * while screen rows, columns and expected lists count from 0.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "data_files.h"
#include "editor.h"
#include "harness.h"
#include "rig.h"

namespace {

using harness::Bytes;
using harness::ColourAt;
using harness::Outcome;
using harness::ScriptHost;
using harness::TempDir;
using yrkcfg::Editor;

using harness::kDefaultRussian;
using harness::NameFile;
using harness::NameRecord;
// References to the harness lists, so the case tables below can hold plain pointers to them.
const std::vector<std::string>& kWeaponDefaults = harness::kDefaultWeaponNames;
const std::vector<std::string>& kArmourDefaults = harness::kDefaultArmourNames;
// In item order, without the unused slot 0. In Russian.Dat these become 16-bit words, low byte
// first, so 800 (0x0320) is stored as 20 03.
const std::vector<int> kRouletteDefaults = {800, 1200, 5, 12, 12, 6, 25};

// Compared with a whole screen row, so the leading blanks and the wording must match the editor's
// output exactly.
const std::string kNameRefusal = "   Name was to long, not changed!";
const std::string kValueRefusal = "   Value was not a number from -32768 to 32767, not changed!";

// The list is taken by value, so the shared defaults stay untouched. The item counts from 1 as on
// screen: item 3 replaces names[2]. There is no range check, so the item must lie between 1 and
// the size of the list.
std::vector<std::string> With(std::vector<std::string> names, int item, const std::string& name) {
  names[item - 1] = name;
  return names;
}

// Drops slot 0, so that item 1 lines up with index 0 of the default lists.
std::vector<std::string> Names(const std::array<std::string, yrkcfg::kNames + 1>& table) {
  return {table.begin() + 1, table.end()};
}

// The same shift for the roulette table: Rou[1] becomes element 0 of the result.
std::vector<int> Multipliers(const Editor& e) { return {e.Rou.begin() + 1, e.Rou.end()}; }

// The three header rows: a box whose frame lies in columns 2 and 76.
const std::string kRule = " \xFE" + std::string(73, '\xC4') + "\xFE";
// The title with its two leading blanks is 17 characters long, and 17 + 56 = 73 matches the dashes
// of the rule. That puts the right frame at x 75 in both kinds of row; a change to the title must
// change the padding too.
const std::string kBoxMiddle = " \xB3  Yrkhaven Editor" + std::string(56, ' ') + "\xB3";

// One editor procedure on a scripted keyboard, with tables the test sets.
using Held = harness::Held<Editor>;

// The last screen of a whole run shown under a title, as it stood at a key read.
const dos::Screen* LastScreen(const Outcome& run, const std::string& title) { return run.LastWith(4, "   " + title); }

// Row returns text without trailing blanks, so an empty line compares equal to "" and a prompt
// loses its last space. The checks cover rows 0 to 5, which the name and roulette editors share;
// their own content starts at row 6.
void ExpectHeader(const dos::Screen& s, const std::string& title) {
  EXPECT_EQ(s.Row(0), kRule);
  EXPECT_EQ(s.Row(1), kBoxMiddle);
  EXPECT_EQ(s.Row(2), kRule);
  EXPECT_EQ(s.Row(3), "");
  EXPECT_EQ(s.Row(4), "   " + title);
  EXPECT_EQ(s.Row(5), "");
  // Checked by cell because x counts from 0, so x 75 is the column 76 named in the message.
  for (int y : {0, 1, 2}) EXPECT_EQ(s.At(75, y).ch, y == 1 ? 0xB3 : 0xFE) << "right side in column 76";
  EXPECT_EQ(ColourAt(s, 1, 0), dos::DarkGray);
  EXPECT_EQ(ColourAt(s, 1, 1), dos::DarkGray);
  EXPECT_EQ(ColourAt(s, 4, 1), dos::Yellow);
  EXPECT_EQ(ColourAt(s, 75, 1), dos::DarkGray);
  EXPECT_EQ(ColourAt(s, 3, 4), dos::LightRed);
}

// ---- The name editors' screens ----------------------------------------------

struct NameEditorCase {
  const char* title;
  // Needed when the editor is reached through the main menu; tests that call the procedure
  // directly have no use for it.
  const char* menu_key;
  void (Editor::*edit)();
  // A pointer to the member table lets one loop fill Wep or Arm through program.*table.
  std::array<std::string, yrkcfg::kNames + 1> Editor::*table;
  const std::vector<std::string>* defaults;
  const char* hint;
  // Ends in a space, which the row text lacks but the cursor column counts.
  const char* prompt;
};

const NameEditorCase kNameEditors[] = {
    {"Weapons Editor", "w", &Editor::WeaponEdit, &Editor::Wep, &kWeaponDefaults,
     "   Weapon #1 is the same as Weapon # 5 in LORD.", "  Enter Weapon to modify (Q Quit or D Defaults): "},
    {"Armour Editor", "a", &Editor::ArmourEdit, &Editor::Arm, &kArmourDefaults,
     "   Armour #1 is the same as Armour # 5 in LORD.", "  Enter Armour to modify (Q Quit or D Defaults): "},
};

TEST(NameEditors, DrawTheirScreenRowByRowInTheirColours) {
  for (const NameEditorCase& c : kNameEditors) {
    SCOPED_TRACE(c.title);
    // A lone q draws the screen once and leaves, so the view afterwards is that first drawing.
    Held b({"q"});
    // The third name is empty on purpose: its row must still show the number and colon.
    const std::vector<std::string> names = {"One", "Two", "", "Four", "Five", "Six", "Seven", "Eight", "Nine"};
    // The copy starts at slot 1, so "One" becomes item 1.
    std::copy(names.begin(), names.end(), (b.program.*c.table).begin() + 1);
    EXPECT_EQ(b.Do(c.edit).status, 0);
    const dos::Screen& s = b.con.View();
    ExpectHeader(s, c.title);
    EXPECT_EQ(s.Row(6), c.hint);
    EXPECT_EQ(ColourAt(s, 3, 6), dos::Green);
    EXPECT_EQ(s.Row(7), "");
    const char* rows[] = {"   1: One",  "   2: Two",   "   3:",       "   4: Four", "   5: Five",
                          "   6: Six",  "   7: Seven", "   8: Eight", "   9: Nine"};
    for (int k = 0; k < 9; ++k) {
      EXPECT_EQ(s.Row(8 + k), rows[k]);
      for (int x : {3, 4, 5}) EXPECT_EQ(ColourAt(s, x, 8 + k), dos::Yellow) << "number, colon, space";
      // An empty name puts no character in column 6, so there is no name colour to test there.
      if (!names[k].empty()) {
        EXPECT_EQ(ColourAt(s, 6, 8 + k), dos::Cyan);
      }
    }
    EXPECT_EQ(s.Row(17), "");
    std::string prompt = c.prompt;
    // The final space of the prompt is cut off because Row trims it.
    EXPECT_EQ(s.Row(18), prompt.substr(0, prompt.size() - 1));
    EXPECT_EQ(ColourAt(s, 2, 18), dos::Green);
    // Positions are searched for rather than fixed. For the weapon prompt "(Q" is at 25, so Q is
    // at 26, and "or D" is at 33, so D is at 36. Two cells further on begins the word after the
    // key, which must be back in green.
    std::size_t q = prompt.find("(Q") + 1;
    std::size_t d = prompt.find("or D") + 3;
    EXPECT_EQ(ColourAt(s, static_cast<int>(q), 18), dos::Cyan);
    EXPECT_EQ(ColourAt(s, static_cast<int>(q) + 2, 18), dos::Green);
    EXPECT_EQ(ColourAt(s, static_cast<int>(d), 18), dos::Cyan);
    EXPECT_EQ(ColourAt(s, static_cast<int>(d) + 2, 18), dos::Green);
    EXPECT_EQ(s.CursorY(), 18);
    // The full prompt length includes the trailing space, so this is where that space is proved to
    // be drawn.
    EXPECT_EQ(s.CursorX(), static_cast<int>(prompt.size()));
    // One clear means one drawing; a redraw would clear the screen again.
    EXPECT_EQ(b.con.Clears(), 1);
  }
}

TEST(NameEditors, ShowABacktickAndCodeCharacterInANameLiterally) {
  Held b({"q"});
  b.program.Wep[2] = "Gun `4red";
  EXPECT_EQ(b.Do(&Editor::WeaponEdit).status, 0);
  EXPECT_EQ(b.con.View().Row(9), "   2: Gun `4red");
  // The name has nine characters in columns 6 to 14. If "`4" were taken as a colour change, the
  // row text would lose two characters or the cells after it would stop being cyan.
  for (int x = 6; x < 15; ++x) EXPECT_EQ(ColourAt(b.con.View(), x, 9), dos::Cyan) << x;
}

// ---- Renaming, through the whole program ------------------------------------

TEST(NameEditors, AcceptNamesUpTo19CharactersAndSaveThemOnQ) {
  // The cases cover the 19-character limit, an empty entry, blanks at both ends, a literal
  // backtick, and a second rename of the same item. Trailing blanks are missing from the screen
  // row because Row trims them, yet they must be in the saved name.
  struct Case {
    std::vector<std::string> typed;  // after "w"
    std::string name3;               // weapon 3 afterwards
    const char* row;                 // its screen line
  } cases[] = {
      {{"3", "Nineteen characters\r"}, "Nineteen characters", "   3: Nineteen characters"},
      {{"3", "\r"}, "", "   3:"},
      {{"3", "  spaced out  \r"}, "  spaced out  ", "   3:   spaced out"},
      {{"3", "Gun `4red\r"}, "Gun `4red", "   3: Gun `4red"},
      {{"3", "First\r", "3", "Second\r"}, "Second", "   3: Second"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name3);
    // The first key opens the editor. Of the two closing q keys, one leaves the editor and the
    // other saves from the main menu.
    std::vector<std::string> keys = {"w"};
    keys.insert(keys.end(), c.typed.begin(), c.typed.end());
    keys.insert(keys.end(), {"q", "q"});
    harness::TempDir dir;
    const Outcome s = harness::Rig(keys).Editor();
    EXPECT_EQ(s.status, 0);
    // The last screen under this title is the redraw after the final rename.
    const dos::Screen* shown = LastScreen(s, "Weapons Editor");
    ASSERT_NE(shown, nullptr);
    // Items start at row 8, so item 3 is on row 10.
    EXPECT_EQ(shown->Row(10), c.row);
    // Comparing the whole file also proves that the other eight names kept their defaults.
    EXPECT_EQ(harness::ReadFile(dir / "Weapons.Dat"), NameFile(With(kWeaponDefaults, 3, c.name3)));
    EXPECT_EQ(harness::ReadFile(dir / "Armour.Dat"), NameFile(kArmourDefaults));
    EXPECT_EQ(harness::ReadFile(dir / "Russian.Dat"), kDefaultRussian);
    // A refusal pauses the program, so an empty list of delays means that no entry was refused.
    EXPECT_TRUE(s.delays.empty());
  }
}

// A record has 21 bytes: a length byte and 20 characters. Nine of them make 189 bytes, and record
// 9 starts at 8 * 21 = 168. A 19-character name leaves one zero byte at the end, and the 14
// characters of the first default leave six.
TEST(NameEditors, SaveTheNineteenCharacterRecordByteForByte) {
  harness::TempDir dir;
  const Outcome s = harness::Rig({"w", "9", "Nineteen characters\r", "q", "q"}).Editor();
  EXPECT_EQ(s.status, 0);
  std::string file = harness::ReadFile(dir / "Weapons.Dat");
  ASSERT_EQ(file.size(), 189u);
  EXPECT_EQ(file.substr(168), Bytes({19,  'N', 'i', 'n', 'e', 't', 'e', 'e', 'n', ' ', 'c',
                                     'h', 'a', 'r', 'a', 'c', 't', 'e', 'r', 's', 0}));
  EXPECT_EQ(file.substr(0, 21), Bytes({14,  'R', 'u', 'b', 'b', 'e', 'r', ' ', 'C', 'h', 'i',
                                       'c', 'k', 'e', 'n', 0,   0,   0,   0,   0,   0}));
}

// A record has room for 20 characters, but the editor stops at 19, so the first case is one
// character over the limit. In the last case an accepted rename comes first, which shows that a
// refusal falls back to the name held at that moment and not to the default.
TEST(NameEditors, RefuseNamesOf20OrMoreCharactersAndKeepTheNameHeldBefore) {
  struct Case {
    std::vector<std::string> typed;  // after "w"
    std::string name3;
  } cases[] = {
      {{"3", "Twenty characters!!!\r"}, "Vomit Squirter"},
      {{"3", std::string(30, 'x') + "\r"}, "Vomit Squirter"},
      {{"3", "Earlier\r", "3", "Twenty characters!!!\r"}, "Earlier"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.back());
    std::vector<std::string> keys = {"w"};
    keys.insert(keys.end(), c.typed.begin(), c.typed.end());
    keys.insert(keys.end(), {"q", "q"});
    harness::TempDir dir;
    const Outcome s = harness::Rig(keys).Editor();
    EXPECT_EQ(s.status, 0);
    // One pause of 3500 for one refused entry; a second would mean that the message was shown
    // twice.
    EXPECT_EQ(s.delays, std::vector<int>{3500});
    ASSERT_EQ(s.at_delay.size(), 1u);
    // The screen is captured during the pause because the redraw that follows wipes the message.
    const dos::Screen& at = s.at_delay[0];
    EXPECT_EQ(at.Row(19), "");
    // The prompt is 22 characters long including its last space, and the typed text follows it on
    // the same row, so just that prefix is compared.
    EXPECT_EQ(at.Row(20).substr(0, 22), "  Enter the new name: ");
    EXPECT_EQ(ColourAt(at, 2, 20), dos::LightCyan);
    EXPECT_EQ(at.Row(21), "");
    EXPECT_EQ(at.Row(22), kNameRefusal);
    EXPECT_EQ(ColourAt(at, 3, 22), dos::LightCyan);
    const dos::Screen* shown = LastScreen(s, "Weapons Editor");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->Row(10), "   3: " + c.name3) << "redrawn after the refusal";
    EXPECT_EQ(harness::ReadFile(dir / "Weapons.Dat"), NameFile(With(kWeaponDefaults, 3, c.name3)));
  }
}

// The two UTF-8 bytes C3 A9 become the single byte 0x82. The stored length is therefore 4 and not
// 5, and 16 zero bytes fill the record.
TEST(NameEditors, StoreAnAccentedLetterTypedInUtf8AsItsCp437Code) {
  harness::TempDir dir;
  const Outcome s = harness::Rig({"w", "1", "caf\xC3\xA9\r", "q", "q"}).Editor();
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(harness::ReadFile(dir / "Weapons.Dat").substr(0, 21),
            Bytes({4, 'c', 'a', 'f', 0x82, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  const dos::Screen* shown = LastScreen(s, "Weapons Editor");
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->Row(8), "   1: caf\x82");
}

// Saving with q writes both name files, so an armour name that landed in the weapon table would
// show up in Weapons.Dat.
TEST(NameEditors, ArmourEditsLeaveTheWeaponsAlone) {
  harness::TempDir dir;
  const Outcome s = harness::Rig({"a", "3", "Chainmail\r", "q", "q"}).Editor();
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(harness::ReadFile(dir / "Armour.Dat"), NameFile(With(kArmourDefaults, 3, "Chainmail")));
  EXPECT_EQ(harness::ReadFile(dir / "Weapons.Dat"), NameFile(kWeaponDefaults));
}

TEST(NameEditors, DefaultsRestoreEveryNameAndXLeavesTheFilesAsTheyWere) {
  for (const NameEditorCase& c : kNameEditors) {
    SCOPED_TRACE(c.title);
    // None of these values is a default, so defaults on the screen can only come from the d key
    // and an unwanted save would change the files.
    const std::string weapons = NameFile({"w1", "w2", "w3", "w4", "w5", "w6", "w7", "w8", "w9"});
    const std::string armour = NameFile({"a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "a9"});
    const std::string russian = Bytes({1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0});
    harness::TempDir dir;
    harness::WriteFile(dir / "Weapons.Dat", weapons);
    harness::WriteFile(dir / "Armour.Dat", armour);
    harness::WriteFile(dir / "Russian.Dat", russian);
    // Two items are renamed before d, so the reset has edits as well as loaded values to undo.
    // Then q leaves the editor and x leaves the program without saving.
    const Outcome s = harness::Rig({c.menu_key, "1", "Renamed\r", "5", "Again\r", "d", "q", "x"}).Editor();
    EXPECT_EQ(s.status, 0);
    const dos::Screen* shown = LastScreen(s, c.title);
    ASSERT_NE(shown, nullptr);
    for (int k = 0; k < 9; ++k) {
      EXPECT_EQ(shown->Row(8 + k), "   " + std::to_string(k + 1) + ": " + (*c.defaults)[k]);
    }
    // All three files are compared, since a save would write more than the table being edited.
    EXPECT_EQ(harness::ReadFile(dir / "Weapons.Dat"), weapons);
    EXPECT_EQ(harness::ReadFile(dir / "Armour.Dat"), armour);
    EXPECT_EQ(harness::ReadFile(dir / "Russian.Dat"), russian);
  }
}

// ---- Keys, in all three editors ---------------------------------------------

struct EditorCase {
  const char* name;
  void (Editor::*edit)();
  // Functions are used here because the name tables hold strings and the roulette table holds
  // integers, so one member pointer type could not serve the three editors.
  std::function<void(Editor&)> spoil;  // moves every item off its default
  std::function<bool(const Editor&)> at_defaults;
  // Ends in \r so that the entry is complete, and is valid for its own editor: a name for two of
  // them, a number for the roulette.
  std::string entry;                   // a valid entry for item 1
  std::function<bool(const Editor&)> item1_entered;
};

const EditorCase kEditors[] = {
    {"weapons", &Editor::WeaponEdit, [](Editor& e) { e.Wep.fill("spoilt"); },
     [](const Editor& e) { return Names(e.Wep) == kWeaponDefaults; }, "Entered\r",
     [](const Editor& e) { return e.Wep[1] == "Entered"; }},
    {"armour", &Editor::ArmourEdit, [](Editor& e) { e.Arm.fill("spoilt"); },
     [](const Editor& e) { return Names(e.Arm) == kArmourDefaults; }, "Entered\r",
     [](const Editor& e) { return e.Arm[1] == "Entered"; }},
    {"roulette", &Editor::RouletteEdit, [](Editor& e) { e.Rou.fill(-1); },
     [](const Editor& e) { return Multipliers(e) == kRouletteDefaults; }, "4321\r",
     [](const Editor& e) { return e.Rou[1] == 4321; }},
};

TEST(EditorKeys, TwoCodeKeysActAsTheCharacterOfTheirSecondCode) {
  for (const EditorCase& c : kEditors) {
    SCOPED_TRACE(c.name);
    {
      // The leading 0 must be passed over without a redraw: the two clears are the first drawing
      // and the one after D.
      Held b({"\x1b[21~", "q"});  // F10: 0, then 0x44 'D'
      c.spoil(b.program);
      EXPECT_EQ(b.Do(c.edit).status, 0);
      EXPECT_TRUE(c.at_defaults(b.program));
      EXPECT_EQ(b.con.Clears(), 2);
    }
    {
      // No q follows in the script, so the procedure returns with status 0 only if the second code
      // is taken as Q.
      Held b({"\x1b[6~"});  // Page Down: 0, then 0x51 'Q'
      EXPECT_EQ(b.Do(c.edit).status, 0) << "left before the input ran out";
      EXPECT_EQ(b.con.Clears(), 1);
    }
    {
      // The second code selects item 1 and the entry after it is read as that item's new value.
      // The two clears are the first drawing and the redraw after the entry.
      Held b({"\x1bn", c.entry, "q"});  // Alt+N: 0, then 0x31 '1'
      c.spoil(b.program);
      EXPECT_EQ(b.Do(c.edit).status, 0);
      EXPECT_TRUE(c.item1_entered(b.program));
      EXPECT_EQ(b.con.Clears(), 2);
    }
  }
}

TEST(EditorKeys, LettersActAlikeInBothCases) {
  for (const EditorCase& c : kEditors) {
    SCOPED_TRACE(c.name);
    for (const char* d : {"d", "D"}) {
      for (const char* q : {"q", "Q"}) {
        Held b({d, q});
        // Without this step the defaults might already be in place and d would prove nothing.
        c.spoil(b.program);
        EXPECT_EQ(b.Do(c.edit).status, 0);
        EXPECT_TRUE(c.at_defaults(b.program));
      }
    }
  }
}

TEST(EditorKeys, OtherKeysDoNothingAndDrawNothing) {
  // Up arrives as 0 and 'H', and neither code may do anything. The digit 0 lies just below the
  // first item.
  const std::vector<std::string> ignored = {"0", "e", "E", "\x1b", " ", "\r", "z", "\x1b[A"};
  for (const EditorCase& c : kEditors) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> keys = ignored;
    // The roulette has seven items, so 8 and 9 are unknown keys there, while in the name editors
    // they select an item.
    if (std::string(c.name) == "roulette") keys.insert(keys.end(), {"8", "9"});
    keys.push_back("q");
    Held b(keys);
    c.spoil(b.program);
    // Copies taken after the spoiling and before the run, so any change made by a key shows up,
    // also in the tables of the other two editors.
    const auto wep = b.program.Wep;
    const auto arm = b.program.Arm;
    const auto rou = b.program.Rou;
    EXPECT_EQ(b.Do(c.edit).status, 0);
    EXPECT_EQ(b.con.Clears(), 1);
    EXPECT_EQ(b.program.Wep, wep);
    EXPECT_EQ(b.program.Arm, arm);
    EXPECT_EQ(b.program.Rou, rou);
    EXPECT_TRUE(b.host.Delays().empty());
    // The prompt is on row 14 in the roulette editor and on row 18 in the name editors, which list
    // two more items below two extra heading rows. An echoed Enter would move the cursor down.
    EXPECT_EQ(b.con.View().CursorY(), c.edit == &Editor::RouletteEdit ? 14 : 18) << "nothing echoed";
  }
}

// ---- The roulette editor ----------------------------------------------------

TEST(RouletteEditor, DrawsItsScreenRowByRowInItsColours) {
  Held b({"q"});
  // Slot 0 is filler. The values include a negative number, zero and both ends of the 16-bit
  // range, so sign and width of the printed number are tested together.
  b.program.Rou = {0, 800, 1200, -5, 0, 32767, -32768, 25};
  EXPECT_EQ(b.Do(&Editor::RouletteEdit).status, 0);
  const dos::Screen& s = b.con.View();
  ExpectHeader(s, "Russian Roulette Editor");
  const char* rows[] = {
      "   1: Experience     Level * 800",   "   2: Gold           Level * 1200",
      "   3: Charm Points   Level * -5",    "   4: Gems           Level * 0",
      "   5: Forest Fights  Level * 32767", "   6: Player Fights  Level * -32768",
      "   7: Hit Points     Level * 25",
  };
  for (int k = 0; k < 7; ++k) {
    const int y = 6 + k;
    EXPECT_EQ(s.Row(y), rows[k]);
    for (int x : {3, 4, 5}) EXPECT_EQ(ColourAt(s, x, y), dos::Yellow);
    EXPECT_EQ(ColourAt(s, 6, y), dos::Cyan) << "label";
    // Labels are padded to end at column 20, so "Level" starts at 21 whatever the length of the
    // label, the star is at 27 and the number at 29.
    EXPECT_EQ(ColourAt(s, 20, y), dos::Cyan) << "the space before Level";
    EXPECT_EQ(s.Row(y).substr(21, 6), "Level ");
    for (int x = 21; x < 27; ++x) EXPECT_EQ(ColourAt(s, x, y), dos::Brown);
    EXPECT_EQ(ColourAt(s, 27, y), dos::Magenta);
    EXPECT_EQ(ColourAt(s, 29, y), dos::LightBlue) << "multiplier";
  }
  EXPECT_EQ(s.Row(13), "");
  const std::string prompt = "  Enter Level Multiplier (Q Quit or D Defaults): ";
  EXPECT_EQ(s.Row(14), prompt.substr(0, prompt.size() - 1));
  EXPECT_EQ(ColourAt(s, 2, 14), dos::Green);
  EXPECT_EQ(ColourAt(s, 26, 14), dos::Cyan);
  EXPECT_EQ(ColourAt(s, 28, 14), dos::Green);
  EXPECT_EQ(ColourAt(s, 36, 14), dos::Cyan);
  EXPECT_EQ(ColourAt(s, 38, 14), dos::Green);
  EXPECT_EQ(s.CursorY(), 14);
  EXPECT_EQ(s.CursorX(), static_cast<int>(prompt.size()));
}

TEST(RouletteEditor, StoresEveryNumberFromMinus32768To32767AsTyped) {
  struct Case {
    std::vector<std::string> typed;  // after "r", "2"
    // Low byte first: 32767 is 0x7FFF and gives FF 7F, and -5 is 0xFFFB and gives FB FF. The cases
    // also show that reading stops at a blank after the digits, that $ introduces hexadecimal ($1F
    // is 31), and that blank lines are passed over until a value comes.
    int bytes[2];                    // record 2 of Russian.Dat
  } cases[] = {
      {{"32767\r"}, {0xFF, 0x7F}},
      {{"0\r"}, {0x00, 0x00}},
      {{"-5\r"}, {0xFB, 0xFF}},
      {{"-32768\r"}, {0x00, 0x80}},
      {{"12 and more\r"}, {0x0C, 0x00}},
      {{"12\tabc\r"}, {0x0C, 0x00}},  // Tab is a blank between words
      {{"$1F\r"}, {0x1F, 0x00}},
      {{"\r", "   \r", "7\r"}, {0x07, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.back());
    std::vector<std::string> keys = {"r", "2"};
    keys.insert(keys.end(), c.typed.begin(), c.typed.end());
    keys.insert(keys.end(), {"q", "q"});
    harness::TempDir dir;
    const Outcome s = harness::Rig(keys).Editor();
    EXPECT_EQ(s.status, 0);
    // The other six records must still hold their defaults around the changed one.
    EXPECT_EQ(harness::ReadFile(dir / "Russian.Dat"),
              Bytes({0x20, 0x03, c.bytes[0], c.bytes[1], 0x05, 0x00, 0x0C, 0x00, 0x0C, 0x00, 0x06, 0x00, 0x19, 0x00}));
    EXPECT_TRUE(s.delays.empty());
  }
}

TEST(RouletteEditor, ShowsTheEntryPromptAndKeepsReadingAfterBlankLines) {
  harness::TempDir dir;
  const Outcome s = harness::Rig({"r", "4", "\r", "7\r", "q", "x"}).Editor();
  EXPECT_EQ(s.status, 0);
  const auto& frames = s.frames;
  // Searches for the screen where 7 has been typed but its Enter not yet read. The blank line
  // before it moved the input from the prompt's row 16 down to row 17.
  auto typing = std::find_if(frames.begin(), frames.end(), [](const dos::Screen& f) { return f.Row(17) == "7"; });
  // Stops the test here, because the lines below dereference the iterator.
  ASSERT_NE(typing, frames.end());
  EXPECT_EQ(typing->Row(14), "  Enter Level Multiplier (Q Quit or D Defaults):");
  EXPECT_EQ(typing->Row(15), "");
  EXPECT_EQ(typing->Row(16), "  Enter new value (1-32767):");
  EXPECT_EQ(ColourAt(*typing, 2, 16), dos::LightCyan);
  // Within the prompt the range starts at column 19 in green, and the closing bracket at 26 is
  // back in the prompt's colour.
  EXPECT_EQ(ColourAt(*typing, 19, 16), dos::Green);
  EXPECT_EQ(ColourAt(*typing, 26, 16), dos::LightCyan);
  EXPECT_EQ(ColourAt(*typing, 0, 17), dos::LightCyan) << "typed in the prompt's colour";
  const dos::Screen* shown = LastScreen(s, "Russian Roulette Editor");
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->Row(9), "   4: Gems           Level * 7");
}

TEST(RouletteEditor, RefusesWhatIsNoNumberOrDoesNotFitAndGoesOn) {
  // 40000 and -32769 lie outside the 16-bit range, and $FFFF is refused as 65535 instead of
  // wrapping to -1. "12abc" fails because no blank separates the digits from the letters, unlike
  // "12 and more" above.
  for (const char* typed : {"abc\r", "40000\r", "-32769\r", "$FFFF\r", "12abc\r"}) {
    SCOPED_TRACE(typed);
    harness::TempDir dir;
    // After the refusal item 3 is set to 99, which proves that the editor still takes keys.
    const Outcome s = harness::Rig({"r", "2", typed, "3", "99\r", "q", "q"}).Editor();
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.delays, std::vector<int>{3500});
    ASSERT_EQ(s.at_delay.size(), 1u);
    const dos::Screen& at = s.at_delay[0];
    EXPECT_EQ(at.Row(17), "");
    EXPECT_EQ(at.Row(18), kValueRefusal);
    EXPECT_EQ(ColourAt(at, 3, 18), dos::LightCyan);
    // Record 2 keeps 1200 (B0 04) and record 3 holds 99 (63 00).
    EXPECT_EQ(harness::ReadFile(dir / "Russian.Dat"),
              Bytes({0x20, 0x03, 0xB0, 0x04, 0x63, 0x00, 0x0C, 0x00, 0x0C, 0x00, 0x06, 0x00, 0x19, 0x00}));
    EXPECT_EQ(s.frames.back().Row(0), "All done.  See ya later.");
    EXPECT_EQ(s.plain, "") << "no fatal report";
  }
}

TEST(RouletteEditor, DefaultsRestoreAllSevenAndXLeavesRussianDatAsItWas) {
  const std::string russian = Bytes({1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0});
  harness::TempDir dir;
  harness::WriteFile(dir / "Russian.Dat", russian);
  // The edit to 55 gives d something to undo, and x must then discard the defaults as well.
  const Outcome s = harness::Rig({"r", "1", "55\r", "d", "q", "x"}).Editor();
  EXPECT_EQ(s.status, 0);
  const dos::Screen* shown = LastScreen(s, "Russian Roulette Editor");
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->Row(6), "   1: Experience     Level * 800");
  EXPECT_EQ(shown->Row(7), "   2: Gold           Level * 1200");
  // Items start at row 6 here, so item 7 is on row 12.
  EXPECT_EQ(shown->Row(12), "   7: Hit Points     Level * 25");
  EXPECT_EQ(harness::ReadFile(dir / "Russian.Dat"), russian);
}

}  // namespace
