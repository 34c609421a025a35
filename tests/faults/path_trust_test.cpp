// Where the walk of a path may lead, attacked as the game's own user could on
// a shared BBS machine: the game user owns the module's and the game's
// directories, the operator runs the tools as root and keeps links of their
// own there. A link is judged by who controls the step: one the game user
// could have moved into place leads only to what that user owns. Planting
// root's files and links needs root.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "as_nobody.h"
#include "data_files.h"
#include "harness.h"
#include "host_game.h"
#include "installer.h"
#include "rig.h"

namespace {

using harness::ListDir;
using harness::Outcome;
using harness::ReadFile;
using harness::WriteFile;

constexpr uid_t kNobody = 65534;
constexpr uid_t kOtherGame = 4242;  // the user of another game on the machine

using harness::kConfig;
const std::string kRegistered = "A\r\n" + harness::kRegistration + "B\r\n";
const std::string kUnregistered = "A\r\nB\r\n";
const std::string kSecret = "root:x:0:0:root:/root:/bin/sh\n";

std::string OldPlayer() { return harness::Bytes({3, 'B', 'o', 'b'}) + std::string(89, '\0'); }
std::string NewPlayer() { return harness::Bytes({3, 'B', 'o', 'b'}) + std::string(96, '\0'); }

class PathTrust : public ::testing::Test {
 protected:
  void Put(const std::string& relative, const std::string& bytes) { dir.Put(relative, bytes); }

  void Own(const std::string& path, uid_t user) { ASSERT_EQ(lchown(path.c_str(), user, user), 0) << path; }

  // The module directory and LORD in it become the game user's, as on a
  // real BBS machine.
  void GiveDirectoriesToTheGameUser() {
    std::filesystem::create_directories(dir / "LORD");
    Own(dir.Path(), kNobody);
    Own(dir / "LORD", kNobody);
  }

  bool IsLink(const std::string& path) { return std::filesystem::is_symlink(path); }

  struct stat StatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
  }

  void Clear() {
    for (const std::string& name : ListDir(dir.Path())) std::filesystem::remove_all(dir / name);
    for (const std::string& name : ListDir(elsewhere.Path())) std::filesystem::remove_all(elsewhere / name);
  }

  harness::TempDir elsewhere;  // root's own directory, 0700
  harness::TempDir dir;        // made last: the working directory
};

// The flows that open, create or replace a file of a name, each with what it
// must say when that name leads nowhere.
struct Flow {
  const char* what;
  const char* name;      // the name the link takes, in the module directory
  std::string content;   // what root's file holds, as that name would
  std::function<void(const harness::TempDir&)> prepare;
  std::function<Outcome()> run;
  std::function<void(const Outcome&)> refused;
};

