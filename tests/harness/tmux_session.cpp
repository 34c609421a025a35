/*
 * Drives a program in a tmux pane by running the tmux client once for each request. Start sets the
 * server's options and creates the session, which the key, capture and format calls then address
 * by its fixed name. The waiting methods poll through those same calls, and the destructor kills
 * the server along with whatever still runs in it.
 */
#include "tmux_session.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace harness {

// The process id keeps the servers of test processes running side by side apart; objects within
// one process get the same socket name.
TmuxSession::TmuxSession(std::string binary)
    : binary_(std::move(binary)), socket_("yrk-test-" + std::to_string(getpid())) {}

TmuxSession::~TmuxSession() { Command({"kill-server"}); }

Ran TmuxSession::Command(const std::vector<std::string>& args) const {
  std::vector<std::string> words = {"-L", socket_, "-f", "/dev/null"};
  words.insert(words.end(), args.begin(), args.end());
  // The pane gets what the session states, not another tmux's settings or
  // a locale of ours; capture-pane hands back UTF-8. The server that the
  // first command starts keeps that command's output open: the client's
  // end is the end of the run.
  return Run(binary_, words, {{"LANG", "C.UTF-8"}});
}

bool TmuxSession::Start(const std::string& dir, const std::string& program, const std::string& locale,
                        const std::string& terminal) const {
  // Each lone ";" ends one tmux command, so a single client call sets the options before
  // new-session makes the pane. Set afterwards, remain-on-exit could come too late for a program
  // that ends at once.
  std::vector<std::string> args = {"set-option", "-g", "default-terminal", terminal,  ";",
                                   "set-option", "-g", "remain-on-exit",   "on",      ";",
                                   "set-option", "-g", "default-shell",    "/bin/sh", ";"};
  // The server takes its global environment from the client that starts it, which Command gives a
  // LANG, so a pane without one needs it removed.
  if (locale.empty()) args.insert(args.end(), {"set-environment", "-g", "-u", "LANG", ";"});
  args.insert(args.end(), {"new-session", "-d", "-s", "yrk", "-x", "80", "-y", "25", "-c", dir});
  if (!locale.empty()) args.insert(args.end(), {"-e", "LANG=" + locale});
  args.push_back("exec " + program);
  return Command(args).status == 0;
}

void TmuxSession::Keys(const std::vector<std::string>& keys) const {
  std::vector<std::string> args = {"send-keys", "-t", "yrk"};
  args.insert(args.end(), keys.begin(), keys.end());
  Command(args);
}

// With -l the text "Enter" is typed as five letters instead of pressing the key.
void TmuxSession::Text(const std::string& text) const { Command({"send-keys", "-t", "yrk", "-l", text}); }

std::vector<std::string> TmuxSession::Capture(bool colours) const {
  std::vector<std::string> args = {"capture-pane", "-p", "-t", "yrk"};
  if (colours) args.push_back("-e");
  const std::string text = Command(args).output;
  std::vector<std::string> rows;
  // Blank rows are kept and the closing newline adds none: "a\n\nb\n" gives "a", "" and "b".
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    rows.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // Padding to 25 lets a predicate index any row of the screen even when the capture came back
  // short or empty.
  rows.resize(25);
  return rows;
}

std::string TmuxSession::Format(const std::string& format) const {
  std::string out = Command({"display-message", "-p", "-t", "yrk", format}).output;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

bool TmuxSession::WaitUntil(const std::function<bool(const std::vector<std::string>&)>& pred, int timeout_ms) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // The test comes before the deadline check, so the pane is looked at once even with a timeout
    // of 0.
    if (pred(Capture())) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

int TmuxSession::WaitDead(int timeout_ms) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (Format("#{pane_dead}") == "1") return std::atoi(Format("#{pane_dead_status}").c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

std::vector<std::string> TmuxSession::AttachArgs() const {
  return {"-L", socket_, "-f", "/dev/null", "attach", "-t", "yrk"};
}

std::string TmuxSession::Dump() const {
  std::string out;
  for (const std::string& row : Capture()) out += row + "\n";
  return out;
}

}  // namespace harness
