// Replacing files on a shared machine: what another user, a crash before, or
// a starved process can do to the one way files are written, and what each
// flow does about it.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data_files.h"
#include "file_limits.h"
#include "files.h"
#include "harness.h"
#include "host_game.h"
#include "rig.h"
#include "unprivileged.h"

namespace {

using harness::FileExists;
using harness::ListDir;
using harness::Outcome;
using harness::ReadFile;

constexpr uid_t kNobody = 65534;
constexpr uid_t kGame = 4242;  // the game's own user, with no name on this machine

const std::string kHostOld = harness::kOtherModule;
const std::string kHostRegistered = kHostOld + harness::kRegistration;
using harness::kConfig;
const std::string kSecret = "root's own secret\n";

class ReplaceAttack : public ::testing::Test {
 protected:
  struct stat StatOf(const std::string& relative) {
    struct stat st {};
    EXPECT_EQ(lstat((dir / relative).c_str(), &st), 0) << relative;
    return st;
  }
  Outcome Installer(std::vector<std::string> keys, const dos::FaultPlan& plan = {}) {
    return harness::Rig(std::move(keys)).Drive('C', dir.Path()).Faults(plan).Installer();
  }

  harness::TempDir elsewhere;
  harness::TempDir dir;  // made last: the working directory
};

// ---- Reading what the lock holds -------------------------------------------------------

// The game user swaps a root-only file in for the host file while root's
// uninstall runs, and swaps the host file back just before the replace: the
// uninstall reads only the file it locked, so no copy of the secret is made
// under anyone's owner, and the host file comes out as it should.
TEST_F(ReplaceAttack, UninstallReadsOnlyTheLockedHostFileWhateverIsSwappedUnderItsName) {
  REQUIRE_ROOT();
  auto prepare = [&] {
    std::filesystem::remove_all(dir / "LORD");
    dir.Put("LORD/3RDPARTY.DAT", kHostRegistered);
    ASSERT_EQ(chown((dir / "LORD/3RDPARTY.DAT").c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod((dir / "LORD/3RDPARTY.DAT").c_str(), 0644), 0);
    dir.Put("LORD/secret", kSecret);
    ASSERT_EQ(chmod((dir / "LORD/secret").c_str(), 0600), 0);
    dir.Put("Yrk.Cfg", kConfig);
  };
  prepare();
  const long ops = Installer({"u", "q"}).operations;
  ASSERT_GT(ops, 2);
  for (long n = 1; n < ops; ++n) {
    SCOPED_TRACE("swapped in before operation " + std::to_string(n));
    prepare();
    harness::Rig rig({"u", "q"});
    rig.Drive('C', dir.Path());
    dos::FaultPlan plan;
    plan.before_at = n;
    plan.before = [&] {
      std::filesystem::rename(dir / "LORD/3RDPARTY.DAT", dir / "LORD/theirs");
      std::filesystem::rename(dir / "LORD/secret", dir / "LORD/3RDPARTY.DAT");
      rig.Files().Faults().before_at = ops;  // and back just before the replace
      rig.Files().Faults().before = [&] {
        std::filesystem::rename(dir / "LORD/3RDPARTY.DAT", dir / "LORD/secret");
        std::filesystem::rename(dir / "LORD/theirs", dir / "LORD/3RDPARTY.DAT");
      };
    };
    rig.Faults(plan).Installer();
    for (const std::string& name : ListDir(dir / "LORD")) {
      if (ReadFile(dir / "LORD/" + name).find("secret") == std::string::npos) continue;
      struct stat st = StatOf("LORD/" + name);
      EXPECT_EQ(st.st_uid, 0u) << name << " holds the secret under another owner";
      EXPECT_EQ(st.st_mode & 0777, 0600u) << name << " holds the secret readable to others";
    }
    // The secret whole where the swaps left it; the host file as it was or
    // without its registration.
    const std::string host = ReadFile(dir / "LORD/3RDPARTY.DAT");
    if (FileExists(dir / "LORD/secret")) {
      EXPECT_EQ(ReadFile(dir / "LORD/secret"), kSecret);
      EXPECT_TRUE(host == kHostOld || host == kHostRegistered) << host;
    } else {
      EXPECT_EQ(host, kSecret);
    }
    if (HasFailure()) return;
  }
}

// ---- Locks across the replace ---------------------------------------------------------

// Another editor starting at any moment of this one's first start or save
// finds every data file there locked: the lock passes from the old file to
// the new one with the replace, and a new file is locked before it has a
// name.
TEST_F(ReplaceAttack, EveryDataFileStaysLockedAcrossItsReplace) {
  for (bool first_start : {true, false}) {
    SCOPED_TRACE(first_start ? "first start" : "save");
    auto prepare = [&] {
      for (const char* name : {"Weapons.Dat", "Armour.Dat", "Russian.Dat"}) std::filesystem::remove(dir / name);
      if (first_start) return;
      dir.Put("Weapons.Dat", harness::kOwnWeapons);
      dir.Put("Armour.Dat", harness::kOwnArmour);
      dir.Put("Russian.Dat", harness::kOwnRussian);
    };
    const std::vector<std::string> keys = {"w", "1", "Sword\r", "q", "q"};
    prepare();
    const long ops = harness::Rig(keys).Editor().operations;
    for (long n = 1; n <= ops; ++n) {
      SCOPED_TRACE("before operation " + std::to_string(n));
      prepare();
      dos::FaultPlan plan;
      plan.before_at = n;
      plan.before = [&] {
        dos::IoStatus io;
        dos::FileSystem other(io, dos::DriveMap{});
        for (const char* name : {"Weapons.Dat", "Armour.Dat", "Russian.Dat"}) {
          dos::FileLock lock(other);
          const dos::FileLock::State state = lock.Take(name);
          EXPECT_TRUE(state == dos::FileLock::State::Busy || state == dos::FileLock::State::Missing) << name;
          if (!first_start) {
            EXPECT_EQ(state, dos::FileLock::State::Busy) << name;
          }
        }
      };
      EXPECT_EQ(harness::Rig(keys).Faults(plan).Editor().status, 0);
      if (HasFailure()) return;
    }
  }
}

// ---- The order of the install ----------------------------------------------------------

// A link another user plants as Yrk.Cfg at any moment of the install is
// never written through, and the install never leaves a registration that
// has no Yrk.Cfg beside it, which no uninstall could find.
TEST_F(ReplaceAttack, ALinkPlantedAsYrkCfgDuringTheInstallNeverLeavesARegistrationWithoutIt) {
  REQUIRE_ROOT();
  const std::string victim = elsewhere / "victim";
  auto prepare = [&] {
    std::filesystem::remove_all(dir / "LORD");
    std::filesystem::remove(dir / "Yrk.Cfg");
    dir.Put("LORD/3RDPARTY.DAT", kHostOld);
    harness::WriteFile(victim, kSecret);
  };
  prepare();
  const long ops = Installer({"i", "q"}).operations;
  ASSERT_EQ(ReadFile(dir / "LORD/3RDPARTY.DAT"), kHostRegistered);
  for (long n = 1; n <= ops; ++n) {
    SCOPED_TRACE("planted before operation " + std::to_string(n));
    prepare();
    dos::FaultPlan plan;
    plan.before_at = n;
    plan.before = [&] {
      if (FileExists(dir / "Yrk.Cfg")) return;
      ASSERT_EQ(symlink(victim.c_str(), (dir / "Yrk.Cfg").c_str()), 0);
      ASSERT_EQ(lchown((dir / "Yrk.Cfg").c_str(), kNobody, kNobody), 0);
    };
    Installer({"i", "q"}, plan);
    EXPECT_EQ(ReadFile(victim), kSecret);
    if (ReadFile(dir / "LORD/3RDPARTY.DAT") == kHostRegistered) {
      EXPECT_FALSE(std::filesystem::is_symlink(dir / "Yrk.Cfg"));
      EXPECT_EQ(ReadFile(dir / "Yrk.Cfg"), kConfig) << "a registration without its Yrk.Cfg";
    } else {
      EXPECT_EQ(ReadFile(dir / "LORD/3RDPARTY.DAT"), kHostOld);
    }
    EXPECT_EQ(ListDir(dir / "LORD"), std::vector<std::string>{"3RDPARTY.DAT"});
    if (HasFailure()) return;
  }
}

// ---- Owners that cannot be kept --------------------------------------------------------

// An operator who is not root, given write access by an access list to the
// game's files, runs each writing flow: a replacement would be the
// operator's file, which the game could no longer write, so each flow
// refuses before it writes anything, with a line naming the owner.
TEST_F(ReplaceAttack, AReplaceThatCouldNotKeepTheGamesOwnerIsRefusedBeforeAnythingIsWritten) {
  REQUIRE_ROOT();
  if (std::system("command -v setfacl >/dev/null 2>&1") != 0) GTEST_SKIP() << "setfacl is not installed";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // the game's
    std::function<Outcome()> run;
    int status;
    const char* line;
    std::vector<std::pair<std::string, std::string>> own{};  // the operator's
  };
  const std::string game = std::to_string(kGame);
  const std::string owner_line = " belongs to " + game + ": run as " + game + " or as root.";
  const std::vector<Case> cases = {
      {"convert", {{"YRKUSER.DAT", harness::kPlayersOld}}, [] { return harness::Rig().Convert(); }, 5, "YRKUSER.DAT"},
      {"save",
       {{"Weapons.Dat", harness::kOwnWeapons}, {"Armour.Dat", harness::kOwnArmour}, {"Russian.Dat", harness::kOwnRussian}},
       [] { return harness::Rig({"q"}).Editor(); }, 5, "Weapons.Dat"},
      {"install", {{"LORD/3RDPARTY.DAT", kHostOld}}, [&] { return Installer({"i", "q"}); }, 0, "C:\\LORD\\3rdParty.Dat"},
      {"uninstall", {{"LORD/3RDPARTY.DAT", kHostRegistered}, {"Yrk.Cfg", kConfig}},
       [&] { return Installer({"u", "q"}); }, 5, "C:\\LORD\\3rdparty.dat"},
      {"install over the game's Yrk.Cfg", {{"Yrk.Cfg", "old\r\n"}}, [&] { return Installer({"i", "q"}); }, 5,
       "Yrk.Cfg", {{"LORD/3RDPARTY.DAT", kHostOld}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) std::filesystem::remove_all(e.path());
    std::filesystem::create_directories(dir / "LORD");
    // The directories are the operator's (a Yrk.Cfg in one anyone may
    // change leads nowhere); the files in them the game's.
    for (const std::string& own : {dir.Path(), dir / "LORD"}) {
      ASSERT_EQ(chown(own.c_str(), kNobody, kNobody), 0);
      ASSERT_EQ(chmod(own.c_str(), 0755), 0);
    }
    for (const auto& [path, bytes] : c.files) {
      dir.Put(path, bytes);
      ASSERT_EQ(chown((dir / path).c_str(), kGame, kGame), 0);
      ASSERT_EQ(chmod((dir / path).c_str(), 0640), 0);
      const std::string grant = "setfacl -m u:nobody:rw '" + (dir / path) + "'";
      if (std::system(grant.c_str()) != 0) GTEST_SKIP() << "this file system keeps no access lists";
    }
    for (const auto& [path, bytes] : c.own) {
      dir.Put(path, bytes);
      ASSERT_EQ(chown((dir / path).c_str(), kNobody, kNobody), 0);
    }
    const std::vector<std::string> before = ListDir(dir.Path());
    const std::vector<std::string> lord_before = ListDir(dir / "LORD");
    runs::ChildResult r = runs::RunUnprivileged(c.run);
    ASSERT_NE(r.status, 120) << "could not drop privileges";
    EXPECT_EQ(r.status, c.status) << r.text;
    EXPECT_NE(r.text.find(std::string(c.line) + owner_line), std::string::npos) << r.text;
    for (const auto& [path, bytes] : c.files) {
      EXPECT_EQ(ReadFile(dir / path), bytes) << path;
      EXPECT_EQ(StatOf(path).st_uid, kGame) << path << " was taken from the game";
    }
    for (const auto& [path, bytes] : c.own) EXPECT_EQ(ReadFile(dir / path), bytes) << path;
    EXPECT_EQ(ListDir(dir.Path()), before);
    EXPECT_EQ(ListDir(dir / "LORD"), lord_before);
  }
}

// The game user runs a writing flow on its own files, of a group it is not
// in: the copy could not keep the group, so the flow refuses with 5 before it
// writes anything, and its line names the group as the obstacle, not the
// owner the user already is.
TEST_F(ReplaceAttack, AReplaceOfTheRunnersOwnFileOfAnotherGroupNamesTheGroup) {
  REQUIRE_ROOT();
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::function<Outcome()> run;
    const char* line;
  };
  const std::string document = [] {
    harness::TempDir scratch;
    return harness::Rig().Export().out;  // the defaults
  }();
  const Case cases[] = {
      {"convert", {{"YRKUSER.DAT", harness::kPlayersOld}}, [] { return harness::Rig().Convert(); }, "YRKUSER.DAT"},
      {"import",
       {{"Weapons.Dat", harness::kOwnWeapons}, {"Armour.Dat", harness::kOwnArmour}, {"Russian.Dat", harness::kOwnRussian}},
       [&] { return harness::Rig().Import("-", document); }, "Weapons.Dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) std::filesystem::remove_all(e.path());
    ASSERT_EQ(chown(dir.Path().c_str(), kNobody, kNobody), 0);
    for (const auto& [path, bytes] : c.files) {
      dir.Put(path, bytes);
      ASSERT_EQ(chown((dir / path).c_str(), kNobody, kGame), 0);
      ASSERT_EQ(chmod((dir / path).c_str(), 0640), 0);
    }
    runs::ChildResult r = runs::RunUnprivileged(c.run);
    ASSERT_NE(r.status, 120) << "could not drop privileges";
    EXPECT_EQ(r.status, 5) << r.text;
    EXPECT_NE(r.text.find(std::string(c.line) + " is of a group this user is not in: run as root."), std::string::npos)
        << r.text;
    EXPECT_EQ(r.text.find("belongs to"), std::string::npos) << r.text;
    for (const auto& [path, bytes] : c.files) {
      EXPECT_EQ(ReadFile(dir / path), bytes) << path;
      EXPECT_EQ(StatOf(path).st_gid, kGame) << path;
    }
    ASSERT_EQ(chown(dir.Path().c_str(), 0, 0), 0);
  }
}

// ---- Files of the operator's own choosing ----------------------------------------------

// The game user plants a file open to all in a directory everyone may
// write, under the name root is about to export to: the export is root's
// own file, with the permissions a new file gets, not the planter's.
TEST_F(ReplaceAttack, AnExportOverAFilePlantedInASharedDirectoryIsTheOperatorsOwn) {
  REQUIRE_ROOT();
  dir.Put("Weapons.Dat", harness::kOwnWeapons);
  dir.Put("Armour.Dat", harness::kOwnArmour);
  dir.Put("Russian.Dat", harness::kOwnRussian);
  const std::string doc = harness::Rig().Export().out;
  std::filesystem::create_directory(dir / "shared");
  ASSERT_EQ(chmod((dir / "shared").c_str(), 01777), 0);
  dir.Put("shared/settings.toml", "planted\n");
  ASSERT_EQ(chown((dir / "shared/settings.toml").c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod((dir / "shared/settings.toml").c_str(), 0666), 0);

  const mode_t mask = umask(022);
  Outcome out = harness::Rig().Export("shared/settings.toml");
  umask(mask);

  EXPECT_EQ(out.status, 0) << out.plain << out.err;
  EXPECT_EQ(ReadFile(dir / "shared/settings.toml"), doc);
  struct stat st = StatOf("shared/settings.toml");
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// ---- Files mostly of holes -------------------------------------------------------------

// A host file of a few bytes and a gibibyte of holes: uninstall copies it
// line by line, which would write the holes out as real zeros (past every
// quota, the result the game user's), so it refuses and leaves it alone; the
// install's copy keeps the holes as holes.
TEST_F(ReplaceAttack, AHostFileOfHolesIsNeverCopiedIntoRealBytes) {
  constexpr std::uintmax_t kGiB = std::uintmax_t{1} << 30;
  auto hollow = [&](const std::string& start) {
    std::filesystem::remove_all(dir / "LORD");
    dir.Put("LORD/3RDPARTY.DAT", start);
    std::filesystem::resize_file(dir / "LORD/3RDPARTY.DAT", kGiB);
  };
  auto held = [&] { return static_cast<std::uintmax_t>(StatOf("LORD/3RDPARTY.DAT").st_blocks) * 512; };
  dir.Put("Yrk.Cfg", kConfig);
  hollow(kHostRegistered);
  if (held() > (1u << 20)) GTEST_SKIP() << "this file system keeps no holes";

  Outcome un = Installer({"u", "q"});
  EXPECT_EQ(un.status, 0);
  bool said = false;
  for (int y = 0; y < dos::kScreenHeight; ++y)
    said = said || un.last.Row(y).find("is far larger than the disk space it takes") != std::string::npos;
  EXPECT_TRUE(said) << harness::Rows(un.last);
  EXPECT_EQ(std::filesystem::file_size(dir / "LORD/3RDPARTY.DAT"), kGiB);
  EXPECT_LT(held(), std::uintmax_t{1} << 20);
  EXPECT_EQ(ListDir(dir / "LORD"), std::vector<std::string>{"3RDPARTY.DAT"});

  std::filesystem::remove(dir / "Yrk.Cfg");
  hollow(kHostOld);
  Outcome in = Installer({"i", "q"});
  EXPECT_EQ(in.status, 0) << in.plain;
  EXPECT_GT(std::filesystem::file_size(dir / "LORD/3RDPARTY.DAT"), kGiB);
  EXPECT_LT(held(), std::uintmax_t{1} << 20) << "the holes were written out";
}

// ---- Few descriptors -------------------------------------------------------------------

// The conversion run with every limit on open files from what the process
// already holds upwards: each ends done or with the report of the failure it
// met (4, too many open files), never with an open's or a create's message
// and status 0 as though the file were missing, and none leaves YRKUSER.NEW
// behind or the player file changed by half.
TEST_F(ReplaceAttack, UnderEveryDescriptorLimitConvertReportsWhatFailedAndLeavesNoScratchFile) {
  bool converted = false;
  for (int more = 1; more <= 16 && !converted; ++more) {
    SCOPED_TRACE("room for " + std::to_string(more) + " more descriptors");
    harness::WriteFile(dir / "YRKUSER.DAT", harness::kPlayersOld);
    std::filesystem::remove(dir / "YRKUSER.NEW");
    pid_t pid = fork();
    if (pid == 0) {
      // Only the standard three open, so the limit is what the run may open.
      std::vector<int> open;
      for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(e.path().filename().string());
        if (fd > 2) open.push_back(fd);
      }
      for (int fd : open) close(fd);
      // The run's own objects made once before the limit, so that what the
      // test build's checkers open for their first look is not counted.
      { harness::Rig warm; (void)warm.Files().Resolve("YRKUSER.DAT"); }
      const rlim_t limit = static_cast<rlim_t>(3 + more);
      struct rlimit lim {limit, limit};
      if (setrlimit(RLIMIT_NOFILE, &lim) != 0) _exit(120);
      Outcome out = harness::Rig().Convert();
      const bool said_create = out.plain.find("Error writing YRKUSER.NEW") != std::string::npos;
      const bool said_open = out.plain.find("Error reseting YRKUSER.DAT") != std::string::npos;
      _exit(out.status == 0 && (said_create || said_open) ? 200 : out.status);
    }
    const int status = harness::ExitStatusOf(pid);
    ASSERT_NE(status, 120);
    EXPECT_TRUE(status == 0 || status == 4) << "status " << status << (status == 200 ? ", said as a message" : "");
    EXPECT_FALSE(FileExists(dir / "YRKUSER.NEW"));
    const std::string players = ReadFile(dir / "YRKUSER.DAT");
    EXPECT_TRUE(players == harness::kPlayersOld || players == harness::kPlayersNew);
    converted = status == 0;
    if (HasFailure()) return;
  }
  EXPECT_TRUE(converted) << "no limit let the conversion finish";
}

// ---- What a crash left -----------------------------------------------------------------

// Each flow's scratch file has one fixed name; one that a crash left (a
// regular file of that name) is removed by the next run of the same flow,
// which then finishes the work; one that is a link is removed without
// anything written through it.
TEST_F(ReplaceAttack, TheNextRunOfAFlowRemovesTheScratchFileACrashLeftAndFinishes) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::string leftover;
    std::function<Outcome()> run;
  };
  const std::vector<std::pair<std::string, std::string>> data = {
      {"Weapons.Dat", harness::kOwnWeapons}, {"Armour.Dat", harness::kOwnArmour}, {"Russian.Dat", harness::kOwnRussian}};
  auto with = [&](std::vector<std::pair<std::string, std::string>> more) {
    more.insert(more.end(), data.begin(), data.end());
    return more;
  };
  const std::vector<Case> cases = {
      {"save", data, "Weapons.Dat.new", [] { return harness::Rig({"w", "1", "Sword\r", "q", "q"}).Editor(); }},
      {"export", with({{"settings.toml", "old\n"}}), "settings.toml.new",
       [] { return harness::Rig().Export("settings.toml"); }},
      {"install host file", {{"LORD/3RDPARTY.DAT", kHostOld}}, "LORD/3RDPARTY.DAT.new",
       [&] { return Installer({"i", "q"}); }},
      {"install Yrk.Cfg", {{"LORD/3RDPARTY.DAT", kHostOld}, {"Yrk.Cfg", "old\r\n"}}, "Yrk.Cfg.new",
       [&] { return Installer({"i", "q"}); }},
      {"uninstall", {{"LORD/3RDPARTY.DAT", kHostRegistered}, {"Yrk.Cfg", kConfig}}, "LORD/3rdparty.cse",
       [&] { return Installer({"u", "q"}); }},
      {"convert", {{"YRKUSER.DAT", harness::kPlayersOld}}, "YRKUSER.NEW", [] { return harness::Rig().Convert(); }},
  };
  const std::string victim = elsewhere / "victim";
  for (const Case& c : cases) {
    for (bool as_link : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (as_link ? ", left as a link" : ", left as a file"));
      auto prepare = [&] {
        for (const auto& e : std::filesystem::directory_iterator(dir.Path())) std::filesystem::remove_all(e.path());
        std::filesystem::create_directories(dir / "LORD");
        for (const auto& [path, bytes] : c.files) dir.Put(path, bytes);
      };
      prepare();
      ASSERT_EQ(c.run().status, 0);
      std::vector<std::pair<std::string, std::string>> clean;
      for (const std::string& d : {std::string("."), std::string("LORD")})
        for (const std::string& name : ListDir(dir / d))
          if (name != "LORD") clean.emplace_back(d + "/" + name, ReadFile(dir / d + "/" + name));

      prepare();
      harness::WriteFile(victim, kSecret);
      if (as_link) {
        ASSERT_EQ(symlink(victim.c_str(), (dir / c.leftover).c_str()), 0);
      } else {
        dir.Put(c.leftover, "half a file a crash left");
        ASSERT_EQ(chmod((dir / c.leftover).c_str(), 0600), 0);
      }
      Outcome out = c.run();
      EXPECT_EQ(out.status, 0) << out.plain << harness::Rows(out.last);
      std::vector<std::pair<std::string, std::string>> now;
      for (const std::string& d : {std::string("."), std::string("LORD")})
        for (const std::string& name : ListDir(dir / d))
          if (name != "LORD") now.emplace_back(d + "/" + name, ReadFile(dir / d + "/" + name));
      EXPECT_EQ(now, clean) << "the run did not end as an undisturbed one";
      EXPECT_EQ(ReadFile(victim), kSecret);
      if (HasFailure()) return;
    }
  }
}

