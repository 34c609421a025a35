// Files and directories swapped while the run goes on, and a path walk the
// kernel keeps giving up on.
#include "shared_machine.h"

namespace {

using namespace shared_machine;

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
      "YRKUSER.DAT was changed by another program during the replace: check it before running convert again.\n";
  ASSERT_TRUE(out.plain.starts_with(lines)) << out.plain;
  EXPECT_TRUE(harness::IsRuntimeReport(out.plain.substr(lines.size()), 5)) << out.plain;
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
    EXPECT_FALSE(harness::HasRowWith(out.last, "is read-only")) << harness::Rows(out.last);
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

}  // namespace
