/*
 * Builds the help text, splits and parses a program's arguments, and turns the outcome into an
 * exit status or a go-ahead. A CommandLine is constructed from a ProgramHelp, options are then
 * declared on its CLI11 app, and Parse cuts the line at the first "--": the part before goes to
 * CLI11, the part after is kept as operands. An empty optional means the program goes on; a value
 * is the status to exit with. What was left over stays in strays_ and operands_ for IgnoreStrays
 * and NoArgument, which are called after Parse. Text from the command line passes through
 * Printable before it is echoed.
 */
#include "arguments.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "cp437.h"
#include "help_host.h"

#ifndef YRK_VERSION
#error "the build sets YRK_VERSION to the project's version"
#endif

namespace dos {

namespace {

constexpr std::string_view kPackage = "Yrkhaven Tools";
constexpr std::size_t kOptionColumn = 26;  // where an option's description starts

// Aligned by hand to the column kOptionColumn gives the options, so a change of that constant
// means respacing this text.
constexpr std::string_view kEscapeDelaySetting =
    "  YRK_ESCDELAY=MS         how long a lone Escape waits for the rest of a key\n"
    "                          sequence, in milliseconds (default 100)\n";

// The 2 is kUsageStatus spelled out in text, so both must change together. kErrorLine lists 2 as
// well, so that status alone does not tell the two cases apart.
constexpr std::string_view kUsageLine = "  2    a usage error: an unknown option, or one without its value\n";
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

// Writes the answer and tells whether it reached its stream.
int Answer(std::ostream& out, std::ostream& err, std::string_view invoked, const std::string& text) {
  out << text;
  // A buffered write may fail only when it is flushed, so the stream's state is tested after this.
  out.flush();
  if (out) return 0;
  err << invoked << ": cannot write to standard output\n";
  return kWriteErrorStatus;
}

// "  -h, --help" and its value ("FILE", or "[FILE]" when it may be left out).
std::string OptionForm(const CLI::Option& option) {
  std::string names = option.get_name(false, true);
  std::string form = "  ";
  for (char c : names) form += c == ',' ? std::string(", ") : std::string(1, c);
  if (const std::string value = option.get_type_name(); !value.empty()) {
    // An option that accepts zero values has an optional one, hence the brackets.
    form += option.get_expected_min() == 0 ? " [" + value + "]" : " " + value;
  }
  return form;
}

// Each option's form, and its description beside it (on the next line when
// the form is too wide); the description's own lines are indented alike.
std::string OptionsSection(const CLI::App& app) {
  std::string text;
  for (const CLI::Option* option : app.get_options()) {
    std::string form = OptionForm(*option);
    text += form;
    // At least two spaces must separate form and description. "  -h, --help" is 12 characters and
    // gets 14 spaces; a form of 24 still fits, while one of 25 sends its description to the next
    // line.
    if (form.size() + 2 > kOptionColumn) {
      text += "\n" + std::string(kOptionColumn, ' ');
    } else {
      text += std::string(kOptionColumn - form.size(), ' ');
    }
    const std::string description = option->get_description();
    for (char c : description) text += c == '\n' ? "\n" + std::string(kOptionColumn, ' ') : std::string(1, c);
    text += "\n";
  }
  return text;
}

// Each search starts again at the beginning, so `from` must not be empty and `to` must not contain
// it, or the loop would never end.
std::string Replace(std::string_view text, std::string_view from, std::string_view to) {
  std::string out(text);
  for (std::size_t at; (at = out.find(from)) != std::string::npos;) out.replace(at, from.size(), to);
  return out;
}

}  // namespace

std::string_view Version() { return YRK_VERSION; }

std::string Printable(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    // Plain char may be signed, and a byte above 0x7F would then compare as less than 0x20.
    const unsigned char u = static_cast<unsigned char>(text[i]);
    if (u < 0x80) {
      out += u < 0x20 || u == 0x7F ? '?' : text[i];
      ++i;
    } else if (std::size_t n = PrintableUtf8(text.substr(i))) {
      out.append(text.substr(i, n));
      i += n;
    } else {
      // Only one byte is consumed, and decoding tries again at the next. U+0085, the bytes C2 85,
      // therefore gives two question marks.
      out += '?';
      ++i;
    }
  }
  return out;
}