// A data file the operator linked into another directory is replaced there,
// through a scratch file of the same fixed name beside the file it leads
// to: a leftover of it is removed, and nothing of another name is left.
TEST_F(ReplaceAttack, AScratchFileBesideALinksTargetHasTheOneFixedName) {
  dir.Put("Armour.Dat", harness::kOwnArmour);
  dir.Put("Russian.Dat", harness::kOwnRussian);
  harness::WriteFile(elsewhere / "weapons.dat", harness::kOwnWeapons);
  ASSERT_EQ(symlink((elsewhere / "weapons.dat").c_str(), (dir / "Weapons.Dat").c_str()), 0);
  harness::WriteFile(elsewhere / "weapons.dat.new", "half a file a crash left");

  Outcome out = harness::Rig({"w", "1", "Sword\r", "q", "q"}).Editor();

  EXPECT_EQ(out.status, 0) << out.plain;
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "Weapons.Dat"));
  EXPECT_EQ(ReadFile(elsewhere / "weapons.dat").substr(0, 6), harness::NameRecord("Sword").substr(0, 6));
  EXPECT_EQ(ListDir(elsewhere.Path()), std::vector<std::string>{"weapons.dat"});
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"Armour.Dat", "Russian.Dat", "Weapons.Dat"}));
}

