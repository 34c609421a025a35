// The host terminal under the terminal policy (terminal.h): the few
// mechanisms a session needs of the machine, one implementation per host
// (console/linux/terminal.cpp, console/windows/terminal.cpp). What to draw,
// when, in which order, and how long an ending may take are the policy's;
// a port only does what it is told.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "screen.h"
#include "terminal_options.h"

namespace dos {

// Where a port's bytes go: the policy's writer, which bounds an ending.
class ByteWriter {
 public:
  virtual ~ByteWriter() = default;
  // Writes all of bytes; false when the terminal did not take them.
  virtual bool Write(std::string_view bytes) = 0;
};

class TerminalPort {
 public:
  virtual ~TerminalPort() = default;

  // What one wait ended with.
  struct Wake {
    enum class Kind : std::uint8_t {
      Input,       // bytes (terminal bytes, or key events as the key decoder reads them)
      Timeout,     // the time ran out
      InputEnded,  // the input is at its end or gone
      Noted,       // a signal or a resize was noted: look at TakeNotes and wait again
    };
    Kind kind;
    std::string bytes;  // for Input
  };
  // What the host's signals (or its console) reported since the last look.
  struct Notes {
    bool resized = false;
    bool stop = false;       // a job-control stop was asked for
    bool continued = false;  // the process was continued after a stop it did not see
  };
  // One write's worth of drawing, in this order.
  struct Frame {
    bool paste_on = false;               // turn bracketed paste on first
    const Screen* screen = nullptr;      // the screen, or when null:
    std::string_view notice;             // this line in place of the screen
  };
  // Handing the terminal back, in this order.
  struct HandBack {
    bool next_line = false;     // to the start of the line below (after a notice)
    bool reset = false;         // the terminal's own colours and a visible cursor
    bool below_screen = false;  // the cursor below the screen (for the shell's prompt)
    bool paste_off = false;     // bracketed paste off
  };
  // The result of one attempt to write.
  struct Wrote {
    enum class Kind : std::uint8_t { Some, Stalled, Gone };
    Kind kind;
    std::size_t count = 0;  // for Some
  };

  // Raw mode: every key as typed. EnterRaw takes the terminal's modes of
  // the moment as the ones to put back when it was not raw; false where
  // the input is no terminal. LeaveRaw puts the modes (and on a console
  // its colours and code page) back as found, without waiting for output
  // to drain; after it, output is plain.
  virtual bool EnterRaw() = 0;
  virtual void LeaveRaw() = 0;
  // Waits up to timeout_ms (negative: without limit) for input (when
  // read_input) or for a signal. A port may wake early with Noted.
  virtual Wake Wait(int timeout_ms, bool read_input) = 0;
  virtual Notes TakeNotes() = 0;
  // The window's size; it also tells a port how its output moves the cursor.
  virtual void ReadWindowSize(int& cols, int& rows) = 0;
  // A monotonic clock in milliseconds (the steady clock; tests set their own).
  virtual std::int64_t NowMs();

  // Draws; bytes go through out. False when the drawing was cut short.
  virtual bool Present(const Frame& frame, ByteWriter& out) = 0;
  virtual bool PutBack(const HandBack& back, ByteWriter& out) = 0;
  // What the terminal shows is unknown: the next frame draws it whole.
  virtual void Invalidate() = 0;

  // One attempt to write plain bytes, and a wait (up to timeout_ms,
  // negative: without limit) for the output to take more after a stall;
  // the wait also ends on a signal.
  virtual Wrote WriteSome(std::string_view bytes) = 0;
  virtual void AwaitOutput(int timeout_ms) = 0;

  // Whether a job-control shell would continue the process after a stop.
  virtual bool ShellWouldContinue() = 0;
  // Stops the process; returns once it is continued.
  virtual void StopProcess() = 0;

  // Typed text arrives as UTF-8 (otherwise as CP437 bytes).
  virtual bool Utf8Input() const = 0;
  // How plain bytes show the CP437 characters above 0x7F.
  virtual GlyphEncoding PlainGlyphs() const { return GlyphEncoding::Utf8; }
  // How long an unfinished key sequence waits for its remaining bytes.
  virtual int EscapeDelayMs() const = 0;
};

// The port of this host, on the process's standard input and output.
std::unique_ptr<TerminalPort> OpenTerminalPort(const TerminalOptions& options);

// Standard output for a UTF-8 document (an export): on a Windows console it
// is written as characters (UTF-16), which no console code page can garble;
// to a file or a pipe, and on a terminal, the bytes as they are.
std::ostream& DocumentOutput();

}  // namespace dos
