// The command-line rules in process: which command lines end the program,
// with what status and on which stream, and what the one line of a usage
// error shows.
#include "arguments.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

const dos::ProgramHelp kHelp = {
    .name = "Prog",
    .purpose = "Does the work.\n",
    .files = "  WORK.DAT  rewritten\n",
    .settings = "Prog uses none of these.\n",
    .success = "done",
    .stopped = "interrupted",
    .manual = "prog",
};

struct Outcome {
  std::optional<int> status;
  std::string out;
  std::string err;
};

Outcome Take(std::vector<const char*> argv) {
  std::ostringstream out, err;
  Outcome o;
  o.status = dos::TakeArguments(static_cast<int>(argv.size()), argv.data(), kHelp, out, err);
  o.out = out.str();
  o.err = err.str();
  return o;
}

TEST(Arguments, NoArgumentsMeansTheWork) {
  for (auto argv : {std::vector<const char*>{"prog"}, std::vector<const char*>{}}) {
    Outcome o = Take(argv);
    EXPECT_FALSE(o.status.has_value());
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
  }
}

TEST(Arguments, UsageErrorsNameTheWrongArgument) {
  struct {
    std::vector<const char*> argv;
    std::string line;
  } cases[] = {
      {{"/usr/bin/prog", "foo"}, "prog: unknown argument 'foo'"},
      {{"prog", "--help", "extra"}, "prog: unexpected argument 'extra' after --help"},
      {{"prog", "--version", "--version"}, "prog: unexpected argument '--version' after --version"},
      {{"prog", "foo", "--help"}, "prog: unknown argument 'foo'"},
      {{"prog", "--HELP"}, "prog: unknown argument '--HELP'"},
      {{"prog", "--help="}, "prog: unknown argument '--help='"},
      {{"prog", ""}, "prog: unknown argument ''"},
      // Control characters never reach the terminal.
      {{"prog", "\x1b[2J"}, "prog: unknown argument '?[2J'"},
      {{"pr\x07og", "-x"}, "pr?og: unknown argument '-x'"},
      // C1 controls, raw (CSI, OSC, ST) and in UTF-8; other UTF-8 stays.
      {{"prog", "\x9b" "2J\x9d" "0;t\x9c"}, "prog: unknown argument '?2J?0;t?'"},
      {{"prog", "\xc2\x9b" "2J"}, "prog: unknown argument '?" "?2J'"},
      {{"y\xc3\xa9\xc4\x81", "\xc3\xa9t\xc3"}, "y\xc3\xa9\xc4\x81: unknown argument '\xc3\xa9t?'"},
      // Bytes UTF-8 never uses, though followed by what could continue them.
      {{"prog", "\xf5\x80\x80" "a\xff\xbf"}, "prog: unknown argument '?\?\?a?\?'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Outcome o = Take(c.argv);
    EXPECT_EQ(o.status, dos::kUsageStatus);
    EXPECT_EQ(o.out, "");
    std::string first = o.err.substr(0, o.err.find(" ("));
    EXPECT_EQ(first, c.line);
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
  }
}

TEST(Arguments, HelpAndVersionUseTheInvokedName) {
  Outcome version = Take({"/usr/bin/yrk-prog", "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "yrk-prog (Yrkhaven Tools) " + std::string(dos::Version()) + "\n");
  EXPECT_EQ(version.err, "");

  Outcome help = Take({"../bin/Prog", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out, dos::HelpText("Prog", kHelp));
  EXPECT_EQ(help.out.rfind("Usage: Prog [--help | --version]\nDoes the work.\n", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("  WORK.DAT  rewritten\n"), std::string::npos);
  EXPECT_NE(help.out.find("(default 100)\nProg uses none of these.\n\nExit status:\n"), std::string::npos)
      << help.out;
  EXPECT_NE(help.out.find("  0    done\n  2    a usage error"), std::string::npos);
  EXPECT_NE(help.out.find("  255  interrupted\n"), std::string::npos);
}

TEST(Arguments, InvokedNameFallsBackToTheProgramsOwn) {
  EXPECT_EQ(dos::InvokedName(nullptr, kHelp), "Prog");
  EXPECT_EQ(dos::InvokedName("", kHelp), "Prog");
  EXPECT_EQ(dos::InvokedName("/usr/bin/", kHelp), "Prog");
  EXPECT_EQ(dos::InvokedName("C:\\YRK\\convert.exe", kHelp), "convert.exe");
}

TEST(Arguments, AnswerThatCannotBeWrittenIsAWriteError) {
  std::ostringstream out, err;
  out.setstate(std::ios::badbit);  // as standard output on a full disk
  const char* argv[] = {"prog", "--help"};
  EXPECT_EQ(dos::TakeArguments(2, argv, kHelp, out, err), dos::kWriteErrorStatus);
  EXPECT_EQ(err.str(), "prog: cannot write to standard output\n");
}

}  // namespace
