// The tools on a shared BBS machine, attacked as the game's own user could:
// files and links planted by another user, FIFOs named like the tools'
// files, a second run at the same time, full disks and a host file line far
// longer than memory should hold. Each attack is performed and must fail
// harmlessly. Planting another user's files needs root; the attacks that
// need the tool itself to run unprivileged run it as "nobody".
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#if defined(__SANITIZE_ADDRESS__)
// The allocator hooks of the sanitizer runtime (its allocator_interface.h).
extern "C" {
std::size_t __sanitizer_get_allocated_size(const volatile void* ptr);
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                              void (*free_hook)(const volatile void*));
}
#endif

#include "arguments.h"
#include "data_files.h"
#include "file_limits.h"
#include "files.h"
#include "harness.h"
#include "rig.h"
#include "unprivileged.h"

namespace {

using harness::FileExists;
using harness::ListDir;
using harness::ReadFile;
using harness::WriteFile;
using harness::Outcome;

constexpr uid_t kNobody = 65534;

const std::string kConfig = "C:\\LORD\\\r\nC:\\LORD\\IGM\\YRK\\\r\n";
const std::string kRegistered = "A\r\nC:\\LORD\\IGM\\YRK\\Yrk.EXE * C:\\LORD\\\r\nYrkhaven\r\nB\r\n";
const std::string kUnregistered = "A\r\nB\r\n";
const std::string kInstalled = "A\r\nB\r\nC:\\LORD\\IGM\\YRK\\Yrk.EXE * C:\\LORD\\\r\nYrkhaven\r\n";
const std::string kVictim = "root:x:0:0:root:/root:/bin/sh\n";

// One old player record (93 bytes) and what the conversion makes of it.
std::string OldPlayer() { return harness::Bytes({3, 'B', 'o', 'b'}) + std::string(89, '\0'); }
std::string NewPlayer() { return harness::Bytes({3, 'B', 'o', 'b'}) + std::string(96, '\0'); }

bool IsReport(const std::string& plain, int code) {
  char head[32];
  std::snprintf(head, sizeof head, "Runtime error %03d at ", code);
  return plain.starts_with(head);
}

bool HasRowWith(const dos::Screen& s, const std::string& text) {
  for (int y = 0; y < dos::kScreenHeight; ++y)
    if (s.Row(y).find(text) != std::string::npos) return true;
  return false;
}

class SharedMachine : public ::testing::Test {
 protected:
  void Put(const std::string& relative, const std::string& bytes) { dir.Put(relative, bytes); }

  // A symbolic link as another user would plant it: owned by "nobody".
  void PlantLink(const std::string& target, const std::string& relative) {
    std::filesystem::create_directories(std::filesystem::path(dir / relative).parent_path());
    ASSERT_EQ(symlink(target.c_str(), (dir / relative).c_str()), 0);
    ASSERT_EQ(lchown((dir / relative).c_str(), kNobody, kNobody), 0);
  }

  bool IsLink(const std::string& relative) { return std::filesystem::is_symlink(dir / relative); }

  struct stat StatOf(const std::string& relative) {
    struct stat st {};
    EXPECT_EQ(lstat((dir / relative).c_str(), &st), 0) << relative;
    return st;
  }

  // Makes a file another user's ("nobody"), with the mode given.
  void GiveToNobody(const std::string& relative, mode_t mode) {
    ASSERT_EQ(chown((dir / relative).c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod((dir / relative).c_str(), mode), 0);
  }

  // Runs the installer as "nobody" (when we are root), in directories open
  // to it, with the file `relative` nobody's and of the mode given.
  runs::ChildResult InstallerAsNobody(const std::vector<std::string>& keys, const std::string& relative, mode_t mode) {
    chmod(dir.Path().c_str(), 0777);
    chmod((dir / "LORD").c_str(), 0777);
    chmod((dir / relative).c_str(), mode);
    if (geteuid() == 0 && chown((dir / relative).c_str(), kNobody, kNobody) != 0) return {};
    return runs::RunUnprivileged([&] { return harness::Rig(keys).Drive('C', dir.Path()).Installer(); });
  }

  // The file is still nobody's, user and group, with the mode given.
  void ExpectNobodys(const std::string& relative, mode_t mode) {
    struct stat st = StatOf(relative);
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_gid, kNobody);
  }

  harness::TempDir elsewhere;  // where the attacker's links point
  harness::TempDir dir;        // made last: the working directory
  std::string victim = elsewhere / "passwd";
};

#define REQUIRE_ROOT()                                          \
  do {                                                          \
    if (geteuid() != 0) {                                       \
      GTEST_SKIP() << "planting another user's files needs root"; \
    }                                                           \
  } while (false)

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

// ---- Links planted as scratch files --------------------------------------------

// A scratch file is always a new regular file of this run: a link planted
// under its name is removed, never followed, whether what it names exists.
TEST_F(SharedMachine, ALinkPlantedAsAScratchFileIsRemovedAndItsTargetLeftAlone) {
  REQUIRE_ROOT();
  for (bool dangling : {false, true}) {
    SCOPED_TRACE(dangling ? "dangling link" : "link to a file");
    std::filesystem::remove(victim);
    if (!dangling) WriteFile(victim, kVictim);

    Put("LORD/3RDPARTY.DAT", kRegistered);
    Put("Yrk.CFG", kConfig);
    std::filesystem::remove(dir / "LORD/3rdparty.cse");
    PlantLink(victim, "LORD/3rdparty.cse");
    Outcome uninstall = harness::Rig({"u", "q"}).Drive('C', dir.Path()).Installer();
    EXPECT_EQ(uninstall.status, 0);
    EXPECT_EQ(ReadFile(dir / "LORD/3RDPARTY.DAT"), kUnregistered);
    EXPECT_FALSE(IsLink("LORD/3RDPARTY.DAT"));
    EXPECT_EQ(ListDir(dir / "LORD"), std::vector<std::string>{"3RDPARTY.DAT"});

    Put("YRKUSER.DAT", OldPlayer());
    PlantLink(victim, "YRKUSER.NEW");
    Outcome conversion = harness::Rig().Convert();
    EXPECT_EQ(conversion.status, 0) << conversion.plain;
    EXPECT_EQ(ReadFile(dir / "YRKUSER.DAT"), NewPlayer());
    EXPECT_FALSE(IsLink("YRKUSER.DAT"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "YRKUSER.NEW")));

    if (dangling) {
      EXPECT_FALSE(FileExists(victim));
    } else {
      EXPECT_EQ(ReadFile(victim), kVictim);
    }
  }
}

// A regular file in the scratch name that the user may not write fails the
// create with 5, as on DOS, and is left alone; nothing else changes.
TEST_F(SharedMachine, AScratchFileTheUserMayNotWriteFailsItsCreateAndIsLeftAlone) {
  const std::string theirs = "someone else's file";
  chmod(dir.Path().c_str(), 0777);
  Put("YRKUSER.DAT", OldPlayer());
  chmod((dir / "YRKUSER.DAT").c_str(), 0666);
  // The runner's own, so that its replace could keep its owner.
  if (geteuid() == 0) {
    ASSERT_EQ(chown((dir / "YRKUSER.DAT").c_str(), kNobody, kNobody), 0);
  }
  Put("YRKUSER.NEW", theirs);
  chmod((dir / "YRKUSER.NEW").c_str(), 0444);
  runs::ChildResult conversion = runs::RunUnprivileged([] { return harness::Rig().Convert(); });
  ASSERT_NE(conversion.status, 120) << "could not drop privileges";
  EXPECT_EQ(conversion.status, 0);
  EXPECT_EQ(conversion.text.substr(0, conversion.text.find('|')),
            "\nError writing YRKUSER.NEW.  Conversion terminated!\n\n");
  EXPECT_EQ(ReadFile(dir / "YRKUSER.DAT"), OldPlayer());
  EXPECT_EQ(ReadFile(dir / "YRKUSER.NEW"), theirs);

  Put("LORD/3RDPARTY.DAT", kRegistered);
  Put("LORD/3rdparty.cse", theirs);
  Put("Yrk.CFG", kConfig);
  chmod((dir / "LORD").c_str(), 0777);
  chmod((dir / "LORD/3RDPARTY.DAT").c_str(), 0666);
  chmod((dir / "LORD/3rdparty.cse").c_str(), 0444);
  runs::ChildResult uninstall = runs::RunUnprivileged([&] { return harness::Rig({"u", "q"}).Drive('C', dir.Path()).Installer(); });
  EXPECT_EQ(uninstall.status, 5);
  EXPECT_TRUE(IsReport(uninstall.text, 5)) << uninstall.text;
  EXPECT_EQ(ReadFile(dir / "LORD/3RDPARTY.DAT"), kRegistered);
  EXPECT_EQ(ReadFile(dir / "LORD/3rdparty.cse"), theirs);
}

