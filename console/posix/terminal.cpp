#include "terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "end_signal.h"

namespace dos {

namespace {

// Signal handlers only note what happened and wake the waiting loop through
// a self-pipe; everything else runs in the loop.
volatile sig_atomic_t g_resized = 0;
int g_wake[2] = {-1, -1};
// For the emergency restore when the process dies of a crash signal.
termios g_saved_termios;
volatile sig_atomic_t g_raw_fd = -1;

void OnEndSignal(int) {
  RaiseEndSignal();
  if (g_wake[1] >= 0) (void)!write(g_wake[1], "x", 1);
}

void OnResize(int) {
  g_resized = 1;
  if (g_wake[1] >= 0) (void)!write(g_wake[1], "r", 1);
}

void OnCrash(int sig) {
  static const char kReset[] = "\x1b[0m\x1b[?25h\r\n";
  if (g_raw_fd >= 0) {
    (void)!write(1, kReset, sizeof kReset - 1);
    tcsetattr(g_raw_fd, TCSAFLUSH, &g_saved_termios);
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

}  // namespace

TerminalHost::TerminalHost(const TerminalOptions& options)
    : options_(options), renderer_(options.utf8, options.full_repaint) {
  if (g_wake[0] < 0 && pipe(g_wake) == 0) {
    for (int fd : g_wake) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  ClearEndSignal();
  g_resized = 0;
  InstallHandler(SIGINT, OnEndSignal, 0);
  InstallHandler(SIGTERM, OnEndSignal, 0);
  InstallHandler(SIGHUP, OnEndSignal, 0);
  // A terminal that went away must not kill the process mid-write.
  InstallHandler(SIGPIPE, SIG_IGN, 0);
  if (!options_.screen) return;
  InstallHandler(SIGWINCH, OnResize, SA_RESTART);
  if (isatty(options_.in_fd) && tcgetattr(options_.in_fd, &saved_) == 0) {
    termios raw = saved_;
    // Every key, Ctrl-C included, comes to the program as typed: no echo,
    // no line editing, no signals from keys, no CR to LF translation.
    raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(options_.in_fd, TCSAFLUSH, &raw) == 0) {
      raw_ = true;
      g_saved_termios = saved_;
      g_raw_fd = options_.in_fd;
      for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) InstallHandler(sig, OnCrash, SA_RESETHAND);
    }
  }
  winsize ws{};
  if (ioctl(options_.out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    cols_ = ws.ws_col;
    rows_ = ws.ws_row;
  }
}

TerminalHost::~TerminalHost() { Restore(); }

std::int64_t TerminalHost::NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool TerminalHost::Interrupted() {
  TakeSignals();
  return EndSignalPending();
}

// The handlers set their flag before they write to the wake pipe, so a look
// at the flags alone is enough here; the pipe is drained where a wait saw it.
bool TerminalHost::TakeSignals() {
  if (g_resized != 0) {
    g_resized = 0;
    winsize ws{};
    if (ioctl(options_.out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
      cols_ = ws.ws_col;
      rows_ = ws.ws_row;
    }
    renderer_.Invalidate();
    if (presented_) Show();
  }
  return EndSignalPending();
}

bool TerminalHost::TooSmall() const { return cols_ < kScreenWidth || rows_ < kScreenHeight; }

void TerminalHost::Show() {
  if (TooSmall()) {
    Send(renderer_.Notice("Terminal too small (" + std::to_string(cols_) + "x" + std::to_string(rows_) +
                          "): enlarge it to 80x25 to go on."));
  } else {
    Send(renderer_.Frame(last_));
  }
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
      // Nothing is typed blind into a screen the operator cannot see; only
      // Ctrl-C still ends the program.
      if (bytes.find('\x03') != std::string::npos) return {InputEvent::Bytes, "\x03"};
      continue;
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

void TerminalHost::Send(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(options_.out_fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd fd{options_.out_fd, POLLOUT, 0};
      poll(&fd, 1, 1000);
      continue;
    }
    if (n <= 0) return;  // the terminal is gone; nothing more can be shown
    done += static_cast<std::size_t>(n);
  }
}

void TerminalHost::WritePlain(std::string_view bytes) { Send(std::string(bytes)); }

void TerminalHost::Restore() {
  if (restored_) return;
  restored_ = true;
  if (options_.screen && presented_) {
    // What follows (a report, "^C", the shell prompt) starts below the notice.
    if (TooSmall()) Send("\r\n");
    Send(renderer_.Reset());
  }
  if (raw_) {
    tcsetattr(options_.in_fd, TCSAFLUSH, &saved_);
    g_raw_fd = -1;
    raw_ = false;
  }
}

}  // namespace dos
