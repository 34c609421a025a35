// The installer's banner, menu, key dispatch and directory prompts.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host_game.h"
#include "installer_fixture.h"

namespace install_test {
namespace {

using harness::ListDir;

const std::string kSeparator = "     " + std::string(19, '\xF0');
constexpr char kLordQuestion[] = "Enter the path to you're LORD data files. (eg. C:\\LORD)";
constexpr char kYrkQuestion[] = "Enter the path where you're Yrk files to. (eg. C:\\LORD\\IGM\\YRK)";

TEST_F(InstallerTest, MenuShowsBannerDirectoriesAndOptionsInTheirColours) {
  // The default directories do not exist; they are shown all the same.
  ASSERT_EQ(Run({"q"}), 0);
  const dos::Screen& menu = outcome.frames.front();
  ExpectPieces(menu, 0, {{"Yrkhaven v2.1", 13}});
  ExpectPieces(menu, 1, {{"=-=-=-=-=-=-=-=-=-=", 2}});
  EXPECT_EQ(menu.Row(2), "");
  EXPECT_EQ(menu.Row(3), "");
  EXPECT_EQ(menu.Row(4), "");
  ExpectPieces(menu, 5, {{"  L", 10}, {"] LORD Path ", 2}, {"(C:\\LORD\\)", 15}});
  ExpectPieces(menu, 6, {{"  W", 10}, {"] Yrkhaven Path ", 2}, {"(C:\\LORD\\IGM\\YRK\\)", 15}});
  EXPECT_EQ(menu.Row(7), "");
  ExpectPieces(menu, 8, {{kSeparator, 8}});
  EXPECT_EQ(menu.Row(9), "");
  ExpectPieces(menu, 10, {{"  I", 10}, {"] Install YRK Now!", 2}});
  ExpectPieces(menu, 11, {{"  U", 10}, {"] Uninstall YRK Now!", 2}});
  EXPECT_EQ(menu.Row(12), "");
  ExpectPieces(menu, 13, {{kSeparator, 8}});
  EXPECT_EQ(menu.Row(14), "");
  ExpectPieces(menu, 15, {{"  Q", 10}, {"] Quit", 2}});
  EXPECT_EQ(menu.Row(16), "");
  EXPECT_EQ(menu.CursorX(), 0);
  EXPECT_EQ(menu.CursorY(), 16);
}

TEST_F(InstallerTest, QuitClearsTheScreenAndEndsWithStatusZero) {
  for (const char* key : {"q", "Q"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(Run({key, "never read"}), 0);
    EXPECT_EQ(clears, 2);  // the banner, then the quit
    const dos::Screen& last = outcome.frames.back();
    for (int row = 0; row < dos::kScreenHeight; ++row) EXPECT_EQ(last.Row(row), "") << "row " << row;
    EXPECT_EQ(outcome.unread, 1u);
    EXPECT_EQ(outcome.plain, "");
  }
}

TEST_F(InstallerTest, MenuKeysWorkInBothCases) {
  Put("LORD/PLAYER.DAT", "");
  Put("BBS/YRK.EXE", "");
  for (const char* key : {"l", "L"}) {
    SCOPED_TRACE(key);
    ASSERT_EQ(Run({key, "C:\\LORD\r", "q"}), 0);
    EXPECT_EQ(lord_path, "C:\\LORD\\");
    EXPECT_EQ(LastMenu().Row(5), "  L] LORD Path (C:\\LORD\\)");
  }
  for (const char* key : {"w", "W"}) {
    SCOPED_TRACE(key);
    ASSERT_EQ(Run({key, "C:\\BBS\r", "q"}), 0);
    EXPECT_EQ(yrk_path, "C:\\BBS\\");
    EXPECT_EQ(LastMenu().Row(6), "  W] Yrkhaven Path (C:\\BBS\\)");
  }
  for (const char* key : {"i", "I"}) {
    SCOPED_TRACE(key);
    Put("LORD/3RDPARTY.DAT", "");
    ASSERT_EQ(Run({key, "q"}), 0);
    EXPECT_EQ(Get("LORD/3RDPARTY.DAT"), harness::kRegistration);
  }
  for (const char* key : {"u", "U"}) {
    SCOPED_TRACE(key);
    Put("LORD/3RDPARTY.DAT", "A\r\n" + harness::kRegistration);
    ASSERT_EQ(Run({key, "q"}), 0);
    EXPECT_EQ(Get("LORD/3RDPARTY.DAT"), "A\r\n");
  }
}

TEST_F(InstallerTest, OtherKeysDoNothingAndDoNotRedraw) {
  // Digits, space, Enter, Esc, other letters, and keys without a character
  // whose scan codes are no menu letter: up, down, left, right (H P K M),
  // Home, End, Insert, Delete (G O R S) and F1 (;).
  std::vector<std::string> keys = {"1", " ", "\r", "\x1b", "x", "\x1b[A", "\x1b[B", "\x1b[D", "\x1b[C",
                                   "\x1b[H", "\x1b[F", "\x1b[2~", "\x1b[3~", "\x1bOP", "q"};
  ASSERT_EQ(Run(keys), 0);
  EXPECT_EQ(clears, 2);
  EXPECT_TRUE(outcome.delays.empty());
  const auto& frames = outcome.frames;
  ASSERT_GE(frames.size(), 2u);
  for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
    for (int row = 0; row < dos::kScreenHeight; ++row) {
      EXPECT_EQ(frames[i].Row(row), frames.front().Row(row)) << "frame " << i << " row " << row;
    }
  }
}

TEST_F(InstallerTest, ExtendedKeyCountsByItsScanCode) {
  // Page Down's scan code 0x51 is "Q"; Page Up's 0x49 is "I".
  EXPECT_EQ(Run({"\x1b[6~", "never read"}), 0);
  EXPECT_EQ(clears, 2);
  EXPECT_EQ(outcome.unread, 1u);

  Put("LORD/3RDPARTY.DAT", "");
  ASSERT_EQ(Run({"\x1b[5~", "q"}), 0);
  EXPECT_EQ(Get("LORD/3RDPARTY.DAT"), harness::kRegistration);
}

TEST_F(InstallerTest, PassingReplyIsStoredWithItsBackslash) {
  struct Case {
    const char* name;
    std::string test_file;  // below the temporary directory, which is C:\ .
    std::string reply;
    std::string stored;
  };
  const std::vector<Case> cases = {
      {"backslash added", "LORD/PLAYER.DAT", "C:\\LORD", "C:\\LORD\\"},
      {"backslash kept", "LORD/PLAYER.DAT", "C:\\LORD\\", "C:\\LORD\\"},
      {"case kept as typed", "LORD/Player.dat", "c:\\lord", "c:\\lord\\"},
      {"slashes as typed", "BBS/LORD/PLAYER.DAT", "C:/BBS/LORD", "C:/BBS/LORD\\"},
      {"empty reply is the root", "PLAYER.DAT", "", "\\"},
      // A host path is stored as its DOS path on the mapped drive, with
      // either trailing separator.
      {"host path", "host/lord/player.dat", dir.Path() + "/host/lord", "C:\\HOST\\LORD\\"},
      {"host path with a slash", "host/lord/player.dat", dir.Path() + "/host/lord/", "C:\\HOST\\LORD\\"},
      {"host path with a backslash", "host/lord/player.dat", dir.Path() + "/host/lord\\", "C:\\HOST\\LORD\\"},
      {"host path of the drive's root", "PLAYER.DAT", dir.Path(), "C:\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put(c.test_file, "");
    ASSERT_EQ(Run({"l", c.reply + "\r", "q"}), 0);
    EXPECT_EQ(lord_path, c.stored);
    EXPECT_TRUE(outcome.delays.empty());
    EXPECT_EQ(clears, 4);  // banner, prompt, banner, quit
    EXPECT_EQ(LastMenu().Row(5), "  L] LORD Path (" + c.stored + ")");
    std::filesystem::remove(dir / c.test_file);
  }
}

TEST_F(InstallerTest, PromptShowsQuestionLabelAndReplyInTheirColours) {
  Put("LORD/PLAYER.DAT", "");
  ASSERT_EQ(Run({"l", "C:\\LORD\r", "q"}), 0);
  // The frame shown while the last character of the reply is awaited.
  const dos::Screen* typing = nullptr;
  for (const dos::Screen& frame : outcome.frames) {
    if (frame.Row(2) == "LORD Path: C:\\LOR") typing = &frame;
  }
  ASSERT_NE(typing, nullptr);
  ExpectPieces(*typing, 0, {{kLordQuestion, 13}});
  EXPECT_EQ(typing->Row(1), "");
  ExpectPieces(*typing, 2, {{"LORD Path: ", 15}, {"C:\\LOR", 14}});
}

TEST_F(InstallerTest, FailingReplyShowsMessageWaitsAndAsksAgain) {
  Put("LORD/PLAYER.DAT", "");
  // Trailing spaces are kept, and the backslash comes after them.
  ASSERT_EQ(Run({"l", "C:\\NOPE  \r", "C:\\LORD\r", "q"}), 0);
  EXPECT_EQ(lord_path, "C:\\LORD\\");
  ASSERT_EQ(outcome.delays, std::vector<int>{3000});

  const dos::Screen& failed = outcome.at_delay.front();
  ExpectPieces(failed, 0, {{kLordQuestion, 13}});
  EXPECT_EQ(failed.Row(1), "");
  ExpectPieces(failed, 2, {{"LORD Path: ", 15}, {"C:\\NOPE  ", 14}});
  EXPECT_EQ(failed.Row(3), "");
  ExpectPieces(failed, 4, {{"LORD files not found in C:\\NOPE  \\.. please try again.", 14}});

  // After the wait the prompt is drawn again on a cleared screen.
  const auto& frames = outcome.frames;
  std::size_t last_failed = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (frames[i].Row(4).starts_with("LORD files not found")) last_failed = i;
  }
  ASSERT_LT(last_failed + 1, frames.size());
  const dos::Screen& again = frames[last_failed + 1];
  EXPECT_EQ(again.Row(0), kLordQuestion);
  EXPECT_EQ(again.Row(2), "LORD Path:");
  EXPECT_EQ(again.Row(4), "");
  EXPECT_EQ(clears, 5);  // banner, prompt twice, banner, quit
}

// A host directory that no drive letter reaches would be stored where the
// DOS game cannot find it: it is asked for again, with what to do.
TEST_F(InstallerTest, HostPathOnNoMappedDriveIsAskedForAgain) {
  Put("LORD/PLAYER.DAT", "");
  harness::TempDir outside;
  harness::WriteFile(outside / "PLAYER.DAT", "");
  ASSERT_EQ(Run({"l", outside.Path() + "\r", dir.Path() + "/lord/\r", "q"}), 0);
  EXPECT_EQ(lord_path, "C:\\LORD\\");
  ASSERT_EQ(outcome.delays, std::vector<int>{3000});
  const dos::Screen& failed = outcome.at_delay.front();
  EXPECT_EQ(failed.Row(4), "That directory is on no mapped drive, so the DOS game could not find it.");
  EXPECT_EQ(failed.Row(5), "Map a drive above it first (export YRK_DRIVE_C=/srv/bbs), then try again.");
}

// A host directory whose DOS path no DOS program could use is asked for
// again, saying why and naming what is at fault as the host spells it: a
// name that is not 8.3, not plain ASCII or a device's, or a name that only
// its case tells from another one, earlier in byte order, which takes the
// DOS path. The typed directory holds the test file each time, so only the
// path is at fault.
TEST_F(InstallerTest, HostPathWithNoDosPathOfItsOwnIsAskedForAgain) {
  Put("LORD/PLAYER.DAT", "");
  std::filesystem::create_directories(dir / "case/LORD");
  struct Case {
    std::string test_file;
    std::string typed;
    std::vector<std::string> lines;  // rows 4 on
  };
  const std::vector<Case> cases = {
      {"lord9/yrkhaven_long/PLAYER.DAT", dir / "lord9/yrkhaven_long",
       {"DOS names are 8.3 (8 characters, a dot, 3 more): yrkhaven_long is too long."}},
      {"lord9/data.base/PLAYER.DAT", dir / "lord9/data.base/",
       {"DOS names are 8.3 (8 characters, a dot, 3 more): data.base is too long."}},
      {"lord9/my lord/PLAYER.DAT", dir / "lord9/my lord",
       {"DOS names are 8.3 (8 characters, a dot, 3 more): my lord is not one."}},
      {"lord9/a.b.c/PLAYER.DAT", dir / "lord9/a.b.c",
       {"DOS names are 8.3 (8 characters, a dot, 3 more): a.b.c is not one."}},
      // "é" typed in UTF-8 beside the host's UTF-8 name: the console reads
      // it as CP437's é (82), as the screen shows it.
      {"lord9/\xC3\xA9lord/PLAYER.DAT", dir / "lord9/\xC3\xA9lord",
       {"DOS names here are plain ASCII: \x82lord is not one.",
        "Each DOS emulator shows other letters its own way: the game might not find it."}},
      {"lord9/con/PLAYER.DAT", dir / "lord9/con",
       {"DOS takes con for a device, as CON, NUL and LPT1 are, with any extension."}},
      {"lord9/Lpt1.Dat/PLAYER.DAT", dir / "lord9/Lpt1.Dat",
       {"DOS takes Lpt1.Dat for a device, as CON, NUL and LPT1 are, with any extension."}},
      {"case/lord/PLAYER.DAT", dir / "case/lord",
       {dir / "case/lord", "has no DOS path of its own on drive C:, as C:\\CASE\\LORD\\ is", dir / "case/LORD",
        "DOS does not tell names apart by case: rename one of the two, then try again."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Put(c.test_file, "");
    ASSERT_EQ(Run({"l", c.typed + "\r", "C:\\LORD\r", "q"}), 0);
    EXPECT_EQ(lord_path, "C:\\LORD\\");
    ASSERT_EQ(outcome.delays, std::vector<int>{3000});
    const dos::Screen& failed = outcome.at_delay.front();
    for (std::size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(failed.Row(4 + static_cast<int>(i)), c.lines[i]);
    EXPECT_EQ(failed.Row(4 + static_cast<int>(c.lines.size())), "");
  }
}

// A directory that holds the module beside a case twin of one of the
// directories above it: the prompt names the step at fault and the twin
// that takes its DOS path, never "files not found" for a directory that
// holds them.
TEST_F(InstallerTest, HostPathThroughACaseTwinOnTheWayNamesTheTwin) {
  Put("ct/lord/PLAYER.DAT", "");
  Put("ct/lord/igm/yrk/YRK.EXE", "");
  std::filesystem::create_directories(dir / "ct/LORD");
  Put("LORD/IGM/YRK/YRK.EXE", "");
  ASSERT_EQ(Run({"w", dir / "ct/lord/igm/yrk\r", "C:\\LORD\\IGM\\YRK\r", "q"}), 0);
  EXPECT_EQ(yrk_path, "C:\\LORD\\IGM\\YRK\\");
  ASSERT_EQ(outcome.delays, std::vector<int>{3000});
  const dos::Screen& failed = outcome.at_delay.front();
  EXPECT_EQ(failed.Row(4), dir / "ct/lord");
  EXPECT_EQ(failed.Row(5), "has no DOS path of its own on drive C:, as C:\\CT\\LORD\\ is");
  EXPECT_EQ(failed.Row(6), dir / "ct/LORD");
  EXPECT_EQ(failed.Row(7), "DOS does not tell names apart by case: rename one of the two, then try again.");
  EXPECT_EQ(failed.Row(8), "");
}

TEST_F(InstallerTest, YrkPromptAsksForItsOwnDirectoryAndFile) {
  Put("LORD/PLAYER.DAT", "");  // the host game's file proves nothing here
  Put("LORD/IGM/YRK/YRK.EXE", "");
  ASSERT_EQ(Run({"w", "C:\\LORD\r", "c:\\lord\\igm\\yrk\r", "q"}), 0);
  EXPECT_EQ(yrk_path, "c:\\lord\\igm\\yrk\\");
  EXPECT_EQ(lord_path, "C:\\LORD\\");
  ASSERT_EQ(outcome.delays, std::vector<int>{3000});
  const dos::Screen& failed = outcome.at_delay.front();
  ExpectPieces(failed, 0, {{kYrkQuestion, 13}});
  ExpectPieces(failed, 2, {{"YRK Path: ", 15}, {"C:\\LORD", 14}});
  ExpectPieces(failed, 4, {{"Yrk files not found in C:\\LORD\\.. please try again.", 14}});
  EXPECT_EQ(LastMenu().Row(6), "  W] Yrkhaven Path (c:\\lord\\igm\\yrk\\)");
}

TEST_F(InstallerTest, AnyFailingOpenOfTheTestFileAsksAgain) {
  Put("LORD/PLAYER.DAT", "");
  Put("EMPTY/YRK.EXE", "");
  std::filesystem::create_directories(dir / "DIRS/PLAYER.DAT");
  struct Case {
    const char* reply;
    const char* message;
  };
  const Case cases[] = {
      {"C:\\NONE", "LORD files not found in C:\\NONE\\.. please try again."},
      {"C:\\EMPTY", "LORD files not found in C:\\EMPTY\\.. please try again."},
      {"C:\\DIRS", "LORD files not found in C:\\DIRS\\.. please try again."},
      {"D:\\LORD", "LORD files not found in D:\\LORD\\.. please try again."},
      {"C:\\LORD\\PLAYER.DAT", "LORD files not found in C:\\LORD\\PLAYER.DAT\\.. please try again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    ASSERT_EQ(Run({"l", std::string(c.reply) + "\r", "C:\\LORD\r", "q"}), 0);
    ASSERT_EQ(outcome.delays, std::vector<int>{3000});
    EXPECT_EQ(outcome.at_delay.front().Row(4), c.message);
    EXPECT_EQ(lord_path, "C:\\LORD\\");
  }
  // The test opens nothing for good and creates nothing.
  EXPECT_EQ(ListDir(dir / "LORD"), std::vector<std::string>{"PLAYER.DAT"});
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"DIRS", "EMPTY", "LORD"}));
}

// A DOS path on a drive no setting maps, the likeliest first failure of a
// new operator, is asked for again with the lines that name the setting.
TEST_F(InstallerTest, APathOnAnUnmappedDriveNamesTheSetting) {
  Put("LORD/PLAYER.DAT", "");
  ASSERT_EQ(Run({"l", "e:\\lord\r", "C:\\LORD\r", "q"}), 0);
  ASSERT_EQ(outcome.delays, std::vector<int>{3000});
  const dos::Screen& failed = outcome.at_delay.front();
  EXPECT_EQ(failed.Row(4), "LORD files not found in e:\\lord\\.. please try again.");
  EXPECT_EQ(failed.Row(5), "Drive E: is not mapped: quit, set YRK_DRIVE_E to the directory the DOS game");
  EXPECT_EQ(failed.Row(6), "sees as E:\\ (" + MapDrive('E') + "), and start again.");
  EXPECT_EQ(lord_path, "C:\\LORD\\");
}

}  // namespace
}  // namespace install_test
