// The command line of the three programs, read with CLI11. Without arguments
// each program does its interactive work; --help and --version answer on
// standard output; the options a program declares select its commands; and
// anything else is a usage error. The answer is decided before the program
// touches a file or the terminal, so asking for help can never start the work.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

namespace dos {

// What --help tells about one program, besides its options.
struct ProgramHelp {
  std::string_view name;     // the program's own name, when argv[0] gives none
  std::string_view usage;    // the forms of its command line, after the name
  std::string_view purpose;  // what it does, one short paragraph
  std::string_view files;    // the files in the current directory it reads and writes
  std::string_view settings{};  // what the shared settings mean to it, when not all they say
  // A program that takes none of them (no path, no screen, no keys) shows
  // only `settings` in their place.
  bool shared_settings = true;
  // Command lines worth showing; "{invoked}" is the program, "{q}" quotes a
  // DOS path as the host's shell needs it.
  std::string_view examples{};
  std::string_view success;  // the planned ends that give status 0
  std::string_view refused{};   // what gives status 1, for a program with commands
  std::string_view statuses{};  // the lines of a program's own statuses, above the DOS errors'
  // What ends it with status 255; "{stops}" stands for the host's ways of
  // stopping a program (Ctrl-C and the signals, or the console's keys).
  std::string_view stopped;
  std::string_view manual;   // the manual page to read for more
};

// The exit status of a usage error, as Unix programs give it.
inline constexpr int kUsageStatus = 2;
// The exit status of a command that refused its work and changed nothing:
// told apart from a usage error (2) and from every DOS error number.
inline constexpr int kRefusedStatus = 1;
// The exit status when --help or --version cannot be written out: the DOS
// disk write error, as every other failed write of these programs gives.
inline constexpr int kWriteErrorStatus = 101;

// The tools' version, as the build sets it.
std::string_view Version();

// Text made safe to show on a terminal: control characters (C0, DEL and the
// C1 controls, raw or in UTF-8) become '?', as does any byte above 0x7F that
// is no well-formed UTF-8; other UTF-8 characters stay.
std::string Printable(std::string_view text);

// The name the program was started under (argv[0] without its directory), or
// help.name, made Printable.
std::string InvokedName(const char* argv0, const ProgramHelp& help);

// One program's command line: the options it declares on Options(), and the
// answers all programs share.
class CommandLine {
 public:
  CommandLine(const ProgramHelp& help, const char* argv0);

  CLI::App& Options() { return app_; }
  const std::string& Invoked() const { return invoked_; }

  // The full --help text, its options section made from Options().
  std::string HelpText() const;

  // Reads the arguments (argv[1] on). Returns the exit status when they end
  // the program (--help, --version or a usage error, after writing the answer
  // to `out` or the one line to `err`); returns nothing when the program
  // should go on, with the options' values set.
  std::optional<int> Parse(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

  // The arguments after the first "--", which are no options whatever they
  // look like (CLI11 would let an option's optional value swallow the "--").
  // Parse takes none unless AllowStrays; the first is then a usage error.
  const std::vector<std::string>& Operands() const { return operands_; }
  // Non-option arguments anywhere on the line (a BBS menu passes a node
  // number or a drop file's path) are gathered, not refused: the strays are
  // those before any "--", and every operand is allowed. An unknown option
  // is still a usage error.
  void AllowStrays();
  // After a Parse with AllowStrays: a BBS menu may start a program that draws
  // screens with a node number, as it starts a door (the DOS programs took no
  // arguments and ran regardless), so for the screens the strays and the
  // `operands` left over are ignored with one line on `err`; a command takes
  // none, and the first is its usage error (the status returned).
  std::optional<int> IgnoreStrays(bool screens, const std::vector<std::string>& operands, std::ostream& err) const;
  // For a program whose work cannot be undone, which no argument may start:
  // after a Parse that leaves the work to do, the usage error for the first
  // argument (a lone "--" included), or nothing when there is none.
  std::optional<int> NoArgument(int argc, const char* const* argv, std::ostream& err) const;

 private:
  // The one line on `err` saying that these arguments are ignored.
  void Ignore(const std::vector<std::string>& arguments, std::ostream& err) const;
  // The usage error for an argument the program has no place for: its one
  // line on `err`, ending with what to do instead, and the status.
  static constexpr std::string_view kHelpHint = "--help lists the options";
  int Unexpected(const std::string& argument, std::ostream& err, std::string_view hint = kHelpHint) const;
  const ProgramHelp& help_;
  std::string invoked_;
  CLI::App app_;
  std::size_t most_operands_ = 0;
  bool strays_allowed_ = false;
  std::vector<std::string> operands_;
  std::vector<std::string> strays_;
};

// For a program without options of its own: Parse on a CommandLine that has
// only --help and --version, where even a lone "--" is a usage error.
std::optional<int> TakeArguments(int argc, const char* const* argv, const ProgramHelp& help, std::ostream& out,
                                 std::ostream& err);

}  // namespace dos
