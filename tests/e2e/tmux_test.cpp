// The programs in a tmux pane: the screen as tmux keeps it and as it draws
// it for a client attached in a UTF-8 locale.
#include "terminals.h"
#include "tmux_session.h"

namespace {

using namespace e2e;

class InTmux : public Terminals {
 protected:
  void SetUp() override {
    binary_ = harness::FindOnPath("tmux");
    if (binary_.empty()) GTEST_SKIP() << "tmux is not installed";
    tmux_ = std::make_unique<harness::TmuxSession>(binary_);
  }
  std::string binary_;
  std::unique_ptr<harness::TmuxSession> tmux_;
};

// tmux without a locale in the pane (a fresh Debian, an ssh login without
// LANG): the editor's title box as tmux keeps it (capture-pane) and as it
// draws it on the terminal of a client attached in a UTF-8 locale (read
// back through libvterm). Its lines come from the DEC set where TERM is
// tmux's own, in ASCII where it is screen's (which GNU screen would not
// draw in UTF-8 mode). Raw CP437 would vanish here.
TEST_F(InTmux, EditorTitleBoxWithoutALocale) {
  WriteOwnFiles();
  struct Case {
    const char* terminal;
    bool dec;
    const char* line;
    const char* side;
  } cases[] = {{"tmux-256color", true, "─", "│"}, {"screen", false, "-", "|"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.terminal);
    tmux_.reset();
    tmux_ = std::make_unique<harness::TmuxSession>(binary_);
    const harness::TmuxSession& t = *tmux_;
    ASSERT_TRUE(t.Start(dir_.Path(), harness::BinPath("YrkCfg"), "", c.terminal));
    ASSERT_TRUE(t.WaitUntil([](const auto& rows) { return rows[12] == "   X:  Exit NO Save"; })) << t.Dump();
    // The lines as tmux holds them: cells of the line-drawing set (SO, then
    // DEC's q and x), or ASCII.
    std::vector<std::string> kept = t.Capture(true);
    const std::string kept_line = c.dec ? "\x0e" + std::string(73, 'q') + "\x0f" : std::string(73, '-');
    EXPECT_NE(kept[0].find("#" + kept_line + "#"), std::string::npos) << kept[0];
    EXPECT_EQ(kept[1].find(c.dec ? "\x0ex" : "|"), 1u) << kept[1];
    EXPECT_NE(kept[1].find("\x1b[93m"), std::string::npos) << "the yellow title: " << kept[1];

    harness::PtyOptions client;
    client.program = binary_;
    client.args = t.AttachArgs();
    client.env = kUtf8;
    client.rows = 26;  // the window's 25 rows and tmux's status line
    harness::PtySession shown(client);
    ASSERT_TRUE(shown.WaitUntil([&] { return shown.Row(12) == "   X:  Exit NO Save"; })) << shown.ScreenText();
    EXPECT_EQ(shown.Row(0), " #" + Repeat(c.line, 73) + "#");
    EXPECT_EQ(shown.Row(1), std::string(" ") + c.side + "  Yrkhaven Editor" + std::string(56, ' ') + c.side);
    EXPECT_EQ(shown.Row(2), " #" + Repeat(c.line, 73) + "#");

    t.Keys({"W"});
    ASSERT_TRUE(t.WaitUntil([](const auto& r) { return r[4] == "   Weapons Editor" && r[8] == "   1: Wet Noodle"; }))
        << t.Dump();
    t.Keys({"q"});
    ASSERT_TRUE(t.WaitUntil([](const auto& r) { return r[4] == "   Main Menu"; })) << t.Dump();
    t.Keys({"X"});
    EXPECT_EQ(t.WaitDead(), 0) << t.Dump();
    ExpectOwnFilesUntouched();
  }
}

TEST_F(InTmux, EditorRenamesAWeaponAndSaves) {
  WriteOwnFiles();
  ASSERT_TRUE(tmux_->Start(dir_.Path(), harness::BinPath("YrkCfg")));
  const harness::TmuxSession& t = *tmux_;
  ASSERT_TRUE(t.WaitUntil([](const auto& rows) { return rows[12] == "   X:  Exit NO Save"; })) << t.Dump();
  // Under emulation the process's command is qemu's.
  if (!harness::Emulated()) {
    EXPECT_EQ(t.Format("#{pane_current_command}"), "YrkCfg");
  }
  std::vector<std::string> rows = t.Capture();
  EXPECT_EQ(rows[0], kRule);
  EXPECT_EQ(rows[1], kTitleLine);
  EXPECT_EQ(rows[6], "   W:  Weapons Editor");
  // tmux's own rendering of the colours: grey frame, yellow title, light
  // red menu title, light green key letter before a green colon.
  std::vector<std::string> coloured = t.Capture(true);
  EXPECT_NE(coloured[0].find("\x1b[90m■─"), std::string::npos) << coloured[0];
  EXPECT_NE(coloured[1].find("\x1b[93mYrkhaven"), std::string::npos) << coloured[1];
  EXPECT_NE(coloured[4].find("\x1b[91mMain"), std::string::npos) << coloured[4];
  EXPECT_NE(coloured[6].find("\x1b[92mW\x1b[32m:"), std::string::npos) << coloured[6];

  t.Keys({"W"});
  ASSERT_TRUE(t.WaitUntil([](const auto& r) { return r[4] == "   Weapons Editor" && r[8] == "   1: Wet Noodle"; }))
      << t.Dump();
  t.Keys({"1"});
  ASSERT_TRUE(t.WaitUntil([](const auto& r) { return r[20] == "  Enter the new name:"; })) << t.Dump();
  t.Text("Soggy Noodle");
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitUntil([](const auto& r) { return r[8] == "   1: Soggy Noodle" && r[20].empty(); })) << t.Dump();
  coloured = t.Capture(true);
  EXPECT_NE(coloured[8].find("\x1b[93m1:"), std::string::npos) << coloured[8];
  EXPECT_NE(coloured[8].find("\x1b[36mSoggy"), std::string::npos) << coloured[8];
  t.Keys({"q"});
  ASSERT_TRUE(t.WaitUntil([](const auto& r) { return r[4] == "   Main Menu"; })) << t.Dump();
  t.Keys({"Q"});
  EXPECT_EQ(t.WaitDead(), 0) << t.Dump();