std::vector<Flow> Flows(const std::string& dir) {
  auto install = [dir] { return harness::Rig({"i", "q"}).Drive('C', dir).Installer(); };
  auto uninstall = [dir] { return harness::Rig({"u", "q"}).Drive('C', dir).Installer(); };
  return {
      {"the editor's load and Q", "Weapons.Dat", kSecret, [](const harness::TempDir&) {},
       [] { return harness::Rig({"q"}).Editor(); },
       [](const Outcome& out) { EXPECT_TRUE(out.plain.starts_with("Runtime error ")) << out.plain; }},
      {"--import into the data files", "Weapons.Dat", kSecret, [](const harness::TempDir& d) { d.Put("in.txt", ""); },
       [] { return harness::Rig().Import("in.txt"); },
       [](const Outcome& out) { EXPECT_NE(out.status, 0) << out.plain << out.err; }},
      {"convert", "YRKUSER.DAT", OldPlayer(), [](const harness::TempDir&) {}, [] { return harness::Rig().Convert(); },
       [](const Outcome& out) {
         EXPECT_EQ(out.status, 0);
         EXPECT_EQ(out.plain, "\nError reseting YRKUSER.DAT, make sure it is in this directory!\n\n");
       }},
      {"install's Yrk.Cfg", "Yrk.Cfg", kSecret,
       [](const harness::TempDir& d) { d.Put("LORD/3RDPARTY.DAT", kUnregistered); }, install,
       [](const Outcome& out) {
         EXPECT_EQ(out.status, 5);
         EXPECT_TRUE(harness::IsRuntimeReport(out.plain, 5, "\r\n"));
       }},
      {"install's host file", "LORD/3RDPARTY.DAT", kUnregistered, [](const harness::TempDir&) {}, install,
       [](const Outcome& out) {
         EXPECT_EQ(out.status, 0);
         EXPECT_TRUE(harness::HasRowWith(out.last, "3RDPARTY.DAT not found.  Check Lord Path.")) << harness::Rows(out.last);
       }},
      {"uninstall's host file", "LORD/3RDPARTY.DAT", kRegistered,
       [](const harness::TempDir& d) { d.Put("Yrk.CFG", kConfig); }, uninstall,
       [](const Outcome& out) {
         EXPECT_EQ(out.status, 0);
         EXPECT_TRUE(harness::HasRowWith(out.last, "3RDPARTY.DAT not found.  Can't uninstall.")) << harness::Rows(out.last);
       }},
      {"uninstall's Yrk.CFG", "Yrk.CFG", kConfig,
       [](const harness::TempDir& d) { d.Put("LORD/3RDPARTY.DAT", kRegistered); }, uninstall,
       [](const Outcome& out) {
         EXPECT_EQ(out.status, 0);
         EXPECT_TRUE(harness::HasRowWith(out.last, "YRK.CFG not found.")) << harness::Rows(out.last);
       }},
  };
}

// The operator keeps a convenience link to a root-only file in the module
// directory; the game user, who owns that directory, renames it to a name
// the tools use, or gives the operator's link a second name where
// fs.protected_hardlinks is off (a hard link to the link itself). Neither
// leads anywhere: root's file is neither read nor written, and the flow
// says what it says of a file it may not open.
TEST_F(PathTrust, TheOperatorsLinkMovedOrLinkedByTheGameUserLeadsNowhere) {
  REQUIRE_ROOT();
  const std::string secret = elsewhere / "secret";
  for (bool hard_linked : {false, true}) {
    for (const Flow& flow : Flows(dir.Path())) {
      SCOPED_TRACE(std::string(flow.what) + (hard_linked ? ", a second name of the link" : ", the link moved"));
      Clear();
      std::filesystem::create_directories(dir / "LORD");
      WriteFile(secret, flow.content);
      ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
      flow.prepare(dir);
      const std::string planted = dir / flow.name;
      if (hard_linked) {
        // The operator's link sits in root's own directory; its second name
        // in the module directory, root's too.
        const std::string own = elsewhere / "convenience";
        ASSERT_EQ(symlink(secret.c_str(), own.c_str()), 0);
        ASSERT_EQ(linkat(AT_FDCWD, own.c_str(), AT_FDCWD, planted.c_str(), 0), 0);
        ASSERT_EQ(StatOf(planted).st_nlink, 2u);
      } else {
        GiveDirectoriesToTheGameUser();
        ASSERT_EQ(symlink(secret.c_str(), (dir / "yrkhaven.toml").c_str()), 0);  // root's
        ASSERT_EQ(rename((dir / "yrkhaven.toml").c_str(), planted.c_str()), 0);   // the game user's move
      }

      Outcome out = flow.run();

      flow.refused(out);
      EXPECT_EQ(ReadFile(secret), flow.content);
      EXPECT_EQ(StatOf(secret).st_mode & 07777, 0600u);
      EXPECT_TRUE(IsLink(planted));
      EXPECT_EQ(out.plain.find("root:x:0:0"), std::string::npos) << "root's file was shown";
    }
  }
}

