// Files that belong to someone else, their access lists and modes: a replace
// keeps the owner, the group, the mode and the access list, drops set-ID
// bits, and a file with no write bit is read-only for root too.
#include "shared_machine.h"

namespace {

using namespace shared_machine;

// ---- Replacing a file that belongs to someone else ---------------------------

TEST_F(SharedMachine, UninstallOverASetUserIdHostFileDropsTheBitsAndKeepsItsOwner) {
  REQUIRE_ROOT();
  Put("LORD/3RDPARTY.DAT", kRegistered);
  Put("Yrk.CFG", kConfig);
  ASSERT_NO_FATAL_FAILURE(GiveToNobody("LORD/3RDPARTY.DAT", 07755));

  Outcome out = harness::Rig({"u", "q"}).Drive('C', dir.Path()).Installer();

  EXPECT_EQ(out.status, 0) << out.plain << harness::Rows(out.last);
  EXPECT_EQ(ReadFile(dir / "LORD/3RDPARTY.DAT"), kUnregistered);
  ExpectNobodys("LORD/3RDPARTY.DAT", 0755);
}

TEST_F(SharedMachine, ConversionKeepsThePlayerFilesOwnerSoTheGameCanStillWriteIt) {
  REQUIRE_ROOT();
  Put("YRKUSER.DAT", OldPlayer());
  ASSERT_NO_FATAL_FAILURE(GiveToNobody("YRKUSER.DAT", 02660));

  Outcome out = harness::Rig().Convert();

  EXPECT_EQ(out.status, 0) << out.plain;
  EXPECT_EQ(ReadFile(dir / "YRKUSER.DAT"), NewPlayer());
  ExpectNobodys("YRKUSER.DAT", 0660);
}

// ---- Access lists -----------------------------------------------------------------

std::string AccessList(const std::string& path) {
  char buf[1024];
  ssize_t n = getxattr(path.c_str(), "system.posix_acl_access", buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
}

// The operator gives the game's user write access by an access list entry;
// the replaced file keeps the list exactly (and so its group entry, not the
// mask as the group's bits). A file without a list gets none, even where
// the directory's default list gave one to the scratch file.
TEST_F(SharedMachine, TheReplacedFileKeepsItsAccessListAndGetsNoOther) {
  REQUIRE_ROOT();
  if (std::system("command -v setfacl >/dev/null") != 0) GTEST_SKIP() << "no setfacl (package acl)";
  struct Case {
    const char* name;
    const char* file;
    std::string content;
    std::string expected;
    std::function<Outcome()> run;
  };
  const std::vector<Case> cases = {
      {"conversion", "YRKUSER.DAT", OldPlayer(), NewPlayer(), [] { return harness::Rig().Convert(); }},
      {"uninstall", "LORD/3RDPARTY.DAT", kRegistered, kUnregistered,
       [&] { return harness::Rig({"u", "q"}).Drive('C', dir.Path()).Installer(); }},
  };
  for (const Case& c : cases) {
    for (bool listed : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (listed ? ", with a list" : ", without one, under a default list"));
      for (const std::string& name : ListDir(dir.Path())) std::filesystem::remove_all(dir / name);
      Put(c.file, c.content);
      Put("Yrk.CFG", kConfig);
      const std::string path = dir / c.file;
      ASSERT_EQ(chmod(path.c_str(), 0644), 0);
      const std::string parent = std::filesystem::path(path).parent_path();
      const std::string command = listed ? "setfacl -m u:nobody:rw '" + path + "'"
                                         : "setfacl -d -m u:nobody:rwx '" + parent + "' && setfacl -b '" + path + "'";
      if (std::system(command.c_str()) != 0) GTEST_SKIP() << "no access lists on this file system";
      const std::string list = AccessList(path);
      const mode_t mode = StatOf(c.file).st_mode & 07777;
      ASSERT_EQ(list.empty(), !listed);

      Outcome out = c.run();

      EXPECT_EQ(out.status, 0) << out.plain;
      EXPECT_EQ(ReadFile(path), c.expected);
      EXPECT_EQ(AccessList(path), list);
      EXPECT_EQ(StatOf(c.file).st_mode & 07777, mode);
    }
  }
}

// ---- Read-only for everyone -------------------------------------------------------------

// A file with no write bit is read-only to root as well, as DOS's read-only
// attribute was to everyone: each flow answers as its failure handling says
// for a file it may not write, and the file stays as it was.
TEST_F(SharedMachine, AFileWithNoWriteBitIsReadOnlyForRootToo) {
  REQUIRE_ROOT();
  struct Case {
    const char* name;
    const char* file;
    std::string content;
    std::function<Outcome()> run;
    std::function<void(const Outcome&)> check;
  };
  const std::string weapons = harness::Bytes({3, 'O', 'n', 'e'}) + std::string(20 + 21 * 8, '\0');
  const std::vector<Case> cases = {
      {"conversion", "YRKUSER.DAT", OldPlayer(), [] { return harness::Rig().Convert(); },
       [](const Outcome& out) {
         EXPECT_EQ(out.status, 0);
         EXPECT_EQ(out.plain, "\nError reseting YRKUSER.DAT, make sure it is in this directory!\n\n");
       }},
      {"install", "LORD/3RDPARTY.DAT", kUnregistered, [&] { return harness::Rig({"i", "q"}).Drive('C', dir.Path()).Installer(); },
       [](const Outcome& out) {
         EXPECT_EQ(out.status, 0);
         EXPECT_TRUE(harness::HasRowWith(out.last, "C:\\LORD\\3RDPARTY.DAT not found.  Check Lord Path.")) << harness::Rows(out.last);
       }},
      {"uninstall", "LORD/3RDPARTY.DAT", kRegistered, [&] { return harness::Rig({"u", "q"}).Drive('C', dir.Path()).Installer(); },
       [](const Outcome& out) {
         EXPECT_EQ(out.status, 5);
         EXPECT_TRUE(harness::IsRuntimeReport(out.plain, 5, "\r\n")) << out.plain;
       }},
      {"editor", "Weapons.Dat", weapons, [] { return harness::Rig({"q"}).Editor(); },
       [](const Outcome& out) { EXPECT_NE(out.status, 0) << out.plain; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& name : ListDir(dir.Path())) std::filesystem::remove_all(dir / name);
    Put(c.file, c.content);
    Put("Yrk.CFG", kConfig);
    ASSERT_EQ(chmod((dir / c.file).c_str(), 0444), 0);

    Outcome out = c.run();

    c.check(out);
    EXPECT_EQ(ReadFile(dir / c.file), c.content);
    EXPECT_EQ(StatOf(c.file).st_mode & 07777, 0444u);
  }
}

}  // namespace
