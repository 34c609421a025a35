// Every file operation of the four disk-changing flows made to fail in turn,
// with each DOS error the file layer reports: the program must end the way
// its failure handling promises and leave every file wholly old or wholly
// new where it replaces one, and as the failed step left it elsewhere.
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data_files.h"
#include "harness.h"
#include "host_game.h"
#include "rig.h"

namespace {

using harness::kConfig;
using harness::Outcome;
using harness::FileExists;
using harness::ListDir;
using harness::ReadFile;
using harness::WriteFile;

// 2 file not found, 3 path not found, 5 access denied, 100 read error,
// 101 write error (a full disk), 103 file not open.
constexpr int kCodes[] = {2, 3, 5, 100, 101, 103};

// The fatal I/O error report for a code, as the last thing printed.
void ExpectReport(const std::string& plain, int code, const std::string& before = "",
                  const char* line_end = "\r\n") {
  ASSERT_EQ(plain.substr(0, std::min(before.size(), plain.size())), before);
  EXPECT_TRUE(harness::IsRuntimeReport(plain.substr(std::min(before.size(), plain.size())), code, line_end));
}

void Summarise(const char* flow, int cases) {
  std::cout << "[  SWEEP   ] " << flow << ": " << cases << " cases\n";
  ::testing::Test::RecordProperty(std::string(flow) + "_cases", cases);
  EXPECT_GT(cases, 0);
}

// ---- The editor: load, rename weapon 1 and armour 1, set prize 1, Q --------

// Records as stored, numbered from 1: the old ones with bytes an older
// editor left after the names, the saved ones with zeros there.
std::vector<std::string> Records(const std::vector<std::string>& names, char tail) {
  std::vector<std::string> out{""};
  for (const std::string& n : names) out.push_back(harness::NameRecord(n, tail));
  return out;
}

const std::vector<std::string> kOldWeapons = Records(harness::kOwnWeaponNames, 'Z');
const std::vector<std::string> kNewWeapons =
    Records({"Sword", "Rubber Duck", "Pea Shooter", "Feather", "Water Pistol", "Sock", "Frying Pan", "Tuba",
             "Garden Gnome"},
            '\0');
const std::vector<std::string> kOldArmour = Records(harness::kOwnArmourNames, 'Z');
const std::vector<std::string> kNewArmour =
    Records({"Chain Vest", "Bubble Wrap", "Oven Mitts", "Cardboard Box", "Wet Suit", "Beekeeper Veil",
             "Chain Mail", "Kilt", "Space Suit"},
            '\0');
// 1 to 7, then 99 for prize 1, little-endian.
const std::vector<std::string> kOldRussian = {"", {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}};
const std::vector<std::string> kNewRussian = {"", {99, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}};

const std::vector<std::string> kDefaultWeapons = Records(harness::kDefaultWeaponNames, '\0');
const std::vector<std::string> kDefaultArmour = Records(harness::kDefaultArmourNames, '\0');
// 800, 1200, 5, 12, 12, 6, 25.
const std::vector<std::string> kDefaultRussian = {"",
                                                  harness::Bytes({0x20, 0x03}),
                                                  harness::Bytes({0xB0, 0x04}),
                                                  {5, 0},
                                                  {12, 0},
                                                  {12, 0},
                                                  {6, 0},
                                                  {25, 0}};

std::string Join(const std::vector<std::string>& records) {
  std::string out;
  for (std::size_t k = 1; k < records.size(); ++k) out += records[k];
  return out;
}

// One file operation of the editor as its load and save perform them.
struct Op {
  char file;  // 'W', 'A', 'R'
  enum class Kind { TestedOpen, Open, Read, Pos, Eof, Write, Close } kind;
  int record;  // for Write: the record number
};

// The load of three whole files (9, 9 and 7 records) and the save, in order.
std::vector<Op> EditorOperations() {
  std::vector<Op> ops = {{'A', Op::Kind::TestedOpen, 0}, {'W', Op::Kind::TestedOpen, 0}, {'R', Op::Kind::TestedOpen, 0},
                         {'W', Op::Kind::Open, 0},       {'A', Op::Kind::Open, 0}};
  for (int k = 1; k <= 9; ++k) {
    for (Op op : {Op{'A', Op::Kind::Read, k}, Op{'A', Op::Kind::Pos, k}, Op{'W', Op::Kind::Read, k},
                  Op{'W', Op::Kind::Pos, k}, Op{'W', Op::Kind::Eof, k}})
      ops.push_back(op);
  }
  ops.push_back({'R', Op::Kind::Open, 0});
  for (int k = 1; k <= 7; ++k) {
    for (Op op : {Op{'R', Op::Kind::Read, k}, Op{'R', Op::Kind::Pos, k}, Op{'R', Op::Kind::Eof, k}}) ops.push_back(op);
  }
  ops.push_back({'W', Op::Kind::Open, 0});
  ops.push_back({'A', Op::Kind::Open, 0});
  for (int k = 1; k <= 9; ++k) {
    ops.push_back({'W', Op::Kind::Write, k});
    ops.push_back({'A', Op::Kind::Write, k});
  }
  ops.push_back({'W', Op::Kind::Close, 0});
  ops.push_back({'A', Op::Kind::Close, 0});
  ops.push_back({'R', Op::Kind::Open, 0});
  for (int k = 1; k <= 7; ++k) ops.push_back({'R', Op::Kind::Write, k});
  ops.push_back({'R', Op::Kind::Close, 0});
  return ops;
}

constexpr std::size_t kFirstSaveOp = 72;  // the save's first operation, from 0

class EditorSweep : public ::testing::Test {
 protected:
  Outcome Run(dos::FaultPlan faults) {
    WriteFile(dir / "Weapons.Dat", Join(kOldWeapons));
    WriteFile(dir / "Armour.Dat", Join(kOldArmour));
    WriteFile(dir / "Russian.Dat", Join(kOldRussian));
    return harness::Rig({"w", "1", "Sword\r", "q", "a", "1", "Chain Vest\r", "q", "r", "1", "99\r", "q", "q"}).Faults(faults).Editor();
  }

