// Running a program on Linux: fork and execve, its streams on pipes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "program.h"
#include "program_host.h"

extern char** environ;

namespace harness {

namespace {

// Run measures this from just after the fork; a child still running past it is killed.
constexpr auto kLongestRun = std::chrono::minutes(1);
constexpr int kSliceMs = 10;

// Appends what is ready on `fd`; false once it has ended (and closes it).
bool ReadReady(int& fd, std::string& into) {
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    // A signal that interrupts the read is no end of the stream, so the read is tried again.
    if (n < 0 && errno == EINTR) continue;
    // The descriptor must be non-blocking: EAGAIN is how the loop learns that the pipe is empty
    // for now. On a blocking one the read would wait here.
    if (n < 0 && errno == EAGAIN) return true;
    // Reached at the end of the stream (n is 0) or on a real error. The caller's own variable
    // becomes -1, which poll ignores and the later closes skip.
    close(fd);
    fd = -1;
    return false;
  }
}

}  // namespace

namespace host {

std::vector<std::string> OwnEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  return env;
}

}  // namespace host

// A YRK_BIN_DIR that is set and not empty wins over the test's own folder.
std::string BinPath(const std::string& name) {
  if (const char* dir = std::getenv("YRK_BIN_DIR"); dir != nullptr && *dir != '\0') return std::string(dir) + "/" + name;
  // The programs are built into the same folder as the tests.
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  const std::string path = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string("./");
  // Keeps the path up to and including its last slash: for /b/tests/run, rfind gives 8 and the
  // first 9 characters are /b/tests/. If readlink fails, the name is looked for under ./ instead.
  return path.substr(0, path.rfind('/') + 1) + name;
}

std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  // The last entry has no colon after it, so its end is the string's size and the next start lies
  // one past that. With /a:/b the starts are 0, 3 and then 6, which ends the loop.
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

Ran Run(const std::string& program, const std::vector<std::string>& args, const Environment& env,
        const std::string& input, Output output) {
  Ran ran;
  // Everything the child needs is built before the fork: after it, only
  // async-signal-safe calls.
  std::vector<std::string> entries = ChildEnvironment(env);
  // These pointers, and those in argv, point into the strings of entries and words, so neither
  // vector may change from here to the execve.
  std::vector<char*> envp;
  for (std::string& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  // O_CLOEXEC keeps the original pipe ends out of the new program; only the dup2 copies on 0, 1
  // and 2 survive execve. If the child kept the write end of its own input, it would never see
  // that input end.
  if ((!input.empty() && pipe2(in, O_CLOEXEC) != 0) || (output == Output::Collected && pipe2(out, O_CLOEXEC) != 0) ||
      pipe2(err, O_CLOEXEC) != 0) {
    ran.error = std::string("pipe failed: ") + std::strerror(errno);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
      if (fd >= 0) close(fd);
    }
    return ran;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    // /dev/null gives an end of file at once; /dev/full below refuses each write with ENOSPC.
    int stdin_fd = in[0] >= 0 ? in[0] : open("/dev/null", O_RDONLY);
    int stdout_fd = out[1] >= 0 ? out[1] : open("/dev/full", O_WRONLY);
    dup2(stdin_fd, 0);
    dup2(stdout_fd, 1);
    dup2(err[1], 2);
    // The signal mask survives fork and execve, so signals blocked in the test process would stay
    // blocked in the program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(argv[0], argv.data(), envp.data());
    static const char kFailed[] = "exec failed\n";
    (void)!write(2, kFailed, sizeof kFailed - 1);
    _exit(127);
  }
  // Our copies of the child's ends must go, or the output pipes would never report their end. This
  // comes before the fork check so that a failed fork releases them too.
  for (int fd : {in[0], out[1], err[1]}) {
    if (fd >= 0) close(fd);
  }
  int to_child = in[1], from_out = out[0], from_err = err[0];
  if (pid < 0) {
    ran.error = std::string("fork failed: ") + std::strerror(errno);
    for (int fd : {to_child, from_out, from_err}) {
      if (fd >= 0) close(fd);
    }
    return ran;
  }
  for (int fd : {to_child, from_out, from_err}) {
    // With a blocking write, a large input could leave us stuck on a full pipe while the child is
    // stuck writing output that nobody reads.
    if (fd >= 0) fcntl(fd, F_SETFL, O_NONBLOCK);
  }
  // A program that ends without reading all its input must not end us.
  struct sigaction ignore {}, previous {};
  // With SIGPIPE ignored, the write fails with EPIPE and the loop closes the pipe. It is set after
  // the fork because an ignored signal stays ignored across execve.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);

  std::string_view unsent = input;
  const auto deadline = std::chrono::steady_clock::now() + kLongestRun;
  int status = 0;
  bool reaped = false, ended = false;
  while (!ended) {
    pollfd fds[3] = {{to_child, POLLOUT, 0}, {from_out, POLLIN, 0}, {from_err, POLLIN, 0}};
    poll(fds, 3, kSliceMs);
    if (to_child >= 0 && fds[0].revents != 0) {
      const ssize_t n = write(to_child, unsent.data(), unsent.size());
      if (n > 0) unsent.remove_prefix(static_cast<std::size_t>(n));
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || unsent.empty()) {
        close(to_child);
        to_child = -1;
      }
    }
    if (from_out >= 0 && fds[1].revents != 0) ReadReady(from_out, ran.output);
    if (from_err >= 0 && fds[2].revents != 0) ReadReady(from_err, ran.error);
    pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == 0 && std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // SIGKILL cannot be caught, so this wait may block. It sets got to the pid, which ends the
      // loop.
      got = waitpid(pid, &status, 0);
      ran.error += "\n(killed: still running after a minute)\n";
    }
    reaped = got == pid;
    ended = reaped || (got < 0 && errno != EINTR);
  }
  // Everything the program wrote before it ended is in the pipes now.
  if (from_out >= 0) ReadReady(from_out, ran.output);
  if (from_err >= 0) ReadReady(from_err, ran.error);
  for (int fd : {to_child, from_out, from_err}) {
    if (fd >= 0) close(fd);
  }
  sigaction(SIGPIPE, &previous, nullptr);
  if (reaped && WIFEXITED(status)) ran.status = WEXITSTATUS(status);
  return ran;
}

}  // namespace harness
