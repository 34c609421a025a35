// The installer's commands: the menu's I and U without the menu, and what
// is installed where.
#include <string>

#include "arguments.h"
#include "installer.h"
#include "stream_host.h"

namespace install {

namespace {

constexpr std::string_view kHostFile = "3RDPARTY.DAT";

}  // namespace

int Installer::InstallCommand(const std::optional<std::string>& lord, const std::optional<std::string>& module) {
  LordPath = kDefaultLordPath;
  YrkPath = kDefaultYrkPath;
  // Each directory given is checked as its prompt checks a reply; the
  // defaults stand untested, as in the menu.
  std::vector<std::string> refusals;
  auto take = [&](const std::optional<std::string>& reply, auto check) {
    if (!reply) return;
    // Kept as the prompt's counted string keeps a reply: its first 255
    // characters.
    if (std::optional<DirectoryRefusal> refusal = (this->*check)(reply->substr(0, kPathCapacity))) {
      refusals.insert(refusals.end(), refusal->lines.begin(), refusal->lines.end());
    }
  };
  take(lord, &Installer::TakeLordPath);
  take(module, &Installer::TakeYrkPath);
  if (!refusals.empty()) Refuse(refusals);
  InstallYrk();
  return 0;
}

int Installer::UninstallCommand() {
  UninstallYrk();
  return 0;
}

int Installer::StatusCommand() {
  dos::TextFile config(fs);
  config.Assign(std::string(kConfigUninstall));
  config.Reset();
  if (con.TakeIoError() != 0) Refuse({"YRK.CFG not found: Yrk is not installed from this directory."});
  LordPath = config.ReadLine(kPathCapacity);
  con.CheckIo();
  YrkPath = config.ReadLine(kPathCapacity);
  con.CheckIo();
  config.Close();
  con.CheckIo();
  // Whoever may change Yrk.CFG chooses the directories: they lead only to
  // what that user controls.
  dos::BoundWalks bound(fs, std::string(kConfigUninstall));

  con.WriteLine("LORD directory:     " + LordPath);
  con.WriteLine("Yrkhaven directory: " + YrkPath);
  const std::string host_name = LordPath + std::string(kHostFile);
  Registrations found = CountRegistrations(host_name);
  if (!found.found) {
    con.WriteLine(host_name + " not found.");
  } else if (found.lines == 0) {
    con.WriteLine(host_name + " holds no registration of Yrk.");
  } else {
    con.WriteLine(host_name + " registers Yrk " + std::to_string(found.lines) +
                  (found.lines == 1 ? " time." : " times."));
  }
  dos::TextFile program(fs);
  program.Assign(YrkPath + std::string(kProgram));
  program.Reset();
  const bool there = con.TakeIoError() == 0;
  program.Close();
  con.TakeIoError();
  con.WriteLine(YrkPath + std::string(kProgram) + (there ? " is there." : " is not there."));
  // What an install or uninstall ended by a crash left behind, for the
  // next one of them to remove.
  for (const std::string& name : {LordPath + std::string(kTempFile), LordPath + dos::ScratchNameOf(std::string(kHostFile)),
                                  dos::ScratchNameOf(std::string(kConfigInstall))}) {
    dos::hostfs::FileId id;
    if (dos::IdentityOf(fs, name, &id) == 0)
      con.WriteLine(name + " was left by an interrupted run; the next install or uninstall removes it.");
  }
  return found.lines > 0 ? 0 : command->refused_status;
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
