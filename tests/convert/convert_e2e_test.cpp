// The built convert program, run as a process in a temporary directory.
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

extern char** environ;

namespace {

struct Process {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string output;
};

// Runs the program in the working directory, with one argument if given,
// with standard input from /dev/null and collects its standard output (or
// sends it to stdout_path).
Process RunProgram(const std::string& path, const char* stdout_path = nullptr, const char* argument = nullptr) {
  Process result;
  int out[2];
  if (pipe(out) != 0) {
    ADD_FAILURE() << "pipe failed";
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (stdout_path != nullptr) {
    posix_spawn_file_actions_addopen(&actions, 1, stdout_path, O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  }
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  if (argument != nullptr) argv.push_back(const_cast<char*>(argument));
  argv.push_back(nullptr);
  pid_t pid;
  int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    ADD_FAILURE() << "cannot start " << path;
    return result;
  }
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0) result.output.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  int status;
  while (waitpid(pid, &status, 0) < 0) {
  }
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

std::string ConvertBinary() {
  const char* dir = std::getenv("YRK_BIN_DIR");
  return std::string(dir != nullptr ? dir : ".") + "/convert";
}

// Two old records: "Gwen" / "G" with a few fields set, and an empty one.
std::string OldPlayers() {
  std::string gwen = harness::Bytes({4, 'G', 'w', 'e', 'n'}) + std::string(46, 'x') +  // text, then garbage
                     harness::Bytes({1, 'G'}) + std::string(19, '\0') +
                     harness::Bytes({0x10, 0x02, 1, 0, 5, 0, 0xFF, 0xFF, 0, 1, 0, 2, 1,
                                     0x2A, 0, 0, 0, 0x40, 0x42, 0x0F, 0});
  return gwen + std::string(93, '\0');
}

std::string NewPlayers() {
  std::string gwen = harness::Bytes({4, 'G', 'w', 'e', 'n'}) + std::string(46, '\0') +
                     harness::Bytes({1, 'G'}) + std::string(19, '\0') +
                     harness::Bytes({0x10, 0x02, 1, 0, 5, 0, 0xFF, 0xFF, 0, 1, 0, 2, 1,
                                     0x2A, 0, 0, 0, 0x40, 0x42, 0x0F, 0}) +
                     std::string(7, '\0');
  return gwen + std::string(100, '\0');
}

TEST(ConvertProgram, ConvertsThePlayerFileAndSaysSo) {
  harness::TempDir dir;
  harness::WriteFile(dir / "YRKUSER.DAT", OldPlayers());
  // --status says what a conversion would do, and changes nothing.
  Process status = RunProgram(ConvertBinary(), nullptr, "--status");
  EXPECT_EQ(status.status, 10);
  EXPECT_EQ(status.output, "YRKUSER.DAT holds 2 players in the old record layout: a conversion would run.\n");
  EXPECT_EQ(harness::ReadFile(dir / "YRKUSER.DAT"), OldPlayers());

  Process run = RunProgram(ConvertBinary());

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output,
            "Conversion of YRKUSER.DAT complete.\n"
            "Do NOT use this program again, it will damage the new data file.\n");
  EXPECT_EQ(harness::ReadFile(dir / "YRKUSER.DAT"), NewPlayers());
  EXPECT_EQ(harness::ListDir(dir.Path()), std::vector<std::string>{"YRKUSER.DAT"});

  // A second run finds the new layout and changes nothing.
  Process again = RunProgram(ConvertBinary());

  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.output, "\nYRKUSER.DAT is already in the new record layout; nothing was changed.\n\n");
  EXPECT_EQ(harness::ReadFile(dir / "YRKUSER.DAT"), NewPlayers());
  EXPECT_EQ(harness::ListDir(dir.Path()), std::vector<std::string>{"YRKUSER.DAT"});
  status = RunProgram(ConvertBinary(), nullptr, "--status");
  EXPECT_EQ(status.status, 0);
  EXPECT_EQ(status.output, "YRKUSER.DAT holds 2 players in the new record layout: nothing to convert.\n");
}

TEST(ConvertProgram, PartialRecordEndsWithTheFatalReportAndItsStatus) {
  harness::TempDir dir;
  std::string dat = OldPlayers() + std::string(10, '\0');
  harness::WriteFile(dir / "YRKUSER.DAT", dat);

  Process run = RunProgram(ConvertBinary());

  EXPECT_EQ(run.status, 100);
  EXPECT_EQ(run.output.substr(0, 21), "Runtime error 100 at ");
  EXPECT_EQ(run.output.size(), 21u + 10u + 1u) << run.output;  // "XXXX:XXXX." and the line end
  EXPECT_EQ(harness::ReadFile(dir / "YRKUSER.DAT"), dat);
  EXPECT_EQ(harness::ListDir(dir.Path()), std::vector<std::string>{"YRKUSER.DAT"});
}

// Closing lines that never reached standard output are a write error at
// that point, before the replace, like any other failing step.
TEST(ConvertProgram, ClosingLinesOnAFullDeviceAreAWriteErrorBeforeTheReplace) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full on this host";
  harness::TempDir dir;
  harness::WriteFile(dir / "YRKUSER.DAT", OldPlayers());

  Process run = RunProgram(ConvertBinary(), "/dev/full");

  EXPECT_EQ(run.status, 101);
  EXPECT_EQ(harness::ReadFile(dir / "YRKUSER.DAT"), OldPlayers());
  EXPECT_EQ(harness::ListDir(dir.Path()), std::vector<std::string>{"YRKUSER.DAT"});
}

// The lock is a plain flock(2) lock: while any process holds one on the
// player file (here the test, as flock(1) would), the program changes
// nothing and says why.
TEST(ConvertProgram, APlayerFileLockedByAnotherProcessIsLeftAlone) {
  harness::TempDir dir;
  harness::WriteFile(dir / "YRKUSER.DAT", OldPlayers());
  int held = open((dir / "YRKUSER.DAT").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);

  Process run = RunProgram(ConvertBinary());
  Process status = RunProgram(ConvertBinary(), nullptr, "--status");
  close(held);

  EXPECT_EQ(status.status, 5);
  EXPECT_TRUE(status.output.starts_with("\nYRKUSER.DAT is in use by another program. Try again later.\n\n"))
      << status.output;
  EXPECT_EQ(run.status, 5);
  EXPECT_TRUE(run.output.starts_with("\nYRKUSER.DAT is in use by another program. Try again later.\n\n"
                                     "Runtime error 005 at "))
      << run.output;
  EXPECT_EQ(harness::ReadFile(dir / "YRKUSER.DAT"), OldPlayers());
  EXPECT_EQ(harness::ListDir(dir.Path()), std::vector<std::string>{"YRKUSER.DAT"});
}

TEST(ConvertProgram, MissingPlayerFileIsReportedWithStatusZero) {
  harness::TempDir dir;

  Process run = RunProgram(ConvertBinary());

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "\nError reseting YRKUSER.DAT, make sure it is in this directory!\n\n");
  EXPECT_EQ(harness::ListDir(dir.Path()), std::vector<std::string>{});
}

}  // namespace
