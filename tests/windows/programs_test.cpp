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
#include "host_files.h"
#include "path_walk.h"
#include "programs.h"

namespace {

using harness::ListDir;
using harness::ReadFile;
using harness::WriteFile;

using windows_tests::Program;

struct Process {
  DWORD status = 0;
  std::string output;
};

// Runs a program in the working directory with `keys` as its standard input;
// with `unread_output`, its standard output is a pipe that no one reads.
Process Start(const std::string& name, const std::string& keys, const std::string& scratch,
              bool unread_output = false, const std::wstring& args = L"") {
  const std::filesystem::path in_path = std::filesystem::path(scratch) / "keys.in";
  const std::filesystem::path out_path = std::filesystem::path(scratch) / "screen.out";
  WriteFile(in_path.string(), keys);
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE in = CreateFileW(in_path.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING, 0, nullptr);
  HANDLE out = CreateFileW(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  HANDLE unread = nullptr;
  HANDLE pipe_in = nullptr;
  if (unread_output && CreatePipe(&unread, &pipe_in, &inherit, 0)) CloseHandle(unread);
  startup.hStdOutput = pipe_in != nullptr ? pipe_in : out;
  startup.hStdError = out;
  std::wstring command = L"\"" + Program(name).wstring() + L"\"" + (args.empty() ? L"" : L" " + args);
  PROCESS_INFORMATION process{};
  Process run;
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    ADD_FAILURE() << "cannot start " << name << ": error " << GetLastError();
  } else {
    WaitForSingleObject(process.hProcess, 60000);
    GetExitCodeProcess(process.hProcess, &run.status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(in);
  CloseHandle(out);
  if (pipe_in != nullptr) CloseHandle(pipe_in);
  run.output = ReadFile(out_path.string());
  std::filesystem::remove(in_path);
  std::filesystem::remove(out_path);
  return run;
}

// One string of a program's version resource.
std::wstring VersionString(const std::string& name, const wchar_t* key) {
  const std::wstring file = Program(name).wstring();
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

std::wstring Wide(std::string_view text) { return std::wstring(text.begin(), text.end()); }

const std::vector<std::string> kPrograms = {"YrkCfg", "install", "convert"};

class Programs : public ::testing::Test {
 protected:
  void Put(const std::string& relative, const std::string& bytes) { dir.Put(relative, bytes); }
  harness::TempDir dir;
};

TEST_F(Programs, YrkCfgCreatesTheDataFilesFromTheDefaultsAndSaves) {
  Process run = Start("YrkCfg", "q", dir.Path());
  EXPECT_EQ(run.status, 0u) << run.output;
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"Armour.Dat", "Russian.Dat", "Weapons.Dat"}));
  EXPECT_EQ(ReadFile(dir / "Weapons.Dat"), harness::kDefaultWeapons);
  EXPECT_EQ(ReadFile(dir / "Armour.Dat"), harness::kDefaultArmour);
  EXPECT_EQ(ReadFile(dir / "Russian.Dat"), harness::kDefaultRussian);
}

TEST_F(Programs, CtrlCEndsYrkCfgWith255AndSavesNothing) {
  Put("WEAPONS.DAT", harness::kOwnWeapons);
  Put("ARMOUR.DAT", harness::kOwnArmour);
  Put("RUSSIAN.DAT", harness::kOwnRussian);
  Process run = Start("YrkCfg", "\x03", dir.Path());
  EXPECT_EQ(run.status, 255u);
  EXPECT_EQ(run.output.substr(run.output.size() - 4), "^C\r\n");
  EXPECT_EQ(ReadFile(dir / "WEAPONS.DAT"), harness::kOwnWeapons);
  EXPECT_EQ(ReadFile(dir / "ARMOUR.DAT"), harness::kOwnArmour);
  EXPECT_EQ(ReadFile(dir / "RUSSIAN.DAT"), harness::kOwnRussian);
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"ARMOUR.DAT", "RUSSIAN.DAT", "WEAPONS.DAT"}));
}

TEST_F(Programs, InstallRegistersThroughAMappedDriveAndUninstallRemovesIt) {
  Put("BBS/LORD/3RDPARTY.DAT", "C:\\LORD\\IGM\\OTHER\\OTHER.EXE * C:\\LORD\\\r\nOther Module\r\n");
  std::filesystem::create_directories(dir / "BBS/LORD/IGM/YRK");
  ASSERT_EQ(_putenv_s("YRK_DRIVE_C", (dir / "BBS").c_str()), 0);
  std::filesystem::current_path(dir / "BBS/LORD/IGM/YRK");
  Process installed = Start("install", "iq", dir.Path());
  Process uninstalled = Start("install", "uq", dir.Path());
  std::filesystem::current_path(dir.Path());
  ASSERT_EQ(_putenv_s("YRK_DRIVE_C", ""), 0);

  EXPECT_EQ(installed.status, 0u) << installed.output;
  EXPECT_EQ(uninstalled.status, 0u) << uninstalled.output;
  EXPECT_EQ(ReadFile(dir / "BBS/LORD/IGM/YRK/Yrk.Cfg"), "C:\\LORD\\\r\nC:\\LORD\\IGM\\YRK\\\r\n");
  EXPECT_EQ(ReadFile(dir / "BBS/LORD/3RDPARTY.DAT"), "C:\\LORD\\IGM\\OTHER\\OTHER.EXE * C:\\LORD\\\r\nOther Module\r\n");
  EXPECT_EQ(ListDir(dir / "BBS/LORD"), (std::vector<std::string>{"3RDPARTY.DAT", "IGM"}));
}

