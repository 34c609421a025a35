#include "terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "end_signal.h"
#include "small_window.h"

namespace dos {

namespace {

constexpr char kPasteOn[] = "\x1b[?2004h";
constexpr char kPasteOff[] = "\x1b[?2004l";
// Once the program is ending, a terminal that takes no output (a stalled
// link) gets this long, in all, to take the last frame and the restore.
constexpr int kEndWriteBudgetMs = 300;
// A write to a blocking descriptor is cut this often, so that a stalled
// reader never hides an end signal from the loop around it.
constexpr long kWriteTickUs = 100'000;

// Signal handlers only note what happened and wake the waiting loop through
// a self-pipe; everything else runs in the loop.
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_stop = 0;
volatile sig_atomic_t g_continued = 0;
int g_wake[2] = {-1, -1};
// For the emergency restore when the process dies of a crash signal.
termios g_saved_termios;
volatile sig_atomic_t g_raw_fd = -1;
volatile sig_atomic_t g_out_fd = 1;

void Wake(char why) {
  if (g_wake[1] >= 0) (void)!write(g_wake[1], &why, 1);
}

void OnEndSignal(int) {
  RaiseEndSignal();
  Wake('x');
}

void OnResize(int) {
  g_resized = 1;
  Wake('r');
}

void OnStop(int) {
  g_stop = 1;
  Wake('s');
}

void OnContinue(int) {
  g_continued = 1;
  Wake('c');
}

void OnWriteTick(int) {}

// The signals whose default ends the process at once (the end signals
// aside, which the program handles): the terminal is given back before it
// dies of them.
constexpr int kDeadlySignals[] = {SIGSEGV, SIGBUS,  SIGFPE,    SIGILL,  SIGABRT, SIGQUIT, SIGTRAP,
                                  SIGSYS,  SIGXCPU, SIGVTALRM, SIGPROF, SIGUSR1, SIGUSR2};

void OnCrash(int sig) {
  static const char kReset[] = "\x1b[0m\x1b[?25h\x1b[?2004l\r\n";
  if (g_raw_fd >= 0) {
    (void)!write(g_out_fd, kReset, sizeof kReset - 1);
    tcsetattr(g_raw_fd, TCSANOW, &g_saved_termios);
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

void DrainWakePipe() {
  char buf[64];
  while (read(g_wake[0], buf, sizeof buf) > 0) {
  }
}

void InstallHandler(int sig, void (*handler)(int), int flags) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  sigaction(sig, &sa, nullptr);
}

// Whether a job-control shell will continue us after a stop: our process
// group has the terminal, and our parent is in our session but outside our
// group. Otherwise the group is orphaned (a door under a BBS, a program
// started by a daemon) and nothing would ever send SIGCONT.
bool ShellControlsJob(int tty) {
  const pid_t group = getpgrp();
  if (tcgetpgrp(tty) != group) return false;
  const pid_t parent = getppid();
  return getsid(parent) == getsid(0) && getpgid(parent) != group;
}

}  // namespace

TerminalHost::TerminalHost(const TerminalOptions& options)
    : options_(options), renderer_(options.glyphs, options.full_repaint) {
  if (g_wake[0] < 0 && pipe(g_wake) == 0) {
    for (int fd : g_wake) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  ClearEndSignal();
  g_resized = 0;
  g_stop = 0;
  g_continued = 0;
  InstallHandler(SIGINT, OnEndSignal, 0);
  InstallHandler(SIGTERM, OnEndSignal, 0);
  InstallHandler(SIGHUP, OnEndSignal, 0);
  InstallHandler(SIGALRM, OnWriteTick, 0);
  // A terminal that went away must not kill the process mid-write; nor may
  // a file-size limit (ulimit -f): the write fails instead, as on a full
  // disk, and the program ends through its report with its files released.
  InstallHandler(SIGPIPE, SIG_IGN, 0);
  InstallHandler(SIGXFSZ, SIG_IGN, 0);

  // Output to a terminal goes through an open file description of our own,
  // opened anew in the same descriptor, so that making it nonblocking leaves
  // the shell's alone.
  out_ = options_.out_fd;
  if (isatty(out_) != 0) {
    const std::string self = "/proc/self/fd/" + std::to_string(out_);
    const int fd = open(self.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
      nonblocking_out_ = dup3(fd, out_, 0) == out_;
      close(fd);
    }
  }
  struct stat st {};
  timed_writes_ = !nonblocking_out_ && (fstat(out_, &st) != 0 || !S_ISREG(st.st_mode));
  g_out_fd = out_;

  if (!options_.screen) return;
  InstallHandler(SIGWINCH, OnResize, SA_RESTART);
  if (isatty(options_.in_fd) != 0 && tcgetattr(options_.in_fd, &saved_) == 0) {
    g_saved_termios = saved_;
    EnterRawMode();
    if (raw_) {
      for (int sig : kDeadlySignals) InstallHandler(sig, OnCrash, SA_RESETHAND);
      InstallHandler(SIGTSTP, OnStop, SA_RESTART);
      InstallHandler(SIGCONT, OnContinue, SA_RESTART);
    }
  }
  ReadWindowSize();
}

TerminalHost::~TerminalHost() { Restore(); }

std::int64_t TerminalHost::NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Every key, Ctrl-C included, comes to the program as typed: no echo, no
// line editing, no signals from keys, no CR to LF translation. Neither this
// nor the restore waits for output to drain, which a stalled link never does.
void TerminalHost::EnterRawMode() {
  termios raw = saved_;
  raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag |= CS8;
  // A line feed that only moves down takes one byte where CR LF takes two;
  // the renderer learns which from the modes (ReadWindowSize), and nothing
  // but frames is written while the modes are ours.
  raw.c_oflag &= ~ONLCR;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // Keys typed at the shell before the start (or before fg) are not ours.
  if (!raw_) tcflush(options_.in_fd, TCIFLUSH);
  if (tcsetattr(options_.in_fd, TCSANOW, &raw) == 0) {
    raw_ = true;
    g_raw_fd = options_.in_fd;
  }
}

void TerminalHost::LeaveRawMode() {
  if (!raw_) return;
  g_raw_fd = -1;
  tcflush(options_.in_fd, TCIFLUSH);
  tcsetattr(options_.in_fd, TCSANOW, &saved_);
  raw_ = false;
}

void TerminalHost::ReadWindowSize() {
  winsize ws{};
  if (ioctl(options_.out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    cols_ = ws.ws_col;
    rows_ = ws.ws_row;
  }
  // The renderer prices a line feed by what the line discipline makes of
  // it; past a pipe or a socket there is no telling, and it sends none.
  termios out{};
  if (tcgetattr(options_.out_fd, &out) == 0) {
    bool returns = (out.c_oflag & OPOST) != 0 && (out.c_oflag & ONLCR) != 0;
    renderer_.SetLineFeed(returns ? Renderer::LineFeed::Returns : Renderer::LineFeed::KeepsColumn);
  }
}

bool TerminalHost::Interrupted() {
  TakeSignals();
  return EndSignalPending();
}

// The handlers set their flag before they write to the wake pipe, so a look
// at the flags alone is enough here; the pipe is drained where a wait saw it.
bool TerminalHost::TakeSignals() {
  if (g_stop != 0) {
    g_stop = 0;
    if (!EndSignalPending()) StopForShell();
  }
  if (g_continued != 0) {
    g_continued = 0;
    Continued();
  }
  if (g_resized != 0) {
    g_resized = 0;
    ReadWindowSize();
    renderer_.Invalidate();
    if (presented_) Show();
  }
  return EndSignalPending();
}

void TerminalHost::StopForShell() {
  // Where no shell would continue us, the stop is not taken at all.
  if (!raw_ || restored_ || !ShellControlsJob(options_.in_fd)) return;
  std::string bytes;
  if (presented_) {
    // The shell's "Stopped" and its prompt go below the screen.
    bytes += renderer_.TerminalDefaults();
    bytes += "\x1b[" + std::to_string(kScreenHeight) + ";1H\r\n";
  }
  if (paste_on_) bytes += kPasteOff;
  paste_on_ = false;
  Send(bytes);
  LeaveRawMode();
  InstallHandler(SIGTSTP, SIG_DFL, 0);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);
  // Continued.
  InstallHandler(SIGTSTP, OnStop, SA_RESTART);
  g_continued = 0;
  Continued();
}

void TerminalHost::Continued() {
  if (restored_ || !options_.screen || isatty(options_.in_fd) == 0) return;
  if (!raw_) {
    // We gave the terminal back for the stop: what the operator has set up
    // there since is what the end restores.
    termios now{};
    if (tcgetattr(options_.in_fd, &now) == 0) {
      saved_ = now;
      g_saved_termios = now;
    }
  }
  // Raw again in every case: a shell may have reset the modes while we were
  // stopped by a signal we could not see (SIGSTOP).
  EnterRawMode();
  paste_on_ = false;
  ReadWindowSize();
  renderer_.Invalidate();
  if (presented_) Show();
}

bool TerminalHost::TooSmall() const { return WindowTooSmall(cols_, rows_); }

void TerminalHost::Show() {
  std::string bytes;
  if (raw_ && !paste_on_) {
    bytes = kPasteOn;
    paste_on_ = true;
  }
  if (TooSmall()) {
    bytes += renderer_.Notice(TooSmallNotice(cols_, rows_));
  } else {
    bytes += renderer_.Frame(last_);
  }
  // A frame cut short leaves the terminal's contents unknown.
  if (!Send(bytes)) renderer_.Invalidate();
}

void TerminalHost::Present(const Screen& screen) {
  last_ = screen;
  presented_ = true;
  Show();
}

InputEvent TerminalHost::WaitInput(int timeout_ms) {
  std::int64_t deadline = timeout_ms < 0 ? -1 : NowMs() + timeout_ms;
  for (;;) {
    if (TakeSignals()) return {InputEvent::Interrupt, {}};
    int wait = -1;
    if (deadline >= 0) {
      wait = static_cast<int>(deadline - NowMs());
      if (wait <= 0) return {InputEvent::Timeout, {}};
    }
    pollfd fds[2] = {{options_.in_fd, POLLIN, 0}, {g_wake[0], POLLIN, 0}};
    int n = poll(fds, 2, wait);
    if (n < 0 && errno != EINTR) return {InputEvent::EndOfInput, {}};
    if (n > 0 && (fds[1].revents & POLLIN) != 0) DrainWakePipe();
    if (n <= 0 || (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    char buf[256];
    ssize_t got = read(options_.in_fd, buf, sizeof buf);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return {InputEvent::EndOfInput, {}};
    std::string bytes(buf, static_cast<std::size_t>(got));
    if (options_.screen && presented_ && TooSmall()) {
      bytes = KeysThroughSmallWindow(bytes);
      if (bytes.empty()) continue;
    }
    return {InputEvent::Bytes, bytes};
  }
}

bool TerminalHost::Sleep(int ms) {
  std::int64_t deadline = NowMs() + ms;
  for (;;) {
    if (TakeSignals()) return false;
    int wait = static_cast<int>(deadline - NowMs());
    if (wait <= 0) return true;
    pollfd fd{g_wake[0], POLLIN, 0};
    if (poll(&fd, 1, wait) > 0) DrainWakePipe();
  }
}

ssize_t TerminalHost::WriteSome(std::string_view bytes) {
  if (!timed_writes_) return write(out_, bytes.data(), bytes.size());
  // A descriptor shared with others stays blocking; the ticking timer cuts
  // a write that the other side does not take, back to the loop in Send.
  const itimerval tick{{0, kWriteTickUs}, {0, kWriteTickUs}};
  setitimer(ITIMER_REAL, &tick, nullptr);
  const ssize_t n = write(out_, bytes.data(), bytes.size());
  const int error = errno;
  const itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  errno = error;
  return n;
}

bool TerminalHost::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = WriteSome(bytes);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    const int error = errno;
    if (n == 0 || (error != EINTR && error != EAGAIN)) return false;  // the terminal is gone
    // Every retry looks at the end signal: once the program is ending, the
    // terminal gets a bounded time to take the rest.
    int wait = -1;
    if (ending_ || EndSignalPending()) {
      if (end_deadline_ < 0) end_deadline_ = NowMs() + kEndWriteBudgetMs;
      wait = static_cast<int>(end_deadline_ - NowMs());
      if (wait <= 0) return false;
    }
    if (error == EAGAIN) {
      pollfd fds[2] = {{out_, POLLOUT, 0}, {g_wake[0], POLLIN, 0}};
      if (poll(fds, 2, wait) > 0 && (fds[1].revents & POLLIN) != 0) DrainWakePipe();
    }
  }
  return true;
}

void TerminalHost::WritePlain(std::string_view bytes) {
  if (!Send(bytes)) plain_failed_ = true;
}

void TerminalHost::Restore() {
  if (restored_) return;
  restored_ = true;
  ending_ = true;
  std::string bytes;
  if (options_.screen && presented_) {
    // What follows (a report, "^C", the shell prompt) starts below the notice.
    if (TooSmall()) bytes += "\r\n";
    bytes += renderer_.TerminalDefaults();
  }
  if (paste_on_) bytes += kPasteOff;
  paste_on_ = false;
  Send(bytes);
  LeaveRawMode();
}

}  // namespace dos
