/*
 * Answers the command line first, and only when that gives no exit status builds the host and file
 * system for one conversion, whose result becomes the process's exit status.
 */
#include <iostream>

#include "arguments.h"
#include "converter.h"
#include "terminal.h"

namespace {

constexpr dos::ProgramHelp kHelp = {
    .name = "convert",
    .usage = "[--help | --version]",
    .purpose =
        "Rewrites the Yrkhaven player file from the old 93-byte record layout into\n"
        "the new 100-byte layout, once, when it is run without arguments. Run it in\n"
        "the module's directory.\n",
    .files =
        "  YRKUSER.DAT    the player file, read and then replaced whole\n"
        "  YRKUSER.NEW    the converted records, renamed to YRKUSER.DAT at the end\n",
    .settings = "  none: convert takes no path, draws no screen and reads no keys\n",
    .shared_settings = false,
    .success = "converted, or refused with a plain message and nothing changed",
    .stopped = "ended by {stops}",
    .manual = "yrk-convert",
};

}  // namespace

int main(int argc, char** argv) {
  // Before anything else: no argument ever starts the conversion, which
  // cannot be undone.
  if (auto status = dos::TakeArguments(argc, argv, kHelp, std::cout, std::cerr)) return *status;
  dos::TerminalOptions options = dos::TerminalOptions::FromEnvironment();
  // Set before the host is built, since its constructor takes the options; Run opens its console
  // in plain mode, so no screen is needed.
  options.screen = false;
  dos::TerminalHost host(options);
  // Declared before the file system built on it, so it is destroyed after it.
  dos::IoStatus io;
  dos::FileSystem files(io);
  return convert::Run(host, files);
}
