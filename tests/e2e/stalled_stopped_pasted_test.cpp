// Terminals that stall, programs stopped and continued by a shell or
// ended by a crash signal, pastes, and bytes that only some terminals show.
#include "terminals.h"

namespace {

using namespace e2e;

// The state letter of a process ('T' stopped, 'S' sleeping), '?' if gone.
char ProcessState(pid_t pid) {
  // Read with plain calls: the process may go while its file is read (a
  // stream would throw), and its state comes early in the line.
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return '?';
  char buf[512];
  const ssize_t n = read(fd, buf, sizeof buf);
  close(fd);
  if (n <= 0) return '?';
  const std::string text(buf, static_cast<std::size_t>(n));
  std::size_t paren = text.rfind(')');
  return paren == std::string::npos || paren + 2 >= text.size() ? '?' : text[paren + 2];
}

// The terminal stops reading (a stalled link): every key repaints the whole
// screen until the program's writes have nowhere to go and it takes no more
// keys. An end signal must still end it at once, with the terminal restored,
// although the last frame and the restore can never be shown.
TEST_F(Terminals, StalledTerminalNeverKeepsTheProgramFromEnding) {
  WriteOwnFiles();
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    auto s = Start("YrkCfg", {{"LANG", "C.UTF-8"}, {"YRK_FULL_REPAINT", "1"}});
    e2e::WaitForMainMenu(*s);
    std::string keys;
    for (int i = 0; i < 200; ++i) keys += "Wq";
    s->Type(keys);
    // Stuck: the typed keys stay unread for a while.
    int unread = -1;
    int steady_ms = 0;
    for (int waited = 0; waited < 10000 && steady_ms < 300; waited += 20) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      int now = UnreadInput(*s);
      steady_ms = now > 0 && now == unread ? steady_ms + 20 : 0;
      unread = now;
    }
    ASSERT_GE(steady_ms, 300) << "the program never got stuck writing";
    s->Signal(sig);
    ASSERT_TRUE(s->WaitExitUnread(harness::kPromptEndMs)) << "a blocked write kept the program from ending";
    EXPECT_EQ(s->ExitStatus(), 255) << "signal " << s->TermSignal();
    e2e::ExpectTerminalRestored(*s);
  }
  ExpectOwnFilesUntouched();
}

// The link stalls just as the operator leaves: the farewell, the restore
// and the end must not wait for a terminal that takes nothing.
TEST_F(Terminals, StalledTerminalNeverKeepsTheProgramFromLeaving) {
  WriteOwnFiles();
  for (const char* key : {"x", "\x03"}) {
    auto s = Start("YrkCfg");
    e2e::WaitForMainMenu(*s);
    s->SuspendOutput(true);
    s->Type(key);
    ASSERT_TRUE(s->WaitExitUnread(harness::kPromptEndMs)) << "the end waited for the stalled terminal";
    EXPECT_EQ(s->ExitStatus(), key[0] == 'x' ? 0 : 255);
    e2e::ExpectTerminalRestored(*s);
    s->SuspendOutput(false);
  }
  ExpectOwnFilesUntouched();
}

// A crash signal (SIGQUIT too) still kills, but gives the terminal back
// first: its modes, colours, cursor and bracketed paste off. Every other
// signal that would kill ends the session as SIGTERM does: 255, the terminal
// restored on the way out to main.
TEST_F(Terminals, CrashRestoresTheTerminal) {
  WriteOwnFiles();
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  struct Case {
    int sig;
    bool kills;
  };
  const std::vector<Case> cases = {{SIGSEGV, true},  {SIGABRT, true},   {SIGQUIT, true},   {SIGXCPU, false},
                                   {SIGUSR1, false}, {SIGIO, false},    {SIGPWR, false},   {SIGSTKFLT, false},
                                   {SIGRTMIN, false}, {SIGRTMAX, false}};
  bool rtmax_left_out = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sig);
    if (c.sig == SIGRTMAX && harness::Emulated()) {
      rtmax_left_out = true;
      continue;
    }
    auto s = Start("YrkCfg");
    e2e::WaitForMainMenu(*s);
    const std::size_t mark = s->Raw().size();
    s->Signal(c.sig);
    ASSERT_TRUE(s->WaitExit());
    EXPECT_EQ(s->TermSignal(), c.kills ? c.sig : 0);
    if (!c.kills) {
      EXPECT_EQ(s->ExitStatus(), 255);
    }
    // Unwound, the menu's blank rest is erased in the terminal's own
    // colours; a crash's handler puts back only the colours and modes.
    const std::string restore = c.kills ? "\x1b[0m\x1b[?25h\x1b[?2004l" : "\x1b[0m\x1b[?25h\x1b[J\x1b[?2004l";
    EXPECT_NE(s->Raw().find(restore, mark), std::string::npos) << s->Raw().substr(mark);
    e2e::ExpectTerminalRestored(*s);
  }
  ExpectOwnFilesUntouched();
  if (rtmax_left_out) GTEST_SKIP() << "SIGRTMAX left out: qemu's user-mode emulation keeps it for itself";
}

