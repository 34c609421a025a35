// The Linux terminal port: the terminal (or piped input) on the process's
// standard input and output, frames as ECMA-48 bytes from the renderer.
// Signal handlers only note what happened and wake the waiting loop through
// a self-pipe; the policy (console/terminal.cpp) acts on the notes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include <cxxabi.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <iterator>
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <typeinfo>

#include "end_signal.h"
#include "ending.h"
#include "renderer.h"
#include "terminal_port.h"

namespace dos {

namespace {

constexpr char kPasteOn[] = "\x1b[?2004h";
constexpr char kPasteOff[] = "\x1b[?2004l";
// A write to a blocking descriptor is cut this often, so that a stalled
// reader never hides an end signal from the loop around it.
constexpr long kWriteTickUs = 100'000;

volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_stop = 0;
volatile sig_atomic_t g_continued = 0;
int g_wake[2] = {-1, -1};
// For the emergency restore when the process dies of a crash signal.
termios g_saved_termios;
volatile sig_atomic_t g_raw_fd = -1;
volatile sig_atomic_t g_out_fd = 1;
volatile sig_atomic_t g_screen = 0;  // the report's line ends in CR LF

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

// Signals whose default action does not end the process, or that cannot be
// caught: left as they are.
constexpr int kLeftAlone[] = {SIGCHLD, SIGCONT, SIGURG, SIGWINCH, SIGTSTP, SIGTTIN, SIGTTOU, SIGKILL, SIGSTOP};
// The port's own: SIGALRM cuts blocking writes short; after SIGPIPE and
// SIGXFSZ the write fails instead, and the program ends through its report.
constexpr int kPortsOwn[] = {SIGALRM, SIGPIPE, SIGXFSZ};
// The program itself went wrong (or the operator asked for a core dump): it
// dies of these as it would, after the terminal is given back.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP, SIGQUIT};

template <std::size_t N>
bool Among(const int (&signals)[N], int sig) {
  return std::find(std::begin(signals), std::end(signals), sig) != std::end(signals);
}

// Every other signal whose default would end the process (SIGINT, SIGTERM,
// SIGHUP, SIGUSR1, SIGXCPU, the real-time ones, ...) is the end signal: the
// run unwinds to main, removing its scratch files and restoring the terminal.
bool EndsTheRun(int sig) {
  if (Among(kLeftAlone, sig) || Among(kPortsOwn, sig) || Among(kCrashSignals, sig)) return false;
  // Between the classic signals and SIGRTMIN lie the C library's own.
  return sig < 32 || (sig >= SIGRTMIN && sig <= SIGRTMAX);
}

// Descriptors 0 to 2 closed at the start (YrkCfg <&-) are opened on
// /dev/null, so that a closed input reads as its end and nothing the
// program opens later (the wake pipe, a data file) takes their numbers.
void OpenClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

// The terminal back without the policy, for an end that cannot unwind.
void EmergencyRestore() {
  static const char kReset[] = "\x1b[0m\x1b[?25h\x1b[?2004l\r\n";
  if (g_raw_fd >= 0) {
    (void)!write(g_out_fd, kReset, sizeof kReset - 1);
    tcsetattr(g_raw_fd, TCSANOW, &g_saved_termios);
    g_raw_fd = -1;
  }
}

void OnCrash(int sig) {
  EmergencyRestore();
  signal(sig, SIG_DFL);
  raise(sig);
}

// Out of memory where not even the exception that would unwind to main
// could be made (the C++ run-time then terminates without one), or a heap
// overflow before the run could catch it: the DOS program's heap overflow
// all the same, with nothing on the way out that allocates. Any other
// termination goes as it would (its message, then SIGABRT, whose handler
// restores the terminal).
std::terminate_handler g_default_terminate = nullptr;

[[noreturn]] void OnTerminate() {
  const std::type_info* current = abi::__cxa_current_exception_type();
  if (current != nullptr && *current != typeid(std::bad_alloc)) {
    if (g_default_terminate != nullptr) g_default_terminate();
    std::abort();
  }
  EmergencyRestore();
  const std::string_view report = HeapOverflowReport();
  (void)!write(g_out_fd, report.data(), report.size());
  static const char kLineEnd[] = "\r\n";
  const std::size_t from = g_screen != 0 ? 0 : 1;  // a plain program's line ends in LF alone
  (void)!write(g_out_fd, kLineEnd + from, sizeof kLineEnd - 1 - from);
  _exit(kHeapOverflow);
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

class LinuxPort : public TerminalPort {
 public:
  explicit LinuxPort(const TerminalOptions& options);

  bool EnterRaw() override;
  void LeaveRaw() override;
  Wake Wait(int timeout_ms, bool read_input) override;
  Notes TakeNotes() override;
  void ReadWindowSize(int& cols, int& rows) override;
  bool Present(const Frame& frame, ByteWriter& out) override;
  bool PutBack(const HandBack& back, ByteWriter& out) override;
  void Invalidate() override { renderer_.Invalidate(); }
  Wrote WriteSome(std::string_view bytes) override;
  void AwaitOutput(int timeout_ms) override;
  bool ShellWouldContinue() override;
  void StopProcess() override;
  bool Utf8Input() const override { return TypedTextIsUtf8(options_.glyphs); }
  GlyphEncoding PlainGlyphs() const override { return options_.glyphs; }
  int EscapeDelayMs() const override { return options_.escape_delay_ms; }

 private:
  TerminalOptions options_;
  Renderer renderer_;
  int out_ = -1;                  // where frames go
  bool nonblocking_out_ = false;  // out_ is a terminal opened anew, nonblocking
  bool timed_writes_ = false;  // out_ blocks: each write runs under a ticking timer
  bool raw_ = false;
  bool crash_handlers_ = false;
  int stall_ = 0;  // the errno of the last stalled write
  termios saved_{};
};

LinuxPort::LinuxPort(const TerminalOptions& options)
    : options_(options), renderer_(options.glyphs, options.full_repaint) {
  if (g_wake[0] < 0 && pipe(g_wake) == 0) {
    for (int fd : g_wake) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  ClearEndSignal();
  g_resized = 0;
  g_stop = 0;
  g_continued = 0;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (EndsTheRun(sig)) InstallHandler(sig, OnEndSignal, 0);
  }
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
  g_screen = options_.screen ? 1 : 0;
  if (options_.screen) InstallHandler(SIGWINCH, OnResize, SA_RESTART);
}

// Every key, Ctrl-C included, comes to the program as typed: no echo, no
// line editing, no signals from keys, no CR to LF translation. Neither this
// nor the restore waits for output to drain, which a stalled link never does.
bool LinuxPort::EnterRaw() {
  const int in = options_.in_fd;
  if (isatty(in) == 0) return false;
  if (!raw_) {
    termios now{};
    if (tcgetattr(in, &now) != 0) return false;
    saved_ = now;
    g_saved_termios = now;
  }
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
  if (!raw_) tcflush(in, TCIFLUSH);
  if (tcsetattr(in, TCSANOW, &raw) != 0) return raw_;
  raw_ = true;
  g_raw_fd = in;
  if (!crash_handlers_) {
    crash_handlers_ = true;
    for (int sig : kCrashSignals) InstallHandler(sig, OnCrash, SA_RESETHAND);
    InstallHandler(SIGTSTP, OnStop, SA_RESTART);
    InstallHandler(SIGCONT, OnContinue, SA_RESTART);
  }
  return true;
}

void LinuxPort::LeaveRaw() {
  if (!raw_) return;
  g_raw_fd = -1;
  tcflush(options_.in_fd, TCIFLUSH);
  tcsetattr(options_.in_fd, TCSANOW, &saved_);
  raw_ = false;
}

void LinuxPort::ReadWindowSize(int& cols, int& rows) {
  winsize ws{};
  if (ioctl(options_.out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    cols = ws.ws_col;
    rows = ws.ws_row;
  }
  // The renderer prices a line feed by what the line discipline makes of
  // it; past a pipe or a socket there is no telling, and it sends none.
  termios out{};
  if (tcgetattr(options_.out_fd, &out) == 0) {
    bool returns = (out.c_oflag & OPOST) != 0 && (out.c_oflag & ONLCR) != 0;
    renderer_.SetLineFeed(returns ? Renderer::LineFeed::Returns : Renderer::LineFeed::KeepsColumn);
  }
}

// The handlers set their flag before they write to the wake pipe, so a look
// at the flags alone is enough here; the pipe is drained where a wait saw it.
TerminalPort::Notes LinuxPort::TakeNotes() {
  Notes notes;
  notes.stop = g_stop != 0;
  notes.continued = g_continued != 0;
  notes.resized = g_resized != 0;
  g_stop = 0;
  g_continued = 0;
  g_resized = 0;
  return notes;
}

TerminalPort::Wake LinuxPort::Wait(int timeout_ms, bool read_input) {
  pollfd fds[2] = {{g_wake[0], POLLIN, 0}, {options_.in_fd, POLLIN, 0}};
  const int n = poll(fds, read_input ? 2 : 1, timeout_ms);
  if (n < 0 && errno != EINTR) return {read_input ? Wake::Kind::InputEnded : Wake::Kind::Noted, {}};
  if (n > 0 && (fds[0].revents & POLLIN) != 0) DrainWakePipe();
  if (n == 0) return {Wake::Kind::Timeout, {}};
  if (!read_input || n < 0 || (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) == 0) return {Wake::Kind::Noted, {}};
  char buf[256];
  const ssize_t got = read(options_.in_fd, buf, sizeof buf);
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return {Wake::Kind::Noted, {}};
  if (got <= 0) return {Wake::Kind::InputEnded, {}};
  return {Wake::Kind::Input, std::string(buf, static_cast<std::size_t>(got))};
}

bool LinuxPort::Present(const Frame& frame, ByteWriter& out) {
  std::string bytes;
  if (frame.paste_on) bytes = kPasteOn;
  bytes += frame.screen != nullptr ? renderer_.Frame(*frame.screen) : renderer_.Notice(std::string(frame.notice));
  return out.Write(bytes);
}

bool LinuxPort::PutBack(const HandBack& back, ByteWriter& out) {
  std::string bytes;
  if (back.next_line) bytes += "\r\n";
  if (back.reset) bytes += renderer_.TerminalDefaults();
  if (back.below_screen) bytes += "\x1b[" + std::to_string(kScreenHeight) + ";1H\r\n";
  if (back.paste_off) bytes += kPasteOff;
  return out.Write(bytes);
}

TerminalPort::Wrote LinuxPort::WriteSome(std::string_view bytes) {
  ssize_t n;
  if (!timed_writes_) {
    n = write(out_, bytes.data(), bytes.size());
  } else {
    // A descriptor shared with others stays blocking; the ticking timer cuts
    // a write that the other side does not take, back to the policy's loop.
    const itimerval tick{{0, kWriteTickUs}, {0, kWriteTickUs}};
    setitimer(ITIMER_REAL, &tick, nullptr);
    n = write(out_, bytes.data(), bytes.size());
    const int error = errno;
    const itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    errno = error;
  }
  if (n > 0) return {Wrote::Kind::Some, static_cast<std::size_t>(n)};
  stall_ = errno;
  if (n == 0 || (stall_ != EINTR && stall_ != EAGAIN)) return {Wrote::Kind::Gone};  // the terminal is gone
  return {Wrote::Kind::Stalled};
}

void LinuxPort::AwaitOutput(int timeout_ms) {
  // A write cut by the timer is tried again at once; a full nonblocking
  // description waits until the terminal takes more, or a signal.
  if (stall_ != EAGAIN) return;
  pollfd fds[2] = {{out_, POLLOUT, 0}, {g_wake[0], POLLIN, 0}};
  if (poll(fds, 2, timeout_ms) > 0 && (fds[1].revents & POLLIN) != 0) DrainWakePipe();
}

// Whether a job-control shell will continue us after a stop: our process
// group has the terminal, and our parent is in our session but outside our
// group. Otherwise the group is orphaned (a door under a BBS, a program
// started by a daemon) and nothing would ever send SIGCONT.
bool LinuxPort::ShellWouldContinue() {
  const int tty = options_.in_fd;
  const pid_t group = getpgrp();
  if (tcgetpgrp(tty) != group) return false;
  const pid_t parent = getppid();
  return getsid(parent) == getsid(0) && getpgid(parent) != group;
}

void LinuxPort::StopProcess() {
  InstallHandler(SIGTSTP, SIG_DFL, 0);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);
  // Continued: the policy makes the terminal raw again and repaints.
  InstallHandler(SIGTSTP, OnStop, SA_RESTART);
  g_continued = 0;
}

}  // namespace

std::ostream& DocumentOutput() { return std::cout; }

std::unique_ptr<TerminalPort> OpenTerminalPort(const TerminalOptions& options) {
  OpenClosedStandardDescriptors();
  // Before anything here allocates.
  if (std::get_terminate() != OnTerminate) g_default_terminate = std::set_terminate(OnTerminate);
  return std::make_unique<LinuxPort>(options);
}

}  // namespace dos
