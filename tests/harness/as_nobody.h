// Checks that only bind an unprivileged user (permission bits, which root
// passes), run as "nobody" in a child process when the tests run as root, and
// in this process otherwise (POSIX only).
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace harness {

// Runs body as an unprivileged user; its failed expectations fail the test.
// The directory `dir` (the test's own, which body works in) is opened to
// that user first.
inline void AsUnprivileged(const std::string& dir, const std::function<void()>& body) {
  if (geteuid() != 0) {
    body();
    return;
  }
  pid_t pid = fork();
  if (pid == 0) {
    constexpr uid_t kNobody = 65534;
    if (chmod(dir.c_str(), 0777) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(120);
    body();
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the unprivileged run died";
  ASSERT_NE(WEXITSTATUS(status), 120) << "could not become nobody";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the unprivileged run failed (its messages are above)";
}

}  // namespace harness
