// install, the installer: registers the Yrkhaven module in the host game's
// list of in-game modules (3RDPARTY.DAT in the LORD directory), records the
// two directories in Yrk.CFG, and removes the registration again.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "files.h"
#include "host.h"

namespace install {

// The most characters a directory holds: a typed reply, or the first line
// of Yrk.CFG.
inline constexpr std::size_t kPathCapacity = 255;

// The default directories.
inline constexpr std::string_view kDefaultLordPath = "C:\\LORD\\";
inline constexpr std::string_view kDefaultYrkPath = "C:\\LORD\\IGM\\YRK\\";
// Yrk.CFG as uninstall reads it, and the module's program, whose name marks
// a registration line.
inline constexpr std::string_view kConfigUninstall = "Yrk.CFG";
// The name install writes it under.
inline constexpr std::string_view kConfigInstall = "Yrk.Cfg";
// The host file as the commands name it.
inline constexpr std::string_view kHostFile = "3RDPARTY.DAT";
// Uninstall's copy of the host file, in the LORD directory.
inline constexpr std::string_view kTempFile = "3rdparty.cse";
inline constexpr std::string_view kProgram = "Yrk.EXE";

// The position (from 1) in Line of the first occurrence of Pattern at or
// after character Start (from 1), or 0. Case matters; an empty Pattern is
// never found.
int PosFrom(int Start, std::string_view Pattern, std::string_view Line);

// The texts and test file of one directory prompt.
struct DirectoryPrompt;
extern const DirectoryPrompt kLordPrompt;
extern const DirectoryPrompt kYrkPrompt;

// What a directory prompt says of a reply it does not take: its lines, and
// whether the prompt adds ".. please try again." to the first one.
struct DirectoryRefusal {
  std::vector<std::string> lines;
  bool try_again = false;
};

// How a command (--install, --uninstall, --status) differs from the menu:
// it waits for nothing, installs only once, and puts its refusals on their
// own stream with a status of their own.
struct CommandMode {
  std::ostream& refusals;
  int refused_status;
};

// What the host file holds of the module: lines naming Yrk.EXE (the lines
// an uninstall removes, each with the line after it), among them the
// registrations of these directories (in any spelling DOS takes for them)
// followed by the name line, and the first line that registers others.
struct Registrations {
  bool found = false;  // the host file opened for reading
  int error = 0;       // else why not
  int lines = 0;
  int same = 0;
  std::optional<std::string> other;
  // The module directory of each registration line, as the line has it.
  std::vector<std::string> programs;
};

// Where a directory leads as DOS follows it: its absolute DOS path
// ("C:\LORD\"), or the lines saying why it has none the game could use;
// neither when it does not lead to a directory that exists. `followed` is
// the path as put together from where it is followed, with its closing
// separator, in every case.
struct Place {
  std::string path;
  std::vector<std::string> refusal;
  std::string followed;
};

// What one pass of an uninstall over the host file did: whether it left out
// a line naming Yrk.EXE (and replaced the host file), and how many lines
// naming it it copied untested, each the line after a name line, which a
// pass more would take out.
struct Removal {
  bool removed = false;
  int left = 0;
};

// Everything one run of the installer works on.
struct Installer {
  Installer(dos::Console& console, dos::FileSystem& files);

  // The main program: the defaults, then the menu, which never returns.
  [[noreturn]] void Main();

  // Banner, menu and directory prompts.
  void WriteBanner();
  [[noreturn]] void InstallMenu();
  void EnterLordPath();
  void EnterYrkPath();
  [[noreturn]] void QuitInstall();

  // Registration in the host game's module list.
  void InstallYrk();
  void UninstallYrk();

  // The commands; each returns the exit status or ends the program.
  int InstallCommand(const std::optional<std::string>& lord, const std::optional<std::string>& module);
  int UninstallCommand();
  int StatusCommand();

  dos::Console& con;
  dos::FileSystem& fs;

  std::string LordPath;
  std::string YrkPath;
  char MenuKey = 0;
  // Set for a command; the menu leaves it unset.
  const CommandMode* command = nullptr;

 private:
  void WriteMenu();
  void EnterPath(std::string& path, const DirectoryPrompt& prompt);
  // The checks of a directory prompt on a reply: the directory is stored in
  // `path` as the prompt keeps it; the refusal, when it does not pass.
  std::optional<DirectoryRefusal> TakePath(std::string& path, const std::string& reply,
                                           const DirectoryPrompt& prompt);
  // The menu's waits; a command has none.
  void Wait(int ms);
  // Ends the run after a failure message: the menu shows it and ends with
  // status 0; a command puts its lines on its refusal stream.
  [[noreturn]] void Refuse(const std::vector<std::string>& lines);
  // Ends a command with a plain line on its refusal stream and the report
  // for `code` after it, located where it is called as CheckIo's is.
  [[noreturn]] void EndRefused(const std::string& line, int code, unsigned at = __builtin_LINE());
  // Read through the lock's handle where it holds the file, else by name.
  Registrations CountRegistrations(const std::string& host_name, const dos::FileLock* lock = nullptr);
  std::string RegistrationLine() const;
  // The keys of these directories as a registration line names them: the
  // module's followed from the LORD directory, and the LORD directory's.
  struct RegistrationKeys {
    std::string module;
    std::string lord;
  };
  bool RegistersThese(std::string_view line, const RegistrationKeys& keys);
  bool ConfigHolds();
  void CheckConfigWritable();
  void WriteConfig();
  Removal RemoveRegistrations(const std::string& host_name, const dos::FileLock& lock);
  void LockHostFile(dos::FileLock& lock, const std::string& name);
  // The host file in the LORD directory, as messages name it.
  std::string HostFileShown() const;
  // The scratch files an install or an uninstall makes, which one ended by
  // a crash leaves behind; each of the two removes them all.
  std::vector<std::string> ScratchFiles() const;
  void RemoveLeftovers();
  std::vector<std::string> DosPathRefusal(const dos::DosDirectory& dos_path);
  // The letter of a DOS path's drive when no setting maps it, else empty.
  std::string UnmappedDrive(const std::string& path);
  // A directory as DOS follows it from `base`, a DOS directory (empty: from
  // the current directory, as the commands take their arguments).
  Place Follow(const std::string& directory, const std::string& base = "");
  // What tells directories apart: the key of the place a directory leads
  // to from `base`, or of its text where it leads to none.
  std::string KeyOf(const std::string& directory, const std::string& base = "");
  std::optional<DirectoryRefusal> TakeCommandPath(std::string& path, const std::optional<std::string>& reply,
                                                  const DirectoryPrompt& prompt);
  bool FileOpens(const std::string& name);
};

// Runs the program on a host and a file system (whose pending I/O error the
// console shares) and returns the exit status.
int Run(dos::Host& host, dos::FileSystem& files);

// Runs one command on a plain console of the host: its messages are the
// host's plain output, its refusals go to `refusals`.
enum class Command { Install, Uninstall, Status };
int RunCommand(dos::Host& host, dos::FileSystem& files, Command command, const std::optional<std::string>& lord,
               const std::optional<std::string>& module, std::ostream& refusals);

}  // namespace install
