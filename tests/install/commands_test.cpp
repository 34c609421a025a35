// yrk-install --install, --uninstall and --status, run in process with
// drive C: mapped to a fresh temporary directory, in the module's directory
// C:\LORD\IGM\YRK, against the menu's I and U on the same files.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

#include "arguments.h"
#include "harness.h"
#include "host_game.h"
#include "installer.h"
#include "installer_fixture.h"
#include "rig.h"

namespace {

// The module's directory, and Yrk.Cfg in it, below the drive's directory.
constexpr const char* kModule = "LORD/IGM/YRK";
constexpr const char* kConfigFile = "LORD/IGM/YRK/Yrk.Cfg";
constexpr const char* kOtherModules = "OTHER.EXE * C:\\LORD\\\r\nOther Module\r\n";

using harness::Outcome;

class InstallCommands : public ::testing::Test {
 protected:
  InstallCommands() {
    drives.roots['C'] = dir.Path();
    dir.Put("LORD/PLAYER.DAT", "");
    dir.Put("LORD/3RDPARTY.DAT", kOtherModules);
    dir.Put("LORD/IGM/YRK/YRK.EXE", "MZ");
    EXPECT_EQ(chdir((dir / kModule).c_str()), 0);
  }

  Outcome Command(install::Command command, std::optional<std::string> lord = std::nullopt,
                  std::optional<std::string> module = std::nullopt) {
    return harness::Rig({}, drives).Command(command, lord, module);
  }

  // The installer's menu on typed keys.
  int Menu(std::vector<std::string> keys) { return harness::Rig(std::move(keys), drives).Installer().status; }

  // Makes a directory below the drive's the current one.
  void At(const std::string& relative) { ASSERT_EQ(chdir((dir / relative).c_str()), 0); }

  std::map<std::string, std::string> Snapshot() {
    std::map<std::string, std::string> files;
    for (const char* name : {kConfigFile, "LORD/3RDPARTY.DAT", "LORD/3rdparty.cse"}) {
      files[name] = harness::FileExists(dir / name) ? harness::ReadFile(dir / name) : "(none)";
    }
    return files;
  }

  harness::TempDir dir;
  dos::DriveMap drives;
};

const std::string kRegistered = kOtherModules + harness::kRegistration;
using harness::kConfig;

// The command writes what the menu writes after L and W are answered with
// the same directories and I is pressed, and without a wait; with no
// directories given, what I writes with the defaults.
TEST_F(InstallCommands, InstallWritesWhatTheMenusIWrites) {
  struct Case {
    std::vector<std::string> keys;
    std::optional<std::string> lord, module;
  } cases[] = {
      {{"l", "C:\\LORD\r", "w", "C:\\LORD\\IGM\\YRK\\\r", "i", "q"}, "C:\\LORD", "C:\\LORD\\IGM\\YRK\\"},
      {{"i", "q"}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys[0]);
    dir.Put("LORD/3RDPARTY.DAT", kOtherModules);
    std::remove((dir / kConfigFile).c_str());
    ASSERT_EQ(Menu(c.keys), 0);
    const auto menu = Snapshot();

    dir.Put("LORD/3RDPARTY.DAT", kOtherModules);
    std::remove((dir / kConfigFile).c_str());
    Outcome o = Command(install::Command::Install, c.lord, c.module);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.plain, "Yrk has been installed into C:\\LORD\\3RDPARTY.DAT; Yrk.Cfg written.\n");
    EXPECT_EQ(o.delays.size(), 0u);
    EXPECT_EQ(Snapshot(), menu);
  }
  EXPECT_EQ(harness::ReadFile(dir / "LORD/3RDPARTY.DAT"), kRegistered);
  EXPECT_EQ(harness::ReadFile(dir / kConfigFile), kConfig);
}

