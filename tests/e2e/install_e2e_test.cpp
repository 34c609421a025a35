// The installer as an operator meets it: the built program in a
// pseudo-terminal, run from the module's directory of a LORD tree that drive
// C: maps to, its screens read back through libvterm and the host files
// compared with bytes written out here.
#include <filesystem>
#include <memory>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.h"
#include "harness.h"
#include "pty_session.h"

namespace {

using namespace e2e::palette;

// How long a test waits for what follows one of the installer's waits (3 s
// at most): enough for a loaded machine.
constexpr int kAfterWaitMs = 10000;

// Another module's registration, with an empty line that the uninstall drops.
const std::string kHostFile =
    "C:\\LORD\\IGM\\BARAK\\BARAK.EXE * C:\\LORD\\\r\n"
    "Barak's House\r\n"
    "\r\n"
    "C:\\LORD\\IGM\\PIT\\PIT.EXE * C:\\LORD\\\r\n"
    "The Pit\r\n";
const std::string kHostFileWithoutEmptyLines =
    "C:\\LORD\\IGM\\BARAK\\BARAK.EXE * C:\\LORD\\\r\n"
    "Barak's House\r\n"
    "C:\\LORD\\IGM\\PIT\\PIT.EXE * C:\\LORD\\\r\n"
    "The Pit\r\n";
const std::string kPlayerFile = "player records";

// "≡", the character 0xF0, as a UTF-8 terminal gets it.
const std::string kSeparator = "     " + [] {
  std::string s;
  for (int i = 0; i < 19; ++i) s += "\xE2\x89\xA1";
  return s;
}();

class InstallE2e : public ::testing::Test {
 protected:
  // The tree drive C: maps to: T/lord with the host game's files in upper
  // case, as DOS left them, and the module's directory below it.
  void SetUp() override {
    std::filesystem::create_directories(ModuleDir());
    harness::WriteFile(LordDir() + "/PLAYER.DAT", kPlayerFile);
    harness::WriteFile(LordDir() + "/3RDPARTY.DAT", kHostFile);
    harness::WriteFile(ModuleDir() + "/YRK.EXE", "MZ");
  }

  std::string LordDir() const { return dir_ / "lord"; }
  std::string ModuleDir() const { return dir_ / "lord/igm/yrk"; }
  std::string HostFile() const { return LordDir() + "/3RDPARTY.DAT"; }

  std::unique_ptr<harness::PtySession> Start() {
    harness::PtyOptions options;
    options.program = harness::BinPath("install");
    options.cwd = ModuleDir();
    options.env = {{"LANG", "C.UTF-8"}, {"YRK_DRIVE_C", dir_.Path()}};
    return std::make_unique<harness::PtySession>(options);
  }

  // The menu is drawn whole and waits for a key on the line below it.
  static bool MenuReady(const harness::PtySession& s) {
    return s.Row(0) == "Yrkhaven v2.1" && s.Row(15) == "  Q] Quit" && s.Row(16).empty() && s.Row(17).empty() &&
           s.Cursor() == std::make_pair(16, 0);
  }

  static void WaitForMenu(harness::PtySession& s, const std::string& lord, const std::string& yrk) {
    ASSERT_TRUE(s.WaitUntil([&] {
      return MenuReady(s) && s.Row(5) == "  L] LORD Path (" + lord + ")" &&
             s.Row(6) == "  W] Yrkhaven Path (" + yrk + ")";
    })) << s.ScreenText()
        << s.Stderr();
  }

  // A directory prompt, waiting for the reply right after its label.
  static void WaitForPrompt(harness::PtySession& s, const std::string& question, const std::string& label) {
    ASSERT_TRUE(s.WaitUntil([&] {
      return s.Row(0) == question && s.Row(1).empty() && s.Row(2) + " " == label && s.Row(3).empty() &&
             s.Cursor() == std::make_pair(2, static_cast<int>(label.size()));
    })) << s.ScreenText()
        << s.Stderr();
  }

  // The row on which the text appears, or -1.
  static int RowOf(const harness::PtySession& s, const std::string& text) {
    for (int row = 0; row < s.Rows(); ++row) {
      if (s.Row(row) == text) return row;
    }
    return -1;
  }

