// A built program in a tmux pane: a server of our own on a private socket,
// one detached 80x25 session, keys sent and the pane read back through
// tmux's own commands (send-keys, capture-pane, display-message). The
// server is killed at the end.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "program.h"

namespace harness {

class TmuxSession {
 public:
  // `binary`: tmux's path (FindOnPath("tmux")).
  explicit TmuxSession(std::string binary);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Runs one tmux command line on our server.
  Ran Command(const std::vector<std::string>& args) const;

  // Starts the session running the program in `dir`; the pane stays after
  // the program ends, so that its exit status can be read. The program is
  // started through a plain sh, not the caller's $SHELL (which may be
  // nologin), and replaces it, so the pane's command is the program.
  // `locale` is the pane's LANG (none when empty), `terminal` its TERM.
  bool Start(const std::string& dir, const std::string& program, const std::string& locale = "C.UTF-8",
             const std::string& terminal = "tmux-256color") const;

  // Keys by tmux's names ("Enter", "W"), and text typed as it stands.
  void Keys(const std::vector<std::string>& keys) const;
  void Text(const std::string& text) const;

  // The pane's 25 rows; with `colours`, with the SGR sequences of the cells.
  std::vector<std::string> Capture(bool colours = false) const;
  // A display-message format (#{pane_current_command}, ...) as it expands.
  std::string Format(const std::string& format) const;

  // Polls the pane until pred(rows) holds; false on timeout.
  bool WaitUntil(const std::function<bool(const std::vector<std::string>&)>& pred, int timeout_ms = 5000) const;
  // The exit status once the pane's program has ended, -1 on timeout.
  int WaitDead(int timeout_ms = 5000) const;

  // The command line (after the binary) of a client attached to the session.
  std::vector<std::string> AttachArgs() const;

  // The pane's rows, one a line, for a failure message.
  std::string Dump() const;

 private:
  std::string binary_;
  std::string socket_;
};

}  // namespace harness
