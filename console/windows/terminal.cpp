// The Windows terminal port: the console (or redirected input and output)
// of the process. Frames are drawn as console cells, as the DOS programs
// wrote video memory: one WriteConsoleOutputW for the rectangle that
// changed, the cursor placed with SetConsoleCursorPosition. Output that is
// no console gets the renderer's bytes, as a pipe does on Linux. Keys come from
// ReadConsoleInputW as scan codes. Ctrl-C, Ctrl-Break and closing the
// console window raise the end signal, as SIGINT and SIGHUP do on Linux.
#include <windows.h>

#include <algorithm>
#include <array>
#include <iostream>
#include <streambuf>
#include <string>

#include "console_keys.h"
#include "cp437.h"
#include "end_signal.h"
#include "keys.h"
#include "renderer.h"
#include "terminal_port.h"

namespace dos {

namespace {

constexpr UINT kCp437 = 437;
// The console sends no event when only its window (not its buffer) changes
// size, so waits look at the size this often.
constexpr DWORD kResizeLookMs = 250;
// How long closing the console window may take to unwind; Windows ends the
// process itself a little later.
constexpr DWORD kCloseGraceMs = 5000;

// The console as it was found, for the restore at the end and after a crash.
struct SavedConsole {
  HANDLE in = INVALID_HANDLE_VALUE;
  HANDLE out = INVALID_HANDLE_VALUE;
  bool in_mode_set = false;
  DWORD in_mode = 0;
  bool look_saved = false;
  WORD attributes = 0;
  CONSOLE_CURSOR_INFO cursor{};
};

SavedConsole g_saved;
// Set by the control handler, so a wait wakes as soon as the end is asked for.
HANDLE g_wake = nullptr;

void PutConsoleBack() {
  SavedConsole& s = g_saved;
  if (s.in_mode_set) SetConsoleMode(s.in, s.in_mode);
  if (s.look_saved) {
    SetConsoleTextAttribute(s.out, s.attributes);
    SetConsoleCursorInfo(s.out, &s.cursor);
  }
  s = SavedConsole{};
}

LONG WINAPI OnCrash(EXCEPTION_POINTERS*) {
  PutConsoleBack();
  return EXCEPTION_CONTINUE_SEARCH;
}

// Runs on a thread of its own that Windows starts for the event.
BOOL WINAPI OnControl(DWORD type) {
  RaiseEndSignal();
  SetEvent(g_wake);
  // Returning from a close, logoff or shutdown event ends the process at
  // once; waiting here lets the program unwind and restore the console first.
  if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) {
    Sleep(kCloseGraceMs);
  }
  return TRUE;
}

// Redirected input is read on a thread of its own, so waits can time out as
// they do on a pipe under Linux.
struct RedirectedInput {
  HANDLE handle = INVALID_HANDLE_VALUE;
  HANDLE ready = nullptr;  // manual reset: bytes or the end are waiting
  CRITICAL_SECTION lock;
  std::string bytes;
  bool ended = false;
};

RedirectedInput* g_redirected = nullptr;

DWORD WINAPI ReadRedirected(LPVOID) {
  RedirectedInput& r = *g_redirected;
  for (;;) {
    char buf[4096];
    DWORD got = 0;
    BOOL ok = ReadFile(r.handle, buf, sizeof buf, &got, nullptr);
    EnterCriticalSection(&r.lock);
    if (!ok || got == 0) {
      r.ended = true;
    } else {
      r.bytes.append(buf, got);
    }
    SetEvent(r.ready);
    bool ended = r.ended;
    LeaveCriticalSection(&r.lock);
    if (ended) return 0;
  }
}

void StartRedirectedInput(HANDLE handle) {
  if (g_redirected != nullptr) return;  // one reader for the process's input
  g_redirected = new RedirectedInput;
  g_redirected->handle = handle;
  g_redirected->ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  InitializeCriticalSection(&g_redirected->lock);
  HANDLE thread = CreateThread(nullptr, 0, ReadRedirected, nullptr, 0, nullptr);
  if (thread == nullptr) {
    g_redirected->ended = true;
    SetEvent(g_redirected->ready);
  } else {
    CloseHandle(thread);
  }
}

// Bytes from redirected input; false at its end.
bool TakeRedirected(std::string& bytes) {
  RedirectedInput& r = *g_redirected;
  EnterCriticalSection(&r.lock);
  bytes.swap(r.bytes);
  r.bytes.clear();
  bool more = !bytes.empty() || !r.ended;
  if (!r.ended) ResetEvent(r.ready);
  LeaveCriticalSection(&r.lock);
  return more;
}

// The character set of output that is no console, and of redirected input:
// YRK_CHARSET when set, otherwise what the console shows (CP437 where its
// code page is 437, else UTF-8); without a console, the options (the locale).
GlyphEncoding ChooseGlyphs(const TerminalOptions& options, bool console_out) {
  const bool utf8 = options.charset_forced || !console_out ? options.utf8 : GetConsoleOutputCP() != kCp437;
  if (utf8) return GlyphEncoding::Utf8;
  // In CP437 mode bytes 0x80 to 0x9F go out raw: redirected output is a door's.
  return options.charset_forced ? options.glyphs : GlyphEncoding::Cp437;
}

bool IsConsole(HANDLE handle) {
  DWORD mode;
  return GetConsoleMode(handle, &mode) != 0;
}

bool Held(DWORD state, DWORD keys) { return (state & keys) != 0; }

// F11 and F12 came after the BIOS numbered its keys: their keyboard scan
// codes differ from the codes BIOS reports for them.
std::uint8_t BiosScan(WORD scan) {
  switch (scan) {
    case 0x57: return 0x85;
    case 0x58: return 0x86;
    default: return static_cast<std::uint8_t>(scan);
  }
}

// The keypad's digit keys (7 8 9, 4 5 6, 1 2 3, 0 and its point).
bool IsKeypadDigit(WORD scan) { return scan >= 0x47 && scan <= 0x53 && scan != 0x4A && scan != 0x4E; }

}  // namespace