TEST_F(Programs, ConvertRewritesThePlayerFileInTheNewLayout) {
  Put("YRKUSER.DAT", harness::kPlayersOld);
  Process run = Start("convert", "", dir.Path());
  EXPECT_EQ(run.status, 0u) << run.output;
  EXPECT_NE(run.output.find("Conversion of YRKUSER.DAT complete."), std::string::npos) << run.output;
  EXPECT_EQ(ReadFile(dir / "YRKUSER.DAT"), harness::kPlayersNew);
  EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"YRKUSER.DAT"});
}

// Closing lines that never reach standard output are a write error before
// the replace, as on Linux.
TEST_F(Programs, ConvertsClosingLinesThatCannotBeWrittenAreAWriteErrorBeforeTheReplace) {
  Put("YRKUSER.DAT", harness::kPlayersOld);
  Process run = Start("convert", "", dir.Path(), true);
  EXPECT_EQ(run.status, 101u) << run.output;
  EXPECT_EQ(ReadFile(dir / "YRKUSER.DAT"), harness::kPlayersOld);
}

// A game node that holds the player file open without delete sharing lets
// the conversion read it but not replace it: the closing lines are taken
// back by one more before the report for 5.
TEST_F(Programs, ConvertThatCannotReplaceThePlayerFileSaysSoAfterTheClosingLines) {
  Put("YRKUSER.DAT", harness::kPlayersOld);
  HANDLE node = CreateFileW(std::filesystem::path(dir / "YRKUSER.DAT").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(node, INVALID_HANDLE_VALUE);
  Process run = Start("convert", "", dir.Path());
  CloseHandle(node);
  EXPECT_EQ(run.status, 5u) << run.output;
  std::string output = run.output;
  std::erase(output, '\r');
  const std::string lines =
      "Conversion of YRKUSER.DAT complete.\n"
      "Do NOT use this program again, it will damage the new data file.\n"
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
  Process held = Start("YrkCfg", "q", dir.Path());
  CloseHandle(other);
  EXPECT_EQ(held.status, 103u) << held.output;
  EXPECT_NE(held.output.find("Weapons.Dat is in use by another program. Try again later."), std::string::npos)
      << held.output;

  ASSERT_TRUE(SetFileAttributesW(std::filesystem::path(dir / "Russian.Dat").c_str(), FILE_ATTRIBUTE_READONLY));
  Process read_only = Start("YrkCfg", "q", dir.Path());
  SetFileAttributesW(std::filesystem::path(dir / "Russian.Dat").c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(read_only.status, 103u) << read_only.output;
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
  Process run = Start("convert", "", dir.Path());
  EXPECT_EQ(run.status, 5u) << run.output;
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
    Process slash = Start(name, "", dir.Path(), false, L"/?");
    Process dashes = Start(name, "", dir.Path(), false, L"--help");
    EXPECT_EQ(slash.status, 0u) << slash.output;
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
    EXPECT_EQ(VersionString(name, L"ProductVersion"), Wide(dos::Version()));
    EXPECT_EQ(VersionString(name, L"FileVersion"), Wide(dos::Version()));
    EXPECT_EQ(VersionString(name, L"FileDescription"), descriptions.at(name));
    EXPECT_EQ(VersionString(name, L"OriginalFilename"), Wide(name + ".exe"));
  }
}

// The commands for scripts work on Windows as on Linux.
TEST_F(Programs, CommandsForScriptsWork) {
  Process exported = Start("YrkCfg", "", dir.Path(), false, L"--export");
  EXPECT_EQ(exported.status, 0u) << exported.output;
  EXPECT_NE(exported.output.find("[weapons]\r\n1 = \"Rubber Chicken\"\r\n"), std::string::npos) << exported.output;
  EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{});
  // A document written to a file is Windows text too.
  Process to_file = Start("YrkCfg", "", dir.Path(), false, L"--export exported.toml");
  EXPECT_EQ(to_file.status, 0u) << to_file.output;
  EXPECT_EQ(ReadFile(dir / "exported.toml"), exported.output);
  std::filesystem::remove(dir / "exported.toml");

  Put("settings.toml", "[roulette]\r\n2 = -5\r\n");
  Process imported = Start("YrkCfg", "", dir.Path(), false, L"--import settings.toml");
  EXPECT_EQ(imported.status, 0u) << imported.output;
  EXPECT_EQ(ReadFile(dir / "Russian.Dat"), harness::MultiplierFile({800, -5, 5, 12, 12, 6, 25}));

  Process status = Start("install", "", dir.Path(), false, L"--status");
  EXPECT_EQ(status.status, 1u) << status.output;
  EXPECT_NE(status.output.find("YRK.CFG not found"), std::string::npos) << status.output;
}
