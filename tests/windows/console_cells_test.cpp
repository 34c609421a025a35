// The editor and the installer on wine's console, read back cell for cell:
// each key goes into the console's input as a key event, and once the
// program has answered it, every cell of the console (glyph, colour) and
// the cursor must be what the same keys give in-process through the cell
// model. Runs on a console of its own (console_cells_test.sh).
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console_session.h"
#include "data_files.h"
#include "editor.h"
#include "harness.h"
#include "host_game.h"
#include "installer.h"
#include "program.h"
#include "rig.h"

namespace {

constexpr DWORD kAnswerMs = 15000;  // a loaded machine under wine is slow

std::vector<std::string> EachKey(const std::string& typed) {
  std::vector<std::string> keys;
  for (char c : typed) keys.emplace_back(1, c);
  return keys;
}

class ConsoleCells : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(con.Ready()) << "no console: run this test through console_cells_test.sh";
  }

  // Plays the keys to the program on the console, each once the screen
  // before it is shown, and compares every screen; returns its exit status.
  int PlayOnConsole(const std::string& program, const std::string& typed, const harness::ScriptHost& expected) {
    if (!con.Start(harness::BinPath(program))) {
      ADD_FAILURE() << con.Error();
      return -1;
    }
    EXPECT_EQ(expected.ScreensAtRead().size(), typed.size());
    for (std::size_t i = 0; i < typed.size() && i < expected.ScreensAtRead().size(); ++i) {
      std::vector<std::string> left = con.AwaitScreen(expected.ScreensAtRead()[i], kAnswerMs);
      if (!left.empty()) {
        ADD_FAILURE() << program << " before key " << i << " ('" << typed[i] << "'):\n  "
                      << ::testing::PrintToString(left);
        break;
      }
      con.Type(typed[i]);
    }
    EXPECT_TRUE(con.WaitExit(kAnswerMs)) << program << " did not end";
    EXPECT_EQ(con.Differences(expected.Frames().back()), std::vector<std::string>{}) << program << " at its end";
    return con.ExitStatus();
  }

  harness::ConsoleSession con;
};

TEST_F(ConsoleCells, EditorSessionShowsTheScreensOfTheCellModel) {
  // Renames, a Backspace, the armour and the roulette editors, then Q saves.
  const std::string typed = "W1Soggy Noodle\r5Water Pistoll\b\rDqA2Bubble Bath\rqR342\rqQ";
  const std::vector<std::string> files = {"Weapons.Dat", "Armour.Dat", "Russian.Dat"};
  harness::ScriptHost expected(EachKey(typed));
  std::vector<std::string> saved;
  {
    harness::TempDir in_process;
    EXPECT_EQ(harness::Rig(expected, dos::DriveMap::FromEnvironment()).Editor().status, 0);
    for (const std::string& name : files) saved.push_back(harness::ReadFile(in_process / name));
  }
  harness::TempDir dir;
  EXPECT_EQ(PlayOnConsole("YrkCfg", typed, expected), 0);
  for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(harness::ReadFile(dir / files[i]), saved[i]) << files[i];
}

TEST_F(ConsoleCells, InstallerSessionShowsTheScreensOfTheCellModel) {
  // Both directories typed (the first one wrong, and asked for again), the
  // install, then Q.
  const std::string typed = "LC:\\LORD\\NONE\rC:\\LORD\rWC:\\LORD\\IGM\\YRK\rIq";
  auto prepare = [](const harness::TempDir& dir) {
    dir.Put("BBS/LORD/Player.dat", "players");
    dir.Put("BBS/LORD/3RDPARTY.DAT", "");
    dir.Put("BBS/LORD/IGM/YRK/Yrk.Exe", "MZ");
    EXPECT_EQ(_putenv_s("YRK_DRIVE_C", (dir / "BBS").c_str()), 0);
    std::filesystem::current_path(dir / "BBS/LORD/IGM/YRK");
  };
  harness::ScriptHost expected(EachKey(typed));
  {
    harness::TempDir in_process;
    prepare(in_process);
    EXPECT_EQ(harness::Rig(expected, dos::DriveMap::FromEnvironment()).Installer().status, 0);
    std::filesystem::current_path(in_process.Path());
  }
  harness::TempDir dir;
  prepare(dir);
  EXPECT_EQ(PlayOnConsole("install", typed, expected), 0);
  std::filesystem::current_path(dir.Path());
  _putenv_s("YRK_DRIVE_C", "");
  EXPECT_EQ(harness::ReadFile(dir / "BBS/LORD/IGM/YRK/Yrk.Cfg"), harness::kConfig);
}

// An export to the console shows its characters as they are (here é, Θ and
// ░ of names in code page 437), whatever the console's code page: not the
// UTF-8 bytes taken one by one.
TEST_F(ConsoleCells, AnExportToTheConsoleShowsEveryCharacter) {
  harness::TempDir dir;
  std::vector<std::string> weapons = harness::kDefaultWeaponNames;
  weapons[0] = "Caf\x82";
  weapons[1] = "\xE9 and \xB0";
  dir.Put("Weapons.Dat", harness::NameFile(weapons));
  // A buffer that holds the whole document, blank.
  ASSERT_TRUE(con.UseBuffer(200));
  ASSERT_TRUE(con.Start(harness::BinPath("YrkCfg"), {"--export"})) << con.Error();
  ASSERT_TRUE(con.WaitExit(kAnswerMs));
  EXPECT_EQ(con.ExitStatus(), 0);
  // The document scrolls by; its weapons stay on the console's buffer.
  const std::vector<std::string> rows = con.BufferRows();
  con.UseBuffer(dos::kScreenHeight);
  const std::string all = ::testing::PrintToString(rows);
  EXPECT_NE(std::find(rows.begin(), rows.end(), "1 = \"Café\""), rows.end()) << all;
  EXPECT_NE(std::find(rows.begin(), rows.end(), "2 = \"Θ and ░\""), rows.end()) << all;
}

}  // namespace
