// The harness's Run, on /bin/sh scripts: every test of a built program reads
// its status and streams through it, so a stream lost or mixed up here would
// let those tests pass on output they never saw.
#include <signal.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "harness.h"
#include "program.h"

namespace {

harness::Ran Sh(const std::string& script, const harness::Environment& env = {}, const std::string& input = "",
                harness::Output output = harness::Output::Collected) {
  return harness::Run("/bin/sh", {"-c", script}, env, input, output);
}

TEST(Run, KeepsTheStatusAndEachStreamApart) {
  const struct {
    const char* script;
    int status;
    const char* output;
    const char* error;
  } cases[] = {
      {"printf out; printf err >&2; exit 3", 3, "out", "err"},
      {"kill -9 $$", -1, "", ""},
      {"exit 255", 255, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const harness::Ran ran = Sh(c.script);
    EXPECT_EQ(ran.status, c.status);
    EXPECT_EQ(ran.output, c.output);
    EXPECT_EQ(ran.error, c.error);
  }
  // Bytes as they are, a NUL among them.
  EXPECT_EQ(Sh("printf 'a\\000b'").output, std::string("a\0b", 3));
}

// Input larger than a pipe holds reaches the program whole while its output
// is read, and output larger than a pipe holds comes back whole.
TEST(Run, PassesInputAndOutputLargerThanAPipe) {
  std::string input;
  for (int i = 0; i < 50000; ++i) input += std::to_string(i) + "\n";
  const harness::Ran ran = harness::Run("/bin/cat", {}, {}, input);
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.output, input);
  // A program that reads none of its input still ends, and so does the run.
  EXPECT_EQ(Sh("exit 4", {}, input).status, 4);
  // No input: standard input is at its end at once.
  EXPECT_EQ(harness::Run("/bin/cat").output, "");
}

TEST(Run, GivesTheChildOnlyTheSettingsTheTestStates) {
  ASSERT_EQ(setenv("YRK_DRIVE_C", "/ours", 1), 0);
  ASSERT_EQ(setenv("LANG", "C.UTF-8", 1), 0);
  const harness::Ran ran = Sh("printf '%s|%s|%s' \"${YRK_DRIVE_C-unset}\" \"${LANG-unset}\" \"$PATH\"",
                              {{"YRK_DRIVE_C", "/stated"}});
  unsetenv("YRK_DRIVE_C");
  unsetenv("LANG");
  EXPECT_EQ(ran.output, std::string("/stated|unset|") + std::getenv("PATH"));
}

TEST(Run, AFailingOutputFailsEveryWrite) {
  const harness::Ran ran = Sh("printf x || { echo refused >&2; exit 7; }", {}, "", harness::Output::Failing);
  EXPECT_EQ(ran.status, 7);
  EXPECT_EQ(ran.output, "");
  EXPECT_NE(ran.error.find("refused"), std::string::npos) << ran.error;
}

// A program that leaves a process of its own running with its streams: the
// run is over when the program ends, with what it wrote by then, and the
// process it left is still running (the run did not wait for the streams'
// end, which comes only with that process's).
TEST(Run, EndsWithTheProgramNotWithWhatItLeftRunning) {
  const harness::Ran ran = Sh("sleep 60 & printf %s $!");
  EXPECT_EQ(ran.status, 0);
  const pid_t left = static_cast<pid_t>(std::atol(ran.output.c_str()));
  ASSERT_GT(left, 0) << ran.output;
  EXPECT_EQ(kill(left, 0), 0) << "the process it left has ended: the run waited for it";
  kill(left, SIGKILL);
}

TEST(Run, AProgramThatCannotStartIsNoSuccess) {
  harness::TempDir dir;
  const harness::Ran ran = harness::Run(dir / "missing");
  EXPECT_EQ(ran.status, 127);
  EXPECT_EQ(ran.error, "exec failed\n");
}

}  // namespace
