#include <iostream>

#include "arguments.h"
#include "editor.h"
#include "terminal.h"

namespace {

constexpr dos::ProgramHelp kHelp = {
    .name = "YrkCfg",
    .purpose =
        "Full-screen editor of the Yrkhaven module's nine weapon names, nine armour\n"
        "names and seven roulette level multipliers. Run it in the module's directory.\n",
    .files =
        "  Weapons.Dat, Armour.Dat, Russian.Dat\n"
        "       read at the start (one that is missing is created from the defaults)\n"
        "       and written back when you leave with Q; X leaves without saving\n",
    .success = "left with Q (saved) or X (not saved)",
    .stopped = "ended by Ctrl-C, SIGINT, SIGTERM, SIGHUP or the end of input, unsaved",
    .manual = "yrkcfg",
};

}  // namespace

int main(int argc, char** argv) {
  // Before the terminal host exists: an answer on the command line leaves the
  // terminal and every file as they are.
  if (auto status = dos::TakeArguments(argc, argv, kHelp, std::cout, std::cerr)) return *status;
  dos::TerminalHost host(dos::TerminalOptions::FromEnvironment());
  return yrkcfg::Run(host);
}