// The DOS pair goes as DOORWAY mode sends it: 0, then the scan code.
void AppendKeyEvent(std::string& out, const KEY_EVENT_RECORD& key, wchar_t& high_surrogate) {
  const wchar_t c = key.uChar.UnicodeChar;
  // Alt and a number on the keypad types the character as Alt is let go.
  const bool composed = !key.bKeyDown && key.wVirtualKeyCode == VK_MENU && c != 0;
  if (!key.bKeyDown && !composed) return;
  const DWORD state = key.dwControlKeyState;
  const bool shift = Held(state, SHIFT_PRESSED);
  const bool ctrl = Held(state, LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED);
  const bool alt = Held(state, LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED);
  const WORD repeat = composed || key.wRepeatCount == 0 ? 1 : key.wRepeatCount;

  std::string typed;
  if (c >= 0xD800 && c <= 0xDBFF) {
    high_surrogate = c;
    return;
  }
  if (c >= 0xDC00 && c <= 0xDFFF) {
    if (high_surrogate != 0) {
      AppendUtf8(typed, 0x10000 + ((static_cast<char32_t>(high_surrogate) - 0xD800) << 10) + (c - 0xDC00));
    }
  } else if (c == L'\t' && shift) {
    if (auto k = KeyFromScan(0x0F, shift, ctrl, alt)) typed = {'\0', static_cast<char>(k->code)};
  } else if (c != 0 && alt && !ctrl && !composed) {
    // Alt with a character key; Ctrl and Alt together are AltGr, which types
    // the character it shows.
    if (c < 0x80) {
      if (auto k = KeyWithAlt(static_cast<char>(c))) typed = {'\0', static_cast<char>(k->code)};
    }
  } else if (c != 0) {
    if (c < 0x80) {
      typed = std::string(1, static_cast<char>(c));
    } else {
      AppendUtf8(typed, c);
    }
  } else if (alt && !Held(state, ENHANCED_KEY) && IsKeypadDigit(key.wVirtualScanCode)) {
    // A digit of a character being composed with Alt, not a key of its own.
  } else if (auto k = KeyFromScan(BiosScan(key.wVirtualScanCode), shift, ctrl, alt)) {
    typed = {'\0', static_cast<char>(k->code)};
  }
  high_surrogate = 0;
  for (WORD i = 0; i < repeat; ++i) out += typed;
}