// Started with standard input closed (YrkCfg <&-): the input is at its end
// at once, as an empty pipe's, so the programs end as at the end of input,
// nothing saved. Nothing the program opens takes descriptor 0 in its place,
// so a resize on the way types no key (a wake pipe there would read as
// typed "r", and the end would never come).
TEST_F(Terminals, ClosedStandardInputIsTheEndOfInput) {
  WriteOwnFiles();
  for (const char* program : {"YrkCfg", "install"}) {
    SCOPED_TRACE(program);
    harness::PtyOptions options = Options(program);
    options.stdin_closed = true;
    harness::PtySession s(options);
    s.Resize(100, 30);
    ASSERT_TRUE(s.WaitExit(harness::kPromptEndMs)) << "hangs with its input closed\n" << s.ScreenText();
    EXPECT_EQ(s.ExitStatus(), 255) << s.ScreenText();
    EXPECT_NE(s.ScreenText().find("^C"), std::string::npos) << s.ScreenText();
    e2e::ExpectTerminalRestored(s);
  }
  ExpectOwnFilesUntouched();
}

// A file-size limit (ulimit -f) under the default disposition of SIGXFSZ,
// as a login shell gives it: the editor's first start in an empty directory
// writes past it. The write fails as on a full disk instead of killing the
// program, so the terminal is given back, the report names the write error
// and no half-written data file is left to fail every later start.
TEST_F(Terminals, AFileSizeLimitIsAFullDiskNotADeath) {
  harness::PtyOptions options = Options("YrkCfg");
  options.file_size_limit = 100;
  harness::PtySession s(options);
  ASSERT_TRUE(s.WaitExit());
  EXPECT_EQ(s.ExitStatus(), 101) << s.ScreenText();
  EXPECT_NE(s.ScreenText().find("Runtime error 101 at "), std::string::npos) << s.ScreenText();
  e2e::ExpectTerminalRestored(s);
  EXPECT_EQ(harness::ListDir(dir_.Path()), std::vector<std::string>{"Russian.Dat"});  // 14 bytes fit
}

// Started as a BBS starts a door: a session of its own and no shell above
// it, so its process group is orphaned and nothing would ever continue it.
// A stop signal is then not taken: the program goes on in its raw mode.
TEST_F(Terminals, StopWhereNoShellControlsTheJobIsNotTaken) {
  WriteOwnFiles();
  auto s = Start("YrkCfg");
  e2e::WaitForMainMenu(*s);
  s->Type("W1Hal");
  ASSERT_TRUE(s->WaitUntil([&] { return s->Row(20) == "  Enter the new name: Hal"; })) << s->ScreenText();
  std::size_t mark = s->Raw().size();
  s->Signal(SIGTSTP);
  s->Type("f\r");
  WaitForWeapons(*s, "Half");
  EXPECT_NE(ProcessState(s->Pid()), 'T');
  EXPECT_EQ(s->Raw().find("\x1b[?2004l", mark), std::string::npos) << "the terminal was given back";
  auto t = s->Termios();
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->c_lflag & (ICANON | ECHO | ISIG), 0u) << "still raw";
  s->Type("qX");
  e2e::WaitForExit(*s, 0);
  ExpectOwnFilesUntouched();
}

