/*
 * Turns the command line into one of two runs, the conversion or the read-only --status report,
 * and passes its result back as the exit status. Parsing comes first and can end the program
 * before a host or file system exists. Both runs then get the same terminal host and file system.
 */
#include <iostream>

#include "arguments.h"
#include "converter.h"
#include "terminal.h"

namespace {

// The 10 and 11 written here, and the 10 tested in the example, must stay equal to
// kOldLayoutStatus and kNoPlayerFileStatus in converter.h.
constexpr dos::ProgramHelp kHelp = {
    .name = "convert",
    .usage = "\n--status",
    .purpose =
        "Rewrites the Yrkhaven player file from the old 93-byte record layout into\n"
        "the new 100-byte layout, once, when it is run without arguments. Run it in\n"
        "the module's directory. --status tells which layout the file holds, for\n"
        "scripts, and changes nothing.\n",
    .files =
        "  YRKUSER.DAT    the player file, read and then replaced whole\n"
        "  YRKUSER.NEW    the converted records, renamed to YRKUSER.DAT at the end\n",
    .settings = "  none: convert takes no path, draws no screen and reads no keys\n",
    .shared_settings = false,
    .examples =
        "  {invoked} --status; [ $? -eq 10 ] && cp -p YRKUSER.DAT YRKUSER.OLD && {invoked}\n"
        "      converts only a player file in the old layout, keeping a copy\n",
    .success = "converted, or refused with a plain message and nothing changed;\n"
               "       --status: the new layout, nothing to convert",
    .statuses =
        "  10   --status: the old layout, a conversion would run\n"
        "  11   --status: no player file (missing, empty, or no whole records)\n",
    .stopped = "ended by {stops}",
    .manual = "yrk-convert",
};

}  // namespace

int main(int argc, char** argv) {
  dos::CommandLine line(kHelp, argc > 0 ? argv[0] : nullptr);
  CLI::Option* status =
      line.Options().add_flag("--status")->description("show the player file's layout and its players;\nchanges nothing");
  if (auto answer = line.Parse(argc, argv, std::cout, std::cerr)) return *answer;
  // Before anything else: no argument ever starts the conversion, which
  // cannot be undone.
  if (status->count() == 0) {
    if (auto refused = line.NoArgument(argc, argv, std::cerr)) return *refused;
  }
  dos::TerminalOptions options = dos::TerminalOptions::FromEnvironment();
  // Set after the environment is read, so it overrides whatever screen choice came from there.
  options.screen = false;
  dos::TerminalHost host(options);
  dos::IoStatus io;
  dos::FileSystem files(io);
  // A flag count of 0 means the conversion; with --status, an old-layout file makes the process
  // exit with 10.
  return status->count() > 0 ? convert::RunStatus(host, files) : convert::Run(host, files);
}
