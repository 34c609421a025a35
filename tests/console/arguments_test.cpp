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
    .usage = "[--help | --version]",
    .purpose = "Does the work.\n",
    .files = "  WORK.DAT  rewritten\n",
    .settings = "Prog uses none of these.\n",
    .success = "done",
    .stopped = "interrupted",
    .manual = "prog",
};

// What the command line answered, if it did, and what it wrote.
struct Answer {
  std::optional<int> status;
  std::string out;
  std::string err;
};

Answer Take(std::vector<const char*> argv) {
  std::ostringstream out, err;
  Answer o;
  o.status = dos::TakeArguments(static_cast<int>(argv.size()), argv.data(), kHelp, out, err);
  o.out = out.str();
  o.err = err.str();
  return o;
}

TEST(Arguments, NoArgumentsMeansTheWork) {
  for (auto argv : {std::vector<const char*>{"prog"}, std::vector<const char*>{}}) {
    Answer o = Take(argv);
    EXPECT_FALSE(o.status.has_value());
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
  }
}

TEST(Arguments, UsageErrorsNameTheWrongArgument) {
  struct {
    std::vector<const char*> argv;
    std::string shown;  // the argument as the line shows it
  } cases[] = {
      {{"/usr/bin/prog", "foo"}, "foo"},
      {{"prog", "foo", "bar"}, "foo"},
      {{"prog", "--HELP"}, "--HELP"},
      {{"prog", "--", "--help"}, "--help"},
      {{"prog", "-x"}, "-x"},
      // Control characters never reach the terminal.
      {{"prog", "\x1b[2J"}, "?[2J"},
      // C1 controls, raw (CSI, OSC, ST) and in UTF-8; other UTF-8 stays.
      {{"prog", "\x9b" "2J\x9d" "0;t\x9c"}, "?2J?0;t?"},
      {{"prog", "\xc2\x9b" "2J"}, "?" "?2J"},
      {{"prog", "\xc3\xa9t\xc3"}, "\xc3\xa9t?"},
      // Bytes UTF-8 never uses, though followed by what could continue them.
      {{"prog", "\xf5\x80\x80" "a\xff\xbf"}, "?\?\?a?\?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    Answer o = Take(c.argv);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err.rfind("prog: ", 0), 0u) << o.err;
    EXPECT_NE(o.err.find(c.shown), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("(prog --help lists the options)"), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
    EXPECT_EQ(o.err.find('\x1b'), std::string::npos) << o.err;
  }
  // The invoked name is made safe the same way.
  Answer o = Take({"pr\x07og", "-x"});
  EXPECT_EQ(o.err.rfind("pr?og: ", 0), 0u) << o.err;
}

// As the CLI11 programs do: -h is --help, --help wins over whatever else is
// on the line, and `--` alone ends the options and asks for nothing.
TEST(Arguments, HelpWinsAndDoubleDashAloneIsNoArgument) {
  const std::string help = dos::CommandLine(kHelp, "prog").HelpText();
  for (auto argv : {std::vector<const char*>{"prog", "-h"}, std::vector<const char*>{"prog", "--help", "extra"},
                    std::vector<const char*>{"prog", "extra", "--help"}}) {
    Answer o = Take(argv);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, help);
    EXPECT_EQ(o.err, "");
  }
  const char* argv[] = {"prog", "--"};
  std::ostringstream out, err;
  EXPECT_FALSE(dos::CommandLine(kHelp, "prog").Parse(2, argv, out, err).has_value());
  EXPECT_EQ(out.str() + err.str(), "");
  // Without options of its own (convert, whose work cannot be undone), not
  // even a lone -- starts the work.
  Answer o = Take({"prog", "--"});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "prog: unexpected argument '--' (prog takes no arguments but --help or --version)\n");
}

TEST(Arguments, HelpAndVersionUseTheInvokedName) {
  Answer version = Take({"/usr/bin/yrk-prog", "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "yrk-prog (Yrkhaven Tools) " + std::string(dos::Version()) + "\n");
  EXPECT_EQ(version.err, "");

  Answer help = Take({"../bin/Prog", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out, dos::CommandLine(kHelp, "Prog").HelpText());
  EXPECT_EQ(help.out.rfind("Usage: Prog [--help | --version]\nDoes the work.\n\nOptions:\n", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("  WORK.DAT  rewritten\n"), std::string::npos);
  EXPECT_NE(help.out.find("(default 100)\nProg uses none of these.\n\nExit status:\n"), std::string::npos)
      << help.out;
  EXPECT_NE(help.out.find("  0    done\n  2    a usage error"), std::string::npos);
  EXPECT_NE(help.out.find("  255  interrupted\n"), std::string::npos);
  EXPECT_EQ(help.out.find("  1    "), std::string::npos) << "no commands, no status 1";
}

// The options section is made from the options a program declares: each
// with its value, its description beside it, and every line within 80
// columns; the usage forms each start with the program's name.
TEST(Arguments, HelpListsTheDeclaredOptions) {
  dos::ProgramHelp help = kHelp;
  help.usage = "\n--take [FILE]";
  help.refused = "refused";
  help.examples = "  {invoked} --take x\n";
  dos::CommandLine line(help, "prog");
  std::string file;
  line.Options().add_option("--take", file, "take FILE\nor standard input")->type_name("FILE")->expected(0, 1);
  line.Options().add_option("--a-very-long-option-name", file, "long")->type_name("DIRECTORY");
  const std::string text = line.HelpText();
  EXPECT_EQ(text.rfind("Usage: prog\n       prog --take [FILE]\nDoes the work.\n", 0), 0u) << text;
  EXPECT_NE(text.find("\n  -h, --help              show this help and exit\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n  --take [FILE]           take FILE\n                          or standard input\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\n  --a-very-long-option-name DIRECTORY\n                          long\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("\nExamples:\n  prog --take x\n\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n  0    done\n  1    refused\n  2    "), std::string::npos) << text;
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    EXPECT_LT(end - at, 80u) << text.substr(at, end - at);
  }

  const char* argv[] = {"prog", "--take", "-"};
  std::ostringstream out, err;
  EXPECT_FALSE(line.Parse(3, argv, out, err).has_value()) << err.str();
  EXPECT_EQ(file, "-") << "a lone - is a value, as for standard input";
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
  EXPECT_EQ(dos::TakeArguments(2, argv, kHelp, out, err), 101);
  EXPECT_EQ(err.str(), "prog: cannot write to standard output\n");
}

}  // namespace