// Once convert has read the player file, the game user moves the operator's
// link over it, just before the replace (the step before the last operation
// of a clean run): the replace does not follow it to root's file.
TEST_F(PathTrust, TheOperatorsLinkMovedInJustBeforeTheReplaceIsNotFollowed) {
  REQUIRE_ROOT();
  GiveDirectoriesToTheGameUser();
  const std::string secret = elsewhere / "secret";
  WriteFile(secret, kSecret);
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  Put("YRKUSER.DAT", OldPlayer());
  const long replace = harness::Rig().Convert().operations;
  Put("YRKUSER.DAT", OldPlayer());
  ASSERT_EQ(symlink(secret.c_str(), (dir / "yrkhaven.toml").c_str()), 0);  // the operator's

  bool moved = false;
  dos::FaultPlan plan;
  plan.before_at = replace;
  plan.before = [&] { moved = rename((dir / "yrkhaven.toml").c_str(), (dir / "YRKUSER.DAT").c_str()) == 0; };
  Outcome out = harness::Rig().Faults(plan).Convert();

  ASSERT_TRUE(moved);
  EXPECT_EQ(out.status, 5) << out.plain;
  EXPECT_EQ(ReadFile(secret), kSecret);
  EXPECT_EQ(StatOf(secret).st_mode & 07777, 0600u);
  EXPECT_TRUE(IsLink(dir / "YRKUSER.DAT"));
  EXPECT_EQ(ListDir(elsewhere.Path()), std::vector<std::string>{"secret"});
}

// The operator's own link, in root's own directory, to a device or a FIFO:
// what it leads to is asked on a handle that opens nothing, so the device is
// never opened (a modem line would see DTR raised) and nothing blocks.
TEST_F(PathTrust, ALinkToADeviceNeverOpensIt) {
  REQUIRE_ROOT();
  struct Node {
    const char* what;
    std::function<int(const std::string&)> make;
  };
  const std::vector<Node> nodes = {
      {"a character device", [](const std::string& at) { return mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 3)); }},
      {"a FIFO", [](const std::string& at) { return mkfifo(at.c_str(), 0666); }},
  };
  for (const Node& node : nodes) {
    SCOPED_TRACE(node.what);
    Clear();
    const std::string device = elsewhere / "line";
    ASSERT_EQ(node.make(device), 0);
    ASSERT_EQ(symlink(device.c_str(), (dir / "Weapons.Dat").c_str()), 0);
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, device.c_str(), IN_OPEN), 0);

    alarm(20);  // an open that blocks ends the test instead of hanging it
    Outcome out = harness::Rig({"q"}).Editor();
    alarm(0);

    EXPECT_TRUE(out.plain.starts_with("Runtime error ")) << out.plain;
    char events[4096];
    EXPECT_LE(read(watch, events, sizeof events), 0) << "the device was opened";
    close(watch);
  }
}