// A script may run the command again: it changes nothing then, where the
// menu's I appends a second registration as the DOS program did. A Yrk.Cfg
// that no longer says so is written again, and only that.
TEST_F(InstallCommands, SecondInstallChangesNothing) {
  ASSERT_EQ(Command(install::Command::Install).status, 0);
  const auto once = Snapshot();
  Outcome again = Command(install::Command::Install);
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.plain, "Yrk is already installed in C:\\LORD\\3RDPARTY.DAT; nothing changed.\n");
  EXPECT_EQ(Snapshot(), once);

  harness::WriteFile(dir / kConfigFile, "C:\\ELSEWHERE\\\r\n");
  again = Command(install::Command::Install);
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.plain, "Yrk is already installed in C:\\LORD\\3RDPARTY.DAT; Yrk.Cfg written.\n");
  EXPECT_EQ(Snapshot(), once);

  ASSERT_EQ(Menu({"i", "q"}), 0);
  EXPECT_EQ(harness::ReadFile(dir / "LORD/3RDPARTY.DAT"),
            kRegistered + harness::kRegistration);
}

// DOS names are case-blind, '/' separates as '\\' does and the closing
// backslash is optional: every spelling of the registered directories is
// the same registration, and Yrk.Cfg in another spelling says them too.
TEST_F(InstallCommands, SecondInstallInAnotherSpellingChangesNothing) {
  ASSERT_EQ(Command(install::Command::Install, "C:\\LORD", "C:\\LORD\\IGM\\YRK").status, 0);
  const auto once = Snapshot();
  struct Case {
    std::string lord, module;
  } cases[] = {
      {"c:\\lord\\", "c:\\lord\\igm\\yrk\\"},
      {"C:/LORD", "C:/LORD/IGM/YRK"},
      {"C:\\Lord\\", "c:/Lord\\Igm/yrk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lord + " " + c.module);
    Outcome o = Command(install::Command::Install, c.lord, c.module);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.plain.rfind("Yrk is already installed in ", 0), 0u) << o.plain;
    EXPECT_NE(o.plain.find("3RDPARTY.DAT; nothing changed.\n"), std::string::npos) << o.plain;
    EXPECT_EQ(Snapshot(), once);
  }
}

// A host file that registers the module from other directories gets no
// second module entry: the command says which one is there and how to
// move it, with status 1 and nothing written. The menu's I appends, as the
// DOS program did.
TEST_F(InstallCommands, InstallRefusesWhereOtherDirectoriesAreRegistered) {
  dir.Put("LORD/IGM/YRK2/YRK.EXE", "MZ");
  ASSERT_EQ(Command(install::Command::Install).status, 0);
  const auto once = Snapshot();
  At("LORD/IGM/YRK2");
  Outcome o = Command(install::Command::Install, std::nullopt, "C:\\LORD\\IGM\\YRK2");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.plain, "");
  EXPECT_EQ(o.err,
            "C:\\LORD\\3RDPARTY.DAT already registers Yrk from other directories:\n"
            "  C:\\LORD\\IGM\\YRK\\Yrk.EXE * C:\\LORD\\\n"
            "Run --uninstall first, then --install again.\n");
  EXPECT_EQ(Snapshot(), once);

  At(kModule);
  ASSERT_EQ(Command(install::Command::Uninstall).status, 0);
  At("LORD/IGM/YRK2");
  o = Command(install::Command::Install, std::nullopt, "C:\\LORD\\IGM\\YRK2");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(harness::ReadFile(dir / "LORD/3RDPARTY.DAT"),
            std::string(kOtherModules) + "C:\\LORD\\IGM\\YRK2\\Yrk.EXE * C:\\LORD\\\r\nYrkhaven\r\n");

  ASSERT_EQ(Menu({"i", "q"}), 0);
  EXPECT_EQ(harness::ReadFile(dir / "LORD/3RDPARTY.DAT"),
            std::string(kOtherModules) + "C:\\LORD\\IGM\\YRK2\\Yrk.EXE * C:\\LORD\\\r\nYrkhaven\r\n" +
                harness::kRegistration);
}