// Under a real job-control shell: a stop gives the terminal back (colours,
// cursor, bracketed paste off) and the shell takes over; fg brings the
// program back raw, with the whole screen repainted, the name half typed.
TEST_F(Terminals, StopAndContinueUnderAJobControlShell) {
  if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no /bin/bash";
  WriteOwnFiles();
  auto started = StartShell();
  harness::PtySession& shell = *started;
  // bash writes its prompt and job reports to standard error.
  auto prompts = [&] {
    std::size_t n = 0;
    const std::string& err = shell.Stderr();
    for (std::size_t at = err.find("$ "); at != std::string::npos; at = err.find("$ ", at + 1)) ++n;
    return n;
  };
  ASSERT_TRUE(shell.WaitUntil([&] { return prompts() >= 1; })) << shell.Stderr();
  shell.Type(harness::BinPath("YrkCfg") + "\r");
  e2e::WaitForMainMenu(shell);
  EXPECT_NE(shell.Raw().find("\x1b[?2004h"), std::string::npos) << "bracketed paste on";
  shell.Type("W1Hal");
  ASSERT_TRUE(shell.WaitUntil([&] { return shell.Row(20) == "  Enter the new name: Hal"; })) << shell.ScreenText();
  const Snapshot before = Take(shell, 80, 25);
  const pid_t job = shell.ForegroundGroup();
  ASSERT_GT(job, 0);
  ASSERT_NE(job, shell.Pid());

  std::size_t mark = shell.Raw().size();
  kill(-job, SIGTSTP);
  ASSERT_TRUE(shell.WaitUntil([&] { return shell.Stderr().find("Stopped") != std::string::npos && prompts() >= 2; }))
      << shell.Stderr();
  EXPECT_EQ(ProcessState(job), 'T');
  const std::string given_back = shell.Raw().substr(mark);
  EXPECT_NE(given_back.find("\x1b[0m\x1b[?25h\x1b[J"), std::string::npos) << "colours and cursor restored";
  EXPECT_NE(given_back.find("\x1b[?2004l"), std::string::npos) << "bracketed paste off";
  EXPECT_EQ(shell.Cursor().first, 24) << "the shell's lines go below the screen";
  // The shell has the terminal: it echoes and runs a command.
  shell.Type("echo back in the shell\r");
  ASSERT_TRUE(shell.WaitUntil(
      [&] { return prompts() >= 3 && shell.ScreenText().find("\nback in the shell\n") != std::string::npos; }))
      << shell.ScreenText() << shell.Stderr();

  mark = shell.Raw().size();
  shell.Type("fg\r");
  ASSERT_TRUE(shell.WaitUntil([&] { return RepaintedSince(shell, mark) && Take(shell, 80, 25) == before; }))
      << shell.ScreenText();
  EXPECT_NE(shell.Raw().find("\x1b[?2004h", mark), std::string::npos) << "bracketed paste on again";
  auto t = shell.Termios();
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw again";

  shell.Type("f\r");
  WaitForWeapons(shell, "Half");
  ExpectWeaponsScreen(shell, With(kOwnWeaponNames, 0, "Half"));
  shell.Type("qX");
  ASSERT_TRUE(shell.WaitUntil([&] { return prompts() >= 4; })) << shell.Stderr();
  ExpectOwnFilesUntouched();
  shell.Type("exit\r");
  EXPECT_TRUE(shell.WaitExit());
}