  ExpectFiles(std::string("\x0CSoggy Noodle\0\0\0\0\0\0\0\0", 21) + NameFile(kOwnWeaponNames).substr(21),
              NameFile(kOwnArmourNames), kOwnRussian);
}

TEST_F(InTmux, InstallerShowsItsMenuAndQuits) {
  ASSERT_TRUE(tmux_->Start(dir_.Path(), harness::BinPath("install")));
  const harness::TmuxSession& t = *tmux_;
  ASSERT_TRUE(t.WaitUntil([](const auto& rows) { return rows[15] == "  Q] Quit"; })) << t.Dump();
  std::vector<std::string> rows = t.Capture();
  EXPECT_EQ(rows[0], "Yrkhaven v2.1");
  EXPECT_EQ(rows[5], "  L] LORD Path (C:\\LORD\\)");
  EXPECT_EQ(rows[6], "  W] Yrkhaven Path (C:\\LORD\\IGM\\YRK\\)");
  EXPECT_EQ(rows[8], "     " + Repeat("≡", 19));
  EXPECT_EQ(rows[13], "     " + Repeat("≡", 19));
  std::vector<std::string> coloured = t.Capture(true);
  // On black, set once (tmux repeats it where a line starts).
  EXPECT_NE(coloured[0].find("\x1b[95m\x1b[40mYrkhaven"), std::string::npos) << coloured[0];
  EXPECT_NE(coloured[5].find("\x1b[97m(C:\\LORD\\)"), std::string::npos) << coloured[5];
  EXPECT_NE(coloured[8].find("\x1b[90m≡"), std::string::npos) << coloured[8];
  t.Keys({"Q"});
  EXPECT_EQ(t.WaitDead(), 0) << t.Dump();
  EXPECT_EQ(harness::ListDir(dir_.Path()), std::vector<std::string>{});
}

}  // namespace
