// The three built programs as Windows processes: scripted input redirected
// from a file, run in a scratch directory, the files they write checked
// byte for byte.
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "arguments.h"
#include "data_files.h"
#include "harness.h"
#include "host_game.h"
#include "host_files.h"
#include "path_walk.h"
#include "program.h"

namespace {

using harness::ListDir;
using harness::ReadFile;
using harness::WriteFile;

using harness::Ran;

// Runs a built program in the working directory with `keys` as its
// standard input.
Ran Start(const std::string& name, const std::string& keys, const std::vector<std::string>& args = {},
          const harness::Environment& env = {}, harness::Output output = harness::Output::Collected) {
  return harness::Run(harness::BinPath(name), args, env, keys, output);
}

// One string of a program's version resource.
std::wstring VersionString(const std::string& name, const wchar_t* key) {
  const std::wstring file = std::filesystem::path(harness::BinPath(name)).wstring();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
  if (size == 0) return L"(no version resource)";
  std::vector<char> info(size);
  if (!GetFileVersionInfoW(file.c_str(), 0, size, info.data())) return L"(unreadable)";
  void* value = nullptr;
  UINT length = 0;
  const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
  if (!VerQueryValueW(info.data(), path.c_str(), &value, &length) || length == 0) return L"(none)";
  return std::wstring(static_cast<const wchar_t*>(value), length - 1);
}

// Turns each byte into one wide character, which is right for ASCII only; a letter of two UTF-8
// bytes would become two characters.
std::wstring Wide(std::string_view text) { return std::wstring(text.begin(), text.end()); }

// Names without ".exe", which Program adds. A name added here also needs an entry in the version
// test's `descriptions`, since `at` throws for a missing key.
const std::vector<std::string> kPrograms = {"YrkCfg", "install", "convert"};

// Gives each test its own temporary directory. Start names no directory for the child, so the
// tests count on this one being the working directory unless they change it.
class Programs : public ::testing::Test {
 protected:
  void Put(const std::string& relative, const std::string& bytes) { dir.Put(relative, bytes); }
  harness::TempDir dir;
};

TEST_F(Programs, YrkCfgCreatesTheDataFilesFromTheDefaultsAndSaves) {
  Ran run = Start("YrkCfg", "q");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"Armour.Dat", "Russian.Dat", "Weapons.Dat"}));
  EXPECT_EQ(ReadFile(dir / "Weapons.Dat"), harness::kDefaultWeapons);
  EXPECT_EQ(ReadFile(dir / "Armour.Dat"), harness::kDefaultArmour);
  EXPECT_EQ(ReadFile(dir / "Russian.Dat"), harness::kDefaultRussian);
}

TEST_F(Programs, CtrlCEndsYrkCfgWith255AndSavesNothing) {
  Put("WEAPONS.DAT", harness::kOwnWeapons);
  Put("ARMOUR.DAT", harness::kOwnArmour);
  Put("RUSSIAN.DAT", harness::kOwnRussian);
  Ran run = Start("YrkCfg", "\x03");
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.output.substr(run.output.size() - 4), "^C\r\n");
  EXPECT_EQ(ReadFile(dir / "WEAPONS.DAT"), harness::kOwnWeapons);
  EXPECT_EQ(ReadFile(dir / "ARMOUR.DAT"), harness::kOwnArmour);
  EXPECT_EQ(ReadFile(dir / "RUSSIAN.DAT"), harness::kOwnRussian);
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"ARMOUR.DAT", "RUSSIAN.DAT", "WEAPONS.DAT"}));
}

TEST_F(Programs, InstallRegistersThroughAMappedDriveAndUninstallRemovesIt) {
  Put("BBS/LORD/3RDPARTY.DAT", harness::kOtherModule);
  std::filesystem::create_directories(dir / "BBS/LORD/IGM/YRK");
  const harness::Environment drive = {{"YRK_DRIVE_C", dir / "BBS"}};
  std::filesystem::current_path(dir / "BBS/LORD/IGM/YRK");
  Ran installed = Start("install", "iq", {}, drive);
  Ran uninstalled = Start("install", "uq", {}, drive);
  std::filesystem::current_path(dir.Path());

  EXPECT_EQ(installed.status, 0) << installed.output;
  EXPECT_EQ(uninstalled.status, 0) << uninstalled.output;
  EXPECT_EQ(ReadFile(dir / "BBS/LORD/IGM/YRK/Yrk.Cfg"), "C:\\LORD\\\r\nC:\\LORD\\IGM\\YRK\\\r\n");
  EXPECT_EQ(ReadFile(dir / "BBS/LORD/3RDPARTY.DAT"), harness::kOtherModule);
  EXPECT_EQ(ListDir(dir / "BBS/LORD"), (std::vector<std::string>{"3RDPARTY.DAT", "IGM"}));
}