// Where the operator's link to the player file sits decides where it may
// lead. In a directory that users besides its owner may change, anyone
// could have put it there, sticky bit or not (the sticky bit keeps no one
// from moving in a link of another's): it is not followed, not even to
// root's own file. In root's own directory it is. In the game user's own
// directory it leads to that user's own file kept elsewhere (and to nothing
// else, above).
TEST_F(PathTrust, WhereALinkMayLeadDependsOnWhoControlsItsDirectory) {
  REQUIRE_ROOT();
  struct Case {
    const char* what;
    mode_t mode;       // of the directory that holds the link
    uid_t owner;       // of that directory and of the player file
    bool followed;
  };
  const std::vector<Case> cases = {
      {"root's own", 0755, 0, true},
      {"root's, writable by all", 0777, 0, false},
      {"root's, writable by all, sticky", 01777, 0, false},
      {"root's, writable by its group, sticky", 01775, 0, false},
      {"the game user's, to the game user's file", 0755, kNobody, true},
  };
  const std::string shared = elsewhere / "shared";
  const std::string game = elsewhere / "game";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Clear();
    std::filesystem::create_directory(shared);
    std::filesystem::create_directory(game);
    ASSERT_EQ(chmod(shared.c_str(), c.mode), 0);
    Own(shared, c.owner);
    WriteFile(game + "/YRKUSER.DAT", OldPlayer());
    Own(game + "/YRKUSER.DAT", c.owner);
    ASSERT_EQ(symlink((game + "/YRKUSER.DAT").c_str(), (shared + "/YRKUSER.DAT").c_str()), 0);
    ASSERT_EQ(symlink((shared + "/YRKUSER.DAT").c_str(), (dir / "YRKUSER.DAT").c_str()), 0);

    Outcome out = harness::Rig().Convert();

    EXPECT_EQ(out.status, 0);
    if (c.followed) {
      EXPECT_EQ(ReadFile(game + "/YRKUSER.DAT"), NewPlayer()) << out.plain;
      EXPECT_EQ(StatOf(game + "/YRKUSER.DAT").st_uid, c.owner);
    } else {
      EXPECT_EQ(out.plain, "\nError reseting YRKUSER.DAT, make sure it is in this directory!\n\n");
      EXPECT_EQ(ReadFile(game + "/YRKUSER.DAT"), OldPlayer());
    }
    EXPECT_TRUE(IsLink(shared + "/YRKUSER.DAT"));
  }
}

// The operator's link in the module directory (the game user's) to a
// root-only file: the game user moves it into a directory others share,
// root's with the sticky bit, open to all or to the game user's group, as
// the name the operator then exports to. The export is refused, and root's
// file keeps what it held.
TEST_F(PathTrust, TheOperatorsLinkMovedIntoASharedStickyDirectoryLeadsNowhere) {
  REQUIRE_ROOT();
  struct Case {
    const char* what;
    mode_t mode;  // of the shared directory, root's, its group the game user's
  };
  const std::vector<Case> cases = {
      {"open to all", 01777},
      {"open to the game user's group", 01770},
  };
  const std::string secret = elsewhere / "secret";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Clear();
    GiveDirectoriesToTheGameUser();
    WriteFile(secret, kSecret);
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "share");
    ASSERT_EQ(chown((dir / "share").c_str(), 0, kNobody), 0);
    ASSERT_EQ(chmod((dir / "share").c_str(), c.mode), 0);
    ASSERT_EQ(symlink(secret.c_str(), (dir / "yrkhaven.toml").c_str()), 0);  // the operator's
    ASSERT_EQ(rename((dir / "yrkhaven.toml").c_str(), (dir / "share/report.toml").c_str()), 0);  // the game user's

    Outcome out = harness::Rig().Export("share/report.toml");

    EXPECT_EQ(out.status, 101) << out.plain << out.err;
    EXPECT_EQ(ReadFile(secret), kSecret);
    EXPECT_EQ(StatOf(secret).st_mode & 07777, 0600u);
    EXPECT_TRUE(IsLink(dir / "share/report.toml"));
    EXPECT_EQ(ListDir(dir / "share"), std::vector<std::string>{"report.toml"});
  }
}

