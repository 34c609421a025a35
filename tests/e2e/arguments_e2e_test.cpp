// The command line of the three built programs, run in a pseudo-terminal in
// a directory holding every file any of them works on, on the terminal and
// with a key waiting on piped input: --help and --version answer on standard output, anything else is
// one line on standard error and status 2, and in every case the directory
// and the terminal are left exactly as they were.
#include <sys/stat.h>
#include <termios.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "arguments.h"
#include "data_files.h"
#include "harness.h"
#include "pty_session.h"

namespace {

struct Program {
  std::string file;    // in the build tree's bin/
  std::string manual;  // named at the end of --help
  bool settings;       // takes the shared settings (convert: none)
  bool screens;        // runs its screens whatever non-option argument it is given
};

const std::vector<Program> kPrograms = {{"YrkCfg", "yrkcfg", true, true},
                                        {"install", "yrk-install", true, true},
                                        {"convert", "yrk-convert", false, false}};

enum class Stream { Out, Err };

struct Case {
  std::vector<std::string> args;
  int status;
  Stream stream;
  std::string wrong;   // the argument a usage error names
  bool stray = false;  // a non-option argument, which only the converter refuses
};

const std::vector<Case> kCases = {
    {{"--help"}, 0, Stream::Out, ""},
    {{"-h"}, 0, Stream::Out, ""},
    {{"--help", "extra"}, 0, Stream::Out, ""},
    {{"--version"}, 0, Stream::Out, ""},
    {{"-x"}, 2, Stream::Err, "-x"},
    {{"foo"}, 2, Stream::Err, "foo", true},
    {{"--", "foo"}, 2, Stream::Err, "foo", true},
    {{"--"}, 2, Stream::Err, "--", true},
    {{"1", "-x"}, 2, Stream::Err, "-x"},
    {{"--HELP"}, 2, Stream::Err, "--HELP"},
    {{"--lord"}, 2, Stream::Err, "--lord"},
    {{"--import"}, 2, Stream::Err, "--import"},
};

// Names, permission bits and bytes of every file in the directory.
std::map<std::string, std::string> Snapshot(const harness::TempDir& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : harness::ListDir(dir.Path())) {
    struct stat st {};
    EXPECT_EQ(lstat((dir / name).c_str(), &st), 0) << name;
    files[name] = std::to_string(st.st_mode) + ":" + harness::ReadFile(dir / name);
  }
  return files;
}

// The terminal's settings after a program that leaves them alone.
termios Untouched() {
  harness::PtyOptions options;
  options.program = "/bin/true";
  harness::PtySession s(options);
  EXPECT_TRUE(s.WaitExit());
  auto t = s.Termios();
  EXPECT_TRUE(t.has_value());
  return t.value_or(termios{});
}

void ExpectSameTerminal(const termios& before, const termios& after) {
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(after.c_cc), NCCS),
            std::string(reinterpret_cast<const char*>(before.c_cc), NCCS));
}

std::string Join(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) out += "'" + a + "' ";
  return out;
}

// The program started in dir with these arguments, in a UTF-8 locale.
harness::PtyOptions StartIn(const harness::TempDir& dir, const Program& program, const std::vector<std::string>& args) {
  harness::PtyOptions options;
  options.program = harness::BinPath(program.file);
  options.args = args;
  options.cwd = dir.Path();
  options.env = {{"LANG", "C.UTF-8"}};
  return options;
}

