// Registering the module in the host game's module list and removing it.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host_game.h"
#include "installer_fixture.h"

namespace install_test {
namespace {

using harness::ListDir;

// The first of the registration's two lines (harness::kRegistration), alone.
constexpr char kRegistrationLine[] = "C:\\LORD\\IGM\\YRK\\Yrk.EXE * C:\\LORD\\\r\n";

// The install asks for the host's module list alone: neither PLAYER.DAT nor YRK.EXE exists here,
// yet the defaults are accepted, since only the L and W prompts look for those files.
TEST_F(InstallerTest, InstallWithDefaultsAppendsThePairAndWritesTheConfig) {
  Put("LORD/3RDPARTY.DAT", harness::kOtherModule);
  ASSERT_EQ(Run({"i", "q"}), 0);
  EXPECT_EQ(Get("LORD/3RDPARTY.DAT"),
            harness::kOtherModule + harness::kRegistration);
  // The config goes to the working directory, not beside the host file. The full listings of both
  // directories also show that no other file stays behind.
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"LORD", "Yrk.Cfg"}));
  EXPECT_EQ(Get("Yrk.Cfg"), harness::kConfig);
  EXPECT_EQ(ListDir(dir / "LORD"), std::vector<std::string>{"3RDPARTY.DAT"});

  ASSERT_EQ(outcome.delays, std::vector<int>{3000});
  const dos::Screen& done = outcome.at_delay.front();
  EXPECT_EQ(done.Row(15), "  Q] Quit");  // below the menu, which stays
  EXPECT_EQ(done.Row(16), "");
  ExpectPieces(done, 17, {{"Yrk has been installed into the LORD 3rdparty.dat file.", 2}});
  EXPECT_EQ(clears, 3);  // banner, banner again, quit
}

// The install does not look for an earlier registration, so a second one in the same run appends
// the pair again. An existing file is found whatever the case of its name and keeps its spelling:
// no second Yrk.Cfg appears beside YRK.CFG.
TEST_F(InstallerTest, InstallingTwiceAppendsTwoPairsAndRewritesTheConfig) {
  Put("LORD/3rdparty.dat", "A\r\n");
  // Longer than the record that replaces it, so a tail of the old text would show if the config
  // were overwritten without being cut.
  Put("YRK.CFG", "an older and much longer record of the directories\r\nX\r\nY\r\n");
  ASSERT_EQ(Run({"i", "I", "q"}), 0);
  EXPECT_EQ(Get("LORD/3rdparty.dat"),
            "A\r\n" + harness::kRegistration + harness::kRegistration);
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"LORD", "YRK.CFG"}));
  EXPECT_EQ(Get("YRK.CFG"), harness::kConfig);
  EXPECT_EQ(outcome.delays, (std::vector<int>{3000, 3000}));
}

// The end mark is the byte 1A. It is looked for in the last 128 bytes only, and the file is cut at
// the first one found there: "A\r\n\x1aold\r\n\x1a" keeps its first 3 bytes. In the 203-byte case
// the mark is at offset 0, outside that range, and stays as data. What is left gets a CR LF only
// if it does not already end in CR or LF; line ends already in the file are not rewritten, unlike
// in the uninstall.
TEST_F(InstallerTest, InstallStartsTheRegistrationOnALineOfItsOwn) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"end mark replaced", "A\r\nB\r\n\x1a", "A\r\nB\r\n" + harness::kRegistration},
      {"cut at the first end mark", "A\r\n\x1aold\r\n\x1a", "A\r\n" + harness::kRegistration},
      {"end mark before the last 128 bytes stays", "\x1a" + std::string(200, 'x') + "\r\n",
       "\x1a" + std::string(200, 'x') + "\r\n" + harness::kRegistration},
      {"last line without line end", "A\r\nB", "A\r\nB\r\n" + harness::kRegistration},
      {"last line without line end before the mark", "A\r\nB\x1a", "A\r\nB\r\n" + harness::kRegistration},
      {"bare LF line end", "A\nB\n", "A\nB\n" + harness::kRegistration},
      {"bare CR line end", "A\r", "A\r" + harness::kRegistration},
      {"empty file", "", harness::kRegistration},
      {"only an end mark", "\x1a", harness::kRegistration},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put("LORD/3RDPARTY.DAT", c.before);
    ASSERT_EQ(Run({"i", "q"}), 0);
    EXPECT_EQ(Get("LORD/3RDPARTY.DAT"), c.after);
  }
}

