// Runs a program in a child process as an unprivileged user, for the
// attacks where permission bits must bind (Linux only).
#pragma once

#include <unistd.h>

#include <functional>
#include <string>

#include "as_nobody.h"
#include "rig.h"

namespace runs {

// Runs body in a child process, as the unprivileged user "nobody" when we
// are root (permission bits do not bind root), and returns what it passed
// back: its exit status and the text it wrote to the pipe.
struct ChildResult {
  int status = -1;
  std::string text;
};

inline ChildResult RunUnprivileged(const std::function<harness::Outcome()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = harness::StartAsNobody([&] {
    close(fds[0]);
    harness::Outcome out = body();
    std::string text = out.plain;
    for (int y = 0; y < dos::kScreenHeight; ++y) text += "|" + out.last.Row(y);
    (void)!write(fds[1], text.data(), text.size());
    close(fds[1]);
    return out.status;
  });
  close(fds[1]);
  ChildResult result;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) result.text.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  result.status = harness::ExitStatusOf(pid);
  return result;
}

}  // namespace runs
