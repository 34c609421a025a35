// The terminal goes away under the programs: nothing half done is saved.
#include "terminals.h"

namespace {

using namespace e2e;

// Closing the terminal after edits in all three editors, with a name half
// typed: nothing is saved, and the program is gone at once.
TEST_F(Terminals, HangUpAfterEditsSavesNothing) {
  WriteOwnFiles();
  auto s = Start("YrkCfg");
  e2e::WaitForMainMenu(*s);
  s->Type("W1Changed\r");
  WaitForWeapons(*s, "Changed");
  s->Type("qA1Also changed\r");
  ASSERT_TRUE(s->WaitFor("   1: Also changed")) << s->ScreenText();
  s->Type("qR1");
  ASSERT_TRUE(s->WaitFor("Enter new value")) << s->ScreenText();
  s->Type("77\rq");
  e2e::WaitForMainMenu(*s);
  s->Type("W2Half typ");
  ASSERT_TRUE(s->WaitFor("Enter the new name: Half typ")) << s->ScreenText();
  s->HangUp();
  ASSERT_TRUE(s->WaitExit(harness::kPromptEndMs));
  EXPECT_EQ(s->ExitStatus(), 255) << "signal " << s->TermSignal();
  EXPECT_EQ(kill(s->Pid(), 0), -1);
  EXPECT_EQ(s->Stderr(), "");
  ExpectOwnFilesUntouched();
}

TEST_F(Terminals, HangUpInTheInstallerWritesNothing) {
  harness::WriteFile(dir_ / "Player.dat", "players");
  auto s = Start("install", {{"LANG", "C.UTF-8"}, {"YRK_DRIVE_C", dir_.Path()}});
  ASSERT_TRUE(s->WaitUntil([&] { return s->Row(15) == "  Q] Quit"; })) << s->ScreenText();
  s->Type("L" + dir_.Path() + "\r");
  ASSERT_TRUE(s->WaitFor("  L] LORD Path (C:\\)")) << s->ScreenText();
  s->Type("W/nowhere");
  ASSERT_TRUE(s->WaitFor("YRK Path: /nowhere")) << s->ScreenText();
  s->HangUp();
  ASSERT_TRUE(s->WaitExit(harness::kPromptEndMs));
  EXPECT_EQ(s->ExitStatus(), 255) << "signal " << s->TermSignal();
  EXPECT_EQ(harness::ListDir(dir_.Path()), std::vector<std::string>{"Player.dat"});
  EXPECT_EQ(harness::ReadFile(dir_ / "Player.dat"), "players");
}

}  // namespace