// A missing host file ends the whole run, not just the command: the second key chunk stays unread.
// The status is still 0, so a caller can tell the failure only from the screen.
TEST_F(InstallerTest, InstallWithoutHostFileEndsWithStatusZeroAndWritesNothing) {
  std::filesystem::create_directories(dir / "LORD");
  ASSERT_EQ(Run({"i", "never read"}), 0);
  EXPECT_EQ(outcome.unread, 1u);
  EXPECT_TRUE(outcome.delays.empty());
  // This ending does not clear the screen as Q does, so the message stands below the menu in the
  // last frame.
  const dos::Screen& last = outcome.frames.back();
  EXPECT_EQ(last.Row(15), "  Q] Quit");
  EXPECT_EQ(last.Row(16), "");
  ExpectPieces(last, 17, {{"C:\\LORD\\3RDPARTY.DAT not found.  Check Lord Path.", 2}});
  EXPECT_EQ(last.Row(18), "");
  ExpectPieces(last, 19, {{"Program Terminated with an Error...", 2}});
  // No Yrk.Cfg either: a failed install leaves no record for a later uninstall to follow.
  EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"LORD"});
  EXPECT_TRUE(ListDir(dir / "LORD").empty());
  EXPECT_EQ(outcome.plain, "");
}

// A host directory typed at the prompt is stored as the DOS path the game
// resolves, in the registration and in Yrk.Cfg alike.
TEST_F(InstallerTest, InstallUsesTheEnteredHostDirectoryAsItsDosPath) {
  // The prompt accepts the directory only if it holds the first file; the install then needs the
  // second.
  Put("bbs/lord/player.dat", "");
  Put("bbs/lord/3rdparty.dat", "");
  const std::string lord = dir.Path() + "/bbs/lord";
  ASSERT_EQ(Run({"l", lord + "\r", "i", "q"}), 0);
  // The two files name the directories in opposite order: the registration has the module's first
  // and the host's second, the config the host's first. Only the host's was entered, so the
  // module's stays the default.
  EXPECT_EQ(Get("bbs/lord/3rdparty.dat"), "C:\\LORD\\IGM\\YRK\\Yrk.EXE * C:\\BBS\\LORD\\\r\nYrkhaven\r\n");
  EXPECT_EQ(Get("Yrk.Cfg"), "C:\\BBS\\LORD\\\r\nC:\\LORD\\IGM\\YRK\\\r\n");
}