// --status tells of a scratch file an interrupted install or uninstall left.
TEST_F(ReplaceAttack, StatusMentionsAScratchFileAnInterruptedRunLeft) {
  dir.Put("LORD/3RDPARTY.DAT", kHostRegistered);
  dir.Put("LORD/IGM/YRK/Yrk.EXE", "");
  dir.Put("Yrk.Cfg", kConfig);
  Outcome plain = harness::Rig().Drive('C', dir.Path()).Command(install::Command::Status);
  EXPECT_EQ(plain.plain.find("interrupted"), std::string::npos) << plain.plain;
  for (const char* left : {"LORD/3rdparty.cse", "LORD/3RDPARTY.DAT.new", "Yrk.Cfg.new"}) {
    SCOPED_TRACE(left);
    dir.Put(left, "half");
    Outcome out = harness::Rig().Drive('C', dir.Path()).Command(install::Command::Status);
    EXPECT_EQ(out.status, 0);
    EXPECT_NE(out.plain.find("was left by an interrupted run; the next install or uninstall removes it."),
              std::string::npos)
        << out.plain;
    std::filesystem::remove(dir / left);
  }
}

// What --status says of a leftover is true: the next install and the next
// uninstall, by command or from the menu, registered or not, each remove
// every scratch file either of them leaves (a file, or a link without
// anything written through it), and --status names it no more.
TEST_F(ReplaceAttack, TheNextInstallOrUninstallRemovesEveryLeftoverStatusNames) {
  struct Flow {
    const char* name;
    std::string host;  // 3RDPARTY.DAT as the flow finds it
    std::function<Outcome()> run;
  };
  auto command = [&](install::Command what) {
    return [this, what] { return harness::Rig().Drive('C', dir.Path()).Command(what); };
  };
  const Flow flows[] = {
      {"install command", kHostOld,
       [&] { return harness::Rig().Drive('C', dir.Path()).Command(install::Command::Install, "C:\\LORD\\", "C:\\"); }},
      {"menu I", kHostOld, [&] { return Installer({"i", "q"}); }},
      {"uninstall command", kHostRegistered, command(install::Command::Uninstall)},
      {"uninstall command, nothing registered", kHostOld, command(install::Command::Uninstall)},
      {"menu U", kHostRegistered, [&] { return Installer({"u", "q"}); }},
      {"menu U, nothing registered", kHostOld, [&] { return Installer({"u", "q"}); }},
  };
  const std::string victim = elsewhere / "victim";
  for (const Flow& flow : flows) {
    for (const char* left : {"LORD/3rdparty.cse", "LORD/3RDPARTY.DAT.new", "Yrk.Cfg.new"}) {
      for (bool as_link : {false, true}) {
        SCOPED_TRACE(std::string(flow.name) + ", " + left + (as_link ? " left as a link" : " left as a file"));
        for (const auto& e : std::filesystem::directory_iterator(dir.Path())) std::filesystem::remove_all(e.path());
        dir.Put("LORD/3RDPARTY.DAT", flow.host);
        dir.Put("Yrk.Cfg", kConfig);
        dir.Put("Yrk.Exe", "");
        dir.Put("LORD/Player.dat", "");
        harness::WriteFile(victim, kSecret);
        if (as_link) {
          ASSERT_EQ(symlink(victim.c_str(), (dir / left).c_str()), 0);
        } else {
          dir.Put(left, "half a file a crash left");
        }
        const std::string said = std::filesystem::path(left).filename().string() +
                                 " was left by an interrupted run; the next install or uninstall removes it.";
        Outcome before = harness::Rig().Drive('C', dir.Path()).Command(install::Command::Status);
        if (!as_link) {
          EXPECT_NE(before.plain.find(said), std::string::npos) << before.plain;
        }

        Outcome out = flow.run();

        EXPECT_EQ(out.status, 0) << out.plain << out.err << harness::Rows(out.last);
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / left))) << left << " is still there";
        EXPECT_EQ(ReadFile(victim), kSecret);
        Outcome after = harness::Rig().Drive('C', dir.Path()).Command(install::Command::Status);
        EXPECT_EQ(after.plain.find("interrupted"), std::string::npos) << after.plain;
        if (HasFailure()) return;
      }
    }
  }
}