// The operator keeps two directories of root's in the module directory (the
// game user's), a link of theirs in one. The game user renames them, so the
// name the operator exports to is now the link: root's directory, reached
// through one the game user controls, carries no trust of its own, and the
// link leads only to the game user's own file.
TEST_F(PathTrust, ARootDirectoryRenamedByTheGameUserLendsItsLinksNoTrust) {
  REQUIRE_ROOT();
  struct Case {
    const char* what;
    uid_t owner;  // of the file the link leads to
    bool followed;
  };
  const std::vector<Case> cases = {
      {"to a root-only file", 0, false},
      {"to the game user's file", kNobody, true},
  };
  const std::string doc = harness::Rig().Export().out;
  const std::string target = elsewhere / "settings.toml";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Clear();
    GiveDirectoriesToTheGameUser();
    WriteFile(target, kSecret);
    Own(target, c.owner);
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "conf");
    std::filesystem::create_directory(dir / "backup");
    ASSERT_EQ(symlink(target.c_str(), (dir / "conf/settings.toml").c_str()), 0);
    // The game user's renames, in its own directory.
    ASSERT_EQ(rename((dir / "backup").c_str(), (dir / "backup.old").c_str()), 0);
    ASSERT_EQ(rename((dir / "conf").c_str(), (dir / "backup").c_str()), 0);

    Outcome out = harness::Rig().Export("backup/settings.toml");

    EXPECT_EQ(out.status, c.followed ? 0 : 101) << out.plain << out.err << "\n" << harness::Rows(out.last);
    EXPECT_EQ(ReadFile(target), c.followed ? doc : kSecret);
    EXPECT_EQ(StatOf(target).st_uid, c.owner);
    EXPECT_TRUE(IsLink(dir / "backup/settings.toml"));
    EXPECT_EQ(ListDir(dir / "backup"), std::vector<std::string>{"settings.toml"});
  }
}

// A root-only file given a second name as Yrk.CFG is not read: neither
// --status nor the uninstall's lines show what it holds. --status ends with
// the report for the refusal, not as though there were no Yrk.CFG.
TEST_F(PathTrust, AFileWithASecondNameIsNotReadEither) {
  REQUIRE_ROOT();
  const std::string secret = elsewhere / "private.cfg";
  WriteFile(secret, "C:\\TOPSECRET\\\r\nC:\\HIDDEN\\\r\n");
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  Put("TOPSECRET/3RDPARTY.DAT", kUnregistered);
  ASSERT_EQ(link(secret.c_str(), (dir / "Yrk.CFG").c_str()), 0);
  for (install::Command command : {install::Command::Status, install::Command::Uninstall}) {
    SCOPED_TRACE(command == install::Command::Status ? "--status" : "--uninstall");
    Outcome out = harness::Rig().Drive('C', dir.Path()).Command(command);
    EXPECT_EQ(out.status, command == install::Command::Status ? 5 : 1) << out.plain << out.err;
    if (command == install::Command::Status) {
      EXPECT_NE(out.err.find("Yrk.CFG cannot be read."), std::string::npos) << out.err;
    }
    EXPECT_EQ(out.plain.find("SECRET"), std::string::npos) << out.plain;
    EXPECT_EQ(out.err.find("SECRET"), std::string::npos) << out.err;
    EXPECT_EQ(out.plain.find("HIDDEN"), std::string::npos) << out.plain;
  }
  EXPECT_EQ(ReadFile(dir / "TOPSECRET/3RDPARTY.DAT"), kUnregistered);
}

