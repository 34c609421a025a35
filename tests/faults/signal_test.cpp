// The built programs in a pseudo-terminal, ended by SIGINT, SIGTERM and
// SIGHUP at points of scripted sessions picked with a fixed seed, and by
// SIGKILL in the middle of rewriting a large file: each must end at once
// (harness::kPromptEndMs), give the terminal back in line mode, and leave every
// file as it was or as a completed operation leaves it.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "data_files.h"
#include "e2e_support.h"
#include "harness.h"
#include "host_game.h"
#include "pty_session.h"
#include "terminal.h"

namespace {

using harness::FileExists;
using harness::kOwnArmour;
using harness::kOwnWeapons;
using harness::ReadFile;
using harness::WriteFile;

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr unsigned kSeed = 20240611;
constexpr int kStepTimeoutMs = 8000;

std::string SignalName(int sig) {
  switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "SIGKILL";
  }
}

// Sends the signal and waits for the end.
void SignalAndExpectPromptEnd(harness::PtySession& s, int sig) {
  s.Signal(sig);
  ASSERT_TRUE(s.WaitExit(harness::kPromptEndMs)) << SignalName(sig) << " did not end the program\n" << s.ScreenText();
  EXPECT_EQ(s.TermSignal(), 0) << "killed by the signal instead of ending";
  EXPECT_EQ(s.Stderr(), "");
}

// One step of a scripted session: keys to type, then what the screen shows
// once they have been taken.
struct Step {
  std::string keys;
  std::function<bool(const harness::PtySession&)> ready;
};

bool Shows(const harness::PtySession& s, const std::string& text) {
  return s.ScreenText().find(text) != std::string::npos;
}

// ---- YrkCfg ------------------------------------------------------------------

// A save after weapon 1 was renamed: every name with zero bytes after it.
const std::string kWeaponsSaved = harness::NameFile({"Sword", "Rubber Duck", "Pea Shooter", "Feather",
                                                     "Water Pistol", "Sock", "Frying Pan", "Tuba", "Garden Gnome"});
const std::string kArmourSaved = harness::NameFile(harness::kOwnArmourNames);
const std::string kRussian = harness::Bytes({1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0});

const std::vector<Step> kEditorSession = {
    {"", [](const harness::PtySession& s) { return Shows(s, "X:  Exit NO Save"); }},
    {"w", [](const harness::PtySession& s) { return Shows(s, "9: Garden Gnome"); }},
    {"1", [](const harness::PtySession& s) { return Shows(s, "Enter the new name:"); }},
    {"Sw", [](const harness::PtySession& s) { return Shows(s, "Enter the new name: Sw"); }},
    {"ord\r", [](const harness::PtySession& s) { return Shows(s, "1: Sword"); }},
    {"q", [](const harness::PtySession& s) { return Shows(s, "X:  Exit NO Save"); }},
};

class EditorSignals : public ::testing::Test {
 protected:
  std::unique_ptr<harness::PtySession> Start() {
    WriteFile(dir / "Weapons.Dat", kOwnWeapons);
    WriteFile(dir / "Armour.Dat", kOwnArmour);
    WriteFile(dir / "Russian.Dat", kRussian);
    harness::PtyOptions options;
    options.program = harness::BinPath("YrkCfg");
    options.cwd = dir.Path();
    options.env = {{"LANG", "C.UTF-8"}};
    return std::make_unique<harness::PtySession>(options);
  }

  harness::TempDir dir;
};