std::string InvokedName(const char* argv0, const ProgramHelp& help) {
  std::string_view path = argv0 != nullptr ? argv0 : "";
  // Both separators count on every host. A path that ends in one leaves nothing, and the name then
  // comes from help.name.
  std::size_t slash = path.find_last_of("/\\");
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return Printable(path.empty() ? help.name : path);
}

// help_ is a reference, so the ProgramHelp must outlive this object. app_ is built from invoked_,
// which works because invoked_ is declared before it.
CommandLine::CommandLine(const ProgramHelp& help, const char* argv0)
    : help_(help), invoked_(InvokedName(argv0, help)), app_(std::string(help.purpose), invoked_) {
  app_.set_help_flag("-h,--help", "show this help and exit");
  app_.set_version_flag("--version", invoked_ + " (" + std::string(kPackage) + ") " + std::string(Version()),
                        "show the version and exit");
}

std::string CommandLine::HelpText() const {
  std::string text;
  std::string_view usage = help_.usage;
  // The first pass runs even for an empty usage, so there is at least a "Usage:" line with the
  // bare name. Usage "A\nB" gives one line for each form, the second indented under the first.
  for (bool first = true; first || !usage.empty(); first = false) {
    const std::size_t end = std::min(usage.find('\n'), usage.size());
    const std::string_view form = usage.substr(0, end);
    text.append(first ? "Usage: " : "       ").append(invoked_);
    if (!form.empty()) text.append(" ").append(form);
    text.append("\n");
    // After the last form, end + 1 would pass the end of the view, which remove_prefix does not
    // allow.
    usage.remove_prefix(std::min(end + 1, usage.size()));
  }
  text.append(help_.purpose).append("\n");
  text.append("Options:\n").append(OptionsSection(app_)).append("\n");
  if (!help_.examples.empty()) {
    const std::string examples = Replace(Replace(help_.examples, "{invoked}", invoked_), "{q}", help_host::kPathQuote);
    text.append("Examples:\n").append(examples).append("\n");
  }
  text.append("Files, in the current directory:\n").append(help_.files).append("\n");
  text.append("Environment:\n");
  if (help_.shared_settings) {
    text.append(help_host::kDriveSetting).append(help_host::kCharsetSetting).append(kEscapeDelaySetting);
  }
  text.append(help_.settings).append("\n");
  text.append("Exit status:\n");
  text.append("  0    ").append(help_.success).append("\n");
  if (!help_.refused.empty()) text.append("  1    ").append(help_.refused).append("\n");
  // statuses is added as it stands and must bring its own indent and line ends, unlike success and
  // refused.
  text.append(kUsageLine).append(kErrorLine).append(help_.statuses);
  text.append("  255  ").append(Replace(help_.stopped, "{stops}", help_host::kStops)).append("\n\n");
  text.append(help_host::MoreLine(help_.manual));
  return text;
}