  harness::TempDir dir;
};

TEST_F(EditorSweep, EveryFailingOperationEndsAsItsFailureHandlingPromises) {
  const std::vector<Op> ops = EditorOperations();
  Outcome clean = Run({});
  ASSERT_EQ(clean.status, 0);
  ASSERT_EQ(clean.operations, static_cast<long>(ops.size())) << "the load and save take other steps";
  ASSERT_EQ(ReadFile(dir / "Weapons.Dat"), Join(kNewWeapons));
  ASSERT_EQ(ReadFile(dir / "Armour.Dat"), Join(kNewArmour));
  ASSERT_EQ(ReadFile(dir / "Russian.Dat"), Join(kNewRussian));

  int cases = 0;
  for (int code : kCodes) {
    for (std::size_t i = 0; i < ops.size(); ++i) {
      const Op op = ops[i];
      SCOPED_TRACE("code " + std::to_string(code) + ", operation " + std::to_string(i + 1) + " on " + op.file);
      Outcome out = Run({static_cast<long>(i + 1), code, 0});
      ++cases;

      std::string weapons = Join(kNewWeapons);
      std::string armour = Join(kNewArmour);
      std::string russian = Join(kNewRussian);
      const std::vector<std::string>* old_records =
          op.file == 'W' ? &kOldWeapons : op.file == 'A' ? &kOldArmour : &kOldRussian;
      std::string& failed = op.file == 'W' ? weapons : op.file == 'A' ? armour : russian;

      if (op.kind == Op::Kind::TestedOpen) {
        // Answered by creating the file from the defaults, without a message;
        // the session's change then goes into the defaults.
        EXPECT_EQ(out.status, 0);
        EXPECT_EQ(out.plain, "");
        EXPECT_EQ(out.last.Row(0), "All done.  See ya later.");
        if (op.file == 'W') {
          std::vector<std::string> d = kDefaultWeapons;
          d[1] = harness::NameRecord("Sword");
          failed = Join(d);
        } else if (op.file == 'A') {
          std::vector<std::string> d = kDefaultArmour;
          d[1] = harness::NameRecord("Chain Vest");
          failed = Join(d);
        } else {
          std::vector<std::string> d = kDefaultRussian;
          d[1] = {99, 0};
          failed = Join(d);
        }
      } else {
        // An open of the load that fails leaves its file closed, so the
        // reads that follow on that file fail with 103 and that is the last
        // code. The save skips a file whose open failed and reports its
        // first failure; otherwise too the injected code stays pending to
        // the next coloured write.
        const int expected = op.kind == Op::Kind::Open && i < kFirstSaveOp ? 103 : code;
        EXPECT_EQ(out.status, expected);
        ExpectReport(out.plain, expected);
        if (i < kFirstSaveOp) {
          // Ended as the main menu started to draw: nothing saved.
          EXPECT_EQ(out.last.Row(0), "");
          weapons = Join(kOldWeapons);
          armour = Join(kOldArmour);
          russian = Join(kOldRussian);
        } else {
          // Not reached, or its replacement given up at the failure: the
          // file is wholly old; the others are saved.
          failed = Join(*old_records);
        }
        if (i >= kFirstSaveOp) {
          // A save's open refused with 5 names its file, which the load
          // found writable: another program keeps it from being written.
          const bool named = op.kind == Op::Kind::Open && code == dos::kAccessDenied;
          const std::string file = op.file == 'W' ? "Weapons.Dat" : op.file == 'A' ? "Armour.Dat" : "Russian.Dat";
          EXPECT_EQ(out.last.Row(0), named ? file + " is in use by another program. Try again later." : "")
              << "the farewell line is not shown";
          EXPECT_EQ(out.last.Row(1), "");
        }
      }
      EXPECT_EQ(ReadFile(dir / "Weapons.Dat"), weapons);
      EXPECT_EQ(ReadFile(dir / "Armour.Dat"), armour);
      EXPECT_EQ(ReadFile(dir / "Russian.Dat"), russian);
      EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"Armour.Dat", "Russian.Dat", "Weapons.Dat"}));
      if (HasFailure()) return;
    }
  }
  Summarise("editor load and save", cases);
}