// Yrk.CFG is the game user's to write. Its first line names another game's
// directory: the uninstall (menu and command) may rewrite only what the game
// user controls, so another user's host file there, or root's, stays as it
// was, with nothing left beside it; --status says it cannot be read (refused,
// not missing) rather than what it holds. The game user's own host file is still uninstalled.
TEST_F(PathTrust, APathFromYrkCfgLeadsOnlyToWhatItsWriterControls) {
  REQUIRE_ROOT();
  struct Case {
    const char* what;
    uid_t owner;  // of OTHER and its 3RDPARTY.DAT
    bool changed;
  };
  const std::vector<Case> cases = {
      {"another game's host file", kOtherGame, false},
      {"root's host file", 0, false},
      {"the game user's own host file", kNobody, true},
  };
  const std::string config = "C:\\OTHER\\\r\nC:\\OTHER\\IGM\\YRK\\\r\n";
  const std::string registered = "A\r\nC:\\OTHER\\IGM\\YRK\\Yrk.EXE * C:\\OTHER\\\r\nYrkhaven\r\nB\r\n";
  for (const Case& c : cases) {
    for (bool menu : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (menu ? ", U" : ", --uninstall"));
      Clear();
      Put("Yrk.CFG", config);
      Own(dir / "Yrk.CFG", kNobody);
      Put("OTHER/3RDPARTY.DAT", registered);
      Own(dir / "OTHER", c.owner);
      Own(dir / "OTHER/3RDPARTY.DAT", c.owner);
      ASSERT_EQ(chmod((dir / "OTHER/3RDPARTY.DAT").c_str(), 0600), 0);

      Outcome out = menu ? harness::Rig({"u", "q"}).Drive('C', dir.Path()).Installer()
                         : harness::Rig().Drive('C', dir.Path()).Command(install::Command::Uninstall);

      EXPECT_EQ(ReadFile(dir / "OTHER/3RDPARTY.DAT"), c.changed ? kUnregistered : registered);
      EXPECT_EQ(StatOf(dir / "OTHER/3RDPARTY.DAT").st_uid, c.owner);
      EXPECT_EQ(StatOf(dir / "OTHER/3RDPARTY.DAT").st_mode & 07777, 0600u);
      EXPECT_EQ(ListDir(dir / "OTHER"), std::vector<std::string>{"3RDPARTY.DAT"});
      if (menu) {
        EXPECT_EQ(out.status, 0);
        if (!c.changed) {
          EXPECT_TRUE(harness::HasRowWith(out.last, "3RDPARTY.DAT not found.  Can't uninstall."));
        }
      } else {
        EXPECT_EQ(out.status, c.changed ? 0 : 1) << out.err;
      }
    }
    Outcome status = harness::Rig().Drive('C', dir.Path()).Command(install::Command::Status);
    const bool reported = status.plain.find("C:\\OTHER\\3RDPARTY.DAT cannot be read (error 5).") != std::string::npos;
    EXPECT_EQ(reported, !c.changed) << status.plain;
  }
}

// Once the uninstall has read Yrk.CFG (the game user's own, in its own
// directory), just before the close (the step before the third operation),
// the game user puts a link of theirs to a root-only file in its place: who
// could change Yrk.CFG can no longer be told by walking it, so the directory
// it named leads nowhere rather than anywhere.
TEST_F(PathTrust, YrkCfgSwappedOnceReadStillBindsWhereItLeads) {
  REQUIRE_ROOT();
  GiveDirectoriesToTheGameUser();
  const std::string registered = "A\r\nC:\\OTHER\\IGM\\YRK\\Yrk.EXE * C:\\OTHER\\\r\nYrkhaven\r\nB\r\n";
  Put("Yrk.CFG", "C:\\OTHER\\\r\nC:\\OTHER\\IGM\\YRK\\\r\n");
  Own(dir / "Yrk.CFG", kNobody);
  Put("OTHER/3RDPARTY.DAT", registered);
  Own(dir / "OTHER", kOtherGame);
  Own(dir / "OTHER/3RDPARTY.DAT", kOtherGame);
  const std::string secret = elsewhere / "secret";
  WriteFile(secret, kSecret);
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  bool removed = false;
  dos::FaultPlan plan;
  plan.before_at = 3;  // Yrk.CFG's close, after its open and its line
  plan.before = [&] {
    removed = unlink((dir / "Yrk.CFG").c_str()) == 0 && symlink(secret.c_str(), (dir / "Yrk.CFG").c_str()) == 0 &&
              lchown((dir / "Yrk.CFG").c_str(), kNobody, kNobody) == 0;
  };

  Outcome out = harness::Rig({"u", "q"}).Drive('C', dir.Path()).Faults(plan).Installer();

  ASSERT_TRUE(removed);
  EXPECT_EQ(out.status, 0);
  EXPECT_TRUE(harness::HasRowWith(out.last, "3RDPARTY.DAT not found.  Can't uninstall.")) << harness::Rows(out.last);
  EXPECT_EQ(ReadFile(dir / "OTHER/3RDPARTY.DAT"), registered);
  EXPECT_EQ(StatOf(dir / "OTHER/3RDPARTY.DAT").st_uid, kOtherGame);
}

