// Input the file system refuses: over-long paths, names with control bytes,
// a data file that is a directory, a directory without write permission.
// Each must get the message or report the programs give for that error, and
// no file may be lost or created.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data_files.h"
#include "harness.h"
#include "host_game.h"
#include "rig.h"
#include "settings_text.h"
#include "unprivileged.h"

namespace {

using harness::Outcome;
using harness::ListDir;
using harness::ReadFile;
using harness::WriteFile;

// Every row of a screen, for finding a message wherever it stands.
std::vector<std::string> Rows(const dos::Screen& s) {
  std::vector<std::string> rows;
  for (int y = 0; y < dos::kScreenHeight; ++y) rows.push_back(s.Row(y));
  return rows;
}

// The screen as one line of 80-column rows, for a message that wraps.
std::string Joined(const dos::Screen& s) {
  std::string out;
  for (std::string row : Rows(s)) {
    row.resize(dos::kScreenWidth, ' ');
    out += row;
  }
  return out;
}

bool HasRow(const dos::Screen& s, const std::string& text) {
  for (const std::string& row : Rows(s)) {
    if (row == text) return true;
  }
  return false;
}

// Every entry below a directory, with its contents, to prove nothing changed.
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    std::string name = e.path().string().substr(root.size());
    out[name] = e.is_symlink() ? "link" : e.is_directory() ? "dir" : ReadFile(e.path().string());
  }
  return out;
}

class BadInput : public ::testing::Test {
 protected:
  void Put(const std::string& relative, const std::string& bytes) { dir.Put(relative, bytes); }

  // An uninstall whose host file cannot be opened: its message, status 0,
  // and nothing on disk changed.
  void ExpectUninstallFindsNoHostFile() {
    const auto before = Tree(dir.Path());
    Outcome out = harness::Rig({"u", "never read"}).Drive('C', dir.Path()).Installer();
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.plain, "");
    EXPECT_TRUE(HasRow(out.last, "3RDPARTY.DAT not found.  Can't uninstall."));
    EXPECT_EQ(Tree(dir.Path()), before);
  }

  harness::TempDir dir;
};

void ExpectReport(const Outcome& out, int code) {
  std::smatch m;
  ASSERT_TRUE(std::regex_match(out.plain, m, std::regex(R"(Runtime error (\d{3}) at [0-9A-F]{4}:[0-9A-F]{4}\.\r?\n)")))
      << "output: " << out.plain;
  EXPECT_EQ(std::stoi(m[1]), code);
  EXPECT_EQ(out.status, code);
}

// ---- Paths the system cannot hold ---------------------------------------------

// A directory whose host path is `length` characters long, built one
// component at a time.
std::string DeepDirectory(const std::string& base, std::size_t length) {
  std::string path = base;
  while (path.size() < length) {
    const std::size_t left = length - path.size() - 1;
    path += "/" + std::string(std::min<std::size_t>(left, 200), 'd');
    if (mkdir(path.c_str(), 0755) != 0) ADD_FAILURE() << "mkdir at " << path.size() << ": " << errno;
  }
  return path;
}

TEST_F(BadInput, TypedPathLongerThanTheSystemAllowsIsAskedForAgain) {
  // C: lies so deep that a typed directory of 120 characters below it makes
  // a host path longer than PATH_MAX.
  const std::string drive_c = DeepDirectory(dir.Path(), PATH_MAX - 100);
  Put("LORD/Player.dat", "");
  const std::string long_dir = "C:\\" + std::string(120, 'L');
  const std::string lord = "LORD";  // relative to the working directory
  const auto before = Tree(dir.Path());
  Outcome out = harness::Rig({"l", long_dir + "\r", lord + "\r", "q"}).Drive('C', drive_c).Installer();
  EXPECT_EQ(out.status, 0);
  ASSERT_EQ(out.at_delay.size(), 1u);
  EXPECT_NE(Joined(out.at_delay[0]).find("LORD files not found in " + long_dir + "\\.. please try again."),
            std::string::npos)
      << Joined(out.at_delay[0]);
  EXPECT_EQ(Tree(dir.Path()), before);
}