namespace {

class WindowsPort : public TerminalPort {
 public:
  explicit WindowsPort(const TerminalOptions& options);

  // The screen as cells on a console, as bytes elsewhere.
  bool Present(const Frame& frame, ByteWriter& out) override;
  bool PutBack(const HandBack& back, ByteWriter& out) override;
  void Invalidate() override;
  void ReadWindowSize(int& cols, int& rows) override;
  Notes TakeNotes() override;

  // Keys as console events, or redirected bytes read on a thread.
  Wake Wait(int timeout_ms, bool read_input) override;
  bool EnterRaw() override;
  void LeaveRaw() override { PutConsoleBack(); }

  Wrote WriteSome(std::string_view bytes) override;
  void AwaitOutput(int) override {}  // writes block until done or failed
  // A console has no job control.
  bool ShellWouldContinue() override { return false; }
  void StopProcess() override {}
  // Keys from the console arrive as UTF-8 made here; redirected bytes are
  // in the output's character set, as on Linux.
  bool Utf8Input() const override { return console_in_ || TypedTextIsUtf8(glyphs_); }
  // Plain bytes go out as redirected frames do, also to a console.
  GlyphEncoding PlainGlyphs() const override { return glyphs_; }
  int EscapeDelayMs() const override { return console_in_ ? kConsoleEscapeDelayMs : options_.escape_delay_ms; }

 private:
  using Cells = std::array<CHAR_INFO, kScreenWidth * kScreenHeight>;
  // The window's size and place in the console's buffer; false when unknown.
  bool LookAtWindow(SMALL_RECT& window);
  // Draws cells over the rectangle in which they differ from what the
  // console shows, then places the cursor.
  bool DrawCells(const Cells& cells, int width, int height, int cursor_x, int cursor_y);
  // A cell of the screen in a DOS colour, or in the console's own colours.
  static constexpr std::uint8_t kConsolesOwn = 0xFF;
  CHAR_INFO CellOf(std::uint8_t ch, std::uint8_t colour) const;
  // Typed bytes from the console's input records (empty when none of them
  // was a key with a DOS code).
  std::string ReadConsoleKeys();