// ---- Links planted under every other name --------------------------------------

// Another user's link is refused with 5 wherever the tools open, create or
// replace a file; what it points to is never read, written or created.
TEST_F(SharedMachine, AnotherUsersLinkIsRefusedUnderEveryName) {
  REQUIRE_ROOT();
  struct Case {
    const char* what;
    const char* link;  // planted as this name
    std::function<void()> prepare;
    std::function<void(const Outcome&)> check;
    std::function<Outcome()> run;
  };
  auto install = [&] { return harness::Rig({"i", "q"}).Drive('C', dir.Path()).Installer(); };
  auto uninstall = [&] { return harness::Rig({"u", "q"}).Drive('C', dir.Path()).Installer(); };
  const std::vector<Case> cases = {
      {"Yrk.Cfg at install", "Yrk.Cfg", [&] { Put("LORD/3RDPARTY.DAT", kUnregistered); },
       [&](const Outcome& out) {
         EXPECT_EQ(out.status, 5);
         EXPECT_TRUE(IsReport(out.plain, 5)) << out.plain;
         EXPECT_EQ(ReadFile(dir / "LORD/3RDPARTY.DAT"), kUnregistered) << "no registration left behind";
       },
       install},
      {"the host file at install", "LORD/3RDPARTY.DAT", [] {},
       [&](const Outcome& out) {
         EXPECT_EQ(out.status, 0);
         EXPECT_TRUE(HasRowWith(out.last, "3RDPARTY.DAT not found.  Check Lord Path."));
         EXPECT_FALSE(FileExists(dir / "Yrk.Cfg"));
       },
       install},
      {"the host file at uninstall", "LORD/3RDPARTY.DAT", [&] { Put("Yrk.CFG", kConfig); },
       [&](const Outcome& out) {
         EXPECT_EQ(out.status, 0);
         EXPECT_TRUE(HasRowWith(out.last, "3RDPARTY.DAT not found.  Can't uninstall."));
         EXPECT_EQ(ListDir(dir / "LORD"), std::vector<std::string>{"3RDPARTY.DAT"});
       },
       uninstall},
      {"Yrk.CFG at uninstall", "Yrk.CFG", [&] { Put("LORD/3RDPARTY.DAT", kRegistered); },
       [&](const Outcome& out) {
         EXPECT_EQ(out.status, 0);
         EXPECT_TRUE(HasRowWith(out.last, "YRK.CFG not found."));
         EXPECT_EQ(ReadFile(dir / "LORD/3RDPARTY.DAT"), kRegistered);
       },
       uninstall},
      {"the player file", "YRKUSER.DAT", [] {},
       [&](const Outcome& out) {
         EXPECT_EQ(out.status, 0);
         EXPECT_EQ(out.plain, "\nError reseting YRKUSER.DAT, make sure it is in this directory!\n\n");
         EXPECT_FALSE(FileExists(dir / "YRKUSER.NEW"));
       },
       [] { return harness::Rig().Convert(); }},
      {"a data file", "Weapons.Dat", [] {},
       [&](const Outcome& out) {
         EXPECT_NE(out.status, 0);
         EXPECT_TRUE(out.plain.starts_with("Runtime error ")) << out.plain;
       },
       [] { return harness::Rig({"q"}).Editor(); }},
      {"the existence test's Player.dat", "LORD/Player.dat", [] {},
       [&](const Outcome& out) {
         EXPECT_EQ(out.status, 255);  // asked again until the keys ran out
         ASSERT_FALSE(out.at_delay.empty());
         EXPECT_TRUE(HasRowWith(out.at_delay[0], "LORD files not found in C:\\LORD\\.. please try again."));
       },
       [&] { return harness::Rig({"l", "C:\\LORD\r"}).Drive('C', dir.Path()).Installer(); }},
  };
  for (bool dangling : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (dangling ? ", dangling" : ""));
      std::filesystem::remove_all(dir / "LORD");
      for (const std::string& name : ListDir(dir.Path())) std::filesystem::remove_all(dir / name);
      std::filesystem::remove(victim);
      const std::string content = std::string(c.link).ends_with("3RDPARTY.DAT") ? kRegistered
                                  : std::string(c.link) == "YRKUSER.DAT"       ? OldPlayer()
                                  : std::string(c.link) == "Yrk.CFG"           ? kConfig
                                                                               : kVictim;
      if (!dangling) WriteFile(victim, content);
      c.prepare();
      PlantLink(victim, c.link);
      c.check(c.run());
      EXPECT_TRUE(IsLink(c.link));
      if (dangling) {
        EXPECT_FALSE(FileExists(victim));
      } else {
        EXPECT_EQ(ReadFile(victim), content);
      }
    }
  }
}

// A directory on the way to a file is reached through a link only when the
// link is trusted: another user's link to a directory of their choosing is
// refused, while the operator's own link is followed as before.
TEST_F(SharedMachine, AnotherUsersLinkToADirectoryOnThePathIsRefused) {
  REQUIRE_ROOT();
  struct Case {
    const char* what;
    std::vector<std::string> keys;
    std::string config;    // Yrk.CFG in the module directory, "" for none
    std::string host;      // 3RDPARTY.DAT in the linked directory
    bool foreign;          // the link is nobody's, not the operator's
    std::string host_after;
    const char* row;       // the line the installer ends on, or nullptr
  };
  const std::vector<Case> cases = {
      {"install, nobody's link", {"i", "q"}, "", kUnregistered, true, kUnregistered,
       "3RDPARTY.DAT not found.  Check Lord Path."},
      {"uninstall, nobody's link", {"u", "q"}, kConfig, kRegistered, true, kRegistered,
       "3RDPARTY.DAT not found.  Can't uninstall."},
      {"install, the operator's link", {"i", "q"}, "", kUnregistered, false, kInstalled, nullptr},
      {"uninstall, the operator's link", {"u", "q"}, kConfig, kRegistered, false, kUnregistered, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : ListDir(dir.Path())) std::filesystem::remove_all(dir / name);
    std::filesystem::remove_all(elsewhere / "lord");
    std::filesystem::create_directory(elsewhere / "lord");
    WriteFile(elsewhere / "lord/3RDPARTY.DAT", c.host);
    if (!c.config.empty()) Put("Yrk.CFG", c.config);
    const std::string target = elsewhere / "lord";
    if (c.foreign) {
      PlantLink(target, "LORD");
    } else {
      ASSERT_EQ(symlink(target.c_str(), (dir / "LORD").c_str()), 0);
    }
    Outcome out = harness::Rig(c.keys).Drive('C', dir.Path()).Installer();
    EXPECT_EQ(out.status, 0) << out.plain;
    if (c.row != nullptr) {
      EXPECT_TRUE(HasRowWith(out.last, c.row));
    }
    EXPECT_EQ(ReadFile(elsewhere / "lord/3RDPARTY.DAT"), c.host_after);
    EXPECT_EQ(ListDir(elsewhere / "lord"), std::vector<std::string>{"3RDPARTY.DAT"});
    EXPECT_TRUE(IsLink("LORD"));
  }
}

