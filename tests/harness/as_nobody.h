// Checks that only bind an unprivileged user (permission bits, which root
// passes) run in a child process as "nobody" when the tests run as root
// (Linux only).
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace harness {

// The exit status of a child that could not become nobody.
inline constexpr int kNotNobody = 120;

// Starts body in a child process, as "nobody" when we are root; the child
// exits with what body returns (kNotNobody when it could not drop root).
inline pid_t StartAsNobody(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    constexpr uid_t kNobody = 65534;
    if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(kNotNobody);
    _exit(body());
  }
  return pid;
}

// The exit status of the child, -1 when it did not exit (it was never
// started, or a signal ended it).
inline int ExitStatusOf(pid_t pid) {
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs body as an unprivileged user; its failed expectations fail the test.
// The directory `dir` (the test's own, which body works in) is opened to
// that user first.
inline void AsUnprivileged(const std::string& dir, const std::function<void()>& body) {
  if (geteuid() != 0) {
    body();
    return;
  }
  ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
  const int status = ExitStatusOf(StartAsNobody([&] {
    body();
    return ::testing::Test::HasFailure() ? 1 : 0;
  }));
  ASSERT_NE(status, -1) << "the unprivileged run died";
  ASSERT_NE(status, kNotNobody) << "could not become nobody";
  EXPECT_EQ(status, 0) << "the unprivileged run failed (its messages are above)";
}

}  // namespace harness

// Skips a test that plants root's or another user's files: only root can.
#define REQUIRE_ROOT()                                                       \
  do {                                                                       \
    if (geteuid() != 0) {                                                    \
      GTEST_SKIP() << "planting root's and another user's files needs root"; \
    }                                                                        \
  } while (false)