// A sysop who tries many paths before the right one, under a low limit on
// open files: every attempt lets go of the directories it reached, so the
// right directory is still found, not answered "LORD files not found".
TEST_F(BadInput, ManyTypedPathsUnderALowOpenFileLimitStillFindTheRightDirectory) {
  constexpr int kWrongPaths = 150;  // two directories each
  std::vector<std::string> keys = {"l"};
  for (int i = 0; i < kWrongPaths; ++i) {
    const std::string name = "TRY" + std::to_string(i);
    std::filesystem::create_directories(dir / (name + "/SUB"));
    keys.push_back("C:\\" + name + "\\SUB\r");
  }
  Put("LORD/PLAYER.DAT", "");
  keys.push_back("C:\\LORD\r");  // then the input ends, at the menu

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = static_cast<rlim_t>(ListDir("/proc/self/fd").size() + 40);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  Outcome out = harness::Rig(keys).Drive('C', dir.Path()).Installer();
  setrlimit(RLIMIT_NOFILE, &saved);

  EXPECT_EQ(out.status, 255);
  EXPECT_EQ(out.at_delay.size(), static_cast<std::size_t>(kWrongPaths));
  EXPECT_TRUE(HasRow(out.last, "  L] LORD Path (C:\\LORD\\)")) << harness::Rows(out.last);
}

TEST_F(BadInput, UninstallWithAHostFileNameLongerThanANameMayBeReportsItNotFound) {
  // The first line of Yrk.CFG lacks its backslash, so the host file's name
  // joins the last component: 250 characters and "3rdparty.dat".
  const std::string config = "C:\\" + std::string(250, 'x') + "\r\n";
  Put("Yrk.CFG", config);
  ExpectUninstallFindsNoHostFile();
}

// ---- Control bytes and 0xFF in names ------------------------------------------

TEST_F(BadInput, TypedPathWithControlBytesOr0xFFIsAskedForAgainAndCreatesNothing) {
  Put("LORD/Player.dat", "");
  const std::string lord = dir.Path() + "/LORD";
  // Bytes 0x01 to 0x1F that are no editing key (Ctrl-C ends the program,
  // Backspace, Enter, LF and Escape edit the line) and no character (Tab
  // is one), typed inside a name; NUL starts a two-code key and takes the
  // next byte with it.
  std::string controls;
  for (int b = 0x01; b <= 0x1F; ++b) {
    if (b != 0x03 && b != 0x08 && b != 0x09 && b != 0x0A && b != 0x0D && b != 0x1B) controls += static_cast<char>(b);
  }
  const auto before = Tree(dir.Path());
  Outcome out = harness::Rig({"l", "C:\\NEW" + controls + "DIR\r", "C:\\ODD\xFF\r", std::string("C:\\NU\0XL\r", 9), lord + "\r", "q"}, /*utf8=*/false).Drive('C', dir.Path()).Installer();
  EXPECT_EQ(out.status, 0);
  ASSERT_EQ(out.at_delay.size(), 3u);
  // Bytes without a character are not taken into the line; 0xFF is a
  // character of code page 437 and stays.
  EXPECT_TRUE(HasRow(out.at_delay[0], "LORD files not found in C:\\NEWDIR\\.. please try again."));
  EXPECT_TRUE(HasRow(out.at_delay[1], "LORD files not found in C:\\ODD\xFF\\.. please try again."));
  EXPECT_TRUE(HasRow(out.at_delay[2], "LORD files not found in C:\\NUL\\.. please try again."));
  EXPECT_EQ(Tree(dir.Path()), before);
}