// convert --status tells of a YRKUSER.NEW a killed conversion left, and what
// it says holds: the next convert removes it (a file, or a link without
// anything written through it) however that run ends, once it has a player
// file to work on; without one, it is left alone.
TEST_F(ReplaceAttack, ConvertStatusMentionsAYrkuserNewLeftAndTheNextConvertRemovesIt) {
  const std::string left = "YRKUSER.NEW was left by an interrupted run; ";
  struct Case {
    const char* name;
    std::optional<std::string> player;  // YRKUSER.DAT, if any
    std::string promise;
  };
  const Case cases[] = {
      {"old layout", harness::kPlayersOld, "the next convert removes it."},
      {"new layout", harness::kPlayersNew, "the next convert removes it."},
      {"empty", std::string(), "the next convert removes it."},
      {"no player file", std::nullopt, "convert leaves it alone while there is no YRKUSER.DAT."},
  };
  const std::string victim = elsewhere / "victim";
  for (const Case& c : cases) {
    for (bool as_link : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (as_link ? ", left as a link" : ", left as a file"));
      for (const auto& e : std::filesystem::directory_iterator(dir.Path())) std::filesystem::remove_all(e.path());
      if (c.player) dir.Put("YRKUSER.DAT", *c.player);
      const Outcome clean = harness::Rig().ConvertStatus();
      harness::WriteFile(victim, kSecret);
      if (as_link) {
        ASSERT_EQ(symlink(victim.c_str(), (dir / "YRKUSER.NEW").c_str()), 0);
      } else {
        dir.Put("YRKUSER.NEW", "half a file a crash left");
      }

      Outcome status = harness::Rig().ConvertStatus();
      if (!as_link) {
        EXPECT_EQ(status.plain, clean.plain + left + c.promise + "\n");
      }
      EXPECT_EQ(status.status, clean.status);

      Outcome run = harness::Rig().Convert();
      EXPECT_EQ(run.status, 0) << run.plain;
      EXPECT_EQ(ReadFile(victim), kSecret);
      const bool gone = !std::filesystem::exists(std::filesystem::symlink_status(dir / "YRKUSER.NEW"));
      EXPECT_EQ(gone, c.player.has_value()) << run.plain;
      if (gone) {
        EXPECT_EQ(harness::Rig().ConvertStatus().plain.find("interrupted"), std::string::npos);
      }
      if (HasFailure()) return;
    }
  }
}

