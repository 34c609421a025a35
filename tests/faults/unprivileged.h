// Runs a program in a child process as an unprivileged user, for the
// attacks where permission bits must bind (POSIX only).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "program_runs.h"

namespace runs {

// Runs body in a child process, as the unprivileged user "nobody" when we
// are root (permission bits do not bind root), and returns what it passed
// back: its exit status and the text it wrote to the pipe.
struct ChildResult {
  int status = -1;
  std::string text;
};

inline ChildResult RunUnprivileged(const std::function<Outcome()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(120);
    Outcome out = body();
    std::string text = out.plain;
    for (int y = 0; y < dos::kScreenHeight; ++y) text += "|" + out.last.Row(y);
    (void)!write(fds[1], text.data(), text.size());
    close(fds[1]);
    _exit(out.status);
  }
  close(fds[1]);
  ChildResult result;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) result.text.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return result;
}

}  // namespace runs
