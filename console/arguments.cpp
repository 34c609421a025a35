#include "arguments.h"

#include <cstdint>
#include <string>

#include "cp437.h"

#ifndef YRK_VERSION
#error "the build sets YRK_VERSION to the project's version"
#endif

namespace dos {

namespace {

constexpr std::string_view kHelpOption = "--help";
constexpr std::string_view kVersionOption = "--version";
constexpr std::string_view kPackage = "Yrkhaven Tools";

// The settings every program shares, and the statuses every program shares.
constexpr std::string_view kEnvironment =
    "Environment:\n"
    "  YRK_DRIVE_<letter>=DIR  the host directory of a DOS drive (YRK_DRIVE_C for\n"
    "                          C:), for the DOS paths typed into the installer\n"
    "  YRK_CHARSET=utf8|cp437  the terminal's character set for the editor's and\n"
    "                          the installer's screens (default: from the locale)\n"
    "  YRK_ESCDELAY=MS         how long a lone Escape waits for the rest of a key\n"
    "                          sequence, in milliseconds (default 100)\n";

constexpr std::string_view kUsageLine =
    "  2    a usage error: an argument other than --help or --version\n";
constexpr std::string_view kErrorLine =
    "  N    the DOS error number of a \"Runtime error\" report: 2 file not found,\n"
    "       3 path not found, 4 too many open files, 5 access denied,\n"
    "       100 disk read error, 101 disk write error, 103 file not open,\n"
    "       203 out of memory\n";

// The length of the well-formed UTF-8 character at the start of text that
// is no C1 control (U+0080 to U+009F), or 0.
std::size_t PrintableUtf8(std::string_view text) {
  const Utf8Char c = DecodeUtf8({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  if (c.length == 0 || !c.value || (*c.value >= 0x80 && *c.value <= 0x9F)) return 0;
  return c.length;
}

// A name or argument shown on the terminal keeps no control characters:
// neither C0 nor DEL, nor the C1 controls an 8-bit terminal takes from the
// bytes 0x80 to 0x9F (CSI, OSC) or a UTF-8 one from U+0080 to U+009F. Other
// UTF-8 characters stay as they are; any other byte above 0x7F is a '?'.
std::string Printable(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char u = static_cast<unsigned char>(text[i]);
    if (u < 0x80) {
      out += u < 0x20 || u == 0x7F ? '?' : text[i];
      ++i;
    } else if (std::size_t n = PrintableUtf8(text.substr(i))) {
      out.append(text.substr(i, n));
      i += n;
    } else {
      out += '?';
      ++i;
    }
  }
  return out;
}

// Writes the answer and tells whether it reached its stream.
int Answer(std::ostream& out, std::ostream& err, std::string_view invoked, const std::string& text) {
  out << text;
  out.flush();
  if (out) return 0;
  err << invoked << ": cannot write to standard output\n";
  return kWriteErrorStatus;
}

}  // namespace

std::string_view Version() { return YRK_VERSION; }

std::string InvokedName(const char* argv0, const ProgramHelp& help) {
  std::string_view path = argv0 != nullptr ? argv0 : "";
  std::size_t slash = path.find_last_of("/\\");
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return Printable(path.empty() ? help.name : path);
}

std::string HelpText(std::string_view invoked, const ProgramHelp& help) {
  std::string text;
  text.append("Usage: ").append(invoked).append(" [--help | --version]\n");
  text.append(help.purpose).append("\n");
  text.append("Files, in the current directory:\n").append(help.files).append("\n");
  text.append(kEnvironment).append(help.settings).append("\n");
  text.append("Exit status:\n");
  text.append("  0    ").append(help.success).append("\n");
  text.append(kUsageLine).append(kErrorLine);
  text.append("  255  ").append(help.stopped).append("\n\n");
  text.append("The manual: man ").append(help.manual).append("\n");
  return text;
}

std::optional<int> TakeArguments(int argc, const char* const* argv, const ProgramHelp& help, std::ostream& out,
                                 std::ostream& err) {
  if (argc < 2) return std::nullopt;
  std::string invoked = InvokedName(argv[0], help);
  std::string_view first = argv[1];
  if (argc == 2 && first == kHelpOption) return Answer(out, err, invoked, HelpText(invoked, help));
  if (argc == 2 && first == kVersionOption) {
    return Answer(out, err, invoked,
                  invoked + " (" + std::string(kPackage) + ") " + std::string(Version()) + "\n");
  }
  // The first argument that cannot stand where it is: anything at all after
  // --help or --version, else the first one.
  bool option = first == kHelpOption || first == kVersionOption;
  if (option) {
    err << invoked << ": unexpected argument '" << Printable(argv[2]) << "' after " << first;
  } else {
    err << invoked << ": unknown argument '" << Printable(first) << "'";
  }
  err << " (" << invoked << " takes no arguments but --help or --version, alone)\n";
  err.flush();
  return kUsageStatus;
}

}  // namespace dos
