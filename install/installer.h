// install, the installer: registers the Yrkhaven module in the host game's
// list of in-game modules (3RDPARTY.DAT in the LORD directory), records the
// two directories in Yrk.CFG, and removes the registration again.
#pragma once

#include <string>
#include <string_view>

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

// The position (from 1) in Line of the first occurrence of Pattern at or
// after character Start (from 1), or 0. Case matters; an empty Pattern is
// never found.
int PosFrom(int Start, std::string_view Pattern, std::string_view Line);

// The texts and test file of one directory prompt.
struct DirectoryPrompt;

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

  dos::Console& con;
  dos::FileSystem& fs;

  std::string LordPath;
  std::string YrkPath;
  char MenuKey = 0;

 private:
  void WriteMenu();
  void EnterPath(std::string& path, const DirectoryPrompt& prompt);
  void LockHostFile(dos::FileLock& lock, const std::string& name);
  bool DosPathUsable(const dos::DosDirectory& dos_path);
  bool FileOpens(const std::string& name);
};

// Runs the installer on a host and returns the exit status.
int Run(dos::Host& host, dos::DriveMap drives = dos::DriveMap::FromEnvironment());

}  // namespace install
