// The installer's commands: the menu's I and U without the menu, and what
// is installed where.
#include <algorithm>
#include <cctype>
#include <string>

#include "arguments.h"
#include "help_host.h"
#include "installer.h"
#include "stream_host.h"

namespace install {

std::optional<DirectoryRefusal> Installer::TakeCommandPath(std::string& path, const std::optional<std::string>& reply,
                                                           const DirectoryPrompt& prompt) {
  // Kept as the prompt's counted string keeps a reply: its first 255
  // characters.
  const std::string typed = reply ? reply->substr(0, kPathCapacity) : path;
  Place place = Follow(typed);
  if (!place.refusal.empty()) return DirectoryRefusal{place.refusal};
  // The defaults stand untested, as in the menu.
  if (!reply) {
    if (!place.path.empty()) path = place.path;
    return std::nullopt;
  }
  return TakePath(path, place.path.empty() ? typed : place.path, prompt);
}

int Installer::InstallCommand(const std::optional<std::string>& lord, const std::optional<std::string>& module) {
  LordPath = kDefaultLordPath;
  YrkPath = kDefaultYrkPath;
  // Each directory is stored as the absolute DOS path it leads to, since
  // the game reads the registration from its own directory; each one given
  // is checked as its prompt checks a reply.
  std::vector<std::string> refusals;
  auto take = [&](const std::optional<std::string>& reply, std::string& path, const DirectoryPrompt& prompt) {
    if (std::optional<DirectoryRefusal> refusal = TakeCommandPath(path, reply, prompt)) {
      refusals.insert(refusals.end(), refusal->lines.begin(), refusal->lines.end());
    }
  };
  take(lord, LordPath, kLordPrompt);
  take(module, YrkPath, kYrkPrompt);
  if (!refusals.empty()) Refuse(refusals);
  // Yrk.Cfg goes into the current directory, and the module reads it from
  // its own.
  const std::string cwd = dos::hostfs::WorkingDirectory();
  const std::string here = fs.DosPathOf(cwd);
  if (here.empty() || dos::DirectoryKey(here) != dos::DirectoryKey(YrkPath)) {
    Refuse({"The current directory, " + (here.empty() ? cwd : here) + ", is not the module's directory, " + YrkPath +
                ":",
            "Yrk.Cfg would be written where the module does not read it. Change to " + YrkPath +
                " first, then try again."});
  }
  InstallYrk();
  return 0;
}

Place Installer::Follow(const std::string& directory, const std::string& base) {
  const bool host = dos::FileSystem::IsHostPath(directory);
  const bool has_drive =
      directory.size() >= 2 && directory[1] == ':' && std::isalpha(static_cast<unsigned char>(directory[0]));
  std::string path = directory;
  if (!host && !base.empty() && !has_drive) {
    const bool rooted = !directory.empty() && (directory[0] == '\\' || directory[0] == '/');
    path = rooted ? base.substr(0, 2) + directory : base + directory;
  }
  if (path.empty()) path = ".";
  if (path.back() != '\\' && path.back() != '/') path += '\\';
  // A drive that is not mapped is the likeliest first failure of all.
  if (const std::string letter = UnmappedDrive(path); !letter.empty()) {
    return {"",
            {"Drive " + letter + ": is not mapped, so " + path + " is no directory here.",
             "Set YRK_DRIVE_" + letter + " to the directory the DOS game sees as " + letter + ":\\ (" +
                 dos::help_host::MapDriveExample(letter[0]) + "), then try again."},
            path};
  }
  dos::Resolved resolved = fs.Resolve(path);
  if (resolved.error != 0 || resolved.name != ".") return {"", {}, path};
  const std::string host_directory = dos::hostfs::PathOf(*resolved.dir);
  if (host_directory.empty()) return {"", {}, path};
  dos::DosDirectory dos_path = fs.DosDirectoryOf(host_directory);
  if (std::vector<std::string> lines = DosPathRefusal(dos_path); !lines.empty()) return {"", lines, path};
  return {dos_path.path.substr(0, kPathCapacity), {}, path};
}

std::string Installer::KeyOf(const std::string& directory, const std::string& base) {
  const Place place = Follow(directory, base);
  return dos::DirectoryKey(place.path.empty() ? place.followed : place.path);
}

int Installer::UninstallCommand() {
  UninstallYrk();
  return 0;
}

int Installer::StatusCommand() {
  dos::TextFile config(fs);
  config.Assign(std::string(kConfigUninstall));
  config.Reset();
  if (int code = con.TakeIoError()) {
    // One that is there but was refused (a link not followed, a second
    // name) is not called missing.
    if (!dos::NotFound(code)) EndRefused(std::string(kConfigUninstall) + " cannot be read.", code);
    Refuse({"YRK.CFG not found: Yrk is not installed from this directory."});
  }
  LordPath = config.ReadLine(kPathCapacity);
  con.CheckIo();
  YrkPath = config.ReadLine(kPathCapacity);
  con.CheckIo();
  // Whoever may change Yrk.CFG chooses the directories: they lead only to
  // what that user controls.
  dos::BoundWalks bound(fs, config);
  config.Close();
  con.CheckIo();

  con.WriteLine("LORD directory:     " + LordPath);
  con.WriteLine("Yrkhaven directory: " + YrkPath);
  // Followed from here, where Yrk.CFG is.
  if (Place lord = Follow(LordPath); !lord.path.empty()) LordPath = lord.path;
  if (Place module = Follow(YrkPath); !module.path.empty()) YrkPath = module.path;
  const std::string host_name = HostFileShown();
  Registrations found = CountRegistrations(host_name);
  if (!found.found) {
    con.WriteLine(host_name + (dos::NotFound(found.error)
                                   ? " not found."
                                   : " cannot be read (error " + std::to_string(found.error) + ")."));
  } else if (found.lines == 0) {
    con.WriteLine(host_name + " holds no registration of Yrk.");
  } else {
    con.WriteLine(host_name + " registers Yrk " + std::to_string(found.lines) +
                  (found.lines == 1 ? " time." : " times."));
  }
  // The program as the game starts it: each registration's directory
  // followed from the LORD directory, where the game reads the host file.
  // Without a registration, the module's directory of Yrk.CFG.
  std::vector<std::string> programs;
  for (const std::string& registered : found.programs) {
    const Place place = Follow(registered, LordPath);
    const std::string directory = place.path.empty() ? place.followed : place.path;
    if (std::find(programs.begin(), programs.end(), directory) == programs.end()) programs.push_back(directory);
  }
  if (programs.empty()) programs.push_back(YrkPath);
  bool all_there = true;
  for (const std::string& directory : programs) {
    // Opened for reading only: the game's files are often another user's.
    const std::string name = directory + std::string(kProgram);
    dos::TextFile program(fs);
    program.Assign(name);
    program.Reset();
    const bool there = con.TakeIoError() == 0;
    program.Close();
    con.TakeIoError();
    all_there = all_there && there;
    con.WriteLine(name + (there ? " is there." : " is not there."));
  }
  // What an install or uninstall ended by a crash left behind, for the
  // next one of them to remove.
  for (const std::string& name : ScratchFiles()) {
    dos::hostfs::FileId id;
    if (dos::IdentityOf(fs, name, &id) == 0)
      con.WriteLine(name + " was left by an interrupted run; the next install or uninstall removes it.");
  }
  return found.lines > 0 && all_there ? 0 : command->refused_status;
}

int RunCommand(dos::Host& host, dos::FileSystem& files, Command what, const std::optional<std::string>& lord,
               const std::optional<std::string>& module, std::ostream& refusals) {
  // A report that ends a command is one of its refusals.
  dos::StreamHost reports(host, refusals, dos::StreamHost::Routed::EndReport);
  dos::Console console(reports, files.Io(), dos::Console::Mode::Plain);
  Installer installer(console, files);
  const CommandMode mode{refusals, dos::kRefusedStatus};
  installer.command = &mode;
  int status = 0;
  int ran = dos::RunProgram(console, [&] {
    switch (what) {
      case Command::Install: status = installer.InstallCommand(lord, module); break;
      case Command::Uninstall: status = installer.UninstallCommand(); break;
      case Command::Status: status = installer.StatusCommand(); break;
    }
  });
  return ran != 0 ? ran : status;
}

}  // namespace install
