#include <iostream>

#include "arguments.h"
#include "installer.h"
#include "terminal.h"

namespace {

constexpr dos::ProgramHelp kHelp = {
    .name = "install",
    .purpose =
        "Registers the Yrkhaven module in LORD's list of in-game modules and removes\n"
        "the registration again, from a full-screen menu. Run it in the module's\n"
        "directory.\n",
    .files =
        "  Yrk.CFG        written on install (the LORD and module directories) and\n"
        "                 read back on uninstall\n"
        "and in the directories typed at its prompts:\n"
        "  Player.dat     in the LORD directory, opened to prove it is right\n"
        "  Yrk.Exe        in the module's directory, likewise\n"
        "  3RDPARTY.DAT   in the LORD directory: the registration is added or removed\n"
        "  3rdparty.cse   beside it, its scratch copy during an uninstall\n",
    .success = "left from the menu, the installer's failure messages included",
    .stopped = "ended by Ctrl-C, SIGINT, SIGTERM, SIGHUP or the end of input",
    .manual = "yrk-install",
};

}  // namespace

int main(int argc, char** argv) {
  // Before the terminal host exists: an answer on the command line leaves the
  // terminal and every file as they are.
  if (auto status = dos::TakeArguments(argc, argv, kHelp, std::cout, std::cerr)) return *status;
  dos::TerminalHost host(dos::TerminalOptions::FromEnvironment());
  return install::Run(host);
}