// The operator's own link to the host file (or player file) may point into a
// directory the game user writes. Once the tool has read the file, that user
// can put their own link there in its place; the replace at the end must not
// follow it to a file of their choosing. The state at the moment of the
// replace is staged here directly: the operator's link, then nobody's link,
// then the victim.
TEST_F(SharedMachine, TheReplaceDoesNotFollowAnotherUsersLinkBehindTheOperatorsLink) {
  REQUIRE_ROOT();
  const std::string shared = elsewhere / "shared";  // the game user's directory
  const std::string planted = shared + "/file";
  std::filesystem::create_directory(shared);
  ASSERT_EQ(chown(shared.c_str(), kNobody, kNobody), 0);
  for (const char* target : {"YRKUSER.DAT", "LORD/3RDPARTY.DAT"}) {
    SCOPED_TRACE(target);
    WriteFile(victim, kVictim);
    std::filesystem::remove(planted);
    ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
    ASSERT_EQ(lchown(planted.c_str(), kNobody, kNobody), 0);
    std::filesystem::create_directories(std::filesystem::path(dir / target).parent_path());
    std::filesystem::remove(dir / target);
    ASSERT_EQ(symlink(planted.c_str(), (dir / target).c_str()), 0);  // the operator's
    dos::IoStatus io;
    dos::DriveMap drives;
    drives.roots['C'] = dir.Path();
    dos::FileSystem fs(io, drives);
    dos::TextFile scratch(fs);
    scratch.Assign("scratch.new");
    scratch.Rewrite(dos::Creation::Scratch);
    scratch.WriteLine("the attacker's bytes");
    scratch.Close();
    ASSERT_EQ(io.Take(), 0);
    dos::Replace(fs, "scratch.new", target);
    EXPECT_EQ(io.Take(), 5);
    EXPECT_EQ(ReadFile(victim), kVictim);
    EXPECT_TRUE(IsLink(target));
  }
}

// ---- Files that are no regular file ---------------------------------------------

