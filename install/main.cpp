/*
 * Turns the command line into one of two runs of the installer: the full-screen menu when no
 * command flag is given, or a single install, uninstall or status command that draws no screen.
 * Parsing comes first and may end the run with its own exit status. After it, one error state and
 * one file system are set up for either run, and a terminal host is built to suit it. What the
 * chosen run returns becomes the exit status.
 */
#include <iostream>

#include "arguments.h"
#include "installer.h"
#include "terminal.h"

namespace {

constexpr dos::ProgramHelp kHelp = {
    .name = "install",
    .usage = "\n--install [--lord DIR] [--module DIR]\n--uninstall\n--status",
    .purpose =
        "Registers the Yrkhaven module in LORD's list of in-game modules and removes\n"
        "the registration again, from a full-screen menu. Run it in the module's\n"
        "directory. --install, --uninstall and --status do the same without the\n"
        "menu, for scripts; --install stores each directory as the absolute DOS\n"
        "path it leads to from the current directory. An argument a BBS menu\n"
        "passes (a node number) is ignored, with a line on standard error.\n",
    .files =
        "  Yrk.Cfg        created on install (the LORD and module directories) and\n"
        "                 read back on uninstall; found in any case\n"
        "and in the directories typed at its prompts:\n"
        "  Player.dat     in the LORD directory, opened to prove it is right\n"
        "  Yrk.Exe        in the module's directory, likewise\n"
        "  3RDPARTY.DAT   in the LORD directory: the registration is added or removed\n"
        "  3rdparty.cse   beside it, its scratch copy during an uninstall\n",
    .examples =
        "  {invoked} --install --lord {q}C:\\LORD{q} --module {q}C:\\LORD\\IGM\\YRK{q}\n"
        "      in a provisioning script; run again, it changes nothing\n"
        "  {invoked} --status || echo Yrkhaven is not registered\n"
        "      in a check\n",
    .success = "left from the menu, the installer's failure messages included;\n"
               "       installed, uninstalled (or never installed), or registered (--status)",
    .refused = "a command refused (nothing written), or --status: not registered,\n"
               "       or Yrk.EXE missing where a registration leads",
    .stopped = "ended by {stops}\n       or by the end of input",
    .manual = "yrk-install",
};

}  // namespace

int main(int argc, char** argv) {
  // With an argc of 0, argv[0] is a null pointer, so null is passed on openly as the name.
  dos::CommandLine line(kHelp, argc > 0 ? argv[0] : nullptr);
  CLI::App& app = line.Options();
  // The options below write into these during the parse, so both must outlive it; an option left
  // out leaves its string empty.
  std::string lord, module;
  CLI::Option* install = app.add_flag("--install")->description("register the module as the menu's I does, once");
  // The default named here is description text only and is not put into the string. Because of
  // needs, --lord without --install is a parse error.
  CLI::Option* lord_option =
      app.add_option("--lord", lord, "the LORD directory, checked as at the L prompt\n(default C:\\LORD\\)")
          ->type_name("DIR")
          ->needs(install);
  CLI::Option* module_option =
      app.add_option("--module", module,
                     "the module's directory, checked as at the W prompt;\nthe current one (default C:\\LORD\\IGM\\YRK\\)")
          ->type_name("DIR")
          ->needs(install);
  CLI::Option* uninstall = app.add_flag("--uninstall")->description("remove the registration as the menu's U does");
  CLI::Option* status = app.add_flag("--status")->description("show the directories of Yrk.Cfg and whether\nYrk.EXE is where the registration leads");
  // An exclusion holds in both directions, so these two lines cover all three pairs of commands.
  install->excludes(uninstall)->excludes(status);
  uninstall->excludes(status);
  line.AllowStrays();
  // Before the terminal host exists: an answer on the command line leaves the
  // terminal and every file as they are.
  if (auto answer = line.Parse(argc, argv, std::cout, std::cerr)) return *answer;
  // Counts are filled in by the parse, so this must come after it.
  const bool menu = install->count() + uninstall->count() + status->count() == 0;
  if (auto refused = line.IgnoreStrays(menu, line.Operands(), std::cerr)) return *refused;
  // Declared before the file system built on it, so that it is destroyed after it.
  dos::IoStatus io;
  dos::FileSystem files(io);
  if (menu) {
    dos::TerminalHost host(dos::TerminalOptions::FromEnvironment());
    return install::Run(host, files);
  }
  // The commands draw no screen: their messages are plain lines.
  dos::TerminalOptions options = dos::TerminalOptions::FromEnvironment();
  // Must be set before the host is built from the options.
  options.screen = false;
  dos::TerminalHost host(options);
  // The count decides, not the text: an option left out gives nullopt, while --lord C:\LORD gives
  // that string.
  auto given = [](const CLI::Option* option, const std::string& value) {
    return option->count() > 0 ? std::optional<std::string>(value) : std::nullopt;
  };
  // Here exactly one flag is set: none would have meant the menu, and two fail the parse. The last
  // branch is therefore --status.
  const install::Command command = install->count() > 0     ? install::Command::Install
                                   : uninstall->count() > 0 ? install::Command::Uninstall
                                                            : install::Command::Status;
  // Both directories are nullopt for --uninstall and --status, since the two options need
  // --install.
  return install::RunCommand(host, files, command, given(lord_option, lord), given(module_option, module), std::cerr);
}