TEST_F(BadInput, HostDirectoryWithControlBytesFromYrkCfgIsReportedNotFound) {
  // The first line of Yrk.CFG is taken as it stands. A NUL must not cut the
  // name short: here that would make the host file's own name.
  Put("LORD/3RDPARTY.DAT", harness::kRegistration);
  std::vector<std::string> lines = {std::string("C:\\LORD\\3rdparty.dat\0", 21), "C:\\LO\x01RD\\", "C:\\LORD\x1F\\",
                                    "C:\\LORD\xFF\\"};
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    Put("Yrk.CFG", line + "\r\n");
    ExpectUninstallFindsNoHostFile();
  }
}

// ---- A file that is a directory ------------------------------------------------

TEST_F(BadInput, DataFileThatIsADirectoryEndsTheEditorAtTheMenuAndLosesNothing) {
  // Russian.Dat cannot be opened, nor created in its place; its reads then
  // fail as not open, and the report comes as the menu starts to draw.
  Put("Russian.Dat/keep.txt", "inside");
  Put("Weapons.Dat", std::string(1, 5) + "Sword" + std::string(15, '\0'));
  Put("Armour.Dat", std::string(1, 3) + "Hat" + std::string(17, '\0'));
  const auto before = Tree(dir.Path());
  Outcome out = harness::Rig({"q"}).Editor();
  ExpectReport(out, 103);
  EXPECT_EQ(out.last.Row(0), "") << "the menu is never drawn";
  EXPECT_EQ(Tree(dir.Path()), before);
}

TEST_F(BadInput, WeaponsDatAsADirectoryEndsTheEditorAtTheMenuAndLosesNothing) {
  Put("Weapons.Dat/keep.txt", "inside");
  Put("Armour.Dat", std::string(1, 3) + "Hat" + std::string(17, '\0'));
  Put("Russian.Dat", harness::Bytes({9, 0}));
  const auto before = Tree(dir.Path());
  Outcome out = harness::Rig({"q"}).Editor();
  ExpectReport(out, 103);
  EXPECT_EQ(out.last.Row(0), "") << "the menu is never drawn";
  EXPECT_EQ(Tree(dir.Path()), before) << "Russian.Dat must not be made anew from the defaults";
}

TEST(OpenOrCreate, AFailedCreationOfOneDataFileDoesNotRecreateTheNext) {
  harness::TempDir dir;
  // Armour.Dat is missing and the disk is full when it is made: its create
  // (the second operation) fails with 101. Weapons.Dat opens fine and must
  // be read as it is, not made anew from the defaults.
  const std::string weapons = std::string(1, 5) + "Sword" + std::string(15, '\0');
  WriteFile(dir / "Weapons.Dat", weapons);
  WriteFile(dir / "Russian.Dat", harness::Bytes({9, 0}));
  harness::Rig({"x"}).Faults({2, 101, 0}).Editor();
  EXPECT_EQ(ReadFile(dir / "Weapons.Dat"), weapons);
  EXPECT_EQ(ReadFile(dir / "Russian.Dat"), harness::Bytes({9, 0}));
}

// ---- A file that is a symbolic link -----------------------------------------

TEST_F(BadInput, UninstallRewritesTheFileAHostFileLinkPointsTo) {
  Put("BBS/3rdparty.dat", "A\r\nC:\\LORD\\IGM\\YRK\\Yrk.EXE * C:\\LORD\\\r\nYrkhaven\r\nB\r\n");
  std::filesystem::create_directories(dir / "LORD");
  std::filesystem::create_symlink("../BBS/3rdparty.dat", dir / "LORD/3RDPARTY.DAT");
  Put("Yrk.CFG", harness::kConfig);
  Outcome out = harness::Rig({"u", "q"}).Drive('C', dir.Path()).Installer();
  EXPECT_EQ(out.status, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "LORD/3RDPARTY.DAT")) << "the link was replaced by a file";
  EXPECT_EQ(ReadFile(dir / "BBS/3rdparty.dat"), "A\r\nB\r\n") << "the file the link points to is stale";
  EXPECT_EQ(ListDir(dir / "LORD"), std::vector<std::string>{"3RDPARTY.DAT"});
}