// A Yrk.Cfg that cannot be written (read-only, a directory) ends the
// command before anything is written, with a line naming it and the
// report, both where its refusals go, and the report's status.
TEST_F(InstallCommands, InstallNamesAYrkCfgItCannotWrite) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string line;
  } cases[] = {
      {"read-only",
       [&] {
         harness::WriteFile(dir / kConfigFile, "old\r\n");
         std::filesystem::permissions(dir / kConfigFile, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
       },
       "Yrk.Cfg is read-only. Make it writable, then try again.\n"},
      {"a directory", [&] { std::filesystem::create_directory(dir / kConfigFile); },
       "Yrk.Cfg cannot be written: it is no regular file.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code none;
    std::filesystem::permissions(dir / kConfigFile, fs::perms::owner_write, fs::perm_options::add, none);
    std::filesystem::remove_all(dir / kConfigFile);
    c.make();
    const std::string host_file = harness::ReadFile(dir / "LORD/3RDPARTY.DAT");
    Outcome o = Command(install::Command::Install);
    EXPECT_EQ(o.status, 5);
    EXPECT_EQ(o.plain, "");
    EXPECT_EQ(o.err.rfind(c.line + "Runtime error 005 at ", 0), 0u) << o.err;
    EXPECT_EQ(harness::ReadFile(dir / "LORD/3RDPARTY.DAT"), host_file);
  }
}

// What --status and the refusals echo from Yrk.CFG, the host file or the
// arguments cannot drive the terminal: control bytes show as '?', CP437
// letters as the plain output shows them.
TEST_F(InstallCommands, EchoedTextCannotDriveTheTerminal) {
  harness::WriteFile(dir / kConfigFile, "C:\\LORD\\\r\nC:\\\x82\x1b]0;pwned\x07\x1b[2J\x9b\r\n");
  Outcome o = Command(install::Command::Status);
  EXPECT_EQ(o.plain,
            "LORD directory:     C:\\LORD\\\n"
            "Yrkhaven directory: C:\\\u00e9?]0;pwned??[2J\u00a2\n"
            "C:\\LORD\\3RDPARTY.DAT holds no registration of Yrk.\n"
            "C:\\\u00e9?]0;pwned??[2J\u00a2Yrk.EXE is not there.\n");

  o = Command(install::Command::Install, "C:\\\x1b[2J", "C:\\\x07");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "LORD files not found in C:\\?[2J\\\nYrk files not found in C:\\?\\\n");
}

// Each refusal is its lines on the refusal stream, status 1, nothing written.
TEST_F(InstallCommands, InstallRefusesBeforeWritingAnything) {
  dir.Put("EMPTY/README", "");
  struct Case {
    std::optional<std::string> lord, module;
    std::string err;
  } cases[] = {
      {"C:\\EMPTY", std::nullopt, "LORD files not found in C:\\EMPTY\\\n"},
      {std::nullopt, "C:\\LORD\\IGM", "Yrk files not found in C:\\LORD\\IGM\\\n"},
      {"D:\\LORD", "C:\\NOWHERE\\",
       "Drive D: is not mapped, so D:\\LORD\\ is no directory here.\n"
       "Set YRK_DRIVE_D to the directory the DOS game sees as D:\\ (" + install_test::MapDrive('D') + "), then try again.\n"
       "Yrk files not found in C:\\NOWHERE\\\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const auto before = Snapshot();
    Outcome o = Command(install::Command::Install, c.lord, c.module);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(o.plain, "");
    EXPECT_EQ(Snapshot(), before);
  }
  // The defaults stand untested, as in the menu; the host file's absence is
  // I's own refusal.
  std::remove((dir / "LORD/3RDPARTY.DAT").c_str());
  const auto before = Snapshot();
  Outcome o = Command(install::Command::Install);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "C:\\LORD\\3RDPARTY.DAT not found.  Check Lord Path.\nProgram Terminated with an Error...\n");
  EXPECT_EQ(Snapshot(), before);
}