TEST_F(Programs, ConvertRewritesThePlayerFileInTheNewLayout) {
  Put("YRKUSER.DAT", harness::kPlayersOld);
  Ran run = Start("convert", "");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Conversion of YRKUSER.DAT complete."), std::string::npos) << run.output;
  EXPECT_EQ(ReadFile(dir / "YRKUSER.DAT"), harness::kPlayersNew);
  EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"YRKUSER.DAT"});
}

// The closing lines come once the converted file is in place: lines that
// never reach standard output are a write error after the replace, as on
// Linux.
TEST_F(Programs, ConvertsClosingLinesThatCannotBeWrittenAreAWriteErrorAfterTheReplace) {
  Put("YRKUSER.DAT", harness::kPlayersOld);
  Ran run = Start("convert", "", {}, {}, harness::Output::Failing);
  EXPECT_EQ(run.status, 101) << run.output;
  EXPECT_EQ(ReadFile(dir / "YRKUSER.DAT"), harness::kPlayersNew);
}

// A game node that holds the player file open without delete sharing lets
// the conversion read it but not replace it: the closing lines never show,
// and one line says so before the report for 5.
TEST_F(Programs, ConvertThatCannotReplaceThePlayerFileSaysSoWithoutTheClosingLines) {
  Put("YRKUSER.DAT", harness::kPlayersOld);
  HANDLE node = CreateFileW(std::filesystem::path(dir / "YRKUSER.DAT").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(node, INVALID_HANDLE_VALUE);
  Ran run = Start("convert", "");
  CloseHandle(node);
  EXPECT_EQ(run.status, 5) << run.output;
  std::string output = run.output;
  std::erase(output, '\r');
  const std::string lines =
      "YRKUSER.DAT was NOT replaced and still holds the old records: run convert again.\n"
      "Runtime error 005 at ";
  EXPECT_NE(output.find(lines), std::string::npos) << run.output;
  EXPECT_EQ(ReadFile(dir / "YRKUSER.DAT"), harness::kPlayersOld);
}

// A data file held by another program that shares it not, or one with the
// read-only attribute, is named before the editor's report.
TEST_F(Programs, YrkCfgNamesADataFileItCanNeitherOpenNorCreate) {
  Put("Armour.Dat", harness::kOwnArmour);
  Put("Weapons.Dat", harness::kOwnWeapons);
  Put("Russian.Dat", harness::kOwnRussian);
  HANDLE other = CreateFileW(std::filesystem::path(dir / "Weapons.Dat").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  Ran held = Start("YrkCfg", "q");
  CloseHandle(other);
  EXPECT_EQ(held.status, 103) << held.output;
  EXPECT_NE(held.output.find("Weapons.Dat is in use by another program. Try again later."), std::string::npos)
      << held.output;

  ASSERT_TRUE(SetFileAttributesW(std::filesystem::path(dir / "Russian.Dat").c_str(), FILE_ATTRIBUTE_READONLY));
  Ran read_only = Start("YrkCfg", "q");
  SetFileAttributesW(std::filesystem::path(dir / "Russian.Dat").c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(read_only.status, 103) << read_only.output;
  EXPECT_NE(read_only.output.find("Russian.Dat is read-only. Make it writable, then try again."), std::string::npos)
      << read_only.output;
  EXPECT_EQ(ReadFile(dir / "Armour.Dat"), harness::kOwnArmour);
  EXPECT_EQ(ReadFile(dir / "Weapons.Dat"), harness::kOwnWeapons);
  EXPECT_EQ(ReadFile(dir / "Russian.Dat"), harness::kOwnRussian);
}

TEST_F(Programs, ASecondRunFindsThePlayerFileLockedAndChangesNothing) {
  Put("YRKUSER.DAT", harness::kPlayersOld);
  dos::hostfs::FileHandle held;
  dos::hostfs::DirectoryHandle here;
  ASSERT_EQ(dos::WalkDirectory(".", &here), 0);
  ASSERT_EQ(dos::hostfs::Open(*here, "YRKUSER.DAT", dos::hostfs::OpenMode::ReadExisting, &held), 0);
  ASSERT_EQ(dos::hostfs::Lock(*held), dos::hostfs::LockResult::Locked);
  Ran run = Start("convert", "");
  EXPECT_EQ(run.status, 5) << run.output;
  EXPECT_NE(run.output.find("YRKUSER.DAT is in use by another program. Try again later."), std::string::npos)
      << run.output;
  EXPECT_EQ(ReadFile(dir / "YRKUSER.DAT"), harness::kPlayersOld);
  EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"YRKUSER.DAT"});
}

}  // namespace