TEST_F(BadInput, ConversionRewritesTheFileAPlayerFileLinkPointsTo) {
  const std::string players = std::string(1, 3) + "Ann" + std::string(89, '\0');
  Put("data/players.dat", players);
  std::filesystem::create_symlink("data/players.dat", dir / "YRKUSER.DAT");
  Outcome out = harness::Rig().Convert();
  EXPECT_EQ(out.status, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "YRKUSER.DAT")) << "the link was replaced by a file";
  EXPECT_EQ(ReadFile(dir / "data/players.dat"), players + std::string(7, '\0'));
}

TEST_F(BadInput, InstallAppendsToTheFileAHostFileLinkPointsTo) {
  Put("BBS/3rdparty.dat", "A\r\n");
  std::filesystem::create_directories(dir / "LORD");
  std::filesystem::create_symlink("../BBS/3rdparty.dat", dir / "LORD/3RDPARTY.DAT");
  Outcome out = harness::Rig({"i", "q"}).Drive('C', dir.Path()).Installer();
  EXPECT_EQ(out.status, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "LORD/3RDPARTY.DAT"));
  EXPECT_EQ(ReadFile(dir / "BBS/3rdparty.dat"), "A\r\n" + harness::kRegistration);
}

TEST_F(BadInput, HostOrPlayerFileThatIsADirectoryGetsTheNotFoundMessage) {
  Put("LORD/3RDPARTY.DAT/keep.txt", "inside");
  Put("Yrk.CFG", harness::kConfig);
  Put("YRKUSER.DAT/keep.txt", "inside");
  const auto before = Tree(dir.Path());

  Outcome install = harness::Rig({"i", "never read"}).Drive('C', dir.Path()).Installer();
  EXPECT_EQ(install.status, 0);
  EXPECT_TRUE(HasRow(install.last, "C:\\LORD\\3RDPARTY.DAT not found.  Check Lord Path."));
  EXPECT_TRUE(HasRow(install.last, "Program Terminated with an Error..."));

  Outcome uninstall = harness::Rig({"u", "never read"}).Drive('C', dir.Path()).Installer();
  EXPECT_EQ(uninstall.status, 0);
  EXPECT_TRUE(HasRow(uninstall.last, "3RDPARTY.DAT not found.  Can't uninstall."));

  Outcome conversion = harness::Rig().Convert();
  EXPECT_EQ(conversion.status, 0);
  EXPECT_EQ(conversion.plain, "\nError reseting YRKUSER.DAT, make sure it is in this directory!\n\n");

  EXPECT_EQ(Tree(dir.Path()), before);
}

// ---- A directory without write permission --------------------------------------

using runs::ChildResult;
using runs::RunUnprivileged;

class ReadOnlyDirectory : public BadInput {
 protected:
  void SetUp() override {
    // The child must reach the temporary directory and read its files.
    chmod(dir.Path().c_str(), 0755);
  }
};

const std::regex kReport005(R"(Runtime error 005 at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n\|.*)");

TEST_F(ReadOnlyDirectory, UninstallCannotMakeItsTemporaryFileAndLeavesTheHostFile) {
  const std::string host = "A\r\nC:\\LORD\\IGM\\YRK\\Yrk.EXE * C:\\LORD\\\r\nYrkhaven\r\nB\r\n";
  Put("LORD/3RDPARTY.DAT", host);
  Put("Yrk.CFG", harness::kConfig);
  chmod((dir / "LORD").c_str(), 0555);
  ChildResult r = RunUnprivileged([&] { return harness::Rig({"u", "q"}).Drive('C', dir.Path()).Installer(); });
  ASSERT_NE(r.status, 120) << "could not drop privileges";
  EXPECT_EQ(r.status, 5);
  EXPECT_TRUE(std::regex_match(r.text, kReport005)) << r.text;
  EXPECT_EQ(ReadFile(dir / "LORD/3RDPARTY.DAT"), host);
  EXPECT_EQ(ListDir(dir / "LORD"), std::vector<std::string>{"3RDPARTY.DAT"});
}