// The game reads the registration from its own directory, so a command
// stores each directory as the absolute DOS path it leads to from here, in
// upper case with backslashes, however it is spelt; any other spelling of
// the same directories then finds the registration and changes nothing.
TEST_F(InstallCommands, EverySpellingOfTheDirectoriesIsStoredAsTheirDosPath) {
  struct Case {
    std::string lord, module;
  };
  std::vector<Case> cases = {
      {"..\\..", "."},
      {"../..", "./"},
      {"\\lord", "\\lord\\igm\\yrk"},
      {"c:\\lord\\igm\\..", "c:\\lord\\igm\\..\\igm\\yrk"},
      {"C:/LORD/", "C:/LORD/IGM/YRK/"},
      {"c:\\Lord", "C:\\lord\\IGM\\yrk\\"},
      {"c:lord", "..\\..\\..\\..\\LORD\\IGM\\YRK"},
  };
  // Where the host has paths of its own (on Windows they are DOS paths).
  if (dos::FileSystem::IsHostPath(dir.Path())) cases.push_back({dir / "LORD", dir / "LORD/IGM/YRK/"});
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const Case& other = cases[(i + 1) % cases.size()];
    SCOPED_TRACE(c.lord + " " + c.module);
    dir.Put("LORD/3RDPARTY.DAT", kOtherModules);
    std::remove((dir / kConfigFile).c_str());
    Outcome o = Command(install::Command::Install, c.lord, c.module);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.plain, "Yrk has been installed into C:\\LORD\\3RDPARTY.DAT; Yrk.Cfg written.\n");
    EXPECT_EQ(harness::ReadFile(dir / "LORD/3RDPARTY.DAT"), kRegistered);
    EXPECT_EQ(harness::ReadFile(dir / kConfigFile), kConfig);
    const auto once = Snapshot();
    for (const Case& again : {c, other}) {
      o = Command(install::Command::Install, again.lord, again.module);
      EXPECT_EQ(o.status, 0) << o.err;
      EXPECT_EQ(o.plain, "Yrk is already installed in C:\\LORD\\3RDPARTY.DAT; nothing changed.\n");
      EXPECT_EQ(Snapshot(), once);
    }
  }
}

// A registration or a Yrk.Cfg in another spelling (as the menu stores what
// was typed) is the same one when it leads to the same directories, the
// registration's followed from the LORD directory, as the game reads it.
TEST_F(InstallCommands, RegistrationInAnotherSpellingIsFoundWhereTheGameFollowsIt) {
  const std::string menus = std::string(kOtherModules) + "..\\LORD\\IGM\\YRK\\Yrk.EXE * \\lord/\r\nYrkhaven\r\n";
  dir.Put("LORD/3RDPARTY.DAT", menus);
  harness::WriteFile(dir / kConfigFile, "c:/lord/\r\n.\\\r\n");
  const auto before = Snapshot();
  Outcome o = Command(install::Command::Install, "C:\\LORD", ".");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.plain, "Yrk is already installed in C:\\LORD\\3RDPARTY.DAT; nothing changed.\n");
  EXPECT_EQ(Snapshot(), before);
  o = Command(install::Command::Status);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.plain,
            "LORD directory:     c:/lord/\n"
            "Yrkhaven directory: .\\\n"
            "C:\\LORD\\3RDPARTY.DAT registers Yrk 1 time.\n"
            "C:\\LORD\\IGM\\YRK\\Yrk.EXE is there.\n");
}

