// Another run of the tools at the same moment: the locks, and the editor's
// data files made or changed by the other run.
#include "shared_machine.h"

namespace {

using namespace shared_machine;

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
    const char* line_end = std::string(c.shown) == "plain" ? "\n" : "\r\n";
    EXPECT_TRUE(harness::IsRuntimeReport(out.plain.substr(out.plain.find("Runtime")), 5, line_end));
    if (std::string(c.shown) == "plain") {
      EXPECT_EQ(out.plain.substr(0, out.plain.find("Runtime")), "\n" + std::string(c.message) + "\n\n");
    } else {
      EXPECT_TRUE(harness::HasRowWith(out.last, c.message));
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
    EXPECT_TRUE(harness::HasRowWith(out.last, "Armour.Dat is in use by another program. Try again later.")) << harness::Rows(out.last) << out.plain;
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
// names one; the report and status are the refused open's (5, not the 103
// that writes to a file never opened would say), and the other files are
// saved.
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

    EXPECT_EQ(out.status, 5) << out.plain << harness::Rows(out.last);
    EXPECT_TRUE(harness::IsRuntimeReport(out.plain, 5, "\r\n")) << out.plain;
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

}  // namespace
