/*
 * Turns the command line into one run of the program and returns that run's exit status. Parsing
 * can end the program at once; otherwise the two option counts choose between the full-screen
 * editor, an export and an import. All three work through the same file system object, but the
 * editor gets the terminal itself as its host, while the commands get a stream host built over a
 * terminal with its screen off.
 */
#include <iostream>

#include "arguments.h"
#include "editor.h"
#include "settings_text.h"
#include "stream_host.h"
#include "terminal.h"

namespace {

// The counts nine and seven are plain text here, so a change to kNames or kPrizes must be made
// here too.
constexpr dos::ProgramHelp kHelp = {
    .name = "YrkCfg",
    .usage = "\n--export [FILE]\n--import FILE",
    .purpose =
        "Full-screen editor of the Yrkhaven module's nine weapon names, nine armour\n"
        "names and seven roulette level multipliers. Run it in the module's directory.\n"
        "--export and --import take the same settings as a TOML document. An\n"
        "argument a BBS menu passes (a node number) is ignored, with a line on\n"
        "standard error.\n",
    .files =
        "  Weapons.Dat, Armour.Dat, Russian.Dat\n"
        "       read at the start (one that is missing is created from the defaults)\n"
        "       and written back when you leave with Q; X leaves without saving\n",
    .examples =
        "  {invoked} --export settings.toml\n"
        "      the settings as a document, to edit or keep in version control\n"
        "  {invoked} --import settings.toml\n"
        "      the data files written from it, as Q would save them\n",
    .success = "left with Q (saved) or X (not saved); exported or imported",
    .refused = "a document refused: one line for each problem, nothing written",
    .stopped = "ended by {stops}\n       or by the end of input, unsaved",
    .manual = "yrkcfg",
};

}  // namespace

int main(int argc, char** argv) {
  dos::CommandLine line(kHelp, argc > 0 ? argv[0] : nullptr);
  std::string export_to, import_from;
  // FILE is optional: a bare --export leaves export_to empty, which Export treats like "-".
  CLI::Option* exporting =
      line.Options()
          .add_option("--export", export_to,
                      "write the settings as TOML to FILE (- or left out:\n"
                      "standard output); creates and changes nothing")
          ->type_name("FILE")
          ->expected(0, 1);
  CLI::Option* importing =
      line.Options()
          .add_option("--import", import_from,
                      "write the data files from the TOML document in FILE\n"
                      "(- for standard input) as the editor's Q would")
          ->type_name("FILE");
  // Giving both options is a parse error, so the dispatch below never has to choose between them.
  exporting->excludes(importing);
  line.AllowStrays();
  // Before the terminal host exists: an answer on the command line leaves the
  // terminal and every file as they are.
  if (auto status = line.Parse(argc, argv, std::cout, std::cerr)) return *status;
  std::vector<std::string> operands = line.Operands();
  // --export's FILE may come after "--" (a name that starts with '-').
  if (!operands.empty() && exporting->count() > 0 && export_to.empty()) {
    export_to = operands.front();
    // With "--export -- -x.toml" the operand becomes the target, and is removed so that
    // IgnoreStrays does not take it for a stray.
    operands.erase(operands.begin());
  }
  // Counts are tested, not the strings, because a bare --export has an empty name.
  const bool editor = exporting->count() == 0 && importing->count() == 0;
  if (auto refused = line.IgnoreStrays(editor, operands, std::cerr)) return *refused;
  dos::IoStatus io;
  dos::FileSystem files(io);
  if (editor) {
    dos::TerminalHost host(dos::TerminalOptions::FromEnvironment());
    return yrkcfg::Run(host, files);
  }
  // The commands draw no screen; what the load reports goes to standard error.
  dos::TerminalOptions options = dos::TerminalOptions::FromEnvironment();
  options.screen = false;
  dos::TerminalHost terminal(options);
  dos::StreamHost host(terminal, std::cerr);
  if (exporting->count() > 0) {
    // The document and the messages take separate streams, so an export to standard output carries
    // no report text.
    return yrkcfg::Export(host, files, export_to, dos::DocumentOutput(), std::cerr, line.Invoked());
  }
  return yrkcfg::Import(host, files, import_from, std::cin, std::cerr, line.Invoked());
}
