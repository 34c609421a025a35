// The command line of the three programs. They take no arguments for their
// work: --help and --version answer on standard output and anything else is a
// usage error. The answer is decided before the program touches a file or the
// terminal, so asking for help can never start the work.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace dos {

// What --help tells about one program.
struct ProgramHelp {
  std::string_view name;     // the program's own name, when argv[0] gives none
  std::string_view purpose;  // what it does, one short paragraph
  std::string_view files;    // the files in the current directory it reads and writes
  std::string_view settings{};  // what the shared settings mean to it, when not all they say
  std::string_view success;  // the planned ends that give status 0
  std::string_view stopped;  // what ends it with status 255
  std::string_view manual;   // the manual page to read for more
};

// The exit status of a usage error, as Unix programs give it.
inline constexpr int kUsageStatus = 2;
// The exit status when --help or --version cannot be written out: the DOS
// disk write error, as every other failed write of these programs gives.
inline constexpr int kWriteErrorStatus = 101;

// The tools' version, as the build sets it.
std::string_view Version();

// The name the program was started under (argv[0] without its directory), or
// help.name. Characters that could steer a terminal become '?'.
std::string InvokedName(const char* argv0, const ProgramHelp& help);

// The full --help text for the program started as `invoked`.
std::string HelpText(std::string_view invoked, const ProgramHelp& help);

// Reads the command line. Returns the exit status when it ends the program
// (--help, --version or a usage error, after writing the answer to `out` or
// the one line to `err`); returns nothing when the program should do its work.
std::optional<int> TakeArguments(int argc, const char* const* argv, const ProgramHelp& help, std::ostream& out,
                                 std::ostream& err);

}  // namespace dos
