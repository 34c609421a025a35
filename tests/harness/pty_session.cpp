#include "pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace harness {

namespace {

// How long the output must stay quiet after the child ended before we take
// it as complete: the kernel hands pty output to the master side
// asynchronously, so a write the child finished may arrive a little later.
constexpr int kQuietAfterExitMs = 50;
// Slice of a wait, so that the child's end is noticed while we poll output.
constexpr int kSliceMs = 10;

std::int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

pid_t StartDoor(const std::string& program, int stdin_fd, int stdout_fd, const std::string& cwd,
                std::vector<std::string> env) {
  // Built before the fork: after it, only async-signal-safe calls.
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(stdin_fd, 0);
    dup2(stdout_fd, 1);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execve(argv[0], argv, envp.data());
    _exit(127);
  }
  return pid;
}

PtySession::PtySession(const PtyOptions& options) : screen_(options.rows, options.cols, options.emulator_utf8) {
  // The reader answers queries (cursor position, device attributes) as a
  // real terminal would: the answer goes back to the program as input.
  screen_.OnAnswer([this](std::string_view answer) {
    if (master_ >= 0) (void)!write(master_, answer.data(), answer.size());
  });

  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(options.rows);
  ws.ws_col = static_cast<unsigned short>(options.cols);
  if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) {
    stderr_ = std::string("openpty failed: ") + std::strerror(errno);
    exited_ = true;
    return;
  }
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  int in_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  if (options.stdin_pipe && pipe2(in_pipe, O_CLOEXEC) != 0) in_pipe[0] = in_pipe[1] = -1;
  if (pipe2(err_pipe, O_CLOEXEC) != 0) err_pipe[0] = err_pipe[1] = -1;

  // Everything the child needs is built before the fork: after it, only
  // async-signal-safe calls.
  Environment settings = {{"TERM", "xterm-256color"}};
  settings.insert(settings.end(), options.env.begin(), options.env.end());
  std::vector<std::string> env = ChildEnvironment(settings);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = {options.program};
  args.insert(args.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const char* cwd = options.cwd.empty() ? nullptr : options.cwd.c_str();

  started_at_ = std::chrono::steady_clock::now();
  pid_ = fork();
  if (pid_ == 0) {
    // A session of its own with the pty as controlling terminal, as a login
    // shell would give it: hang-ups and SIGWINCH reach it from the kernel.
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    if (options.stdin_closed) {
      close(0);
    } else {
      dup2(options.stdin_pipe ? in_pipe[0] : slave_, 0);
    }
    dup2(slave_, 1);
    dup2(err_pipe[1] >= 0 && !options.stderr_on_terminal ? err_pipe[1] : slave_, 2);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (options.file_size_limit >= 0) {
      const rlimit limit{static_cast<rlim_t>(options.file_size_limit), static_cast<rlim_t>(options.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
      signal(SIGXFSZ, SIG_DFL);
    }
    if (cwd != nullptr && chdir(cwd) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    static const char kFailed[] = "exec failed\n";
    (void)!write(2, kFailed, sizeof kFailed - 1);
    _exit(127);
  }
  if (in_pipe[0] >= 0) close(in_pipe[0]);
  stdin_w_ = in_pipe[1];
  if (err_pipe[1] >= 0) close(err_pipe[1]);
  stderr_r_ = err_pipe[0];
  if (pid_ < 0) {
    stderr_ = std::string("fork failed: ") + std::strerror(errno);
    exited_ = true;
  }
}

PtySession::~PtySession() {
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    Reap(true);
  }
  for (int fd : {master_, slave_, stdin_w_, stderr_r_}) {
    if (fd >= 0) close(fd);
  }
}

void PtySession::Type(std::string_view bytes) {
  int fd = stdin_w_ >= 0 ? stdin_w_ : master_;
  if (fd >= 0) WriteAll(fd, bytes);
}

void PtySession::CloseInput() {
  if (stdin_w_ >= 0) close(stdin_w_);
  stdin_w_ = -1;
}

void PtySession::Feed(const char* bytes, std::size_t n) {
  last_read_at_ = std::chrono::steady_clock::now();
  raw_.append(bytes, n);
  ++chunks_;
  screen_.Feed(std::string_view(bytes, n));
}

bool PtySession::Pump(int timeout_ms) {
  pollfd fds[2] = {{master_, POLLIN, 0}, {stderr_r_, POLLIN, 0}};
  if (poll(fds, 2, timeout_ms) <= 0) return false;
  bool got_output = false;
  char buf[65536];
  if (master_ >= 0 && (fds[0].revents & POLLIN) != 0) {
    ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) {
      Feed(buf, static_cast<std::size_t>(n));
      got_output = true;
    }
  }
  if (stderr_r_ >= 0 && (fds[1].revents & (POLLIN | POLLHUP)) != 0) {
    ssize_t n = read(stderr_r_, buf, sizeof buf);
    if (n > 0) {
      stderr_.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0) {
      close(stderr_r_);
      stderr_r_ = -1;
    }
  }
  return got_output;
}

void PtySession::Drain() {
  while (Pump(kQuietAfterExitMs)) {
  }
  // Whatever is left on standard error once the terminal is quiet.
  while (stderr_r_ >= 0) {
    pollfd fd{stderr_r_, POLLIN, 0};
    if (poll(&fd, 1, kQuietAfterExitMs) <= 0) break;
    Pump(0);
  }
}

void PtySession::Reap(bool block) {
  if (pid_ <= 0 || exited_) return;
  int status = 0;
  pid_t got;
  do {
    got = waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got == pid_) {
    exited_ = true;
    wait_status_ = status;
  }
}

bool PtySession::WaitUntil(const std::function<bool()>& pred, int timeout_ms) {
  std::int64_t deadline = NowMs() + timeout_ms;
  for (;;) {
    if (pred()) return true;
    if (exited_) {
      Drain();
      return pred();
    }
    std::int64_t left = deadline - NowMs();
    if (left <= 0) return false;
    Pump(static_cast<int>(std::min<std::int64_t>(left, kSliceMs)));
    Reap(false);
  }
}

bool PtySession::WaitFor(std::string_view text, int timeout_ms) {
  return WaitUntil([&] { return ScreenText().find(text) != std::string::npos; }, timeout_ms);
}

bool PtySession::WaitExit(int timeout_ms) {
  std::int64_t deadline = NowMs() + timeout_ms;
  for (;;) {
    Reap(false);
    if (exited_) {
      Drain();
      return true;
    }
    std::int64_t left = deadline - NowMs();
    if (left <= 0) return false;
    Pump(static_cast<int>(std::min<std::int64_t>(left, kSliceMs)));
  }
}

bool PtySession::WaitExitUnread(int timeout_ms) {
  std::int64_t deadline = NowMs() + timeout_ms;
  for (;;) {
    Reap(false);
    if (exited_) return true;
    if (NowMs() >= deadline) return false;
    usleep(kSliceMs * 1000);
  }
}

void PtySession::SuspendOutput(bool suspend) {
  if (slave_ >= 0) tcflow(slave_, suspend ? TCOOFF : TCOON);
}

pid_t PtySession::ForegroundGroup() const { return master_ >= 0 ? tcgetpgrp(master_) : -1; }

int PtySession::ExitStatus() const {
  if (!exited_ || pid_ <= 0 || !WIFEXITED(wait_status_)) return -1;
  return WEXITSTATUS(wait_status_);
}

int PtySession::TermSignal() const {
  if (!exited_ || pid_ <= 0 || !WIFSIGNALED(wait_status_)) return 0;
  return WTERMSIG(wait_status_);
}

void PtySession::Resize(int cols, int rows) {
  // Output written for the old size is taken in at the old size.
  while (Pump(0)) {
  }
  screen_.Resize(rows, cols);
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  if (master_ >= 0) ioctl(master_, TIOCSWINSZ, &ws);
  // The kernel signals only when the size changed; the program is told
  // in every case.
  Signal(SIGWINCH);
}

void PtySession::Signal(int sig) {
  if (pid_ > 0 && !exited_) kill(pid_, sig);
}

void PtySession::HangUp() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

std::optional<termios> PtySession::Termios() const {
  termios t{};
  if (slave_ < 0 || master_ < 0 || tcgetattr(slave_, &t) != 0) return std::nullopt;
  return t;
}

}  // namespace harness