// ---- The installer: install with the defaults, then uninstall --------------

const std::string kAnotherGame = "C:\\LORD\\IGM\\GAME\\GAME.EXE * C:\\LORD\\\r\nAnother Game\r\n";
const std::string kHostOld = harness::kOtherModule + kAnotherGame;
const std::string kHostInstalled = kHostOld + harness::kRegistration;
const std::string kHostRegistered = harness::kOtherModule + harness::kRegistration + kAnotherGame;
const std::string kHostUnregistered = kHostOld;

class InstallerSweep : public ::testing::Test {
 protected:
  Outcome Run(std::vector<std::string> keys, dos::FaultPlan faults) {
    return harness::Rig(std::move(keys)).Drive('C', dir.Path()).Faults(faults).Installer();
  }

  void Prepare(const std::string& host_file, const std::string* config) {
    std::filesystem::remove_all(dir / "LORD");
    std::filesystem::remove(dir / "Yrk.Cfg");
    std::filesystem::create_directories(dir / "LORD");
    WriteFile(dir / "LORD/3RDPARTY.DAT", host_file);
    if (config != nullptr) WriteFile(dir / "Yrk.Cfg", *config);
  }

  harness::TempDir dir;
};

// Operations of the install: the host file's append; Yrk.Cfg's create, two
// line writes and close; then the host file's two line writes and its close.
constexpr int kInstallOps = 8;
constexpr int kFirstHostWrite = 6;