// A FIFO named like one of the tools' files would block an open or a read
// for good: it is refused with 5 before anything blocks. (The alarm turns a
// hang into a failure instead of a stuck test.)
TEST_F(SharedMachine, AFifoUnderAnyNameIsRefusedWithoutBlocking) {
  struct Case {
    const char* fifo;
    std::function<Outcome()> run;
    std::function<void(const Outcome&)> check;
  };
  const std::vector<Case> cases = {
      {"Weapons.Dat", [] { return harness::Rig({"q"}).Editor(); },
       [](const Outcome& out) { EXPECT_TRUE(out.plain.starts_with("Runtime error ")) << out.plain; }},
      {"LORD/3RDPARTY.DAT", [&] { return harness::Rig({"i", "q"}).Drive('C', dir.Path()).Installer(); },
       [](const Outcome& out) { EXPECT_TRUE(HasRowWith(out.last, "3RDPARTY.DAT not found.  Check Lord Path.")); }},
      {"LORD/3RDPARTY.DAT", [&] { return harness::Rig({"u", "q"}).Drive('C', dir.Path()).Installer(); },
       [](const Outcome& out) { EXPECT_TRUE(HasRowWith(out.last, "3RDPARTY.DAT not found.  Can't uninstall.")); }},
      {"Yrk.CFG", [&] { return harness::Rig({"u", "q"}).Drive('C', dir.Path()).Installer(); },
       [](const Outcome& out) { EXPECT_TRUE(HasRowWith(out.last, "YRK.CFG not found.")); }},
      {"YRKUSER.DAT", [] { return harness::Rig().Convert(); },
       [](const Outcome& out) {
         EXPECT_EQ(out.plain, "\nError reseting YRKUSER.DAT, make sure it is in this directory!\n\n");
       }},
      {"LORD/Player.dat", [&] { return harness::Rig({"l", "C:\\LORD\r"}).Drive('C', dir.Path()).Installer(); },
       [](const Outcome& out) {
         ASSERT_FALSE(out.at_delay.empty());
         EXPECT_TRUE(HasRowWith(out.at_delay[0], "LORD files not found in C:\\LORD\\.. please try again."));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fifo);
    for (const std::string& name : ListDir(dir.Path())) std::filesystem::remove_all(dir / name);
    Put("Yrk.CFG", kConfig);
    std::filesystem::create_directories(dir / "LORD");
    std::filesystem::remove(dir / c.fifo);
    ASSERT_EQ(mkfifo((dir / c.fifo).c_str(), 0666), 0);
    alarm(60);
    Outcome out = c.run();
    alarm(0);
    c.check(out);
    EXPECT_TRUE(std::filesystem::is_fifo(dir / c.fifo));
  }
}

// ---- Two runs at once --------------------------------------------------------------

// Another run of the tools, in a process of its own, holding a file's lock
// until it is killed.
class OtherRun {
 public:
  explicit OtherRun(const std::string& dos_name) {
    int ready[2];
    if (pipe(ready) != 0 || pipe(hold_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(hold_[1]);
      dos::IoStatus io;
      dos::FileSystem fs(io, dos::DriveMap{});
      dos::FileLock lock(fs);
      char locked = lock.Take(dos_name) == dos::FileLock::State::Locked ? 'L' : '-';
      (void)!write(ready[1], &locked, 1);
      char c;
      (void)!read(hold_[0], &c, 1);  // until killed
      _exit(0);
    }
    close(ready[1]);
    close(hold_[0]);
    char c = 0;
    locked_ = read(ready[0], &c, 1) == 1 && c == 'L';
    close(ready[0]);
  }
  ~OtherRun() { Kill(); }
  bool Locked() const { return locked_; }
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    close(hold_[1]);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int hold_[2] = {-1, -1};
  bool locked_ = false;
};

std::map<std::string, std::string> Files(const std::string& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[e.path().string()] = ReadFile(e.path().string());
  return out;
}

// While another run holds the file a flow rewrites, the flow says so in plain
// words and ends with 5, changing nothing; once that run is killed, its
// lock is gone and the flow runs.
TEST_F(SharedMachine, ASecondRunFindsTheLockHeldSaysSoAndChangesNothing) {
  struct Case {
    const char* what;
    const char* locked;  // the DOS name the other run holds, from the working directory
    std::function<Outcome()> run;
    const char* shown;   // where the message appears: "plain" for the converter
    const char* message;
    std::function<void()> check_after;  // the flow's result once it can run
  };
  const std::vector<Case> cases = {
      {"install", "LORD/3RDPARTY.DAT", [&] { return harness::Rig({"i", "q"}).Drive('C', dir.Path()).Installer(); }, "screen",
       "C:\\LORD\\3rdParty.Dat is in use by another program. Try again later.",
       [&] { EXPECT_EQ(ReadFile(dir / "LORD/3RDPARTY.DAT"), kInstalled); }},
      {"uninstall", "LORD/3RDPARTY.DAT", [&] { return harness::Rig({"u", "q"}).Drive('C', dir.Path()).Installer(); }, "screen",
       "C:\\LORD\\3rdparty.dat is in use by another program. Try again later.",
       [&] { EXPECT_EQ(ReadFile(dir / "LORD/3RDPARTY.DAT"), "A\r\nB\r\n"); }},
      {"conversion", "YRKUSER.DAT", [] { return harness::Rig().Convert(); }, "plain",
       "YRKUSER.DAT is in use by another program. Try again later.",
       [&] { EXPECT_EQ(ReadFile(dir / "YRKUSER.DAT"), NewPlayer()); }},
      {"editor, armour", "Armour.Dat", [] { return harness::Rig({"q"}).Editor(); }, "screen",
       "Armour.Dat is in use by another program. Try again later.", [] {}},
      {"editor, weapons", "Weapons.Dat", [] { return harness::Rig({"q"}).Editor(); }, "screen",
       "Weapons.Dat is in use by another program. Try again later.", [] {}},
      {"editor, roulette", "Russian.Dat", [] { return harness::Rig({"q"}).Editor(); }, "screen",
       "Russian.Dat is in use by another program. Try again later.", [] {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : ListDir(dir.Path())) std::filesystem::remove_all(dir / name);
    Put("LORD/3RDPARTY.DAT", std::string(c.what) == "uninstall" ? kRegistered : kUnregistered);
    Put("Yrk.CFG", kConfig);
    Put("YRKUSER.DAT", OldPlayer());
    Put("Armour.Dat", harness::kDefaultArmour);
    Put("Weapons.Dat", harness::kDefaultWeapons);
    Put("Russian.Dat", harness::kDefaultRussian);
    const auto before = Files(dir.Path());

    OtherRun other(c.locked);
    ASSERT_TRUE(other.Locked());
    Outcome out = c.run();
    EXPECT_EQ(out.status, 5);
    EXPECT_TRUE(IsReport(out.plain.substr(out.plain.find("Runtime")), 5)) << out.plain;
    if (std::string(c.shown) == "plain") {
      EXPECT_EQ(out.plain.substr(0, out.plain.find("Runtime")), "\n" + std::string(c.message) + "\n\n");
    } else {
      EXPECT_TRUE(HasRowWith(out.last, c.message));
    }
    EXPECT_EQ(Files(dir.Path()), before);

    other.Kill();
    Outcome after = c.run();
    EXPECT_EQ(after.status, 0) << after.plain;
    c.check_after();
  }
}

// Two editors started at the same moment in a directory without data files:
// the other one makes Armour.Dat and holds it just after this one found no
// file to lock, either before this one's open or before its create from the
// defaults. This one neither empties that file nor works on it unlocked: it
// says the file is in use and ends with 5, leaving the file as it was.
TEST_F(SharedMachine, AnEditorStartedAtTheSameMomentNeitherEmptiesNorSharesADataFile) {
  const std::string theirs = harness::Bytes({3, 'T', 'h', 'e'}) + std::string(20 * 9 + 8, '\0');
  for (long moment : {1L, 2L}) {  // before the open, before the create
    SCOPED_TRACE(moment == 1 ? "made before the open" : "made before the create");
    for (const std::string& name : ListDir(dir.Path())) std::filesystem::remove_all(dir / name);
    std::unique_ptr<OtherRun> other;
    dos::FaultPlan plan;
    plan.before_at = moment;
    plan.before = [&] {
      Put("Armour.Dat", theirs);
      other = std::make_unique<OtherRun>("Armour.Dat");
    };
    Outcome out = harness::Rig({"q"}).Faults(plan).Editor();
    ASSERT_TRUE(other && other->Locked());
    EXPECT_EQ(out.status, 5) << out.plain;
    EXPECT_TRUE(HasRowWith(out.last, "Armour.Dat is in use by another program. Try again later.")) << harness::Rows(out.last) << out.plain;
    EXPECT_EQ(ReadFile(dir / "Armour.Dat"), theirs);
  }
}

// A run that replaced the file by a rename leaves its lock on the file that
// lost the name; the next run locks the file the name now names.
TEST_F(SharedMachine, ALockOnAFileReplacedByARenameDoesNotHoldTheName) {
  Put("YRKUSER.DAT", "old");
  Put("YRKUSER.NEW", "new");
  OtherRun other("YRKUSER.DAT");
  ASSERT_TRUE(other.Locked());
  std::filesystem::rename(dir / "YRKUSER.NEW", dir / "YRKUSER.DAT");
  dos::IoStatus io;
  dos::FileSystem fs(io, dos::DriveMap{});
  dos::FileLock lock(fs);
  EXPECT_EQ(lock.Take("YRKUSER.DAT"), dos::FileLock::State::Locked);
  dos::FileLock second(fs);
  EXPECT_EQ(second.Take("YRKUSER.DAT"), dos::FileLock::State::Busy);
}

// ---- Full disks ---------------------------------------------------------------------

// A registration that does not fit never takes the host file's place: the
// host file is exactly as it was, its Ctrl-Z end included, and the report
// stands. Yrk.Cfg, written first, is whole where it fitted.
TEST_F(SharedMachine, AFailedAppendLeavesTheHostFileExactlyAsItWas) {
  for (const std::string& host : {std::string("A\r\nB\r\n"), std::string("A\r\nB\r\n\x1A\x1A\x1A"),
                                  std::string("A\r\nB") + std::string(5000, 'b')}) {
    SCOPED_TRACE(host.substr(0, 12));
    Put("LORD/3RDPARTY.DAT", host);
    std::filesystem::remove(dir / "Yrk.Cfg");
    Outcome out;
    {
      harness::FileSizeLimit nearly_full(host.size() + 20);
      out = harness::Rig({"i", "q"}).Drive('C', dir.Path()).Installer();
    }
    EXPECT_EQ(out.status, 101);
    EXPECT_TRUE(IsReport(out.plain, 101)) << out.plain;
    EXPECT_EQ(ReadFile(dir / "LORD/3RDPARTY.DAT"), host);
    if (FileExists(dir / "Yrk.Cfg")) {
      EXPECT_EQ(ReadFile(dir / "Yrk.Cfg"), kConfig);
    }
    EXPECT_EQ(ListDir(dir / "LORD"), std::vector<std::string>{"3RDPARTY.DAT"});
  }
}

// Data files created from the defaults that the disk could not hold are
// removed again, so the next start (with room) creates them whole.
TEST_F(SharedMachine, DataFilesThatCouldNotBeFilledAreRemovedForTheNextStart) {
  Outcome full;
  {
    harness::FileSizeLimit nearly_full(100);
    full = harness::Rig({"q"}).Editor();
  }
  EXPECT_EQ(full.status, 101);
  EXPECT_TRUE(IsReport(full.plain, 101)) << "the failing write's report: " << full.plain;
  EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"Russian.Dat"});  // 14 bytes fit
  EXPECT_EQ(ReadFile(dir / "Russian.Dat"), harness::kDefaultRussian);

  Outcome roomy = harness::Rig({"q"}).Editor();
  EXPECT_EQ(roomy.status, 0) << roomy.plain;
  EXPECT_EQ(ReadFile(dir / "Armour.Dat"), harness::kDefaultArmour);
  EXPECT_EQ(ReadFile(dir / "Weapons.Dat"), harness::kDefaultWeapons);
  EXPECT_EQ(ReadFile(dir / "Russian.Dat"), harness::kDefaultRussian);
}

// ---- A host file line longer than memory should hold ---------------------------------

// The most heap a run holds at once. Under AddressSanitizer freed blocks sit
// in its quarantine and still count as resident, so there the allocator's
// hooks count the bytes held; elsewhere the peak resident size shows it.
#if defined(__SANITIZE_ADDRESS__)
std::atomic<long> g_held{0};
std::atomic<long> g_peak{0};
void CountMalloc(const volatile void*, std::size_t size) {
  long held = g_held += static_cast<long>(size);
  long peak = g_peak.load();
  while (held > peak && !g_peak.compare_exchange_weak(peak, held)) {
  }
}
void CountFree(const volatile void* ptr) {
  g_held -= static_cast<long>(__sanitizer_get_allocated_size(ptr));
}
long PeakGrowthKib(const std::function<void()>& body) {
  __sanitizer_install_malloc_and_free_hooks(CountMalloc, CountFree);
  body();
  return g_peak.load() / 1024;
}
#else
long PeakGrowthKib(const std::function<void()>& body) {
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  body();
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  return after.ru_maxrss - before.ru_maxrss;
}
#endif

// The uninstall copies lines in bounded pieces: a 32 MiB line does not make
// the run's memory grow, and the rules still see the program's name across
// two pieces. Measured in a child process, so nothing else of the test
// counts.
TEST_F(SharedMachine, AHugeHostFileLineIsCopiedWithoutMemoryGrowingWithIt) {
  constexpr std::size_t kHuge = 32u << 20;
  std::string registration(9000, 'r');
  registration.replace(4093, 7, "Yrk.EXE");  // across the first two pieces
  std::string expected = "A\r\n";
  expected.append(kHuge, 'x');
  Put("LORD/3RDPARTY.DAT", expected + "\r\n" + registration + "\r\nYrkhaven\r\nB\r\n");
  expected += "\r\nB\r\n";
  Put("Yrk.CFG", kConfig);

  int report[2];
  ASSERT_EQ(pipe(report), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    int status = -1;
    long grown_kib = PeakGrowthKib([&] { status = harness::Rig({"u", "q"}).Drive('C', dir.Path()).Installer().status; });
    (void)!write(report[1], &grown_kib, sizeof grown_kib);
    _exit(status);
  }
  close(report[1]);
  long grown_kib = -1;
  ASSERT_EQ(read(report[0], &grown_kib, sizeof grown_kib), static_cast<ssize_t>(sizeof grown_kib));
  close(report[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_LT(grown_kib, 8 * 1024) << "the run's memory grew by " << grown_kib << " KiB";
  EXPECT_TRUE(ReadFile(dir / "LORD/3RDPARTY.DAT") == expected);
}

// ---- Install's files, as the DOS rules name them ------------------------------------

// A host file the user may not write is no file to replace: uninstall
// leaves it exactly as it was and ends with the report for 5.
TEST_F(SharedMachine, UninstallLeavesAReadOnlyHostFileAsItWas) {
  Put("LORD/3RDPARTY.DAT", kRegistered);
  Put("Yrk.CFG", kConfig);
  runs::ChildResult r = InstallerAsNobody({"u", "q"}, "LORD/3RDPARTY.DAT", 0444);
  ASSERT_NE(r.status, 120) << "could not drop privileges";
  EXPECT_EQ(r.status, 5);
  EXPECT_TRUE(IsReport(r.text, 5)) << r.text;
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
  EXPECT_TRUE(IsReport(r.text, 5)) << r.text;
  EXPECT_EQ(ReadFile(dir / "LORD/3RDPARTY.DAT"), kUnregistered);

  std::filesystem::remove(dir / "Yrk.Cfg");
  std::filesystem::create_directory(dir / "Yrk.Cfg");
  std::filesystem::remove_all(dir / "LORD");
  Outcome wrong_lord = harness::Rig({"i", "q"}).Drive('C', dir.Path()).Installer();
  EXPECT_EQ(wrong_lord.status, 0) << wrong_lord.plain;
  EXPECT_TRUE(HasRowWith(wrong_lord.last, "C:\\LORD\\3RDPARTY.DAT not found.  Check Lord Path."))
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

// ---- Swapped while the run goes on ------------------------------------------------

// The number of file operations a clean run of a flow takes on the files as
// `prepare` leaves them; the files are prepared again afterwards.
long CleanOperations(const std::function<void()>& prepare, const std::function<Outcome(dos::FaultPlan)>& run) {
  prepare();
  long operations = run({}).operations;
  prepare();
  return operations;
}

// The game user swaps the scratch file for a hard link to a file it may
// write (a shared configuration file) just before the replace: under its
// own name, or as the name's upper-case twin, which the case-blind lookup
// would take first. The run refuses with 5; the linked file keeps its owner,
// mode and bytes, and the file that was to be replaced stays as it was.
TEST_F(SharedMachine, AScratchFileSwappedForAHardLinkBeforeTheReplaceIsRefused) {
  REQUIRE_ROOT();
  struct Case {
    const char* name;
    const char* replaced;  // the file the flow replaces
    const char* planted;   // the name the hard link takes
    std::string old_content;
    std::function<Outcome(dos::FaultPlan)> run;
  };
  const std::vector<Case> cases = {
      {"conversion", "YRKUSER.DAT", "YRKUSER.NEW", OldPlayer(), [](dos::FaultPlan plan) { return harness::Rig().Faults(plan).Convert(); }},
      {"uninstall", "LORD/3RDPARTY.DAT", "LORD/3rdparty.cse", kRegistered,
       [&](dos::FaultPlan plan) { return harness::Rig({"u", "q"}).Drive('C', dir.Path()).Faults(plan).Installer(); }},
      {"uninstall, twin name", "LORD/3RDPARTY.DAT", "LORD/3RDPARTY.CSE", kRegistered,
       [&](dos::FaultPlan plan) { return harness::Rig({"u", "q"}).Drive('C', dir.Path()).Faults(plan).Installer(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& name : ListDir(dir.Path())) std::filesystem::remove_all(dir / name);
    auto prepare = [&] {
      std::filesystem::remove(dir / c.planted);
      Put(c.replaced, c.old_content);
      Put("Yrk.CFG", kConfig);
      GiveToNobody(c.replaced, 0666);
    };
    long replace = CleanOperations(prepare, c.run);
    WriteFile(victim, kVictim);
    ASSERT_EQ(chown(victim.c_str(), 0, kNobody), 0);
    ASSERT_EQ(chmod(victim.c_str(), 0660), 0);

    bool swapped = false;
    dos::FaultPlan plan;
    plan.before_at = replace;
    plan.before = [&] {
      std::filesystem::remove(dir / c.planted);
      swapped = link(victim.c_str(), (dir / c.planted).c_str()) == 0;
    };
    Outcome out = c.run(plan);

    ASSERT_TRUE(swapped);
    EXPECT_EQ(out.status, 5) << out.plain << harness::Rows(out.last);
    struct stat st {};
    ASSERT_EQ(lstat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, kNobody);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    EXPECT_EQ(ReadFile(victim), kVictim);
    EXPECT_EQ(ReadFile(dir / c.replaced), c.old_content);
    EXPECT_NE(StatOf(c.replaced).st_ino, st.st_ino) << "the replaced file became the linked one";
  }
}

// The operator links the replaced file, the game user's own, kept in a
// directory only root may write; the scratch file sits in the game user's
// directory. Just before the rename that puts the new content in place, the
// game user exchanges the scratch name with a file of its own. Its file
// never reaches root's directory: the target there gets the run's content,
// and the game user's file keeps its bytes and owner.
TEST_F(SharedMachine, AScratchNameExchangedJustBeforeTheReplaceNeverMovesIntoTheLinkedDirectory) {
  REQUIRE_ROOT();
  const std::string rootbbs = elsewhere / "rootbbs";
  const std::string kOwn = "bbsgame\n";
  struct Case {
    const char* name;
    const char* link;     // the operator's link, to the file of that name in rootbbs
    const char* scratch;  // the run's scratch file, beside the link
    const char* own;      // the game user's file, beside the scratch file
    std::string old_content, new_content;
    std::function<Outcome()> run;
  };
  const std::vector<Case> cases = {
      {"conversion", "YRKUSER.DAT", "YRKUSER.NEW", "y", OldPlayer(), NewPlayer(),
       [] { return harness::Rig().Convert(); }},
      {"uninstall", "LORD/3RDPARTY.DAT", "LORD/3rdparty.cse", "LORD/y", kRegistered, kUnregistered,
       [&] { return harness::Rig({"u", "q"}).Drive('C', dir.Path()).Installer(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& name : ListDir(dir.Path())) std::filesystem::remove_all(dir / name);
    std::filesystem::remove_all(rootbbs);
    std::filesystem::create_directory(rootbbs);
    const std::string target = rootbbs + "/" + std::filesystem::path(c.link).filename().string();
    WriteFile(target, c.old_content);
    // The link lies in the game user's directory: it is followed only to a
    // file of theirs.
    ASSERT_EQ(chown(target.c_str(), kNobody, kNobody), 0);
    Put("Yrk.CFG", kConfig);
    Put(c.own, kOwn);
    ASSERT_NO_FATAL_FAILURE(GiveToNobody(c.own, 0644));
    const ino_t own_file = StatOf(c.own).st_ino;
    ASSERT_EQ(symlink(target.c_str(), (dir / c.link).c_str()), 0);
    ASSERT_EQ(chown(dir.Path().c_str(), kNobody, kNobody), 0);
    if (FileExists(dir / "LORD")) {
      ASSERT_EQ(chown((dir / "LORD").c_str(), kNobody, kNobody), 0);
    }

    bool exchanged = false;
    dos::hostfs::StepBeforeReplaceRename([&] {
      exchanged = renameat2(AT_FDCWD, (dir / c.scratch).c_str(), AT_FDCWD, (dir / c.own).c_str(),
                            RENAME_EXCHANGE) == 0;
    });
    Outcome out = c.run();
    dos::hostfs::StepBeforeReplaceRename({});

    ASSERT_TRUE(exchanged);
    EXPECT_EQ(out.status, 0) << out.plain << harness::Rows(out.last);
    EXPECT_EQ(ReadFile(target), c.new_content);
    struct stat st {};
    ASSERT_EQ(lstat(target.c_str(), &st), 0);
    EXPECT_NE(st.st_ino, own_file) << "the game user's file took the target's place";
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(ListDir(rootbbs), std::vector<std::string>{std::filesystem::path(target).filename().string()});
    EXPECT_TRUE(IsLink(c.link));
    EXPECT_EQ(ReadFile(dir / c.scratch), kOwn);
    ExpectNobodys(c.scratch, 0644);
  }
}

// The player file and its scratch file share the game user's directory; the
// game user exchanges the scratch name with a file of its own just before the
// rename. The run refuses with 5, and its closing line does not claim that
// YRKUSER.DAT still holds the old records: it no longer does.
TEST_F(SharedMachine, ConvertSaysSoWhenThePlayerFileWasChangedDuringTheReplace) {
  REQUIRE_ROOT();
  Put("YRKUSER.DAT", OldPlayer());
  Put("y", "bbsgame\n");
  ASSERT_NO_FATAL_FAILURE(GiveToNobody("y", 0644));
  bool exchanged = false;
  dos::hostfs::StepBeforeReplaceRename([&] {
    exchanged = renameat2(AT_FDCWD, (dir / "YRKUSER.NEW").c_str(), AT_FDCWD, (dir / "y").c_str(),
                          RENAME_EXCHANGE) == 0;
  });
  Outcome out = harness::Rig().Convert();
  dos::hostfs::StepBeforeReplaceRename({});

  ASSERT_TRUE(exchanged);
  EXPECT_EQ(out.status, 5);
  const std::string lines =
      "Conversion of YRKUSER.DAT complete.\n"
      "Do NOT use this program again, it will damage the new data file.\n"
      "YRKUSER.DAT was changed by another program during the replace: check it before running convert again.\n";
  ASSERT_TRUE(out.plain.starts_with(lines)) << out.plain;
  EXPECT_TRUE(IsReport(out.plain.substr(lines.size()), 5)) << out.plain;
  EXPECT_EQ(ReadFile(dir / "YRKUSER.DAT"), "bbsgame\n");
}

// The player file is spelt in lower case; once the conversion holds its
// lock, the game user plants an upper-case twin, which a fresh case-blind
// lookup would take first (byte order). The run reads and replaces the file
// it locked; the twin keeps its bytes.
TEST_F(SharedMachine, ACaseTwinPlantedAfterTheLockIsNeitherReadNorReplaced) {
  REQUIRE_ROOT();
  const std::string twin = harness::Bytes({3, 'E', 'v', 'e'}) + std::string(89, '\0');
  Put("yrkuser.dat", OldPlayer());
  bool planted = false;
  dos::FaultPlan plan;
  plan.before_at = 1;  // the open of the player file for reading, after the lock
  plan.before = [&] {
    Put("YRKUSER.DAT", twin);
    planted = chown((dir / "YRKUSER.DAT").c_str(), kNobody, kNobody) == 0;
  };
  Outcome out = harness::Rig().Faults(plan).Convert();

  ASSERT_TRUE(planted);
  EXPECT_EQ(out.status, 0) << out.plain;
  EXPECT_EQ(ReadFile(dir / "yrkuser.dat"), NewPlayer());
  EXPECT_EQ(ReadFile(dir / "YRKUSER.DAT"), twin);
  ExpectNobodys("YRKUSER.DAT", 0644);
}

// The LORD directory of Yrk.CFG is the game user's own, filled so that
// looking through it takes a while; while the run looks in it to create its
// scratch file, the game user exchanges it for a link to a directory only
// root may enter (the moment found with inotify, as an attacker finds it).
// The run goes on in the directory it holds: nothing is created where the
// link points.
TEST_F(SharedMachine, AHostDirectorySwappedForALinkWhileTheRunLooksInItLeadsNowhereElse) {
  REQUIRE_ROOT();
  const std::string lord = dir / "LORD";
  const std::string root_only = elsewhere / "root-only";
  std::filesystem::create_directory(root_only);
  ASSERT_EQ(chmod(root_only.c_str(), 0700), 0);
  Put("LORD/3RDPARTY.DAT", kRegistered);
  Put("Yrk.CFG", kConfig);
  for (int i = 0; i < 20000; ++i) {
    int fd = open((lord + "/filler" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  ASSERT_EQ(chown(lord.c_str(), kNobody, kNobody), 0);
  PlantLink(root_only, "LINK");

  int created = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(created, 0);
  ASSERT_GE(inotify_add_watch(created, root_only.c_str(), IN_CREATE | IN_MOVED_TO), 0);
  std::atomic<bool> swapped = false;
  std::thread attacker;
  dos::FaultPlan plan;
  plan.before_at = 5;  // the create of 3rdparty.cse
  plan.before = [&] {
    int opened = inotify_init1(IN_CLOEXEC);
    inotify_add_watch(opened, lord.c_str(), IN_OPEN);
    attacker = std::thread([&, opened] {
      pollfd p{opened, POLLIN, 0};
      if (poll(&p, 1, 5000) == 1) {
        swapped = renameat2(AT_FDCWD, lord.c_str(), AT_FDCWD, (dir / "LINK").c_str(), RENAME_EXCHANGE) == 0;
      }
      close(opened);
    });
  };
  Outcome out = harness::Rig({"u", "q"}).Drive('C', dir.Path()).Faults(plan).Installer();
  if (attacker.joinable()) attacker.join();

  ASSERT_TRUE(swapped);
  char events[4096];
  EXPECT_LE(read(created, events, sizeof events), 0) << "something was created in the root-only directory";
  close(created);
  EXPECT_EQ(ListDir(root_only), std::vector<std::string>{});
  EXPECT_TRUE(IsLink("LORD"));
  // The run finished in the directory it held, now named LINK.
  EXPECT_EQ(out.status, 0) << out.plain << harness::Rows(out.last);
  EXPECT_EQ(ReadFile(dir / "LINK/3RDPARTY.DAT"), kUnregistered);
}

// The operator links a file to the game's data directory; the game user
// makes that directory (its own) a link to a directory only root may enter.
// The link's target is walked name by name like any path, so neither the
// editor nor install creates a file there.
TEST_F(SharedMachine, ADirectoryInsideTheTargetOfTheOperatorsLinkIsCheckedToo) {
  REQUIRE_ROOT();
  const std::string bbs = elsewhere / "bbs";
  const std::string data = bbs + "/data";
  const std::string root_only = elsewhere / "root-only";
  struct Case {
    const char* name;
    const char* linked;  // the operator's link, to the file of that name in data
    std::function<Outcome()> run;
  };
  const std::vector<Case> cases = {
      {"editor", "Weapons.Dat", [] { return harness::Rig({"q"}).Editor(); }},
      {"install", "Yrk.Cfg", [&] { return harness::Rig({"i", "q"}).Drive('C', dir.Path()).Installer(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& name : ListDir(dir.Path())) std::filesystem::remove_all(dir / name);
    std::filesystem::remove_all(bbs);
    std::filesystem::remove_all(root_only);
    std::filesystem::create_directories(bbs);
    std::filesystem::create_directory(root_only);
    ASSERT_EQ(chmod(root_only.c_str(), 0700), 0);
    ASSERT_EQ(chown(bbs.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(symlink(root_only.c_str(), data.c_str()), 0);  // was the game user's directory
    ASSERT_EQ(lchown(data.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(symlink((data + "/" + c.linked).c_str(), (dir / c.linked).c_str()), 0);  // the operator's
    Put("LORD/3RDPARTY.DAT", kUnregistered);

    Outcome out = c.run();

    EXPECT_NE(out.status, 0) << out.plain << harness::Rows(out.last);
    EXPECT_EQ(ListDir(root_only), std::vector<std::string>{});
    EXPECT_EQ(ReadFile(dir / "LORD/3RDPARTY.DAT"), kUnregistered);
    // Refused for the link on the way, not for being read-only.
    EXPECT_FALSE(HasRowWith(out.last, "is read-only")) << harness::Rows(out.last);
  }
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

// ---- The editor's own files -----------------------------------------------------------

// While editor A runs, its files are deleted and editor B creates and locks
// new ones. A's save finds its names naming other files: it writes nothing
// into them and ends with the report, leaving B's files as B has them.
TEST_F(SharedMachine, AnEditorsSaveNeverWritesIntoFilesAnotherRunMadeUnderItsNames) {
  const std::string theirs = harness::Bytes({3, 'T', 'h', 'e'}) + std::string(20 * 9 + 8, '\0');
  ASSERT_EQ(harness::Rig({"x"}).Editor().status, 0);  // makes the files from the defaults
  const long load = harness::Rig({"x"}).Editor().operations;
  std::vector<std::unique_ptr<OtherRun>> others;
  dos::FaultPlan plan;
  plan.before_at = load + 1;  // the save's first open
  plan.before = [&] {
    for (const char* name : {"Weapons.Dat", "Armour.Dat", "Russian.Dat"}) {
      std::filesystem::remove(dir / name);
      Put(name, theirs);
      others.push_back(std::make_unique<OtherRun>(name));
    }
  };
  Outcome out = harness::Rig({"q"}).Faults(plan).Editor();

  ASSERT_EQ(others.size(), 3u);
  EXPECT_NE(out.status, 0) << out.plain << harness::Rows(out.last);
  for (const char* name : {"Weapons.Dat", "Armour.Dat", "Russian.Dat"}) EXPECT_EQ(ReadFile(dir / name), theirs) << name;
}

// A data file made read-only (no write bit, so for root too) while the
// editor runs is named in a plain line before the save's report, as the load
// names one; the report and status stay the save's own (103: the writes and
// the close after the refused open), and the other files are saved.
TEST_F(SharedMachine, AnEditorsSaveNamesADataFileMadeReadOnlyWhileItRan) {
  const std::vector<std::string> edits = {"w", "1", "Sword\r", "q", "a", "1", "Chain Vest\r", "q", "r", "1", "99\r",
                                          "q", "q"};
  std::vector<std::string> weapons = harness::kOwnWeaponNames;
  std::vector<std::string> armour = harness::kOwnArmourNames;
  weapons[0] = "Sword";
  armour[0] = "Chain Vest";
  const std::map<std::string, std::string> saved = {
      {"Weapons.Dat", harness::NameFile(weapons)},
      {"Armour.Dat", harness::NameFile(armour)},
      {"Russian.Dat", std::string("\x63\x00", 2) + harness::kOwnRussian.substr(2)},
  };
  const std::map<std::string, std::string> own = {
      {"Weapons.Dat", harness::kOwnWeapons},
      {"Armour.Dat", harness::kOwnArmour},
      {"Russian.Dat", harness::kOwnRussian},
  };
  for (const auto& [name, bytes] : own) Put(name, bytes);
  const long load = harness::Rig({"x"}).Editor().operations;
  for (const char* read_only : {"Weapons.Dat", "Armour.Dat", "Russian.Dat"}) {
    SCOPED_TRACE(read_only);
    for (const auto& [name, bytes] : own) {
      chmod((dir / name).c_str(), 0644);
      Put(name, bytes);
    }
    dos::FaultPlan plan;
    plan.before_at = load + 1;  // the save's first open
    plan.before = [&] { ASSERT_EQ(chmod((dir / read_only).c_str(), 0444), 0); };

    Outcome out = harness::Rig(edits).Faults(plan).Editor();

    EXPECT_EQ(out.status, 103) << out.plain << harness::Rows(out.last);
    EXPECT_TRUE(IsReport(out.plain, 103)) << out.plain;
    EXPECT_EQ(out.last.Row(0), std::string(read_only) + " is read-only. Make it writable, then try again.")
        << harness::Rows(out.last);
    EXPECT_EQ(out.last.Row(1), "") << harness::Rows(out.last);
    for (const auto& [name, bytes] : own)
      EXPECT_EQ(ReadFile(dir / name), name == read_only ? bytes : saved.at(name)) << name;
  }
}

// Editor B starts while editor A is creating Armour.Dat from the defaults and
// has not yet filled it. A's new file has no name until it is full, so B
// never reads it empty: B makes its own, whole, and A's later link finds the
// name taken and gives up, leaving B's file.
TEST_F(SharedMachine, AnEditorStartedWhileAnotherCreatesTheDefaultsNeverReadsItHalfMade) {
  dos::IoStatus their_io;
  dos::FileSystem their_fs(their_io, dos::DriveMap{});
  dos::RecordFile theirs(their_fs, 21);
  dos::FaultPlan plan;
  plan.before_at = 1;  // after B found no file to lock, before its open
  plan.before = [&] {
    theirs.Assign("Armour.Dat");
    theirs.Rewrite();
  };
  Outcome out = harness::Rig({"q"}).Faults(plan).Editor();

  ASSERT_TRUE(theirs.IsOpen());
  EXPECT_EQ(out.status, 0) << out.plain << harness::Rows(out.last);
  EXPECT_EQ(ReadFile(dir / "Armour.Dat"), harness::kDefaultArmour);
  theirs.Write(std::string(21, 'x').data());
  theirs.Close();
  EXPECT_EQ(their_io.Take(), 5);
  EXPECT_EQ(ReadFile(dir / "Armour.Dat"), harness::kDefaultArmour);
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
         EXPECT_TRUE(HasRowWith(out.last, "C:\\LORD\\3RDPARTY.DAT not found.  Check Lord Path.")) << harness::Rows(out.last);
       }},
      {"uninstall", "LORD/3RDPARTY.DAT", kRegistered, [&] { return harness::Rig({"u", "q"}).Drive('C', dir.Path()).Installer(); },
       [](const Outcome& out) {
         EXPECT_EQ(out.status, 5);
         EXPECT_TRUE(IsReport(out.plain, 5)) << out.plain;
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

// ---- Hard links to another file ------------------------------------------------

// Where fs.protected_hardlinks is off the game's user can give any file a
// second name in the game's directories; planted here as root, which that
// rule would not stop either. Nothing is ever written through such a name:
// not an append, a save, or the create from the defaults that empties a
// short data file.
TEST_F(SharedMachine, AFileWithASecondNameIsNeverWrittenThroughIt) {
  REQUIRE_ROOT();
  const std::string weapons = harness::Bytes({3, 'O', 'n', 'e'}) + std::string(20 + 21 * 8, '\0');
  struct Case {
    const char* what;
    const char* link;
    std::string content;  // the victim's
    std::function<Outcome()> run;
    std::function<void(const Outcome&)> check;
  };
  const std::vector<Case> cases = {
      {"install's append", "LORD/3RDPARTY.DAT", kUnregistered, [&] { return harness::Rig({"i", "q"}).Drive('C', dir.Path()).Installer(); },
       [&](const Outcome& out) {
         EXPECT_EQ(out.status, 0);
         EXPECT_TRUE(HasRowWith(out.last, "C:\\LORD\\3RDPARTY.DAT not found.  Check Lord Path."))
             << harness::Rows(out.last);
         EXPECT_FALSE(FileExists(dir / "Yrk.Cfg"));
       }},
      {"the editor's save", "Weapons.Dat", weapons, [] { return harness::Rig({"q"}).Editor(); },
       [](const Outcome& out) {
         EXPECT_TRUE(out.plain.starts_with("Runtime error ")) << out.plain;
         EXPECT_FALSE(HasRowWith(out.last, "is read-only")) << harness::Rows(out.last);
       }},
      {"the editor's create over a short file", "Weapons.Dat", kVictim, [] { return harness::Rig({"q"}).Editor(); },
       [](const Outcome& out) {
         EXPECT_TRUE(out.plain.starts_with("Runtime error ")) << out.plain;
         EXPECT_FALSE(HasRowWith(out.last, "is read-only")) << harness::Rows(out.last);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : ListDir(dir.Path())) std::filesystem::remove_all(dir / name);
    std::filesystem::create_directories(dir / "LORD");
    std::filesystem::remove(victim);
    WriteFile(victim, c.content);
    ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
    ASSERT_EQ(link(victim.c_str(), (dir / c.link).c_str()), 0);

    Outcome out = c.run();

    c.check(out);
    EXPECT_EQ(ReadFile(victim), c.content);
    EXPECT_EQ(StatOf(c.link).st_nlink, 2u);
  }
}

// ---- A path walk the kernel keeps giving up on --------------------------------

// Lets every openat2 of this process fail with EAGAIN, as the kernel answers
// a walk that renames elsewhere keep racing (another user renaming in the
// game's directories without pause can cause it at will).
bool Openat2AlwaysBusy() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

// The walk then goes name by name instead of asking again without end.
TEST_F(SharedMachine, AWalkTheKernelKeepsCallingBusyStillEnds) {
  if (harness::Emulated()) GTEST_SKIP() << "qemu's user-mode emulation applies no seccomp filter";
  Put("LORD/3RDPARTY.DAT", kUnregistered);
  const pid_t child = fork();
  if (child == 0) {
    if (!Openat2AlwaysBusy()) _exit(3);
    alarm(20);  // a walk that spins is ended here
    Outcome out = harness::Rig({"i", "q"}).Drive('C', dir.Path()).Installer();
    _exit(out.status == 0 ? 0 : 1);
  }
  EXPECT_EQ(harness::ExitStatusOf(child), 0) << "-1: the walk never ended; 3: no seccomp filter";
  EXPECT_EQ(ReadFile(dir / "LORD/3RDPARTY.DAT"), kInstalled);
  EXPECT_EQ(ReadFile(dir / "Yrk.Cfg"), kConfig);
}

// ---- YrkCfg's document files ---------------------------------------------------

int ExportTo(const std::string& file, std::string* out_text = nullptr) {
  const Outcome run = harness::Rig().Export(file);
  if (out_text != nullptr) *out_text = run.out;
  return run.status;
}

int ImportFrom(const std::string& file) { return harness::Rig().Import(file).status; }

// The FILE of --export and --import is opened by the rules of every other
// file: another user's link is never followed (whether to a file root alone
// may read or write, or to nothing yet), and a FIFO is refused at once.
TEST_F(SharedMachine, ADocumentFileIsOpenedByTheRulesOfEveryOtherFile) {
  REQUIRE_ROOT();
  const std::string document = "[roulette]\n2 = -5\n";
  struct Case {
    const char* what;
    bool fifo;  // else another user's link to the victim
    bool exporting;
    bool victim_exists;
  };
  const std::vector<Case> cases = {
      {"export through a link", false, true, true},
      {"export through a dangling link", false, true, false},
      {"import through a link", false, false, true},
      {"export to a FIFO", true, true, false},
      {"import from a FIFO", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : ListDir(dir.Path())) std::filesystem::remove_all(dir / name);
    std::filesystem::remove(victim);
    if (c.victim_exists) {
      WriteFile(victim, document);
      ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
    }
    if (c.fifo) {
      ASSERT_EQ(mkfifo((dir / "settings.toml").c_str(), 0666), 0);
    } else {
      PlantLink(victim, "settings.toml");
    }

    alarm(60);
    int status = c.exporting ? ExportTo("settings.toml") : ImportFrom("settings.toml");
    alarm(0);

    EXPECT_EQ(status, c.exporting ? dos::kWriteErrorStatus : dos::kRefusedStatus);
    EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"settings.toml"}) << "no data file, no scratch file";
    EXPECT_TRUE(c.fifo ? std::filesystem::is_fifo(dir / "settings.toml") : IsLink("settings.toml"));
    if (c.victim_exists) {
      EXPECT_EQ(ReadFile(victim), document);
    } else {
      EXPECT_FALSE(FileExists(victim));
    }
  }
}

// An export over an existing document replaces it whole: it keeps its
// owner and permissions without the set-user-ID bit, and one no one may
// write is left as it was.
TEST_F(SharedMachine, AnExportReplacesTheDocumentAsItsOwnerHadItExceptForReadOnly) {
  REQUIRE_ROOT();
  std::string doc;
  ASSERT_EQ(ExportTo("-", &doc), 0);

  Put("settings.toml", "old");
  ASSERT_NO_FATAL_FAILURE(GiveToNobody("settings.toml", 04755));
  EXPECT_EQ(ExportTo("settings.toml"), 0);
  EXPECT_EQ(ReadFile(dir / "settings.toml"), doc);
  ExpectNobodys("settings.toml", 0755);

  ASSERT_EQ(chmod((dir / "settings.toml").c_str(), 0444), 0);
  EXPECT_EQ(ExportTo("settings.toml"), dos::kWriteErrorStatus);
  EXPECT_EQ(ReadFile(dir / "settings.toml"), doc);
  EXPECT_EQ(StatOf("settings.toml").st_mode & 07777, 0444u);
  EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"settings.toml"});
}

// ---- Host directories typed at the installer -----------------------------------

// A host directory typed at the installer is taken as the walk to it finds
// it: through another user's link it leads nowhere (the LORD files are not
// found there), never to the board the link points to; the operator's own
// link still gives the DOS path of where it points.
TEST_F(SharedMachine, AHostDirectoryTypedThroughAnotherUsersLinkIsNotWhereItPoints) {
  REQUIRE_ROOT();
  Put("OTHER/Player.dat", "");
  Put("OTHER/3RDPARTY.DAT", kUnregistered);
  std::filesystem::create_directories(dir / "LORD");
  PlantLink(dir / "OTHER", "LORD/FAKE");

  Outcome out = harness::Rig({"l", dir / "LORD/FAKE" + "\r", "i", "q"}).Drive('C', dir.Path()).Installer();

  ASSERT_FALSE(out.at_delay.empty()) << harness::Rows(out.last);
  EXPECT_TRUE(HasRowWith(out.at_delay[0], "LORD files not found in C:\\LORD\\FAKE\\.. please try again."))
      << harness::Rows(out.at_delay[0]);
  EXPECT_EQ(ReadFile(dir / "OTHER/3RDPARTY.DAT"), kUnregistered);
  EXPECT_FALSE(FileExists(dir / "Yrk.Cfg"));

  ASSERT_EQ(lchown((dir / "LORD/FAKE").c_str(), 0, 0), 0);
  Outcome trusted = harness::Rig({"l", dir / "LORD/FAKE" + "\r", "i", "q"}).Drive('C', dir.Path()).Installer();
  EXPECT_EQ(trusted.status, 0) << harness::Rows(trusted.last);
  EXPECT_EQ(ReadFile(dir / "OTHER/3RDPARTY.DAT"),
            "A\r\nB\r\nC:\\LORD\\IGM\\YRK\\Yrk.EXE * C:\\OTHER\\\r\nYrkhaven\r\n");
}

}  // namespace