// One run of the table: the program with the case's arguments, its input
// on the terminal or on a pipe that holds a key.
void ExpectAnswer(const Program& program, const Case& c, bool piped, const termios& untouched) {
  SCOPED_TRACE(program.file + " " + Join(c.args) + (piped ? "with a key on piped input" : "on the terminal"));
  harness::TempDir dir;
  // One weapons file (the editor would create the other two and save on
  // the key), a player file in the old layout (the converter would replace
  // it), and nothing else.
  harness::WriteFile(dir / "Weapons.Dat", harness::kOwnWeapons);
  harness::WriteFile(dir / "YRKUSER.DAT", std::string(93, 'A') + std::string(93, '\0'));
  const auto before = Snapshot(dir);

  harness::PtyOptions options = StartIn(dir, program, c.args);
  options.stdin_pipe = piped;
  harness::PtySession s(options);
  if (piped) {
    s.Type("q");
    s.CloseInput();
  }
  ASSERT_TRUE(s.WaitExit());
  EXPECT_EQ(s.ExitStatus(), c.status);

  const std::string& out = s.Raw();
  const std::string& err = s.Stderr();
  if (c.stream == Stream::Out) {
    EXPECT_EQ(err, "");
    if (c.args[0] != "--version") {
      EXPECT_EQ(out.rfind("Usage: " + program.file, 0), 0u) << out;
      EXPECT_NE(out.find("\r\nThe manual: man " + program.manual + "\r\n"), std::string::npos) << out;
      // Only a program that takes the settings lists them.
      for (const char* setting : {"YRK_DRIVE_<letter>", "YRK_CHARSET", "YRK_ESCDELAY"}) {
        EXPECT_EQ(out.find(setting) != std::string::npos, program.settings) << setting;
      }
      // It fits an 80-column terminal without wrapping.
      for (std::size_t at = 0, end; (end = out.find("\r\n", at)) != std::string::npos; at = end + 2) {
        EXPECT_LT(end - at, 80u) << out.substr(at, end - at);
      }
    } else {
      EXPECT_EQ(out, program.file + " (Yrkhaven Tools) " + std::string(dos::Version()) + "\r\n");
    }
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << "no terminal control";
  } else {
    EXPECT_EQ(out, "");
    EXPECT_EQ(err.rfind(program.file + ": ", 0), 0u) << err;
    EXPECT_NE(err.find(c.wrong), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
  }
  auto after = s.Termios();
  ASSERT_TRUE(after.has_value());
  ExpectSameTerminal(untouched, *after);
  EXPECT_EQ(Snapshot(dir), before);
}

TEST(Arguments, AnswerWithoutTouchingFilesOrTerminal) {
  const termios untouched = Untouched();
  for (const Program& program : kPrograms) {
    for (const Case& c : kCases) {
      if (c.stray && program.screens) continue;
      for (bool piped : {false, true}) ExpectAnswer(program, c, piped, untouched);
    }
  }
}

// A BBS menu starts an external program with a node number or a drop
// file's path, as it starts a door: the editor and the installer run their
// screens as without it, after one line on standard error that names the
// program as it was started. A command of theirs still refuses one.
TEST(Arguments, ScreensRunWhateverArgumentsAMenuPasses) {
  struct Started {
    std::vector<std::string> args;
    std::string line;  // after the program's name
  } cases[] = {
      {{"1"}, ": argument '1' ignored ({program} runs as without it)\n"},
      {{"C:\\BBS\\NODE1\\DOOR.SYS", "--", "2"},
       ": arguments 'C:\\BBS\\NODE1\\DOOR.SYS' '2' ignored ({program} runs as without them)\n"},
      {{"\x1b[2J"}, ": argument '?[2J' ignored ({program} runs as without it)\n"},
  };
  for (const Program& program : kPrograms) {
    if (!program.screens) continue;
    for (const Started& c : cases) {
      SCOPED_TRACE(program.file + " " + Join(c.args));
      harness::TempDir dir;
      harness::WriteFile(dir / "Weapons.Dat", harness::kOwnWeapons);
      harness::WriteFile(dir / "Armour.Dat", harness::kOwnArmour);
      harness::WriteFile(dir / "Russian.Dat", harness::kOwnRussian);
      const auto before = Snapshot(dir);
      harness::PtySession s(StartIn(dir, program, c.args));
      // The editor's main menu, or the installer's.
      const bool editor = program.file == "YrkCfg";
      ASSERT_TRUE(s.WaitFor(editor ? "Quit & Save" : "Q] Quit")) << s.ScreenText();
      // X leaves the editor without saving; Q leaves the installer.
      s.Type(editor ? "x" : "q");
      ASSERT_TRUE(s.WaitExit());
      EXPECT_EQ(s.ExitStatus(), 0);
      std::string line = c.line;
      line.replace(line.find("{program}"), 9, program.file);
      EXPECT_EQ(s.Stderr(), program.file + line);
      EXPECT_EQ(Snapshot(dir), before);
    }
    harness::TempDir dir;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--status", "1"}, std::vector<std::string>{"--export", "-", "1"}}) {
      if ((args[0] == "--status") != (program.file == "install")) continue;
      harness::PtyOptions options;
      options.program = harness::BinPath(program.file);
      options.args = args;
      options.cwd = dir.Path();
      harness::PtySession s(options);
      ASSERT_TRUE(s.WaitExit());
      EXPECT_EQ(s.ExitStatus(), 2);
      EXPECT_EQ(s.Stderr(),
                program.file + ": unexpected argument '1' (" + program.file + " --help lists the options)\n");
      EXPECT_TRUE(harness::ListDir(dir.Path()).empty());
    }
  }
}

}  // namespace