// A registration that no uninstall could find again is never made: that
// Yrk.Cfg cannot be written is known before the host file is touched.
TEST_F(ReadOnlyDirectory, InstallThatCannotWriteYrkCfgRegistersNothing) {
  Put("LORD/3RDPARTY.DAT", "A\r\n");
  chmod((dir / "LORD/3RDPARTY.DAT").c_str(), 0666);
  // The runner's own, in a directory it may write, so that it could be
  // replaced with its owner kept.
  if (geteuid() == 0) {
    ASSERT_EQ(chown((dir / "LORD/3RDPARTY.DAT").c_str(), 65534, 65534), 0);
  }
  chmod((dir / "LORD").c_str(), 0777);
  chmod(dir.Path().c_str(), 0555);
  ChildResult r = RunUnprivileged([&] { return harness::Rig({"i", "q"}).Drive('C', dir.Path()).Installer(); });
  chmod(dir.Path().c_str(), 0755);
  ASSERT_NE(r.status, 120) << "could not drop privileges";
  EXPECT_EQ(r.status, 5);
  EXPECT_TRUE(std::regex_match(r.text, kReport005)) << r.text;
  EXPECT_EQ(r.text.find("Yrk has been installed"), std::string::npos);
  EXPECT_EQ(ReadFile(dir / "LORD/3RDPARTY.DAT"), "A\r\n");
  EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"LORD"});
}

// The game's files are often another user's: yrk-install --status finds a
// Yrk.EXE the operator may only read.
TEST_F(ReadOnlyDirectory, InstallStatusFindsAReadOnlyYrkExe) {
  Put("LORD/3RDPARTY.DAT", harness::kRegistration);
  Put("LORD/IGM/YRK/YRK.EXE", "MZ");
  Put("Yrk.Cfg", harness::kConfig);
  chmod((dir / "LORD/IGM/YRK/YRK.EXE").c_str(), 0444);
  ChildResult r = RunUnprivileged([&] { return harness::Rig().Drive('C', dir.Path()).Command(install::Command::Status); });
  ASSERT_NE(r.status, 120) << "could not drop privileges";
  EXPECT_EQ(r.status, 0) << r.text;
  EXPECT_NE(r.text.find("\nC:\\LORD\\IGM\\YRK\\Yrk.EXE is there.\n"), std::string::npos) << r.text;
}

TEST_F(ReadOnlyDirectory, ConversionCannotMakeYrkuserNewAndSaysSo) {
  const std::string players(93, 'p');
  Put("YRKUSER.DAT", players);
  chmod((dir / "YRKUSER.DAT").c_str(), 0666);
  // The runner's own, so that its replace could keep its owner.
  if (geteuid() == 0) {
    ASSERT_EQ(chown((dir / "YRKUSER.DAT").c_str(), 65534, 65534), 0);
  }
  chmod(dir.Path().c_str(), 0555);
  ChildResult r = RunUnprivileged([&] { return harness::Rig().Convert(); });
  chmod(dir.Path().c_str(), 0755);
  ASSERT_NE(r.status, 120) << "could not drop privileges";
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.text.substr(0, r.text.find('|')), "\nError writing YRKUSER.NEW.  Conversion terminated!\n\n");
  EXPECT_EQ(ReadFile(dir / "YRKUSER.DAT"), players);
  EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"YRKUSER.DAT"});
}

