// The built convert program, run as a process in a temporary directory.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "program.h"

namespace {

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
  harness::Ran status = harness::Run(harness::BinPath("convert"), {"--status"});
  EXPECT_EQ(status.status, 10);
  EXPECT_EQ(status.output, "YRKUSER.DAT holds 2 players in the old record layout: a conversion would run.\n");
  EXPECT_EQ(harness::ReadFile(dir / "YRKUSER.DAT"), OldPlayers());

  harness::Ran run = harness::Run(harness::BinPath("convert"));

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output,
            "Conversion of YRKUSER.DAT complete.\n"
            "Do NOT use this program again, it will damage the new data file.\n");
  EXPECT_EQ(harness::ReadFile(dir / "YRKUSER.DAT"), NewPlayers());
  EXPECT_EQ(harness::ListDir(dir.Path()), std::vector<std::string>{"YRKUSER.DAT"});

  // A second run finds the new layout and changes nothing.
  harness::Ran again = harness::Run(harness::BinPath("convert"));

  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.output, "\nYRKUSER.DAT is already in the new record layout; nothing was changed.\n\n");
  EXPECT_EQ(harness::ReadFile(dir / "YRKUSER.DAT"), NewPlayers());
  EXPECT_EQ(harness::ListDir(dir.Path()), std::vector<std::string>{"YRKUSER.DAT"});
  status = harness::Run(harness::BinPath("convert"), {"--status"});
  EXPECT_EQ(status.status, 0);
  EXPECT_EQ(status.output, "YRKUSER.DAT holds 2 players in the new record layout: nothing to convert.\n");
}

TEST(ConvertProgram, PartialRecordEndsWithTheFatalReportAndItsStatus) {
  harness::TempDir dir;
  std::string dat = OldPlayers() + std::string(10, '\0');
  harness::WriteFile(dir / "YRKUSER.DAT", dat);

  harness::Ran run = harness::Run(harness::BinPath("convert"));

  EXPECT_EQ(run.status, 100);
  EXPECT_EQ(run.output.substr(0, 21), "Runtime error 100 at ");
  EXPECT_EQ(run.output.size(), 21u + 10u + 1u) << run.output;  // "XXXX:XXXX." and the line end
  EXPECT_EQ(harness::ReadFile(dir / "YRKUSER.DAT"), dat);
  EXPECT_EQ(harness::ListDir(dir.Path()), std::vector<std::string>{"YRKUSER.DAT"});
}

// The closing lines come once the converted file is in place: lines that
// never reached standard output are a write error at that point, after the
// replace, and a second run finds the new layout and changes nothing.
TEST(ConvertProgram, ClosingLinesOnAFullDeviceAreAWriteErrorAfterTheReplace) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full on this host";
  harness::TempDir dir;
  harness::WriteFile(dir / "YRKUSER.DAT", OldPlayers());

  harness::Ran run = harness::Run(harness::BinPath("convert"), {}, {}, "", harness::Output::Failing);

  EXPECT_EQ(run.status, 101);
  EXPECT_EQ(harness::ReadFile(dir / "YRKUSER.DAT"), NewPlayers());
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

  harness::Ran run = harness::Run(harness::BinPath("convert"));
  harness::Ran status = harness::Run(harness::BinPath("convert"), {"--status"});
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

  harness::Ran run = harness::Run(harness::BinPath("convert"));

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "\nError reseting YRKUSER.DAT, make sure it is in this directory!\n\n");
  EXPECT_EQ(harness::ListDir(dir.Path()), std::vector<std::string>{});
}

}  // namespace