// A job that the terminal does not have in its foreground (here a background
// job of a shell that ignores SIGTTOU, as some launchers do): a stop signal
// is not taken, since nothing would bring the job back to the terminal.
TEST_F(Terminals, StopOfAJobOutsideTheTerminalsForegroundIsNotTaken) {
  if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no /bin/bash";
  WriteOwnFiles();
  auto started = StartShell();
  harness::PtySession& shell = *started;
  ASSERT_TRUE(shell.WaitUntil([&] { return shell.Stderr().find("$ ") != std::string::npos; })) << shell.Stderr();
  shell.Type("trap '' TTOU; " + harness::BinPath("YrkCfg") + " &\r");
  // bash reports the job as "[1] PID".
  pid_t pid = 0;
  ASSERT_TRUE(shell.WaitUntil([&] {
    std::size_t at = shell.Stderr().find("[1] ");
    if (at == std::string::npos || shell.Stderr().find('\n', at) == std::string::npos) return false;
    pid = std::atoi(shell.Stderr().c_str() + at + 4);
    return true;
  })) << shell.Stderr();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(shell.WaitFor("X:  Exit NO Save")) << shell.ScreenText();
  ASSERT_NE(shell.ForegroundGroup(), getpgid(pid));
  kill(pid, SIGTSTP);
  for (int i = 0; i < 10; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_NE(ProcessState(pid), 'T') << "stopped";
  }
  kill(pid, SIGTERM);
  ASSERT_TRUE(shell.WaitUntil([&] { return ProcessState(pid) == '?' || ProcessState(pid) == 'Z'; }));
  ExpectOwnFilesUntouched();
  shell.Type("exit\r");
  EXPECT_TRUE(shell.WaitExit());
}

// A multi-line paste at the name prompt: the first line becomes the name,
// and the "D" and "Q" lines after it never reach the menus (D would restore
// the default names, Q would save). A paste at the menu is dropped whole.
TEST_F(Terminals, MultiLinePasteFeedsOnlyTheNamePrompt) {
  WriteOwnFiles();
  auto s = Start("YrkCfg");
  e2e::WaitForMainMenu(*s);
  EXPECT_NE(s->Raw().find("\x1b[?2004h"), std::string::npos);
  s->Type("W");
  WaitForWeapons(*s, kOwnWeaponNames[0]);
  s->Type("\x1b[200~D\r\nQ\r\n\x1b[201~");
  s->Type("1");
  ASSERT_TRUE(s->WaitFor("  Enter the new name:")) << s->ScreenText();
  s->Type("\x1b[200~Soggy Noodle\r\nD\r\nQ\r\nq\r\nQ\r\n\x1b[201~");
  ASSERT_TRUE(s->WaitUntil([&] { return s->Row(20) == "  Enter the new name: Soggy Noodle"; })) << s->ScreenText();
  WaitUntilRead(*s);
  s->Type("\r");
  WaitForWeapons(*s, "Soggy Noodle");
  ExpectWeaponsScreen(*s, With(kOwnWeaponNames, 0, "Soggy Noodle"));
  s->Type("qX");
  e2e::WaitForExit(*s, 0);
  const std::string& raw = s->Raw();
  EXPECT_GT(raw.rfind("\x1b[?2004l"), raw.rfind("\x1b[?2004h")) << "bracketed paste off at the end";
  ExpectOwnFilesUntouched();
}

// Bytes 0x80 to 0x9F of a stored name on each kind of terminal. An 8-bit
// xterm or Linux console takes 0x9B as CSI and 0x9D as OSC: there they go
// out as the nearest ASCII letters. A BBS terminal, a forced cp437 and
// UTF-8 show the name as stored. The file keeps its bytes in every case.
struct C1Case {
  const char* name;
  Env env;
  bool raw;        // the bytes go out as they stand
  bool utf8;       // the terminal takes UTF-8
  const char* shown;  // the name as the screen shows it; nullptr: not checked
};

void PrintTo(const C1Case& c, std::ostream* os) { *os << c.name; }

class C1Bytes : public Terminals, public ::testing::WithParamInterface<C1Case> {};

const std::string kC1Name = "\x80\x81\x9B" "2J\x9D" "0;x\x07\x9F";