// A line is matched by holding "Yrk.EXE" in that exact case, anywhere in it; it goes together with
// the line after it. The line that follows a dropped pair is copied without being tested, which is
// why the second of two adjacent pairs survives, while a pair with B in between goes too. Once a
// match makes the file be rewritten, the lines come out with CR LF, empty lines before the match
// are lost and nothing from the end mark on is kept.
TEST_F(InstallerTest, UninstallDropsEachRegistrationWithTheLineAfterIt) {
  const std::string long_line(300, 'x');
  const std::string R = kRegistrationLine;
  std::string many;  // lines over more than one chunk of the read-ahead
  // M0 to M39999 come to 308,890 bytes: 120,000 for the letters and line ends and 188,890 for the
  // digits.
  for (int i = 0; i < 40000; ++i) many += "M" + std::to_string(i) + "\r\n";
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"registration removed", "A\r\n" + R + "Yrkhaven\r\nB\r\n", "A\r\nB\r\n"},
      {"registration as the last line", "A\r\n" + R, "A\r\n"},
      {"pair as the last lines", "A\r\n" + R + "Yrkhaven\r\n", "A\r\n"},
      {"two in a row: the first pair only", "A\r\n" + R + "Yrkhaven\r\n" + R + "Yrkhaven\r\nB\r\n",
       "A\r\n" + R + "Yrkhaven\r\nB\r\n"},
      {"two apart: both", "A\r\n" + R + "Yrkhaven\r\nB\r\n" + R + "Yrkhaven\r\nC\r\n", "A\r\nB\r\nC\r\n"},
      {"other case copied", "A\r\nC:\\YRK\\yrk.exe * C:\\LORD\\\r\nYrkhaven\r\n",
       "A\r\nC:\\YRK\\yrk.exe * C:\\LORD\\\r\nYrkhaven\r\n"},
      {"any line holding the name", "C:\\OLD\\Yrk.EXE.BAK\r\nNext\r\nB\r\n", "B\r\n"},
      // A file that names the program nowhere is not written at all.
      {"no registration: left as it is", "\r\nA\r\n\r\n\r\nB\r\n\r\n", "\r\nA\r\n\r\n\r\nB\r\n\r\n"},
      {"empty file", "", ""},
      {"bare LF line ends", "A\n" "C:\\LORD\\IGM\\YRK\\Yrk.EXE * C:\\LORD\\\n" "Yrkhaven\nB\n", "A\r\nB\r\n"},
      {"bare CR line ends", "A\rB\r" + R + "Yrkhaven\r", "A\r\nB\r\n"},
      {"last line without line end", "A\r\n" + R + "Yrkhaven\r\nB", "A\r\nB\r\n"},
      {"end mark ends the file", "A\r\n" + R + "Yrkhaven\r\nB\r\n\x1a" + R + "Yrkhaven\r\nC\r\n", "A\r\nB\r\n"},
      {"long line copied whole", long_line + "\r\nB\r\n", long_line + "\r\nB\r\n"},
      {"long LF line copied whole", long_line + "\n" + R + "Yrkhaven\nB\n", long_line + "\r\nB\r\n"},
      {"name far out in a long line", std::string(280, 'x') + "Yrk.EXE * C:\\LORD\\\r\nYrkhaven\r\nB\r\n",
       "B\r\n"},
      // The lines before the first registration, copied at once where each
      // is as the copy writes it, else written again one by one.
      {"registration as the first line", R + "Yrkhaven\r\nB\r\n", "B\r\n"},
      {"an empty line before the registration", "A\r\n\r\nB\r\n" + R + "Yrkhaven\r\nC\r\n", "A\r\nB\r\nC\r\n"},
      {"many lines before and after", many + R + "Yrkhaven\r\n" + many, many + many},
      {"many lines, one of them with a bare LF", "A\n" + many + R + "Yrkhaven\r\nB\r\n", "A\r\n" + many + "B\r\n"},
      {"many lines, then two in a row", many + R + "Yrkhaven\r\n" + R + "Yrkhaven\r\n",
       many + R + "Yrkhaven\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The uninstall takes the host directory from this file and ends the run if there is none.
    Put("Yrk.Cfg", harness::kConfig);
    Put("LORD/3RDPARTY.DAT", c.before);
    ASSERT_EQ(Run({"u", "q"}), 0);
    const std::string got = Get("LORD/3RDPARTY.DAT");
    // Compared as a bool because EXPECT_EQ would print both texts on a failure, 617,780 bytes each
    // in the largest case. The four-iterator form of mismatch stops at the shorter text, so a
    // difference in length alone is reported at its end.
    EXPECT_TRUE(got == c.after) << "the host file differs from byte "
                                << std::mismatch(got.begin(), got.end(), c.after.begin(), c.after.end()).first -
                                       got.begin();
    EXPECT_EQ(ListDir(dir / "LORD"), std::vector<std::string>{"3RDPARTY.DAT"});
    ASSERT_EQ(outcome.delays, std::vector<int>{2000});
    const dos::Screen& done = outcome.at_delay.front();
    EXPECT_EQ(done.Row(16), "");
    // The same line is shown whether or not a registration was found, as the cases without one
    // check too.
    ExpectPieces(done, 17, {{"If Yrk was in there, its not anymore...", 2}});
  }
}

