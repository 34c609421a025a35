// A built program in a fresh pseudo-terminal, watched through the terminal
// model (libvterm, an emulator that shares no code with the program's own
// renderer). The raw bytes the program wrote are kept as well, for checks
// at the byte level, with the moment each read of them came back.
#pragma once

#include <termios.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "program.h"
#include "terminal_model.h"

namespace harness {

// Starts a program as a BBS starts a door: no terminal, standard input and
// output on the descriptors given (standard error stays ours), in `cwd`, with
// only the environment given (NAME=value). Returns its pid, -1 when the fork
// failed; the caller reaps it.
pid_t StartDoor(const std::string& program, int stdin_fd, int stdout_fd, const std::string& cwd,
                std::vector<std::string> env);

struct PtyOptions {
  std::string program;             // path of the executable
  std::vector<std::string> args;   // after argv[0]
  std::string cwd;                 // working directory of the child; empty: ours
  // Set in the child's environment after the defaults (ChildEnvironment in
  // program.h); TERM is xterm-256color unless given here.
  Environment env;
  int cols = 80;
  int rows = 25;
  // Standard input from a pipe in place of the terminal (standard output
  // stays on the terminal): Type writes into the pipe, CloseInput ends it.
  bool stdin_pipe = false;
  // Standard input closed, as a shell's <&- leaves it.
  bool stdin_closed = false;
  // The emulator decodes UTF-8; off, it takes one byte per character, as a
  // CP437 terminal does.
  bool emulator_utf8 = true;
  // The child's RLIMIT_FSIZE in bytes (-1: ours), with SIGXFSZ at its
  // default action, as a shell's ulimit -f gives it.
  long file_size_limit = -1;
  // Standard error on the terminal too, as a login gives it; else it is a
  // pipe of its own (Stderr), kept off the screen.
  bool stderr_on_terminal = false;
};

// How long a test waits for a program to end that must end at once (an end
// signal, a hang-up, a kill): far beyond the program's own 300 ms for a
// stalled terminal, so a loaded machine never fails the test, and far short
// of the "never" that the test is there to rule out.
constexpr int kPromptEndMs = 5000;

using readback::CellColour;

class PtySession {
 public:
  explicit PtySession(const PtyOptions& options);
  ~PtySession();  // a child still running is killed
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Sends bytes as typed keys (to the terminal, or to the stdin pipe).
  void Type(std::string_view bytes);
  // Ends the stdin pipe (stdin_pipe mode only).
  void CloseInput();

  // Pumps output into the emulator until pred() holds, the child has ended
  // (its last output is read first) or the timeout passes. Returns pred().
  bool WaitUntil(const std::function<bool()>& pred, int timeout_ms = 5000);
  // WaitUntil the text appears anywhere on the emulated screen.
  bool WaitFor(std::string_view text, int timeout_ms = 5000);
  // Pumps output until the child ends; false on timeout.
  bool WaitExit(int timeout_ms = 5000);

  // Suspends the terminal's output as Ctrl-S on a real terminal does, or a
  // link that stalled: the program's writes no longer go anywhere.
  void SuspendOutput(bool suspend);
  // Waits for the child's end without reading its output, as a terminal
  // that stopped reading (a stalled link) would; false on timeout.
  bool WaitExitUnread(int timeout_ms);

  bool Exited() const { return exited_; }
  // Exit status after a normal exit, -1 otherwise (running, or a signal).
  int ExitStatus() const;
  // The signal that killed the child, 0 if none.
  int TermSignal() const;
  pid_t Pid() const { return pid_; }
  // The terminal's foreground process group (a job a shell started).
  pid_t ForegroundGroup() const;

  // The screen as the terminal model shows it (see terminal_model.h). Rows and
  // columns count from 0.
  const readback::TerminalModel& Screen() const { return screen_; }
  int Rows() const { return screen_.Rows(); }
  int Cols() const { return screen_.Cols(); }
  std::string Cell(int row, int col) const { return screen_.Cell(row, col); }
  std::string Row(int row) const { return screen_.Row(row); }
  std::string ScreenText() const { return screen_.ScreenText(); }
  CellColour Colour(int row, int col) const { return screen_.Colour(row, col); }
  std::pair<int, int> Cursor() const { return screen_.Cursor(); }

  // Everything the program wrote to the terminal so far, and the number of
  // reads it arrived in (close to the number of its write bursts, since we
  // read as soon as output is ready, but reads may join or split writes).
  const std::string& Raw() const { return raw_; }
  std::size_t Chunks() const { return chunks_; }
  // When the child was started, and when the last read of its output came
  // back: the times a measurement of its answers takes.
  std::chrono::steady_clock::time_point StartedAt() const { return started_at_; }
  std::chrono::steady_clock::time_point LastReadAt() const { return last_read_at_; }
  // What the program wrote to standard error (kept off the screen).
  const std::string& Stderr() const { return stderr_; }

  // New window size: the terminal's (which signals SIGWINCH) and the emulator's.
  void Resize(int cols, int rows);
  void Signal(int sig);
  // Closes the master side: the terminal hangs up under the program.
  void HangUp();
  // The terminal's settings as they stand now (read through a slave
  // descriptor we keep open); empty after a hang-up.
  std::optional<termios> Termios() const;

 private:
  // Reads what is ready, waiting up to timeout_ms for the first bytes;
  // returns true when something was read.
  bool Pump(int timeout_ms);
  // Reads whatever the child left after it ended.
  void Drain();
  void Reap(bool block);
  void Feed(const char* bytes, std::size_t n);

  pid_t pid_ = -1;
  int master_ = -1;
  int slave_ = -1;     // kept open: termios after exit, and no lost output
  int stdin_w_ = -1;   // write end of the stdin pipe
  int stderr_r_ = -1;  // read end of the stderr pipe
  bool exited_ = false;
  int wait_status_ = 0;
  readback::TerminalModel screen_;
  std::string raw_;
  std::size_t chunks_ = 0;
  std::chrono::steady_clock::time_point started_at_;
  std::chrono::steady_clock::time_point last_read_at_;
  std::string stderr_;
};

}  // namespace harness