TEST_F(InstallerSweep, InstallEndsAsPromisedAtEveryFailingOperation) {
  Prepare(kHostOld, nullptr);
  Outcome clean = Run({"i", "q"}, {});
  ASSERT_EQ(clean.status, 0);
  ASSERT_EQ(clean.operations, kInstallOps);
  ASSERT_EQ(ReadFile(dir / "LORD/3RDPARTY.DAT"), kHostInstalled);
  ASSERT_EQ(ReadFile(dir / "Yrk.Cfg"), kConfig);

  int cases = 0;
  for (int code : kCodes) {
    for (int n = 1; n <= kInstallOps; ++n) {
      SCOPED_TRACE("code " + std::to_string(code) + ", operation " + std::to_string(n));
      Prepare(kHostOld, nullptr);
      Outcome out = Run({"i", "q"}, {n, code, 0});
      ++cases;
      const std::string host_file = ReadFile(dir / "LORD/3RDPARTY.DAT");
      // The host file's copy takes its place last: a failure anywhere leaves
      // it wholly old, and no scratch file behind.
      EXPECT_EQ(host_file, kHostOld);
      EXPECT_EQ(ListDir(dir / "LORD"), std::vector<std::string>{"3RDPARTY.DAT"});
      if (n == 1 && code != 101) {
        // The append's open is tested: the message, status 0, nothing
        // written. (A write error there is the copy it makes failing, and is
        // reported as the writes after it are.)
        EXPECT_EQ(out.status, 0);
        EXPECT_EQ(out.plain, "");
        EXPECT_EQ(out.last.Row(17), "C:\\LORD\\3RDPARTY.DAT not found.  Check Lord Path.");
        EXPECT_EQ(out.last.Row(19), "Program Terminated with an Error...");
        EXPECT_FALSE(FileExists(dir / "Yrk.Cfg"));
        continue;
      }
      EXPECT_EQ(out.status, code);
      ExpectReport(out.plain, code);
      EXPECT_EQ(out.last.Row(17), "") << "the completion message is not shown";
      if (n < kFirstHostWrite) {
        // Failing on Yrk.Cfg: it is never made, and nothing is registered.
        EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"LORD"});
      } else {
        // Failing on the host file: Yrk.Cfg is there, whole, with no
        // registration, which the next install completes.
        EXPECT_EQ(ReadFile(dir / "Yrk.Cfg"), kConfig);
        EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"LORD", "Yrk.Cfg"}));
      }
      if (HasFailure()) return;
    }
  }
  Summarise("install", cases);
}

// Operations of the uninstall over kHostRegistered: Yrk.CFG's open, read
// and close; the host file's open; the copy loop: the two lines before the
// registration taken whole, a look that takes none and an end test; the
// registration read, which begins the copy (3rdparty.cse's create and the
// copy of those two lines from the host file); the name line read, the line
// after it read and written; the last line taken whole and written; a look
// that takes none and the last end test. Then the two closes; the replace.
constexpr int kUninstallOps = 4 + (1 + 1 + 1) + (1 + 2) + (1 + 2) + 2 + (1 + 1) + 2 + 1;

TEST_F(InstallerSweep, UninstallLeavesTheHostFileWhollyOldOrWhollyNew) {
  Prepare(kHostRegistered, &kConfig);
  Outcome clean = Run({"u", "q"}, {});
  ASSERT_EQ(clean.status, 0);
  ASSERT_EQ(clean.operations, kUninstallOps);
  ASSERT_EQ(ReadFile(dir / "LORD/3RDPARTY.DAT"), kHostUnregistered);
  ASSERT_EQ(ListDir(dir / "LORD"), std::vector<std::string>{"3RDPARTY.DAT"});

  int cases = 0;
  for (int code : kCodes) {
    for (int n = 1; n <= kUninstallOps; ++n) {
      SCOPED_TRACE("code " + std::to_string(code) + ", operation " + std::to_string(n));
      Prepare(kHostRegistered, &kConfig);
      Outcome out = Run({"u", "q"}, {n, code, 0});
      ++cases;
      EXPECT_EQ(ReadFile(dir / "Yrk.Cfg"), kConfig);
      const std::string host_file = ReadFile(dir / "LORD/3RDPARTY.DAT");
      const bool temp = FileExists(dir / "LORD/3rdparty.cse");
      if (n == 1 || n == 4) {
        // The two tested opens: their message, status 0, nothing created.
        EXPECT_EQ(out.status, 0);
        EXPECT_EQ(out.plain, "");
        EXPECT_EQ(out.last.Row(16), "");
        EXPECT_EQ(out.last.Row(17), n == 1 ? "YRK.CFG not found.  Can't uninstall.  Edit 3RDPARTY.DAT manually to remove."
                                           : "3RDPARTY.DAT not found.  Can't uninstall.");
        EXPECT_EQ(out.last.Row(18), "");
        EXPECT_EQ(host_file, kHostRegistered);
        EXPECT_FALSE(temp);
        continue;
      }
      EXPECT_EQ(out.status, code);
      ExpectReport(out.plain, code);
      // Until the replace has happened the host file is wholly old; the
      // replace is the last operation, so a failure anywhere leaves it old.
      EXPECT_EQ(host_file, kHostRegistered);
      // The temporary file of a failed uninstall is removed.
      EXPECT_FALSE(temp);
      EXPECT_EQ(ListDir(dir / "LORD"), std::vector<std::string>{"3RDPARTY.DAT"});
      if (HasFailure()) return;
    }
  }
  Summarise("uninstall", cases);
}