TEST_F(InstallerTest, UninstallKeepsTheHostFileNameAndPermissions) {
  struct Case {
    const char* name;
    mode_t mode;
  };
  // The three modes differ from each other, so a rewritten file that merely got the process's
  // default mode could not pass all of them.
  const Case cases[] = {{"3RDPARTY.DAT", 0640}, {"3rdparty.dat", 0604}, {"3rdParty.Dat", 0600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Where the file system tells case apart, the spelling of the case before would remain as a
    // second host file and spoil the listing.
    std::filesystem::remove_all(dir / "LORD");
    Put("Yrk.Cfg", harness::kConfig);
    Put(std::string("LORD/") + c.name, "A\r\n" + harness::kRegistration);
    // Set after the file exists, because the mode given at creation is subject to the umask and
    // chmod's is not.
    ASSERT_EQ(chmod((dir / "LORD/" + c.name).c_str(), c.mode), 0);
    ASSERT_EQ(Run({"u", "q"}), 0);
    EXPECT_EQ(ListDir(dir / "LORD"), std::vector<std::string>{c.name});
    EXPECT_EQ(Get(std::string("LORD/") + c.name), "A\r\n");
    struct stat st;
    ASSERT_EQ(stat((dir / "LORD/" + c.name).c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 07777, c.mode);
  }
}

TEST_F(InstallerTest, UninstallTakesTheHostDirectoryFromTheConfig) {
  // Read with a bare LF line end; the second line is never looked at.
  Put("Yrk.CFG", "C:\\BBS\\LORD\\\nnot a directory\n");
  Put("BBS/LORD/3RDPARTY.DAT", "A\r\nC:\\X\\Yrk.EXE * C:\\BBS\\LORD\\\r\nYrkhaven\r\n");
  // The directory read by the uninstall replaces the installer's own and outlasts the command, so
  // the install that follows writes to BBS. The module's directory is still the default, which
  // shows that the config's second line was not taken over.
  ASSERT_EQ(Run({"u", "i", "q"}), 0);
  EXPECT_EQ(lord_path, "C:\\BBS\\LORD\\");
  EXPECT_EQ(LastMenu().Row(5), "  L] LORD Path (C:\\BBS\\LORD\\)");
  EXPECT_EQ(Get("BBS/LORD/3RDPARTY.DAT"), "A\r\nC:\\LORD\\IGM\\YRK\\Yrk.EXE * C:\\BBS\\LORD\\\r\nYrkhaven\r\n");
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"BBS", "Yrk.CFG"}));
  EXPECT_EQ(Get("Yrk.CFG"), "C:\\BBS\\LORD\\\r\nC:\\LORD\\IGM\\YRK\\\r\n");
}

// An empty directory is valid here: the host file's name is then used without a path and resolves
// in the working directory, the root of C:.
TEST_F(InstallerTest, UninstallWithEmptyFirstConfigLineWorksInTheCurrentDirectory) {
  Put("Yrk.Cfg", "\r\nC:\\LORD\\IGM\\YRK\\\r\n");
  Put("3rdparty.dat", "A\r\n" + harness::kRegistration);
  ASSERT_EQ(Run({"u", "q"}), 0);
  EXPECT_EQ(lord_path, "");
  EXPECT_EQ(Get("3rdparty.dat"), "A\r\n");
  EXPECT_EQ(LastMenu().Row(5), "  L] LORD Path ()");
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"3rdparty.dat", "Yrk.Cfg"}));
}

// Directory and file name are joined as they stand, with no backslash added. "C:\LORD" thus gives
// C:\LORD3RDPARTY.DAT, which does not exist, although LORD\3RDPARTY.DAT does. As with a failed
// install, the run ends at once with status 0.
TEST_F(InstallerTest, UninstallFailingOpensEndWithStatusZeroAndChangeNothing) {
  struct Case {
    const char* name;
    const char* config;  // nullptr: no Yrk.CFG
    const char* message;
  };
  const Case cases[] = {
      {"no config", nullptr, "YRK.CFG not found.  Can't uninstall.  Edit 3RDPARTY.DAT manually to remove."},
      {"first line without backslash", "C:\\LORD\r\nC:\\LORD\\IGM\\YRK\\\r\n",
       "3RDPARTY.DAT not found.  Can't uninstall."},
      {"no such directory", "C:\\GONE\\\r\n", "3RDPARTY.DAT not found.  Can't uninstall."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir / "Yrk.CFG");
    if (c.config != nullptr) Put("Yrk.CFG", c.config);
    Put("LORD/3RDPARTY.DAT", "A\r\n" + harness::kRegistration);
    ASSERT_EQ(Run({"u", "never read"}), 0);
    EXPECT_EQ(outcome.unread, 1u);
    EXPECT_TRUE(outcome.delays.empty());
    const dos::Screen& last = outcome.frames.back();
    EXPECT_EQ(last.Row(16), "");
    ExpectPieces(last, 17, {{c.message, 2}});
    EXPECT_EQ(last.Row(18), "");
    EXPECT_EQ(last.CursorY(), 19);
    EXPECT_EQ(Get("LORD/3RDPARTY.DAT"), "A\r\n" + harness::kRegistration);
    EXPECT_EQ(ListDir(dir / "LORD"), std::vector<std::string>{"3RDPARTY.DAT"});
  }
}