// A registration that leads elsewhere from the LORD directory, as the
// relative one stored from the module's directory once did, is no healthy
// one: --status follows it as the game does and ends with 1.
TEST_F(InstallCommands, StatusFollowsTheRegistrationAsTheGameDoes) {
  dir.Put("LORD/3RDPARTY.DAT", std::string(kOtherModules) + ".\\Yrk.EXE * ../..\\\r\nYrkhaven\r\n");
  harness::WriteFile(dir / kConfigFile, "../..\\\r\n.\\\r\n");
  const auto before = Snapshot();
  Outcome o = Command(install::Command::Status);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.plain,
            "LORD directory:     ../..\\\n"
            "Yrkhaven directory: .\\\n"
            "C:\\LORD\\3RDPARTY.DAT registers Yrk 1 time.\n"
            "C:\\LORD\\Yrk.EXE is not there.\n");
  EXPECT_EQ(Snapshot(), before);
}

// A DOS path on a drive that is not mapped names the setting to set, for
// a directory given and for the defaults alike; nothing is written.
TEST_F(InstallCommands, UnmappedDriveNamesTheSetting) {
  auto unmapped = [](char letter, const std::string& path) {
    const std::string drive(1, letter);
    return "Drive " + drive + ": is not mapped, so " + path + " is no directory here.\n"
           "Set YRK_DRIVE_" + drive + " to the directory the DOS game sees as " + drive + ":\\ (" +
           install_test::MapDrive(letter) + "), then try again.\n";
  };
  const auto before = Snapshot();
  Outcome o = Command(install::Command::Install, "E:\\LORD");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, unmapped('E', "E:\\LORD\\"));
  o = harness::Rig().Command(install::Command::Install);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, unmapped('C', "C:\\LORD\\") + unmapped('C', "C:\\LORD\\IGM\\YRK\\"));
  EXPECT_EQ(Snapshot(), before);
}

// Run from another directory than the module's, --install would leave a
// Yrk.Cfg the module never reads: it refuses, naming both, and writes
// nothing.
TEST_F(InstallCommands, InstallRefusesOutsideTheModulesDirectory) {
  At("LORD");
  const auto before = Snapshot();
  Outcome o = Command(install::Command::Install, "C:\\LORD", "IGM\\YRK");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.plain, "");
  EXPECT_EQ(o.err,
            "The current directory, C:\\LORD\\, is not the module's directory, C:\\LORD\\IGM\\YRK\\:\n"
            "Yrk.Cfg would be written where the module does not read it. Change to C:\\LORD\\IGM\\YRK\\ first, then "
            "try again.\n");
  EXPECT_EQ(Snapshot(), before);
  EXPECT_FALSE(harness::FileExists(dir / "LORD/Yrk.Cfg"));
}

// At the menu's prompts a directory is stored as typed, and a closing '/'
// closes it as a closing backslash does.
TEST_F(InstallCommands, PromptsTakeAClosingSlash) {
  ASSERT_EQ(Menu({"l", "C:/LORD/\r", "w", "C:/LORD/IGM/YRK/\r", "i", "q"}), 0);
  EXPECT_EQ(harness::ReadFile(dir / "LORD/3RDPARTY.DAT"),
            std::string(kOtherModules) + "C:/LORD/IGM/YRK/Yrk.EXE * C:/LORD/\r\nYrkhaven\r\n");
  EXPECT_EQ(harness::ReadFile(dir / kConfigFile), "C:/LORD/\r\nC:/LORD/IGM/YRK/\r\n");
}

TEST_F(InstallCommands, HostPathOnNoMappedDriveIsRefused) {
  const auto before = Snapshot();
  Outcome o = Command(install::Command::Install, "/nowhere/lord");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err,
            "That directory is on no mapped drive, so the DOS game could not find it.\n"
            "Map a drive above it first (" + install_test::MapDrive('C') + "), then try again.\n");
  EXPECT_EQ(Snapshot(), before);
}

// A LORD directory below a case twin of a directory above it (Games/lord
// beside an empty GAMES) is refused as its prompt refuses it, naming the
// twin, not as a directory without the LORD files.
TEST_F(InstallCommands, HostPathThroughACaseTwinIsRefusedNamingTheTwin) {
  dir.Put("x/Games/lord/PLAYER.DAT", "");
  std::filesystem::create_directories(dir / "x/GAMES");
  const auto before = Snapshot();
  Outcome o = Command(install::Command::Install, dir / "x/Games/lord");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, dir / "x/Games\n" + "has no DOS path of its own on drive C:, as C:\\X\\GAMES\\ is\n" +
                       dir / "x/GAMES\n" + "DOS does not tell names apart by case: rename one of the two, then try again.\n");
  EXPECT_EQ(Snapshot(), before);
}