std::optional<int> CommandLine::Parse(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  // Without a "--" this ends at argc and there are no operands. For "prog -a -- -b" it is 2: "-a"
  // goes to CLI11 and "-b" becomes an operand.
  int options_end = 1;
  while (options_end < argc && std::string_view(argv[options_end]) != "--") ++options_end;
  for (int i = options_end + 1; i < argc; ++i) operands_.emplace_back(argv[i]);
  // CLI11 takes the arguments last first.
  std::vector<std::string> args;
  for (int i = options_end - 1; i >= 1; --i) {
    std::string arg = argv[i];
    // The test for an empty alias keeps an empty argument from being taken as a request for help.
    args.push_back(!help_host::kHelpAlias.empty() && arg == help_host::kHelpAlias ? "--help" : arg);
  }
  // CLI11 derives its help and version exceptions from ParseError, so their handlers must come
  // before the general one.
  try {
    app_.parse(args);
  } catch (const CLI::CallForHelp&) {
    return Answer(out, err, invoked_, HelpText());
  } catch (const CLI::CallForVersion& version) {
    return Answer(out, err, invoked_, std::string(version.what()) + "\n");
  } catch (const CLI::ParseError& error) {
    err << invoked_ << ": " << Printable(error.what()) << " (" << invoked_ << " " << kHelpHint << ")\n";
    err.flush();
    return kUsageStatus;
  }
  if (strays_allowed_) {
    // A lone "-" counts as a stray, but anything longer that starts with a dash is refused, even
    // "-5".
    for (const std::string& extra : app_.remaining()) {
      // An unknown option is a mistake, whatever a menu may pass.
      if (extra.size() > 1 && extra[0] == '-') return Unexpected(extra, err);
      strays_.push_back(extra);
    }
  }
  // The limit is 0 by default, so the first operand is reported; after AllowStrays it is the
  // largest size_t and cannot be exceeded.
  if (operands_.size() > most_operands_) return Unexpected(operands_[most_operands_], err);
  return std::nullopt;
}

// Must be called before Parse, which reads these settings. allow_extras makes CLI11 keep unmatched
// arguments for remaining() instead of throwing.
void CommandLine::AllowStrays() {
  strays_allowed_ = true;
  app_.allow_extras();
  most_operands_ = static_cast<std::size_t>(-1);
}

void CommandLine::Ignore(const std::vector<std::string>& arguments, std::ostream& err) const {
  if (arguments.empty()) return;
  err << invoked_ << ": " << (arguments.size() == 1 ? "argument" : "arguments");
  for (const std::string& argument : arguments) err << " '" << Printable(argument) << "'";
  err << " ignored (" << invoked_ << " runs as without " << (arguments.size() == 1 ? "it" : "them") << ")\n";
  err.flush();
}

std::optional<int> CommandLine::IgnoreStrays(bool screens, const std::vector<std::string>& operands,
                                             std::ostream& err) const {
  // Strays precede operands, as on the command line, so a command's usage error names the first of
  // them.
  std::vector<std::string> strays = strays_;
  strays.insert(strays.end(), operands.begin(), operands.end());
  if (!strays.empty() && !screens) return Unexpected(strays.front(), err);
  Ignore(strays, err);
  return std::nullopt;
}

int CommandLine::Unexpected(const std::string& argument, std::ostream& err, std::string_view hint) const {
  err << invoked_ << ": unexpected argument '" << Printable(argument) << "' (" << invoked_ << " " << hint << ")\n";
  err.flush();
  return kUsageStatus;
}

std::optional<int> CommandLine::NoArgument(int argc, const char* const* argv, std::ostream& err) const {
  // argv[0] is the program itself, so a count below 2 means nothing was passed.
  if (argc < 2) return std::nullopt;
  // "--help or --version", or "--help, --version or --status": every option
  // by its long name.
  std::vector<std::string> names;
  for (const CLI::Option* option : app_.get_options()) {
    const std::vector<std::string>& longs = option->get_lnames();
    if (!longs.empty()) names.push_back("--" + longs.front());
  }
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The last name is joined with " or ", the earlier ones with ", ". With two names, index 1 is
    // already the last, so no comma appears.
    list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
  }
  return Unexpected(argv[1], err, "takes no arguments but " + list);
}

std::optional<int> TakeArguments(int argc, const char* const* argv, const ProgramHelp& help, std::ostream& out,
                                 std::ostream& err) {
  // argc may be 0, and the name then falls back to help.name.
  CommandLine line(help, argc > 0 ? argv[0] : nullptr);
  if (auto status = line.Parse(argc, argv, out, err)) return status;
  // What is left is a lone "--".
  return line.NoArgument(argc, argv, err);
}

}  // namespace dos