// The module directory is root's, but the game user may change it: its
// group is the game user's and may write it, or it is open to all with the
// sticky bit. Yrk.CFG there is root's, with the game user's content (the
// game user renamed it into place, or moved it in), or the game user's own,
// which the game user swaps back for root's once it is read (just before
// its close, the step before the third operation). Who could have made the
// file read what it is decides: the directory it names, root-only, leads
// nowhere, and its host file keeps the registration.
TEST_F(PathTrust, YrkCfgInADirectoryTheGameUserMayChangeLeadsOnlyToWhatThatUserControls) {
  REQUIRE_ROOT();
  struct Case {
    const char* what;
    mode_t mode;       // of the module directory, root's, its group the game user's
    bool swapped;      // the game user's Yrk.CFG is read, then root's put back
  };
  const std::vector<Case> cases = {
      {"group-writable", 0775, false},
      {"open to all, sticky", 01777, false},
      {"group-writable, the game user's Yrk.CFG swapped for root's once read", 0775, true},
  };
  const std::string config = "C:\\SECRET\\\r\nC:\\SECRET\\IGM\\YRK\\\r\n";
  const std::string registered = "A\r\nC:\\SECRET\\IGM\\YRK\\Yrk.EXE * C:\\SECRET\\\r\nYrkhaven\r\nB\r\n";
  for (const Case& c : cases) {
    for (bool menu : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (menu ? ", U" : ", --uninstall"));
      Clear();
      ASSERT_EQ(chown(dir.Path().c_str(), 0, kNobody), 0);
      ASSERT_EQ(chmod(dir.Path().c_str(), c.mode), 0);
      Put("SECRET/3RDPARTY.DAT", registered);
      ASSERT_EQ(chmod((dir / "SECRET").c_str(), 0700), 0);
      ASSERT_EQ(chmod((dir / "SECRET/3RDPARTY.DAT").c_str(), 0600), 0);
      Put("Yrk.CFG", config);
      dos::FaultPlan plan;
      bool swapped = false;
      if (c.swapped) {
        ASSERT_EQ(rename((dir / "Yrk.CFG").c_str(), (dir / "Yrk.orig").c_str()), 0);
        Put("Yrk.CFG", config);
        Own(dir / "Yrk.CFG", kNobody);
        plan.before_at = 3;  // Yrk.CFG's close, after its open and its line
        plan.before = [&] { swapped = rename((dir / "Yrk.orig").c_str(), (dir / "Yrk.CFG").c_str()) == 0; };
      }

      Outcome out = menu ? harness::Rig({"u", "q"}).Drive('C', dir.Path()).Faults(plan).Installer()
                         : harness::Rig().Drive('C', dir.Path()).Faults(plan).Command(install::Command::Uninstall);

      EXPECT_EQ(swapped, c.swapped);
      EXPECT_EQ(ReadFile(dir / "SECRET/3RDPARTY.DAT"), registered);
      EXPECT_EQ(ListDir(dir / "SECRET"), std::vector<std::string>{"3RDPARTY.DAT"});
      if (menu) {
        EXPECT_EQ(out.status, 0);
        EXPECT_TRUE(harness::HasRowWith(out.last, "3RDPARTY.DAT not found.  Can't uninstall."))
            << harness::Rows(out.last);
      } else {
        EXPECT_EQ(out.status, 1) << out.err;
      }
    }
  }
  ASSERT_EQ(chmod(dir.Path().c_str(), 0700), 0);
}