TEST_F(InstallerTest, UninstallKeepsAtMost255CharactersOfTheFirstConfigLine) {
  // 3 + 297 + 1 = 301 characters. The 255 kept are "C:\" and 252 of the D's, so the closing
  // backslash is lost as well.
  const std::string first = "C:\\" + std::string(297, 'D') + "\\";
  Put("Yrk.Cfg", first + "\r\n");
  // No quit key is needed: the cut path leads to no host file, which ends the run. The path is
  // stored before that open, so it can still be read afterwards.
  ASSERT_EQ(Run({"u"}), 0);
  EXPECT_EQ(lord_path, "C:\\" + std::string(252, 'D'));
}

TEST_F(InstallerTest, FailedReplaceLeavesTheHostFileWholeAndRemovesTheTemporaryFile) {
  const std::string before = "A\r\n" + harness::kRegistration + "B\r\n";
  Put("Yrk.Cfg", harness::kConfig);
  Put("LORD/3RDPARTY.DAT", before);
  ASSERT_EQ(Run({"u", "q"}), 0);
  // The replace is the run's last file operation; make it fail the second time.
  const long replace = operations;
  // The first run removed the registration. Without one the host file is not rewritten, and the
  // run would not reach the replace. The same input also keeps the operation numbers the same, so
  // the count of the first run is the number of its last operation.
  Put("LORD/3RDPARTY.DAT", before);
  // The error code given in the plan comes back as the exit status and, padded to three digits, in
  // the message.
  EXPECT_EQ(Run({"u", "q"}, dos::FaultPlan{replace, 5}), 5);
  EXPECT_TRUE(outcome.plain.starts_with("Runtime error 005 at ")) << outcome.plain;
  EXPECT_EQ(Get("LORD/3RDPARTY.DAT"), "A\r\nC:\\LORD\\IGM\\YRK\\Yrk.EXE * C:\\LORD\\\r\nYrkhaven\r\nB\r\n");
  EXPECT_EQ(ListDir(dir / "LORD"), std::vector<std::string>{"3RDPARTY.DAT"});
  EXPECT_TRUE(outcome.delays.empty());
}

// A keyboard on which the operator stops the run at a chosen moment: by a
// signal (SIGINT, SIGTERM), or by pressing Ctrl-C, read as any key is. Time
// moves on at every look at the clock, so typed keys are looked at.
class StoppingHost : public harness::ScriptHost {
 public:
  using harness::ScriptHost::ScriptHost;
  // Stays set, so each later check sees the stop; a pressed Ctrl-C is delivered once and then the
  // script goes on.
  void Signal() { signalled_ = true; }
  void PressCtrlC() { typed_ = true; }
  bool signal_in_wait = false;

  bool Interrupted() override { return signalled_ || ScriptHost::Interrupted(); }
  dos::InputEvent WaitInput(int timeout_ms) override {
    if (!typed_) return ScriptHost::WaitInput(timeout_ms);
    typed_ = false;
    return {dos::InputEvent::Kind::Bytes, "\x03"};
  }
  // The extra time adds up: 100 ms at the first look, 200 at the second, on top of the script's
  // own clock.
  std::int64_t NowMs() override { return ScriptHost::NowMs() + (ticks_ += 100); }
  bool Sleep(int ms) override {
    // Raised before the base class waits, so the stop is already pending when the wait begins.
    if (signal_in_wait) signalled_ = true;
    return ScriptHost::Sleep(ms);
  }

 private:
  bool signalled_ = false;
  bool typed_ = false;
  std::int64_t ticks_ = 0;
};