  TerminalOptions options_;
  HANDLE in_;
  HANDLE out_;
  bool console_in_;       // keys from the console, not a file or pipe
  bool console_out_;      // frames to the console, not a file or pipe
  GlyphEncoding glyphs_;  // the character set of redirected output and input
  Renderer renderer_;     // for output that is no console
  SMALL_RECT window_{0, 0, kScreenWidth - 1, kScreenHeight - 1};
  WORD attributes_ = 0x07;  // the console's own colours, for the notice
  bool shown_valid_ = false;
  Cells shown_{};  // what the console shows in the screen's corner of the window
  wchar_t high_surrogate_ = 0;  // the first half of a character typed in two records
};

WindowsPort::WindowsPort(const TerminalOptions& options)
    : options_(options),
      in_(GetStdHandle(STD_INPUT_HANDLE)),
      out_(GetStdHandle(STD_OUTPUT_HANDLE)),
      console_in_(IsConsole(in_)),
      console_out_(IsConsole(out_)),
      glyphs_(ChooseGlyphs(options, console_out_ && options.screen)),
      renderer_(glyphs_, options.full_repaint) {
  if (g_wake == nullptr) g_wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ClearEndSignal();
  ResetEvent(g_wake);
  SetConsoleCtrlHandler(OnControl, TRUE);
  if (!console_in_) StartRedirectedInput(in_);
}

bool WindowsPort::EnterRaw() {
  SavedConsole& s = g_saved;
  s.in = in_;
  s.out = out_;
  SetUnhandledExceptionFilter(OnCrash);
  if (console_in_ && !s.in_mode_set && GetConsoleMode(in_, &s.in_mode)) {
    // Every key, Ctrl-C included, comes to the program as typed: no echo, no
    // line editing, no Ctrl-C event; window size changes are reported.
    s.in_mode_set = SetConsoleMode(in_, ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS |
                                            (s.in_mode & ENABLE_QUICK_EDIT_MODE)) != 0;
  }
  if (console_out_ && !s.look_saved) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    s.look_saved = GetConsoleScreenBufferInfo(out_, &info) && GetConsoleCursorInfo(out_, &s.cursor);
    if (s.look_saved) {
      s.attributes = info.wAttributes;
      attributes_ = info.wAttributes;
    }
  }
  return s.in_mode_set;
}

bool WindowsPort::LookAtWindow(SMALL_RECT& window) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!console_out_ || !GetConsoleScreenBufferInfo(out_, &info)) return false;
  if (info.srWindow.Right < info.srWindow.Left || info.srWindow.Bottom < info.srWindow.Top) return false;
  window = info.srWindow;
  return true;
}

void WindowsPort::ReadWindowSize(int& cols, int& rows) {
  if (!LookAtWindow(window_)) return;
  cols = window_.Right - window_.Left + 1;
  rows = window_.Bottom - window_.Top + 1;
}

// A window that changed its size, or moved over the buffer, is drawn anew.
TerminalPort::Notes WindowsPort::TakeNotes() {
  Notes notes;
  SMALL_RECT now;
  if (options_.screen && LookAtWindow(now)) {
    notes.resized = now.Left != window_.Left || now.Top != window_.Top || now.Right != window_.Right ||
                    now.Bottom != window_.Bottom;
  }
  return notes;
}

void WindowsPort::Invalidate() {
  shown_valid_ = false;
  renderer_.Invalidate();
}

CHAR_INFO WindowsPort::CellOf(std::uint8_t ch, std::uint8_t colour) const {
  CHAR_INFO cell{};
  cell.Char.UnicodeChar = static_cast<WCHAR>(Cp437ToUnicode(ch));
  // The screen is on the DOS black background, the colours the programs
  // start with light grey; the notice is in the console's own colours.
  if (colour == kConsolesOwn) {
    cell.Attributes = attributes_;
  } else {
    cell.Attributes = DrawnColour(colour);
  }
  return cell;
}

bool WindowsPort::DrawCells(const Cells& cells, int width, int height, int cursor_x, int cursor_y) {
  int top = height;
  int bottom = -1;
  int left = width;
  int right = -1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const CHAR_INFO& a = cells[y * width + x];
      const CHAR_INFO& b = shown_[y * width + x];
      if (shown_valid_ && a.Char.UnicodeChar == b.Char.UnicodeChar && a.Attributes == b.Attributes) continue;
      top = std::min(top, y);
      bottom = std::max(bottom, y);
      left = std::min(left, x);
      right = std::max(right, x);
    }
  }
  bool drawn = true;
  if (bottom >= 0) {
    // The rectangle's cells, from a buffer of the frame's width.
    SMALL_RECT region{static_cast<SHORT>(window_.Left + left), static_cast<SHORT>(window_.Top + top),
                      static_cast<SHORT>(window_.Left + right), static_cast<SHORT>(window_.Top + bottom)};
    drawn = WriteConsoleOutputW(out_, cells.data(), COORD{static_cast<SHORT>(width), static_cast<SHORT>(height)},
                                COORD{static_cast<SHORT>(left), static_cast<SHORT>(top)}, &region) != 0;
  }
  shown_ = cells;
  shown_valid_ = drawn;
  const COORD cursor{static_cast<SHORT>(window_.Left + std::min(cursor_x, width - 1)),
                     static_cast<SHORT>(window_.Top + std::min(cursor_y, height - 1))};
  return SetConsoleCursorPosition(out_, cursor) != 0 && drawn;
}