// The game user puts a FIFO in the place of a file the run is about to
// write or create (the data file the editor's Q saves over, a new file an
// export makes), at every step of the run in turn, with a reader waiting
// on it so that an open for writing would succeed: nothing ever opens it.
TEST_F(PathTrust, AFifoPutInAFilesPlaceIsNeverOpenedForWriting) {
  struct Run {
    const char* what;
    const char* name;  // where the FIFO goes
    std::function<Outcome(const dos::FaultPlan&)> run;
  };
  const std::vector<Run> runs = {
      {"the editor's Q over Weapons.Dat", "Weapons.Dat",
       [](const dos::FaultPlan& plan) { return harness::Rig({"q"}).Faults(plan).Editor(); }},
      {"an export to a new name", "out.toml",
       [](const dos::FaultPlan& plan) { return harness::Rig().Faults(plan).Export("out.toml"); }},
  };
  auto lay_out = [&] {
    Clear();
    Put("Weapons.Dat", harness::kOwnWeapons);
    Put("Armour.Dat", harness::kOwnArmour);
    Put("Russian.Dat", harness::kOwnRussian);
  };
  for (const Run& r : runs) {
    lay_out();
    const long steps = r.run(dos::FaultPlan{}).operations;
    ASSERT_GT(steps, 0);
    for (long step = 1; step <= steps; ++step) {
      SCOPED_TRACE(std::string(r.what) + ", before operation " + std::to_string(step));
      lay_out();
      const std::string fifo = dir / r.name;
      int reader = -1;
      int watch = -1;
      dos::FaultPlan plan;
      plan.before_at = step;
      plan.before = [&] {
        std::filesystem::remove(fifo);
        if (mkfifo(fifo.c_str(), 0666) != 0) return;
        reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (watch >= 0) inotify_add_watch(watch, fifo.c_str(), IN_OPEN);
      };

      alarm(20);  // an open that blocks ends the test instead of hanging it
      r.run(plan);
      alarm(0);

      ASSERT_GE(reader, 0);
      ASSERT_GE(watch, 0);
      char events[4096];
      EXPECT_LE(read(watch, events, sizeof events), 0) << "the FIFO was opened";
      close(watch);
      close(reader);
    }
  }
}

// A file with no write bit is read-only to root too, also where it stands in
// a scratch file's way: the create is refused and the file left.
TEST_F(PathTrust, AReadOnlyFileUnderAScratchNameIsLeftForRootToo) {
  REQUIRE_ROOT();
  Put("YRKUSER.DAT", OldPlayer());
  Put("YRKUSER.NEW", kSecret);
  ASSERT_EQ(chmod((dir / "YRKUSER.NEW").c_str(), 0444), 0);

  Outcome out = harness::Rig().Convert();

  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.plain, "\nError writing YRKUSER.NEW.  Conversion terminated!\n\n");
  EXPECT_EQ(ReadFile(dir / "YRKUSER.NEW"), kSecret);
  EXPECT_EQ(ReadFile(dir / "YRKUSER.DAT"), OldPlayer());
}

// The menu's U over a host file that names the module nowhere leaves the
// file itself alone: the same file, its bytes as they were.
TEST_F(PathTrust, UninstallLeavesAHostFileWithoutARegistrationUntouched) {
  Put("Yrk.CFG", kConfig);
  const std::string host = "A\nB\n\x1a\x1a";
  Put("LORD/3RDPARTY.DAT", host);
  const ino_t before = StatOf(dir / "LORD/3RDPARTY.DAT").st_ino;

  Outcome out = harness::Rig({"u", "q"}).Drive('C', dir.Path()).Installer();

  EXPECT_EQ(out.status, 0);
  ASSERT_FALSE(out.at_delay.empty());
  EXPECT_TRUE(harness::HasRowWith(out.at_delay.front(), "If Yrk was in there, its not anymore..."));
  EXPECT_EQ(ReadFile(dir / "LORD/3RDPARTY.DAT"), host);
  EXPECT_EQ(StatOf(dir / "LORD/3RDPARTY.DAT").st_ino, before);
  EXPECT_EQ(ListDir(dir / "LORD"), std::vector<std::string>{"3RDPARTY.DAT"});
}

}  // namespace