// --uninstall takes out every registration, where one U leaves the second
// of two in a row, and then changes nothing.
TEST_F(InstallCommands, UninstallRemovesEveryRegistrationThenChangesNothing) {
  ASSERT_EQ(Menu({"i", "i", "q"}), 0);
  const std::string twice = harness::ReadFile(dir / "LORD/3RDPARTY.DAT");
  ASSERT_EQ(twice, kRegistered + harness::kRegistration);
  ASSERT_EQ(Menu({"u", "q"}), 0);
  EXPECT_EQ(harness::ReadFile(dir / "LORD/3RDPARTY.DAT"),
            std::string(kOtherModules) + harness::kRegistration);

  harness::WriteFile(dir / "LORD/3RDPARTY.DAT", twice);
  Outcome o = Command(install::Command::Uninstall);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.plain,
            "If Yrk was in there, its not anymore...\n"
            "Yrk's registration was removed from C:\\LORD\\3RDPARTY.DAT.\n");
  EXPECT_EQ(o.delays.size(), 0u);
  EXPECT_EQ(harness::ReadFile(dir / "LORD/3RDPARTY.DAT"), kOtherModules);

  // With no registration, U would still rewrite the file without its empty
  // lines; the command leaves it alone.
  harness::WriteFile(dir / "LORD/3RDPARTY.DAT", std::string(kOtherModules) + "\r\n");
  const auto before = Snapshot();
  o = Command(install::Command::Uninstall);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.plain, "Yrk is not installed in C:\\LORD\\3RDPARTY.DAT; nothing changed.\n");
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(InstallCommands, UninstallRefusesWithoutYrkCfgOrHostFile) {
  Outcome o = Command(install::Command::Uninstall);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "YRK.CFG not found.  Can't uninstall.  Edit 3RDPARTY.DAT manually to remove.\n");
  EXPECT_EQ(harness::ReadFile(dir / "LORD/3RDPARTY.DAT"), kOtherModules);

  harness::WriteFile(dir / kConfigFile, "C:\\ELSEWHERE\\\r\nC:\\LORD\\IGM\\YRK\\\r\n");
  o = Command(install::Command::Uninstall);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "3RDPARTY.DAT not found.  Can't uninstall.\n");
}

TEST_F(InstallCommands, StatusSaysWhatIsInstalledWhere) {
  Outcome o = Command(install::Command::Status);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "YRK.CFG not found: Yrk is not installed from this directory.\n");

  ASSERT_EQ(Menu({"i", "i", "q"}), 0);
  o = Command(install::Command::Status);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.plain,
            "LORD directory:     C:\\LORD\\\n"
            "Yrkhaven directory: C:\\LORD\\IGM\\YRK\\\n"
            "C:\\LORD\\3RDPARTY.DAT registers Yrk 2 times.\n"
            "C:\\LORD\\IGM\\YRK\\Yrk.EXE is there.\n");

  ASSERT_EQ(Command(install::Command::Uninstall).status, 0);
  std::remove((dir / "LORD/IGM/YRK/YRK.EXE").c_str());
  const auto before = Snapshot();
  o = Command(install::Command::Status);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.plain,
            "LORD directory:     C:\\LORD\\\n"
            "Yrkhaven directory: C:\\LORD\\IGM\\YRK\\\n"
            "C:\\LORD\\3RDPARTY.DAT holds no registration of Yrk.\n"
            "C:\\LORD\\IGM\\YRK\\Yrk.EXE is not there.\n");
  EXPECT_EQ(Snapshot(), before);
}

}  // namespace