bool WindowsPort::Present(const Frame& frame, ByteWriter& out) {
  if (!console_out_) {
    return out.Write(frame.screen != nullptr ? renderer_.Frame(*frame.screen)
                                             : renderer_.Notice(std::string(frame.notice)));
  }
  Cells cells;
  if (frame.screen != nullptr) {
    const Screen& screen = *frame.screen;
    for (int y = 0; y < kScreenHeight; ++y) {
      for (int x = 0; x < kScreenWidth; ++x) cells[y * kScreenWidth + x] = CellOf(screen.At(x, y).ch, screen.At(x, y).colour);
    }
    if (!shown_valid_) {
      // A window larger than the screen is blank around it; row by row, as
      // the buffer may be wider than the window.
      const DWORD width = static_cast<DWORD>(window_.Right - window_.Left + 1);
      for (SHORT y = window_.Top; y <= window_.Bottom; ++y) {
        DWORD done = 0;
        FillConsoleOutputCharacterW(out_, L' ', width, COORD{window_.Left, y}, &done);
        FillConsoleOutputAttribute(out_, LightGray, width, COORD{window_.Left, y}, &done);
      }
    }
    // A window of 24 rows is given a screen only while its last row is blank.
    const int rows = std::min(kScreenHeight, window_.Bottom - window_.Top + 1);
    return DrawCells(cells, kScreenWidth, rows, screen.CursorX(), screen.CursorY());
  }
  // The notice fills a window smaller than the screen, wrapped at its width.
  const int width = std::min(kScreenWidth, window_.Right - window_.Left + 1);
  const int height = std::min(kScreenHeight, window_.Bottom - window_.Top + 1);
  const CHAR_INFO blank = CellOf(' ', kConsolesOwn);
  cells.fill(blank);
  const int shown = std::min(static_cast<int>(frame.notice.size()), width * height);
  for (int i = 0; i < shown; ++i) cells[i] = CellOf(static_cast<std::uint8_t>(frame.notice[i]), kConsolesOwn);
  shown_valid_ = false;
  const bool drawn = DrawCells(cells, width, height, shown % width, std::min(shown / width, height - 1));
  // The screen comes back whole once the window is large enough again.
  shown_valid_ = false;
  return drawn;
}

bool WindowsPort::PutBack(const HandBack& back, ByteWriter& out) {
  std::string bytes;
  if (back.next_line) bytes += "\r\n";
  // A console's colours and cursor come back with LeaveRaw; output that is
  // no console gets the renderer's reset.
  if (back.reset && !console_out_) bytes += renderer_.TerminalDefaults();
  return out.Write(bytes);
}

TerminalPort::Wrote WindowsPort::WriteSome(std::string_view bytes) {
  DWORD put = 0;
  const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
  if (!WriteFile(out_, bytes.data(), chunk, &put, nullptr) || put == 0) return {Wrote::Kind::Gone};
  return {Wrote::Kind::Some, put};
}

// An Escape ends the batch: what follows it comes with the next read, so the
// decoder never takes the keys typed after it for a terminal sequence.
std::string WindowsPort::ReadConsoleKeys() {
  std::string bytes;
  DWORD waiting = 0;
  while (GetNumberOfConsoleInputEvents(in_, &waiting) && waiting > 0) {
    INPUT_RECORD record;
    DWORD got = 0;
    if (!ReadConsoleInputW(in_, &record, 1, &got) || got == 0) break;
    if (record.EventType != KEY_EVENT) continue;
    AppendKeyEvent(bytes, record.Event.KeyEvent, high_surrogate_);
    if (!bytes.empty() && bytes.back() == '\x1b') break;
  }
  return bytes;
}