// A save whose copies the disk cannot hold, by Q or by --import, ends with
// the report for that first failure (101), not the 103 that writing to the
// file it could not begin would say; every data file stays as it was, and
// no copy is left.
TEST_F(ReplaceAttack, ASaveOnAFullDiskReportsTheFullDisk) {
  const std::string document = [] {
    harness::TempDir scratch;
    return harness::Rig().Export().out;  // the defaults
  }();
  struct Case {
    const char* name;
    std::function<Outcome()> run;
  };
  const Case cases[] = {
      {"Q", [] { return harness::Rig({"w", "1", "Sword\r", "q", "q"}).Editor(); }},
      {"--import", [&] { return harness::Rig().Import("-", document); }},
  };
  const std::vector<std::pair<std::string, std::string>> own = {
      {"Weapons.Dat", harness::kOwnWeapons}, {"Armour.Dat", harness::kOwnArmour}, {"Russian.Dat", harness::kOwnRussian}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [name, bytes] : own) dir.Put(name, bytes);
    Outcome out;
    {
      harness::FileSizeLimit nearly_full(100);  // no name file fits, the roulette file does
      out = c.run();
    }
    EXPECT_EQ(out.status, 101) << out.plain;
    EXPECT_NE(out.plain.find("Runtime error 101 at "), std::string::npos) << out.plain;
    for (const auto& [name, bytes] : own) {
      if (name != "Russian.Dat") {
        EXPECT_EQ(ReadFile(dir / name), bytes) << name;
      }
    }
    EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"Armour.Dat", "Russian.Dat", "Weapons.Dat"}));
  }
}

}  // namespace