// /? is help, and the help speaks of Windows: its console keys and code
// page, drive letters as folders, and README.txt instead of a manual page.
TEST_F(Programs, HelpIsAskedWithSlashQuestionMarkAndSpeaksOfWindows) {
  for (const std::string& name : kPrograms) {
    SCOPED_TRACE(name);
    Ran slash = Start(name, "", {"/?"});
    Ran dashes = Start(name, "", {"--help"});
    EXPECT_EQ(slash.status, 0) << slash.output;
    EXPECT_EQ(slash.output, dashes.output);
    const std::string& help = slash.output;
    EXPECT_EQ(help.rfind("Usage: " + name + ".exe", 0), 0u) << help;
    for (const char* windows : {"Ctrl-Break", "console window", "README.txt"}) {
      EXPECT_NE(help.find(windows), std::string::npos) << windows;
    }
    // Only the programs that take the settings list them (convert: none).
    for (const char* windows : {"redirected output", "D:\\dosgames"}) {
      EXPECT_EQ(help.find(windows) != std::string::npos, name != "convert") << windows;
    }
    // On a console the cells are Unicode: no character set is chosen for it.
    for (const char* linux_text : {"SIGHUP", "SIGTERM", "man ", "from the locale", "host directory",
                                   "console's character set", "'C:\\"}) {
      EXPECT_EQ(help.find(linux_text), std::string::npos) << linux_text;
    }
    EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{}) << "help touches no file";
  }
}

// Properties > Details: the product, its version and what each program is.
TEST_F(Programs, EachProgramCarriesItsVersionResource) {
  const std::map<std::string, std::wstring> descriptions = {
      {"YrkCfg", L"Yrkhaven configuration editor"},
      {"install", L"Yrkhaven installer"},
      {"convert", L"Yrkhaven player-file converter"},
  };
  for (const std::string& name : kPrograms) {
    SCOPED_TRACE(name);
    EXPECT_EQ(VersionString(name, L"ProductName"), L"Yrkhaven Tools");
    // The expected value is the version compiled into the code, so the resource and the program
    // cannot drift apart unnoticed.
    EXPECT_EQ(VersionString(name, L"ProductVersion"), Wide(dos::Version()));
    EXPECT_EQ(VersionString(name, L"FileVersion"), Wide(dos::Version()));
    EXPECT_EQ(VersionString(name, L"FileDescription"), descriptions.at(name));
    EXPECT_EQ(VersionString(name, L"OriginalFilename"), Wide(name + ".exe"));
  }
}

// The commands for scripts work on Windows as on Linux.
TEST_F(Programs, CommandsForScriptsWork) {
  Ran exported = Start("YrkCfg", "", {"--export"});
  EXPECT_EQ(exported.status, 0) << exported.output;
  EXPECT_NE(exported.output.find("[weapons]\r\n1 = \"Rubber Chicken\"\r\n"), std::string::npos) << exported.output;
  EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{});
  // A document written to a file is Windows text too.
  Ran to_file = Start("YrkCfg", "", {"--export", "exported.toml"});
  EXPECT_EQ(to_file.status, 0) << to_file.output;
  EXPECT_EQ(ReadFile(dir / "exported.toml"), exported.output);
  std::filesystem::remove(dir / "exported.toml");

  Put("settings.toml", "[roulette]\r\n2 = -5\r\n");
  Ran imported = Start("YrkCfg", "", {"--import", "settings.toml"});
  EXPECT_EQ(imported.status, 0) << imported.output;
  EXPECT_EQ(ReadFile(dir / "Russian.Dat"), harness::MultiplierFile({800, -5, 5, 12, 12, 6, 25}));

  Ran status = Start("install", "", {"--status"});
  EXPECT_EQ(status.status, 1) << status.output;
  EXPECT_NE(status.error.find("YRK.CFG not found"), std::string::npos) << status.error;
}