TerminalPort::Wake WindowsPort::Wait(int timeout_ms, bool read_input) {
  const bool redirected = read_input && !console_in_;
  if (redirected) {
    std::string bytes;
    if (!TakeRedirected(bytes)) return {Wake::Kind::InputEnded, {}};
    if (!bytes.empty()) return {Wake::Kind::Input, std::move(bytes)};
  }
  DWORD wait = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
  if (options_.screen && console_out_ && wait > kResizeLookMs) wait = kResizeLookMs;
  HANDLE handles[2] = {g_wake, console_in_ ? in_ : g_redirected->ready};
  const DWORD woke = WaitForMultipleObjects(read_input ? 2 : 1, handles, FALSE, wait);
  if (woke == WAIT_FAILED) return {read_input ? Wake::Kind::InputEnded : Wake::Kind::Noted, {}};
  if (woke == WAIT_TIMEOUT) return {Wake::Kind::Timeout, {}};
  if (woke != WAIT_OBJECT_0 + 1 || redirected) return {Wake::Kind::Noted, {}};
  std::string bytes = ReadConsoleKeys();
  if (bytes.empty()) return {Wake::Kind::Noted, {}};
  return {Wake::Kind::Input, std::move(bytes)};
}

}  // namespace

std::unique_ptr<TerminalPort> OpenTerminalPort(const TerminalOptions& options) {
  return std::make_unique<WindowsPort>(options);
}

namespace {

// UTF-8 text to a console as characters, each line end as CR LF (as the C
// runtime's text mode sends it to a file). Held until a flush, and a
// character cut by one waits for its remaining bytes.
class ConsoleText : public std::streambuf {
 public:
  explicit ConsoleText(HANDLE out) : out_(out) {}

 protected:
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) held_ += static_cast<char>(c);
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    held_.append(s, static_cast<std::size_t>(n));
    return n;
  }
  int sync() override {
    const std::size_t whole = WholeCharacters();
    std::wstring text;
    for (std::size_t i = 0; i < whole;) {
      const Utf8Char c = DecodeUtf8({reinterpret_cast<const std::uint8_t*>(held_.data()) + i, whole - i});
      const std::uint32_t value = c.value.value_or(U'\uFFFD');
      if (value == '\n') text += L'\r';
      if (value >= 0x10000) {
        text += static_cast<wchar_t>(0xD800 + ((value - 0x10000) >> 10));
        text += static_cast<wchar_t>(0xDC00 + ((value - 0x10000) & 0x3FF));
      } else {
        text += static_cast<wchar_t>(value);
      }
      i += c.length == 0 ? 1 : c.length;
    }
    held_.erase(0, whole);
    for (std::size_t done = 0; done < text.size();) {
      DWORD put = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1 << 14));
      if (!WriteConsoleW(out_, text.data() + done, chunk, &put, nullptr) || put == 0) return -1;
      done += put;
    }
    return 0;
  }

 private:
  // The bytes held that end on a whole character.
  std::size_t WholeCharacters() const {
    std::size_t end = held_.size();
    std::size_t back = 0;
    while (back < 4 && back < end && (static_cast<unsigned char>(held_[end - 1 - back]) & 0xC0) == 0x80) ++back;
    if (back < end) {
      const auto lead = static_cast<unsigned char>(held_[end - 1 - back]);
      const std::size_t wanted = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      if (wanted > back + 1) return end - 1 - back;
    }
    return end;
  }

  HANDLE out_;
  std::string held_;
};

}  // namespace

std::ostream& DocumentOutput() {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!IsConsole(out)) return std::cout;
  static ConsoleText text(out);
  static std::ostream console(&text);
  return console;
}

}  // namespace dos