TEST_F(EditorSignals, EndAtAnyPointOfASessionLeavesTheFilesAsTheyWereOrSaved) {
  std::mt19937 rng(kSeed);
  // A point is the number of steps taken before the signal; the last point
  // takes them all and then the Q that saves.
  const std::size_t after_q = kEditorSession.size() + 1;
  std::uniform_int_distribution<std::size_t> pick(1, kEditorSession.size());
  int runs = 0;
  for (int sig : kEndSignals) {
    for (std::size_t point : {pick(rng), pick(rng), after_q}) {
      SCOPED_TRACE(SignalName(sig) + " after step " + std::to_string(point));
      auto s = Start();
      for (std::size_t i = 0; i < std::min(point, kEditorSession.size()); ++i) {
        s->Type(kEditorSession[i].keys);
        ASSERT_TRUE(s->WaitUntil([&] { return kEditorSession[i].ready(*s); }, kStepTimeoutMs)) << s->ScreenText();
      }
      if (point == after_q) s->Type("q");
      SignalAndExpectPromptEnd(*s, sig);
      ++runs;
      e2e::ExpectTerminalRestored(*s);
      EXPECT_EQ(harness::ListDir(dir.Path()), (std::vector<std::string>{"Armour.Dat", "Russian.Dat", "Weapons.Dat"}));
      if (s->ExitStatus() == 0) {
        // The Q was taken before the signal: the save ran whole.
        EXPECT_EQ(point, after_q);
        EXPECT_EQ(ReadFile(dir / "Weapons.Dat"), kWeaponsSaved);
        EXPECT_EQ(ReadFile(dir / "Armour.Dat"), kArmourSaved);
      } else {
        EXPECT_EQ(s->ExitStatus(), 255);
        EXPECT_TRUE(Shows(*s, "^C")) << s->ScreenText();
        EXPECT_EQ(ReadFile(dir / "Weapons.Dat"), kOwnWeapons);
        EXPECT_EQ(ReadFile(dir / "Armour.Dat"), kOwnArmour);
      }
      EXPECT_EQ(ReadFile(dir / "Russian.Dat"), kRussian);
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(runs, 0);
}

// ---- install -------------------------------------------------------------------

const std::string kHostOld = harness::kOtherModule;
const std::string kHostInstalled =
    harness::kOtherModule +
    "C:\\BBS\\YRK\\Yrk.EXE * C:\\BBS\\LORD\\\r\nYrkhaven\r\n";
const std::string kConfig = "C:\\BBS\\LORD\\\r\nC:\\BBS\\YRK\\\r\n";

// The menu is up with no message below it.
bool MenuShown(const harness::PtySession& s, const std::string& lord) {
  return Shows(s, "  Q] Quit") && Shows(s, "(" + lord + ")") && !Shows(s, "installed") && !Shows(s, "anymore");
}

const std::vector<Step> kInstallerSession = {
    {"", [](const harness::PtySession& s) { return MenuShown(s, "C:\\LORD\\"); }},
    {"l", [](const harness::PtySession& s) { return Shows(s, "LORD Path:"); }},
    {"C:\\BBS", [](const harness::PtySession& s) { return Shows(s, "LORD Path: C:\\BBS"); }},
    {"\\LORD\r", [](const harness::PtySession& s) { return MenuShown(s, "C:\\BBS\\LORD\\"); }},
    {"w", [](const harness::PtySession& s) { return Shows(s, "YRK Path:"); }},
    {"C:\\BBS\\YRK\r", [](const harness::PtySession& s) { return Shows(s, "(C:\\BBS\\YRK\\)"); }},
    // The install, its message, its wait and the menu again.
    {"i", [](const harness::PtySession& s) { return Shows(s, "Yrk has been installed"); }},
    {"", [](const harness::PtySession& s) { return MenuShown(s, "C:\\BBS\\LORD\\"); }},
    // The uninstall: its message shows during its wait.
    {"u", [](const harness::PtySession& s) { return Shows(s, "If Yrk was in there, its not anymore..."); }},
    {"", [](const harness::PtySession& s) { return MenuShown(s, "C:\\BBS\\LORD\\"); }},
};
// The point whose signal lands inside the install's wait: the install still
// writes Yrk.Cfg before the program ends.
constexpr std::size_t kInsideInstallWait = 7;
// The point whose signal lands inside the uninstall's wait, after its line
// said the host file was rewritten: the program ends as done, status 0.
constexpr std::size_t kInsideUninstallWait = 9;

class InstallerSignals : public ::testing::Test {
 protected:
  std::unique_ptr<harness::PtySession> Start() {
    std::filesystem::create_directories(dir / "BBS/LORD");
    std::filesystem::create_directories(dir / "BBS/YRK");
    WriteFile(dir / "BBS/LORD/Player.dat", "");
    WriteFile(dir / "BBS/LORD/3RDPARTY.DAT", kHostOld);
    WriteFile(dir / "BBS/YRK/Yrk.Exe", "");
    std::filesystem::remove(dir / "Yrk.Cfg");
    harness::PtyOptions options;
    options.program = harness::BinPath("install");
    options.cwd = dir.Path();
    options.env = {{"LANG", "C.UTF-8"}, {"YRK_DRIVE_C", dir.Path()}};
    return std::make_unique<harness::PtySession>(options);
  }

  harness::TempDir dir;
};

TEST_F(InstallerSignals, EndAtAnyPointOfASessionLeavesTheFilesAsBeforeOrAfterAnOperation) {
  std::mt19937 rng(kSeed);
  std::vector<std::size_t> points;
  for (std::size_t i = 0; i < kInstallerSession.size(); ++i) points.push_back(i + 1);
  std::uniform_int_distribution<std::size_t> pick(0, points.size() - 1);
  int runs = 0;
  for (int sig : kEndSignals) {
    for (std::size_t point : {points[pick(rng)], points[pick(rng)]}) {
      SCOPED_TRACE(SignalName(sig) + " after step " + std::to_string(point));
      auto s = Start();
      for (std::size_t i = 0; i < point; ++i) {
        s->Type(kInstallerSession[i].keys);
        ASSERT_TRUE(s->WaitUntil([&] { return kInstallerSession[i].ready(*s); }, kStepTimeoutMs)) << s->ScreenText();
      }
      SignalAndExpectPromptEnd(*s, sig);
      ++runs;
      const bool done = point == kInsideUninstallWait;
      EXPECT_EQ(s->ExitStatus(), done ? 0 : 255);
      EXPECT_EQ(Shows(*s, "^C"), !done) << s->ScreenText();
      e2e::ExpectTerminalRestored(*s);
      const std::string host_file = ReadFile(dir / "BBS/LORD/3RDPARTY.DAT");
      EXPECT_EQ(harness::ListDir(dir / "BBS/LORD"), (std::vector<std::string>{"3RDPARTY.DAT", "Player.dat"}));
      if (point < kInsideInstallWait) {
        EXPECT_EQ(host_file, kHostOld);
        EXPECT_FALSE(FileExists(dir / "Yrk.Cfg"));
      } else {
        // Installed, and from step 9 on uninstalled again.
        EXPECT_EQ(host_file, point < 9 ? kHostInstalled : kHostOld);
        EXPECT_EQ(ReadFile(dir / "Yrk.Cfg"), kConfig);
      }
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(runs, 0);
}

TEST_F(InstallerSignals, EndSignalDuringTheInstallWaitStillWritesYrkCfg) {
  for (int sig : kEndSignals) {
    SCOPED_TRACE(SignalName(sig));
    auto s = Start();
    for (std::size_t i = 0; i < kInsideInstallWait; ++i) {
      s->Type(kInstallerSession[i].keys);
      ASSERT_TRUE(s->WaitUntil([&] { return kInstallerSession[i].ready(*s); }, kStepTimeoutMs)) << s->ScreenText();
    }
    // The registration is in the host file and the 3000 ms wait has begun.
    SignalAndExpectPromptEnd(*s, sig);
    EXPECT_EQ(s->ExitStatus(), 255);
    EXPECT_EQ(ReadFile(dir / "BBS/LORD/3RDPARTY.DAT"), kHostInstalled);
    ASSERT_TRUE(FileExists(dir / "Yrk.Cfg")) << "registered, but uninstall would find no Yrk.CFG";
    EXPECT_EQ(ReadFile(dir / "Yrk.Cfg"), kConfig);
  }
}

// ---- convert and the uninstall of a large host file ---------------------------

constexpr int kPlayers = 200000;  // 18.6 MB of old records

// Player i as an old record: name, handle, a few fields that differ.
std::string OldPlayer(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "Player %06d", i);
  std::string r(93, '\0');
  r[0] = 13;
  r.replace(1, 13, name);
  r[51] = 6;
  r.replace(52, 6, name + 7);
  r[72] = static_cast<char>(i & 0xFF);        // PlayDate
  r[73] = static_cast<char>((i >> 8) & 0xFF);
  r[74] = static_cast<char>(i & 1);            // MCash
  r[89] = static_cast<char>(i & 0xFF);         // Gold
  r[90] = static_cast<char>((i >> 8) & 0xFF);
  return r;
}

struct PlayerFiles {
  std::string old_file;
  std::string new_file;
};

const PlayerFiles& LargePlayerFiles() {
  static const PlayerFiles files = [] {
    PlayerFiles f;
    f.old_file.reserve(93u * kPlayers);
    f.new_file.reserve(100u * kPlayers);
    for (int i = 0; i < kPlayers; ++i) {
      std::string r = OldPlayer(i);
      f.old_file += r;
      f.new_file += r + std::string(7, '\0');  // the added flags false
    }
    return f;
  }();
  return files;
}

class LargeFiles : public ::testing::Test {
 protected:
  std::unique_ptr<harness::PtySession> StartConvert() {
    WriteFile(dir / "YRKUSER.DAT", LargePlayerFiles().old_file);
    std::filesystem::remove(dir / "YRKUSER.NEW");
    harness::PtyOptions options;
    options.program = harness::BinPath("convert");
    options.cwd = dir.Path();
    options.env = {{"LANG", "C.UTF-8"}};
    return std::make_unique<harness::PtySession>(options);
  }

  // The installer at its menu, over a host file of that content in C:\LORD.
  std::unique_ptr<harness::PtySession> StartUninstall(const std::string& host_file) {
    std::filesystem::remove_all(dir / "LORD");
    std::filesystem::create_directories(dir / "LORD");
    WriteFile(dir / "LORD/3RDPARTY.DAT", host_file);
    WriteFile(dir / "Yrk.CFG", harness::kConfig);
    harness::PtyOptions options;
    options.program = harness::BinPath("install");
    options.cwd = dir.Path();
    options.env = {{"LANG", "C.UTF-8"}, {"YRK_DRIVE_C", dir.Path()}};
    return std::make_unique<harness::PtySession>(options);
  }

  // What survives of a conversion that was cut off: the player file as it
  // was or wholly converted, and at most a start of the converted records.
  void ExpectPlayerFileWhole() {
    const std::string player = ReadFile(dir / "YRKUSER.DAT");
    const bool converted = player == LargePlayerFiles().new_file;
    EXPECT_TRUE(converted || player == LargePlayerFiles().old_file)
        << "YRKUSER.DAT is neither as it was nor converted (" << player.size() << " bytes)";
    if (FileExists(dir / "YRKUSER.NEW")) {
      EXPECT_FALSE(converted) << "YRKUSER.NEW left beside a converted player file";
      const std::string work = ReadFile(dir / "YRKUSER.NEW");
      EXPECT_EQ(work.compare(0, work.size(), LargePlayerFiles().new_file, 0, work.size()), 0)
          << "YRKUSER.NEW is no start of the converted records";
      ++work_left;
    }
  }

  // A conversion an end signal reached: ended at once, done or not at all.
  void ExpectConversionEndedBySignal(const harness::PtySession& s) {
    e2e::ExpectTerminalRestored(s);
    if (s.ExitStatus() == 0) {
      EXPECT_TRUE(Shows(s, "Conversion of YRKUSER.DAT complete."));
      EXPECT_EQ(ReadFile(dir / "YRKUSER.DAT"), LargePlayerFiles().new_file);
      EXPECT_FALSE(FileExists(dir / "YRKUSER.NEW"));
    } else {
      EXPECT_EQ(s.ExitStatus(), 255);
      EXPECT_EQ(ReadFile(dir / "YRKUSER.DAT"), LargePlayerFiles().old_file);
      // The records converted before the signal go with the run.
      EXPECT_FALSE(FileExists(dir / "YRKUSER.NEW"));
    }
  }

  // Waits until the conversion has written records to YRKUSER.NEW.
  bool ConversionUnderWay() {
    for (int i = 0; i < kStepTimeoutMs / 5; ++i) {
      std::error_code error;
      if (std::filesystem::file_size(dir / "YRKUSER.NEW", error) > 0 && !error) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  harness::TempDir dir;
  int work_left = 0;
};

TEST_F(LargeFiles, EndSignalDuringAConversionLeavesThePlayerFileWhole) {
  std::mt19937 rng(kSeed);
  std::uniform_int_distribution<int> wait_ms(150, 900);
  int runs = 0;
  for (int sig : kEndSignals) {
    for (int round = 0; round < 2; ++round) {
      const int ms = wait_ms(rng);
      SCOPED_TRACE(SignalName(sig) + " after " + std::to_string(ms) + " ms");
      auto s = StartConvert();
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      SignalAndExpectPromptEnd(*s, sig);
      ++runs;
      ExpectConversionEndedBySignal(*s);
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(runs, 0);
}

// A signal the programs have no use for, whose default would kill: taken as
// SIGTERM is, in the middle of the conversion, so that the converted records
// written so far go with the run instead of staying behind as YRKUSER.NEW.
TEST_F(LargeFiles, AnyOtherEndingSignalDuringAConversionEndsItAsSigtermDoes) {
  for (int sig : {SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGRTMIN + 2}) {
    SCOPED_TRACE(sigabbrev_np(sig) != nullptr ? sigabbrev_np(sig) : "a real-time signal");
    auto s = StartConvert();
    ASSERT_TRUE(ConversionUnderWay()) << s->ScreenText();
    SignalAndExpectPromptEnd(*s, sig);
    ExpectConversionEndedBySignal(*s);
    if (HasFailure()) return;
  }
}

// A crash signal (or SIGQUIT, the operator's request for a core dump) still
// kills, with the terminal given back.
TEST_F(LargeFiles, ACrashSignalDuringAConversionStillKills) {
  for (int sig : {SIGQUIT, SIGABRT}) {
    SCOPED_TRACE(sigabbrev_np(sig));
    auto s = StartConvert();
    ASSERT_TRUE(ConversionUnderWay()) << s->ScreenText();
    s->Signal(sig);
    ASSERT_TRUE(s->WaitExit(harness::kPromptEndMs));
    EXPECT_EQ(s->TermSignal(), sig);
    e2e::ExpectTerminalRestored(*s);
    ExpectPlayerFileWhole();
  }
}

TEST_F(LargeFiles, KillDuringAConversionLeavesThePlayerFileAsItWas) {
  std::mt19937 rng(kSeed);
  std::uniform_int_distribution<int> wait_ms(300, 1200);
  for (int round = 0; round < 2; ++round) {
    const int ms = wait_ms(rng);
    SCOPED_TRACE("SIGKILL after " + std::to_string(ms) + " ms");
    auto s = StartConvert();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    s->Signal(SIGKILL);
    ASSERT_TRUE(s->WaitExit(harness::kPromptEndMs));
    ExpectPlayerFileWhole();
  }
}

// 500,000 lines: another module's pair 249,999 times, then the registration.
std::string LargeHostFile(bool registered) {
  std::string out;
  out.reserve(14u << 20);
  char line[64];
  for (int i = 0; i < 249999; ++i) {
    std::snprintf(line, sizeof line, "C:\\LORD\\IGM\\M%06d\\M.EXE * C:\\LORD\\\r\nModule %d\r\n", i, i);
    out += line;
  }
  if (registered) out += harness::kRegistration;
  return out;
}

TEST_F(LargeFiles, KillDuringAnUninstallLeavesTheHostFileAsItWas) {
  const std::string before = LargeHostFile(true);
  const std::string after = LargeHostFile(false);
  std::mt19937 rng(kSeed);
  std::uniform_int_distribution<int> wait_ms(100, 1500);
  for (int round = 0; round < 2; ++round) {
    const int ms = wait_ms(rng);
    SCOPED_TRACE("SIGKILL after " + std::to_string(ms) + " ms");
    auto session = StartUninstall(before);
    harness::PtySession& s = *session;
    ASSERT_TRUE(s.WaitFor("  Q] Quit", kStepTimeoutMs)) << s.ScreenText();
    s.Type("u");
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    s.Signal(SIGKILL);
    ASSERT_TRUE(s.WaitExit(harness::kPromptEndMs));
    const std::string host_file = ReadFile(dir / "LORD/3RDPARTY.DAT");
    EXPECT_TRUE(host_file == before || host_file == after) << "host file cut: " << host_file.size() << " bytes";
    if (host_file == before && FileExists(dir / "LORD/3rdparty.cse")) {
      const std::string temp = ReadFile(dir / "LORD/3rdparty.cse");
      EXPECT_EQ(temp.compare(0, temp.size(), after, 0, temp.size()), 0) << "3rdparty.cse is no start of the new file";
    }
  }
}

// Ctrl-C typed during a long uninstall: the run stops before the host file
// is touched (255, no copy left), or the change is made and the run ends as
// done; never a rewritten host file with the stop's status.
TEST_F(LargeFiles, CtrlCDuringAnUninstallStopsItBeforeTheChangeOrEndsAsDone) {
  const std::string before = LargeHostFile(true);
  const std::string after = LargeHostFile(false);
  int stopped = 0;
  for (int ms : {20, 60, 150, 400}) {
    SCOPED_TRACE("Ctrl-C after " + std::to_string(ms) + " ms");
    auto session = StartUninstall(before);
    harness::PtySession& s = *session;
    ASSERT_TRUE(s.WaitFor("  Q] Quit", kStepTimeoutMs)) << s.ScreenText();
    s.Type("u");
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    s.Type("\x03");
    ASSERT_TRUE(s.WaitExit(kStepTimeoutMs)) << s.ScreenText();
    const std::string host_file = ReadFile(dir / "LORD/3RDPARTY.DAT");
    if (s.ExitStatus() == 255) {
      EXPECT_TRUE(host_file == before) << "stopped with the host file rewritten";
      ++stopped;
    } else {
      EXPECT_EQ(s.ExitStatus(), 0);
      EXPECT_TRUE(host_file == after) << "host file neither as it was nor rewritten";
      EXPECT_TRUE(Shows(s, "If Yrk was in there, its not anymore...")) << s.ScreenText();
    }
    EXPECT_EQ(harness::ListDir(dir / "LORD"), std::vector<std::string>{"3RDPARTY.DAT"});
  }
  std::cout << "[  SIGNAL  ] uninstall: stopped before the change in " << stopped << " of 4 runs\n";
}

// ---- Output that is never read ------------------------------------------------

// A door's standard output on a pipe or a socket that the other side stops
// reading, its keys from a pipe: every key repaints the whole screen until
// the writes have nowhere to go. An end signal must still end it at once.
TEST(StalledOutput, EndSignalEndsADoorWhoseOutputIsNeverRead) {
  for (bool socket : {false, true}) {
    SCOPED_TRACE(socket ? "socket" : "pipe");
    harness::TempDir dir;
    WriteFile(dir / "Weapons.Dat", kOwnWeapons);
    WriteFile(dir / "Armour.Dat", kOwnArmour);
    WriteFile(dir / "Russian.Dat", kRussian);
    int out[2];
    int in[2];
    ASSERT_EQ(socket ? socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, out) : pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    const pid_t pid = harness::StartDoor(harness::BinPath("YrkCfg"), in[0], out[1], dir.Path(),
                                     {"LANG=C.UTF-8", "YRK_FULL_REPAINT=1", "PATH=/usr/bin:/bin"});
    ASSERT_GT(pid, 0);
    close(in[0]);
    close(out[1]);
    std::string keys;
    for (int i = 0; i < 400; ++i) keys += "Wq";
    ASSERT_EQ(write(in[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    // Stuck: the keys left in the pipe stay there for a while.
    int unread = -1;
    int steady_ms = 0;
    for (int waited = 0; waited < 10000 && steady_ms < 300; waited += 20) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      int now = -1;
      ioctl(in[1], FIONREAD, &now);
      steady_ms = now > 0 && now == unread ? steady_ms + 20 : 0;
      unread = now;
    }
    EXPECT_GE(steady_ms, 300) << "the program never got stuck writing";
    const auto sent = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
    int status = 0;
    pid_t got = 0;
    while (got == 0 && std::chrono::steady_clock::now() - sent < std::chrono::milliseconds(harness::kPromptEndMs)) {
      got = waitpid(pid, &status, WNOHANG);
      if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (got == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "a blocked write kept the program from ending";
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << "status " << status;
    }
    close(in[1]);
    close(out[0]);
    EXPECT_EQ(ReadFile(dir / "Weapons.Dat"), kOwnWeapons);
  }
}

// Out of memory where the C++ run-time cannot even make the exception that
// would unwind to main (a tight ulimit -v): it terminates without one, as
// __cxa_allocate_exception does. The program still ends as the DOS program's
// heap overflow did, its report on standard output and status 203, with
// nothing on the way out that allocates. Performed in a child over a pipe.
TEST(OutOfMemory, NoMemoryForTheExceptionStillEndsWithRuntimeError203) {
  for (bool screen : {false, true}) {
    SCOPED_TRACE(screen ? "screen" : "plain");
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(out[0]);
      dos::TerminalOptions options;
      options.in_fd = open("/dev/null", O_RDONLY);
      options.out_fd = out[1];
      options.screen = screen;
      dos::TerminalHost host(options);
      std::terminate();
    }
    close(out[1]);
    std::string output;
    char buf[256];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) output.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 203);
    EXPECT_EQ(output, screen ? "Runtime error 203 at 0000:0000.\r\n" : "Runtime error 203 at 0000:0000.\n");
  }
}

}  // namespace