// ---- The converter: a player file of three old records ---------------------

using harness::kPlayersNew;
using harness::kPlayersOld;

constexpr char kCompleteLines[] =
    "Conversion of YRKUSER.DAT complete.\n"
    "Do NOT use this program again, it will damage the new data file.\n";
// In their place, when the replace fails.
constexpr char kNotReplacedLine[] = "YRKUSER.DAT was NOT replaced and still holds the old records: run convert again.\n";

class ConvertSweep : public ::testing::Test {
 protected:
  Outcome Run(dos::FaultPlan faults) {
    std::filesystem::remove(dir / "YRKUSER.NEW");
    WriteFile(dir / "YRKUSER.DAT", kPlayersOld);
    return harness::Rig().Faults(faults).Convert();
  }

  harness::TempDir dir;
};

// Before YRKUSER.NEW: the player file's open, then three looks at the file
// (its size; as old records; as new records, each an open, a size, one read
// of its records and a close) that tell whether it is still in the old
// layout. Then the create of YRKUSER.NEW, the conversion loop (read, write,
// end test for its one block of three records), the two closes and the
// replace.
constexpr int kLookOps = 3 + (3 + 1) + (3 + 1);
constexpr int kCreateOp = 1 + kLookOps + 1;
constexpr int kLoopEnd = kCreateOp + 3;
constexpr int kConvertOps = kLoopEnd + 2 + 1;

TEST_F(ConvertSweep, ThePlayerFileIsWhollyOldOrWhollyConvertedAtEveryFailingOperation) {
  Outcome clean = Run({});
  ASSERT_EQ(clean.status, 0);
  ASSERT_EQ(clean.operations, kConvertOps);
  ASSERT_EQ(clean.plain, kCompleteLines);
  ASSERT_EQ(ReadFile(dir / "YRKUSER.DAT"), kPlayersNew);
  ASSERT_EQ(ListDir(dir.Path()), std::vector<std::string>{"YRKUSER.DAT"});

  int cases = 0;
  for (int code : kCodes) {
    for (int n = 1; n <= kConvertOps; ++n) {
      SCOPED_TRACE("code " + std::to_string(code) + ", operation " + std::to_string(n));
      Outcome out = Run({n, code, 0});
      ++cases;
      // The replace is the last operation: a failure anywhere leaves the
      // player file wholly old.
      EXPECT_EQ(ReadFile(dir / "YRKUSER.DAT"), kPlayersOld);
      if (n == 1) {
        EXPECT_EQ(out.status, 0);
        EXPECT_EQ(out.plain, "\nError reseting YRKUSER.DAT, make sure it is in this directory!\n\n");
      } else if (n == kCreateOp) {
        EXPECT_EQ(out.status, 0);
        EXPECT_EQ(out.plain, "\nError writing YRKUSER.NEW.  Conversion terminated!\n\n");
      } else {
        EXPECT_EQ(out.status, code);
        ExpectReport(out.plain, code, n == kConvertOps ? kNotReplacedLine : "", "\n");
      }
      // No failure leaves the scratch file behind: it went with the run.
      EXPECT_FALSE(FileExists(dir / "YRKUSER.NEW"));
      if (HasFailure()) return;
    }
  }
  Summarise("conversion", cases);
}

}  // namespace
