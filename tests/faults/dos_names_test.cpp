// The installer's files as the DOS rules name them: one file for both
// spellings, a read-only host file left as it was.
#include "shared_machine.h"

namespace {

using namespace shared_machine;

// ---- Install's files, as the DOS rules name them ------------------------------------

// A host file the user may not write is no file to replace: uninstall
// leaves it exactly as it was and ends with the report for 5.
TEST_F(SharedMachine, UninstallLeavesAReadOnlyHostFileAsItWas) {
  Put("LORD/3RDPARTY.DAT", kRegistered);
  Put("Yrk.CFG", kConfig);
  runs::ChildResult r = InstallerAsNobody({"u", "q"}, "LORD/3RDPARTY.DAT", 0444);
  ASSERT_NE(r.status, 120) << "could not drop privileges";
  EXPECT_EQ(r.status, 5);
  EXPECT_TRUE(harness::IsRuntimeReport(r.text.substr(0, r.text.find('|')), 5, "\r\n")) << r.text;
  EXPECT_EQ(ReadFile(dir / "LORD/3RDPARTY.DAT"), kRegistered);
  EXPECT_EQ(ListDir(dir / "LORD"), std::vector<std::string>{"3RDPARTY.DAT"});
}

// Whether Yrk.Cfg may be written is known before a line of the registration
// is: a file the user may only write (never read) is refused as the create,
// which opens it for both, would refuse it, with the host file left as it
// was. A wrong LORD directory is still told as such, whatever Yrk.Cfg is.
TEST_F(SharedMachine, InstallKnowsBeforeRegisteringWhetherYrkCfgMayBeWritten) {
  Put("LORD/3RDPARTY.DAT", kUnregistered);
  Put("Yrk.Cfg", "old");
  chmod((dir / "LORD/3RDPARTY.DAT").c_str(), 0666);
  // nobody's own, so that its replace could keep its owner
  if (geteuid() == 0) {
    ASSERT_EQ(chown((dir / "LORD/3RDPARTY.DAT").c_str(), kNobody, kNobody), 0);
  }
  runs::ChildResult r = InstallerAsNobody({"i", "q"}, "Yrk.Cfg", 0200);
  ASSERT_NE(r.status, 120) << "could not drop privileges";
  EXPECT_EQ(r.status, 5);
  EXPECT_TRUE(harness::IsRuntimeReport(r.text.substr(0, r.text.find('|')), 5, "\r\n")) << r.text;
  EXPECT_EQ(ReadFile(dir / "LORD/3RDPARTY.DAT"), kUnregistered);

  std::filesystem::remove(dir / "Yrk.Cfg");
  std::filesystem::create_directory(dir / "Yrk.Cfg");
  std::filesystem::remove_all(dir / "LORD");
  Outcome wrong_lord = harness::Rig({"i", "q"}).Drive('C', dir.Path()).Installer();
  EXPECT_EQ(wrong_lord.status, 0) << wrong_lord.plain;
  EXPECT_TRUE(harness::HasRowWith(wrong_lord.last, "C:\\LORD\\3RDPARTY.DAT not found.  Check Lord Path."))
      << harness::Rows(wrong_lord.last);
}

// Both spellings of the host file's name name one file, the first of the
// matching names in byte order, so the uninstall finds the registration the
// install made.
TEST_F(SharedMachine, InstallAndUninstallUseOneHostFileForBothSpellings) {
  Put("LORD/3RDPARTY.DAT", kUnregistered);
  Put("LORD/3rdparty.dat", "other\r\n");
  ASSERT_EQ(harness::Rig({"i", "q"}).Drive('C', dir.Path()).Installer().status, 0);
  EXPECT_EQ(ReadFile(dir / "LORD/3RDPARTY.DAT"), kInstalled);
  ASSERT_EQ(harness::Rig({"u", "q"}).Drive('C', dir.Path()).Installer().status, 0);
  EXPECT_EQ(ReadFile(dir / "LORD/3RDPARTY.DAT"), kUnregistered);
  EXPECT_EQ(ReadFile(dir / "LORD/3rdparty.dat"), "other\r\n");
  EXPECT_EQ(ListDir(dir / "LORD"), (std::vector<std::string>{"3RDPARTY.DAT", "3rdparty.dat"}));
}

}  // namespace