// A data file the load can neither open for writing nor create again is
// named in a plain line before the report, which alone would say only that
// a file was not open (103); nothing is written.
TEST_F(ReadOnlyDirectory, EditorNamesAReadOnlyDataFileBeforeTheReport) {
  for (const char* name : {"Armour.Dat", "Weapons.Dat", "Russian.Dat"}) {
    SCOPED_TRACE(name);
    Put("Armour.Dat", harness::kOwnArmour);
    Put("Weapons.Dat", harness::kOwnWeapons);
    Put("Russian.Dat", harness::kOwnRussian);
    for (const char* each : {"Armour.Dat", "Weapons.Dat", "Russian.Dat"})
      chmod((dir / each).c_str(), std::string(each) == name ? 0444 : 0666);
    ChildResult r = RunUnprivileged([&] { return harness::Rig({"q"}).Editor(); });
    ASSERT_NE(r.status, 120) << "could not drop privileges";
    EXPECT_EQ(r.status, 103);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.text, m, std::regex(R"(Runtime error 103 at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n(\|.*))")))
        << r.text;
    EXPECT_NE(m[1].str().find("|" + std::string(name) + " is read-only. Make it writable, then try again.|"),
              std::string::npos)
        << r.text;
    EXPECT_EQ(ReadFile(dir / "Armour.Dat"), harness::kOwnArmour);
    EXPECT_EQ(ReadFile(dir / "Weapons.Dat"), harness::kOwnWeapons);
    EXPECT_EQ(ReadFile(dir / "Russian.Dat"), harness::kOwnRussian);
    EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"Armour.Dat", "Russian.Dat", "Weapons.Dat"}));
  }
}

// YrkCfg --export only reads: read-only data files give the document they
// give writable (where the editor's load, which writes them back, refuses
// them). It creates nothing, so a read-only directory that holds none of
// the files is refused as the editor's load refuses it, with no document.
TEST_F(ReadOnlyDirectory, ExportReadsReadOnlyFilesAndRefusesWhatItCannotRead) {
  auto exported = [] {
    Outcome o = harness::Rig().Export();
    o.plain += "document:" + o.out + "|";
    return o;
  };
  Put("Armour.Dat", harness::kOwnArmour);
  Put("Weapons.Dat", harness::kOwnWeapons);
  Put("Russian.Dat", harness::kOwnRussian);
  ChildResult writable = RunUnprivileged(exported);
  ASSERT_NE(writable.status, 120) << "could not drop privileges";
  ASSERT_EQ(writable.status, 0) << writable.text;
  for (const char* each : {"Armour.Dat", "Weapons.Dat", "Russian.Dat"}) chmod((dir / each).c_str(), 0444);
  ChildResult r = RunUnprivileged(exported);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.text, writable.text);
  EXPECT_NE(r.text.find("\n[weapons]\n"), std::string::npos) << r.text;
  EXPECT_EQ(ReadFile(dir / "Weapons.Dat"), harness::kOwnWeapons);
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"Armour.Dat", "Russian.Dat", "Weapons.Dat"}));
  for (const char* each : {"Armour.Dat", "Weapons.Dat", "Russian.Dat"}) chmod((dir / each).c_str(), 0666);

  for (const char* name : {"Armour.Dat", "Weapons.Dat", "Russian.Dat"}) std::remove((dir / name).c_str());
  chmod(dir.Path().c_str(), 0555);
  ChildResult editor = RunUnprivileged([&] { return harness::Rig({"q"}).Editor(); });
  r = RunUnprivileged(exported);
  chmod(dir.Path().c_str(), 0755);
  EXPECT_EQ(r.status, editor.status);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.text.find("document:|"), std::string::npos) << r.text;
  EXPECT_TRUE(ListDir(dir.Path()).empty());
}

TEST_F(ReadOnlyDirectory, EditorThatCanCreateNoDataFileEndsWithTheReportAtTheMenu) {
  chmod(dir.Path().c_str(), 0555);
  ChildResult r = RunUnprivileged([&] { return harness::Rig({"q"}).Editor(); });
  chmod(dir.Path().c_str(), 0755);
  ASSERT_NE(r.status, 120) << "could not drop privileges";
  std::smatch m;
  ASSERT_TRUE(std::regex_match(r.text, m, std::regex(R"(Runtime error (\d{3}) at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n\|.*)")))
      << r.text;
  EXPECT_EQ(std::stoi(m[1]), r.status);
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(ListDir(dir.Path()).empty());
}

}  // namespace
