// The host of a real session: the terminal (or piped input) on the process's
// standard input and output. It owns the terminal's set-up and its restore on
// every way out, turns SIGINT, SIGTERM and SIGHUP into an interrupt the
// console sees at its next wait, and gives the terminal back to the shell
// for a job-control stop.
#pragma once

#include <termios.h>

#include <string>
#include <string_view>

#include "host.h"
#include "renderer.h"
#include "terminal_options.h"

namespace dos {

class TerminalHost : public Host {
 public:
  explicit TerminalHost(const TerminalOptions& options);
  ~TerminalHost() override;
  TerminalHost(const TerminalHost&) = delete;
  TerminalHost& operator=(const TerminalHost&) = delete;

  InputEvent WaitInput(int timeout_ms) override;
  void Present(const Screen& screen) override;
  bool Sleep(int ms) override;
  bool Interrupted() override;
  void WritePlain(std::string_view bytes) override;
  void Ending() override { ending_ = true; }
  bool PlainWriteFailed() const override { return plain_failed_; }
  void Restore() override;
  std::int64_t NowMs() override;
  bool Utf8Input() const override { return options_.utf8; }
  int EscapeDelayMs() const override { return options_.escape_delay_ms; }

 private:
  // Handles a resize, stop, continue or end noted by the handlers; true when
  // interrupted.
  bool TakeSignals();
  bool TooSmall() const;
  void Show();
  // Writes all of bytes unless the terminal is gone, or an end is under way
  // and the terminal does not take them in time; false then.
  bool Send(std::string_view bytes);
  ssize_t WriteSome(std::string_view bytes);
  void EnterRawMode();
  void LeaveRawMode();
  // A job-control stop: the terminal back as found, stopped until the shell
  // continues us, then raw again and the screen repainted.
  void StopForShell();
  void Continued();
  void ReadWindowSize();

  TerminalOptions options_;
  Renderer renderer_;
  Screen last_;  // the screen of the last frame, to repaint after a resize
  int out_ = -1;                  // where frames go
  bool nonblocking_out_ = false;  // out_ is a terminal opened anew, nonblocking
  bool timed_writes_ = false;  // out_ blocks: each write runs under a ticking timer
  bool raw_ = false;
  bool paste_on_ = false;   // the terminal's bracketed-paste mode is on
  bool ending_ = false;     // the program is ending: every write is bounded
  std::int64_t end_deadline_ = -1;
  bool restored_ = false;
  bool plain_failed_ = false;
  bool presented_ = false;
  termios saved_{};
  int cols_ = kScreenWidth;
  int rows_ = kScreenHeight;
};

}  // namespace dos