// A stop during the copy of a long host file ends the run before the host
// file is touched (255, the copy gone with the run); one that comes once the
// file is rewritten ends the run as done, the completion line shown, with
// status 0: a completed change is never reported as a stop.
TEST_F(InstallerTest, AStopDuringTheUninstallLeavesTheHostFileAsItWasOrEndsAsDone) {
  std::string before = "A\r\n" + harness::kRegistration;
  std::string after = "A\r\n";
  for (int i = 0; i < 200; ++i) {
    before += "M" + std::to_string(i) + "\r\n";
    after += "M" + std::to_string(i) + "\r\n";
  }
  dos::DriveMap drives;
  drives.roots['C'] = dir.Path();
  // The uninstall's operations end with the write of the lines after the
  // registration into the copy, a look at the end, the last end test, the
  // two closes and the replace: the stop comes with that write.
  Put("Yrk.Cfg", harness::kConfig);
  Put("LORD/3RDPARTY.DAT", before);
  // Run takes only key chunks, so the rig is built here on a host of the test's own. This
  // undisturbed run supplies the operation count by which the later stops are placed.
  StoppingHost clean({"u", "q"});
  const harness::Outcome uninstalled = harness::Rig(clean, drives, {}).Installer();
  ASSERT_EQ(uninstalled.status, 0);
  ASSERT_EQ(Get("LORD/3RDPARTY.DAT"), after);
  enum class When { SignalInCopy, KeyInCopy, SignalInTheClosingWait };
  for (When when : {When::SignalInCopy, When::KeyInCopy, When::SignalInTheClosingWait}) {
    SCOPED_TRACE(static_cast<int>(when));
    Put("Yrk.Cfg", harness::kConfig);
    // The host file must be put back each time, since a finished uninstall has rewritten it and
    // the count holds only for the same input.
    Put("LORD/3RDPARTY.DAT", before);
    StoppingHost keys({"u", "q"});
    keys.signal_in_wait = when == When::SignalInTheClosingWait;
    dos::FaultPlan plan;
    // With N operations, the replace is N, the closes N-1 and N-2, the end test N-3, the look at
    // the end N-4 and the write N-5.
    plan.before_at = uninstalled.operations - 5;
    // In the third case this hook does nothing; the signal comes from Sleep, after the replace.
    plan.before = [&] {
      if (when == When::SignalInCopy) keys.Signal();
      if (when == When::KeyInCopy) keys.PressCtrlC();
    };
    // The rig is a temporary and is gone at the end of this statement, so the checks below see the
    // directory after its release. The frames are read from the host, which lives on.
    const int ended = harness::Rig(keys, drives, plan).Installer().status;

    if (when == When::SignalInTheClosingWait) {
      EXPECT_EQ(ended, 0);
      EXPECT_EQ(Get("LORD/3RDPARTY.DAT"), after);
      ASSERT_FALSE(keys.Frames().empty());
      bool shown = false;
      for (int y = 0; y < dos::kScreenHeight; ++y)
        shown = shown || keys.Frames().back().Row(y) == "If Yrk was in there, its not anymore...";
      EXPECT_TRUE(shown);
    } else {
      EXPECT_EQ(ended, 255);
      EXPECT_EQ(Get("LORD/3RDPARTY.DAT"), before);
    }
    // Holds for both endings: the copy has either taken the host file's place or been removed.
    EXPECT_EQ(ListDir(dir / "LORD"), std::vector<std::string>{"3RDPARTY.DAT"});
  }
}

// Positions count from 1 at the start of the line, not from the given start, and 0 means not
// found. In "xxabxxab" a search for "ab" from 3 gives 3, as the start itself counts; from 4 it
// gives 7. An empty pattern, an empty line and a start beyond the line's end all give 0.
TEST(PosFromTest, FindsThePatternAtOrAfterStart) {
  struct Case {
    int start;
    const char* pattern;
    const char* line;
    int expected;
  };
  const Case cases[] = {
      {1, "Yrk.EXE", "abYrk.EXE * C:\\", 3},
      {1, "Yrk.EXE", "Yrk.EXE", 1},
      {4, "ab", "xxabxxab", 7},
      {3, "ab", "xxabxxab", 3},
      {1, "Yrk.EXE", "yrk.exe", 0},
      {1, "Yrk.EXE", "Yrk.EX", 0},
      {1, "", "abc", 0},
      {3, "abc", "xxab", 0},
      {4, "a", "abc", 0},
      {9, "a", "abc", 0},
      {1, "a", "", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(install::PosFrom(c.start, c.pattern, c.line), c.expected)
        << c.start << " \"" << c.pattern << "\" in \"" << c.line << "\"";
  }
}

}  // namespace
}  // namespace install_test