TEST_P(C1Bytes, ReachTheTerminalOnlyWhereItShowsThemAsLetters) {
  const C1Case& c = GetParam();
  const std::vector<std::string> names = With(kOwnWeaponNames, 0, kC1Name);
  WriteFiles(NameFile(names), kOwnArmour, kOwnRussian);
  auto s = Start("YrkCfg", c.env, 80, 25, c.utf8);
  e2e::WaitForMainMenu(*s);
  std::size_t mark = s->Raw().size();
  s->Type("W");
  ASSERT_TRUE(s->WaitUntil([&] { return s->Row(18) == kWeaponsPromptRow; })) << s->ScreenText();
  const std::string frame = s->Raw().substr(mark);
  if (c.utf8) {
    EXPECT_NE(frame.find("Çü¢2J¥0;x•ƒ"), std::string::npos) << frame;
  } else if (c.raw) {
    EXPECT_NE(frame.find("\x80\x81\x9B" "2J\x9D" "0;x?\x9F"), std::string::npos);
  } else {
    for (unsigned char b : frame) EXPECT_FALSE(b >= 0x80 && b <= 0x9F) << "byte " << int{b} << " sent raw";
    EXPECT_NE(frame.find("Cuc2JY0;x?f"), std::string::npos) << frame;
  }
  if (c.shown != nullptr) {
    EXPECT_EQ(s->Row(8), std::string("   1: ") + c.shown);
  }
  s->Type("qQ");
  e2e::WaitForExit(*s, 0);
  ExpectFiles(NameFile(names), NameFile(kOwnArmourNames), kOwnRussian);
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, C1Bytes,
    ::testing::Values(C1Case{"EightBitXterm", {{"LANG", "C"}, {"TERM", "xterm-256color"}}, false, false, "Cuc2JY0;x?f"},
                      C1Case{"LinuxConsoleLatin1", {{"LANG", "en_US.ISO-8859-1"}, {"TERM", "linux"}}, false, false,
                             "Cuc2JY0;x?f"},
                      C1Case{"SyncTerm", {{"LANG", "C"}, {"TERM", "syncterm"}}, true, false, nullptr},
                      C1Case{"AnsiBbs", {{"LANG", "C"}, {"TERM", "ansi-bbs"}}, true, false, nullptr},
                      C1Case{"ForcedCp437", {{"LANG", "C.UTF-8"}, {"YRK_CHARSET", "cp437"}}, true, false, nullptr},
                      C1Case{"Utf8", {{"LANG", "C.UTF-8"}}, false, true, "Çü¢2J¥0;x•ƒ"}),
    [](const ::testing::TestParamInfo<C1Case>& info) { return std::string(info.param.name); });

// A BBS door: standard output is no terminal but the BBS's link to a CP437
// terminal, so the bytes go out as they are stored, even where TERM names
// an xterm.
TEST_F(Terminals, C1BytesGoOutRawWhenOutputIsNoTerminal) {
  WriteFiles(NameFile(With(kOwnWeaponNames, 0, kC1Name)), kOwnArmour, kOwnRussian);
  const std::string out_path = dir_ / "door.out";
  int in[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  const int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(out_fd, 0);
  const pid_t pid = harness::StartDoor(harness::BinPath("YrkCfg"), in[0], out_fd, dir_.Path(),
                                   {"LANG=C", "TERM=xterm-256color", "PATH=/usr/bin:/bin"});
  ASSERT_GT(pid, 0);
  close(out_fd);
  close(in[0]);
  ASSERT_EQ(write(in[1], "Wqx", 3), 3);
  close(in[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string out = harness::ReadFile(out_path);
  EXPECT_NE(out.find("\x80\x81\x9B" "2J\x9D" "0;x?\x9F"), std::string::npos);
}

// A Tab typed into a name is kept and stored, shown as its glyph: ○ in
// UTF-8, ? on a CP437 terminal.
TEST_F(Terminals, TabInANameIsStoredAndShownAsItsGlyph) {
  WriteOwnFiles();
  for (bool utf8 : {true, false}) {
    SCOPED_TRACE(utf8 ? "UTF-8" : "CP437");
    auto s = Start("YrkCfg", utf8 ? kUtf8 : Env{{"LANG", "C"}}, 80, 25, utf8);
    e2e::WaitForMainMenu(*s);
    s->Type("W1Big\tAxe\r");
    ASSERT_TRUE(s->WaitUntil([&] { return s->Row(8) == (utf8 ? "   1: Big○Axe" : "   1: Big?Axe"); }))
        << s->ScreenText();
    s->Type("qQ");
    e2e::WaitForExit(*s, 0);
    EXPECT_EQ(harness::ReadFile(dir_ / "Weapons.Dat"), NameFile(With(kOwnWeaponNames, 0, "Big\tAxe")));
    WriteOwnFiles();
  }
}

}  // namespace