  harness::TempDir dir_;
};

TEST_F(InstallE2e, BannerAndMenu) {
  auto s = Start();
  WaitForMenu(*s, "C:\\LORD\\", "C:\\LORD\\IGM\\YRK\\");

  EXPECT_EQ(s->Row(0), "Yrkhaven v2.1");
  e2e::ExpectColours(*s, 0, 0, 12, kLightMagenta);
  EXPECT_EQ(s->Row(1), "=-=-=-=-=-=-=-=-=-=");
  e2e::ExpectColours(*s, 1, 0, 18, kGreen);

  const std::pair<int, std::string> lines[] = {
      {5, "  L] LORD Path (C:\\LORD\\)"}, {6, "  W] Yrkhaven Path (C:\\LORD\\IGM\\YRK\\)"}, {8, kSeparator},
      {10, "  I] Install YRK Now!"},      {11, "  U] Uninstall YRK Now!"},                 {13, kSeparator},
      {15, "  Q] Quit"}};
  for (const auto& [row, text] : lines) EXPECT_EQ(s->Row(row), text) << "row " << row;
  for (int row : {2, 3, 4, 7, 9, 12, 14, 16, 17, 18, 19, 20, 21, 22, 23, 24}) {
    EXPECT_EQ(s->Row(row), "") << "row " << row;
  }

  // The key letters light green, their texts green, the directories white
  // with their parentheses.
  for (int row : {5, 6, 10, 11, 15}) e2e::ExpectColours(*s, row, 2, 2, kLightGreen);
  e2e::ExpectColours(*s, 5, 3, 14, kGreen);
  e2e::ExpectColours(*s, 5, 15, 24, kWhite);
  e2e::ExpectColours(*s, 6, 3, 18, kGreen);
  e2e::ExpectColours(*s, 6, 19, 36, kWhite);
  e2e::ExpectColours(*s, 10, 3, 20, kGreen);
  e2e::ExpectColours(*s, 11, 3, 22, kGreen);
  e2e::ExpectColours(*s, 15, 3, 8, kGreen);
  for (int row : {8, 13}) {
    EXPECT_EQ(s->Cell(row, 5), "\xE2\x89\xA1");
    EXPECT_EQ(s->Cell(row, 23), "\xE2\x89\xA1");  // one column each
    e2e::ExpectColours(*s, row, 5, 23, kDarkGrey);
  }
  // Keys that are no choice draw nothing.
  std::size_t drawn = s->Raw().size();
  s->Type("x5 \r");
  EXPECT_FALSE(s->WaitUntil([&] { return s->Raw().size() != drawn; }, 300));

  s->Type("q");
  e2e::WaitForExit(*s, 0);
  for (int row = 0; row < s->Rows(); ++row) EXPECT_EQ(s->Row(row), "") << "row " << row;
  EXPECT_EQ(s->Cursor(), std::make_pair(0, 0));
  EXPECT_EQ(harness::ReadFile(HostFile()), kHostFile);
  EXPECT_EQ(harness::ListDir(ModuleDir()), (std::vector<std::string>{"YRK.EXE"}));
}

TEST_F(InstallE2e, InstallThenUninstall) {
  auto s = Start();
  WaitForMenu(*s, "C:\\LORD\\", "C:\\LORD\\IGM\\YRK\\");

  s->Type("L");
  WaitForPrompt(*s, "Enter the path to you're LORD data files. (eg. C:\\LORD)", "LORD Path: ");
  e2e::ExpectColours(*s, 0, 0, static_cast<int>(s->Row(0).size()) - 1, kLightMagenta);
  e2e::ExpectColours(*s, 2, 0, 9, kWhite);
  s->Type("C:\\LORD");
  ASSERT_TRUE(s->WaitUntil([&] { return s->Row(2) == "LORD Path: C:\\LORD"; })) << s->ScreenText();
  e2e::ExpectColours(*s, 2, 11, 17, kYellow);  // the reply echoed in yellow
  s->Type("\r");
  WaitForMenu(*s, "C:\\LORD\\", "C:\\LORD\\IGM\\YRK\\");

  // Install: the message stays through the 3 s wait, then the menu returns.
  auto typed = std::chrono::steady_clock::now();
  s->Type("I");
  const std::string installed = "Yrk has been installed into the LORD 3rdparty.dat file.";
  ASSERT_TRUE(s->WaitFor(installed)) << s->ScreenText();
  int row = RowOf(*s, installed);
  ASSERT_GE(row, 17);
  EXPECT_TRUE(s->Row(row - 1).empty());
  e2e::ExpectColours(*s, row, 0, static_cast<int>(installed.size()) - 1, kGreen);
  EXPECT_EQ(s->Row(15), "  Q] Quit");  // below the menu, which stays
  ASSERT_TRUE(s->WaitUntil([&] { return MenuReady(*s); }, kAfterWaitMs)) << s->ScreenText();
  EXPECT_GE(std::chrono::steady_clock::now() - typed, std::chrono::milliseconds(2900)) << "back before the 3 s wait";
  WaitForMenu(*s, "C:\\LORD\\", "C:\\LORD\\IGM\\YRK\\");

  EXPECT_EQ(harness::ReadFile(HostFile()),
            kHostFile + "C:\\LORD\\IGM\\YRK\\Yrk.EXE * C:\\LORD\\\r\n"
                        "Yrkhaven\r\n");
  EXPECT_EQ(harness::ListDir(LordDir()), (std::vector<std::string>{"3RDPARTY.DAT", "PLAYER.DAT", "igm"}));
  EXPECT_EQ(harness::ListDir(ModuleDir()), (std::vector<std::string>{"YRK.EXE", "Yrk.Cfg"}));
  EXPECT_EQ(harness::ReadFile(ModuleDir() + "/Yrk.Cfg"), "C:\\LORD\\\r\nC:\\LORD\\IGM\\YRK\\\r\n");

  // Uninstall: the LORD path comes back from Yrk.CFG, the host file loses
  // the registration and its empty line and keeps its name.
  typed = std::chrono::steady_clock::now();
  s->Type("u");
  const std::string removed = "If Yrk was in there, its not anymore...";
  ASSERT_TRUE(s->WaitFor(removed)) << s->ScreenText();
  row = RowOf(*s, removed);
  ASSERT_GE(row, 17);
  e2e::ExpectColours(*s, row, 0, static_cast<int>(removed.size()) - 1, kGreen);
  ASSERT_TRUE(s->WaitUntil([&] { return MenuReady(*s); }, kAfterWaitMs)) << s->ScreenText();
  EXPECT_GE(std::chrono::steady_clock::now() - typed, std::chrono::milliseconds(1900)) << "back before the 2 s wait";
  WaitForMenu(*s, "C:\\LORD\\", "C:\\LORD\\IGM\\YRK\\");

  EXPECT_EQ(harness::ReadFile(HostFile()), kHostFileWithoutEmptyLines);
  EXPECT_EQ(harness::ListDir(LordDir()), (std::vector<std::string>{"3RDPARTY.DAT", "PLAYER.DAT", "igm"}));
  EXPECT_EQ(harness::ReadFile(ModuleDir() + "/Yrk.Cfg"), "C:\\LORD\\\r\nC:\\LORD\\IGM\\YRK\\\r\n");
  EXPECT_EQ(harness::ReadFile(LordDir() + "/PLAYER.DAT"), kPlayerFile);

  s->Type("Q");
  e2e::WaitForExit(*s, 0);
  for (int r = 0; r < s->Rows(); ++r) EXPECT_EQ(s->Row(r), "") << "row " << r;
  EXPECT_EQ(s->Cursor(), std::make_pair(0, 0));
}

// A directory without the module's program is asked for again after the
// 3 s wait, until one holds it.
TEST_F(InstallE2e, FailingDirectoryIsAskedForAgain) {
  auto s = Start();
  WaitForMenu(*s, "C:\\LORD\\", "C:\\LORD\\IGM\\YRK\\");

  const std::string question = "Enter the path where you're Yrk files to. (eg. C:\\LORD\\IGM\\YRK)";
  s->Type("W");
  WaitForPrompt(*s, question, "YRK Path: ");
  const auto typed = std::chrono::steady_clock::now();
  s->Type("C:\\NOPE\r");
  const std::string failure = "Yrk files not found in C:\\NOPE\\.. please try again.";
  ASSERT_TRUE(s->WaitFor(failure)) << s->ScreenText();
  EXPECT_EQ(s->Row(2), "YRK Path: C:\\NOPE");
  EXPECT_EQ(RowOf(*s, failure), 4);
  e2e::ExpectColours(*s, 4, 0, static_cast<int>(failure.size()) - 1, kYellow);
  ASSERT_TRUE(s->WaitUntil([&] { return s->ScreenText().find(failure) == std::string::npos; }, kAfterWaitMs))
      << s->ScreenText();
  EXPECT_GE(std::chrono::steady_clock::now() - typed, std::chrono::milliseconds(2900)) << "gone before the 3 s wait";
  WaitForPrompt(*s, question, "YRK Path: ");
  for (int row = 3; row < s->Rows(); ++row) EXPECT_EQ(s->Row(row), "") << "row " << row;

  s->Type("C:\\LORD\\IGM\\YRK\r");
  WaitForMenu(*s, "C:\\LORD\\", "C:\\LORD\\IGM\\YRK\\");
  s->Type("q");
  e2e::WaitForExit(*s, 0);
  EXPECT_EQ(harness::ReadFile(HostFile()), kHostFile);
  EXPECT_EQ(harness::ListDir(ModuleDir()), (std::vector<std::string>{"YRK.EXE"}));
}

TEST_F(InstallE2e, CtrlCAtTheMenu) {
  auto s = Start();
  WaitForMenu(*s, "C:\\LORD\\", "C:\\LORD\\IGM\\YRK\\");
  s->Type("\x03");
  e2e::WaitForExit(*s, 255);
  EXPECT_EQ(s->Row(16), "^C");
  EXPECT_EQ(s->Row(15), "  Q] Quit");  // the menu stays above it
  EXPECT_EQ(s->Cursor(), std::make_pair(17, 0));
  e2e::ExpectTerminalRestored(*s);
  EXPECT_EQ(harness::ReadFile(HostFile()), kHostFile);
  EXPECT_EQ(harness::ListDir(LordDir()), (std::vector<std::string>{"3RDPARTY.DAT", "PLAYER.DAT", "igm"}));
  EXPECT_EQ(harness::ListDir(ModuleDir()), (std::vector<std::string>{"YRK.EXE"}));
}

}  // namespace
