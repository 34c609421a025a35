// A built program run as a process, as a script runs it: arguments, an
// environment, bytes on standard input; its status and what it wrote to
// standard output and standard error. The tests and the benchmark start
// every built program through here or through a terminal session
// (pty_session.h, tmux_session.h). Nothing here needs GoogleTest: a program
// that cannot be started is a Ran with status -1 and the reason as its
// error.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace harness {

// NAME=value settings for a child, in order; a later one replaces an
// earlier one of the same name.
using Environment = std::vector<std::pair<std::string, std::string>>;

// Path of a built program: $YRK_BIN_DIR/name, else beside the running test
// (on Windows, name.exe beside it).
std::string BinPath(const std::string& name);

// The full path of a program found on $PATH, empty if there is none.
std::string FindOnPath(const std::string& name);

// Our environment without the settings a test must state itself (LANG,
// LANGUAGE, LC_*, TERM, TMUX*, YRK_*), then `settings`, as NAME=value
// entries: a child sees only what the test says it relies on.
std::vector<std::string> ChildEnvironment(const Environment& settings);

// What a run left: the exit status (-1 when it did not exit normally, or
// did not start), and its two output streams.
struct Ran {
  int status = -1;
  std::string output;
  std::string error;
};

// Where a run's standard output goes.
enum class Output {
  Collected,  // into Ran::output
  Failing,    // a device every write fails on (Linux /dev/full, a Windows pipe no one reads)
};

// Runs `program` with `args` in the working directory, in the environment
// ChildEnvironment(env) gives. Standard input holds `input` and then ends
// (it is /dev/null on Linux when `input` is empty). The run is over when
// the program ends; output left by processes it started and left running
// is not waited for. A program still running after a minute is killed.
Ran Run(const std::string& program, const std::vector<std::string>& args = {}, const Environment& env = {},
        const std::string& input = "", Output output = Output::Collected);

}  // namespace harness
