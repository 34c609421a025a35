#include "terminal.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "cp437.h"
#include "end_signal.h"
#include "keys.h"
#include "small_window.h"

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
  bool out_mode_set = false;
  DWORD out_mode = 0;
  bool code_page_set = false;
  UINT code_page = 0;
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
  if (s.out_mode_set) SetConsoleMode(s.out, s.out_mode);
  if (s.code_page_set) SetConsoleOutputCP(s.code_page);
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
// they do on a pipe under POSIX.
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

// The character set of the output: YRK_CHARSET when set, otherwise what the
// console shows (raw CP437 where its code page is 437, else UTF-8); output
// that is no console follows the options (the locale).
bool ChooseUtf8(const TerminalOptions& options, bool console_out) {
  if (options.charset_forced || !console_out) return options.utf8;
  return GetConsoleOutputCP() != kCp437;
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

TerminalHost::TerminalHost(const TerminalOptions& options)
    : options_(options),
      in_(GetStdHandle(STD_INPUT_HANDLE)),
      out_(GetStdHandle(STD_OUTPUT_HANDLE)),
      console_in_([this] {
        DWORD mode;
        return GetConsoleMode(in_, &mode) != 0;
      }()),
      console_out_([this] {
        DWORD mode;
        return GetConsoleMode(out_, &mode) != 0;
      }()),
      utf8_(ChooseUtf8(options, console_out_ && options.screen)),
      // In CP437 mode bytes 0x80 to 0x9F go out raw: the console makes
      // characters of them through its code page, 437 then, before it looks
      // for control sequences, and redirected output is a door's.
      renderer_(utf8_                    ? GlyphEncoding::Utf8
                : options.charset_forced ? options.glyphs
                                         : GlyphEncoding::Cp437,
                options.full_repaint) {
  if (g_wake == nullptr) g_wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ClearEndSignal();
  ResetEvent(g_wake);
  SetConsoleCtrlHandler(OnControl, TRUE);
  if (!console_in_) StartRedirectedInput(in_);
  if (!options_.screen) return;

  SavedConsole& s = g_saved;
  s.in = in_;
  s.out = out_;
  SetUnhandledExceptionFilter(OnCrash);
  if (console_in_ && GetConsoleMode(in_, &s.in_mode)) {
    // Every key, Ctrl-C included, comes to the program as typed: no echo, no
    // line editing, no Ctrl-C event; window size changes are reported.
    s.in_mode_set = SetConsoleMode(in_, ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS |
                                            (s.in_mode & ENABLE_QUICK_EDIT_MODE)) != 0;
  }
  if (console_out_ && GetConsoleMode(out_, &s.out_mode)) {
    s.out_mode_set = SetConsoleMode(out_, ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING |
                                              DISABLE_NEWLINE_AUTO_RETURN) != 0;
    // Without the automatic return, a line feed only moves the cursor down.
    if (s.out_mode_set) renderer_.SetLineFeed(Renderer::LineFeed::KeepsColumn);
    s.code_page = GetConsoleOutputCP();
    UINT wanted = utf8_ ? CP_UTF8 : kCp437;
    if (s.code_page != wanted) s.code_page_set = SetConsoleOutputCP(wanted) != 0;
    CONSOLE_SCREEN_BUFFER_INFO info;
    s.look_saved = GetConsoleScreenBufferInfo(out_, &info) && GetConsoleCursorInfo(out_, &s.cursor);
    s.attributes = info.wAttributes;
    ReadWindowSize();
  }
}

TerminalHost::~TerminalHost() { Restore(); }

std::int64_t TerminalHost::NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Keys from the console arrive as UTF-8 made here; redirected bytes are in
// the output's character set, as on POSIX.
bool TerminalHost::Utf8Input() const { return console_in_ || utf8_; }

bool TerminalHost::ReadWindowSize() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(out_, &info)) return false;
  int cols = info.srWindow.Right - info.srWindow.Left + 1;
  int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  if (cols <= 0 || rows <= 0 || (cols == cols_ && rows == rows_)) return false;
  cols_ = cols;
  rows_ = rows;
  return true;
}

bool TerminalHost::TakeEvents() {
  if (options_.screen && console_out_ && ReadWindowSize()) {
    renderer_.Invalidate();
    if (presented_) Show();
  }
  return EndSignalPending();
}

bool TerminalHost::Interrupted() { return TakeEvents(); }

bool TerminalHost::TooSmall() const { return WindowTooSmall(cols_, rows_); }

void TerminalHost::Show() {
  if (TooSmall()) {
    Send(renderer_.Notice(TooSmallNotice(cols_, rows_)));
  } else {
    Send(renderer_.Frame(last_));
  }
}

void TerminalHost::Present(const Screen& screen) {
  last_ = screen;
  presented_ = true;
  Show();
}

// An Escape ends the batch: what follows it comes with the next read, so the
// decoder never takes the keys typed after it for a terminal sequence.
std::string TerminalHost::ReadConsoleKeys() {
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

bool TerminalHost::TakeRedirected(std::string& bytes) {
  RedirectedInput& r = *g_redirected;
  EnterCriticalSection(&r.lock);
  bytes.swap(r.bytes);
  r.bytes.clear();
  bool more = !bytes.empty() || !r.ended;
  if (!r.ended) ResetEvent(r.ready);
  LeaveCriticalSection(&r.lock);
  return more;
}

InputEvent TerminalHost::WaitInput(int timeout_ms) {
  std::int64_t deadline = timeout_ms < 0 ? -1 : NowMs() + timeout_ms;
  for (;;) {
    if (TakeEvents()) return {InputEvent::Interrupt, {}};
    std::string bytes;
    if (!console_in_ && !TakeRedirected(bytes)) return {InputEvent::EndOfInput, {}};
    if (bytes.empty()) {
      DWORD wait = INFINITE;
      if (deadline >= 0) {
        std::int64_t left = deadline - NowMs();
        if (left <= 0) return {InputEvent::Timeout, {}};
        wait = static_cast<DWORD>(left);
      }
      if (options_.screen && console_out_ && wait > kResizeLookMs) wait = kResizeLookMs;
      HANDLE handles[2] = {g_wake, console_in_ ? in_ : g_redirected->ready};
      DWORD woke = WaitForMultipleObjects(2, handles, FALSE, wait);
      if (woke == WAIT_FAILED) return {InputEvent::EndOfInput, {}};
      if (woke != WAIT_OBJECT_0 + 1) continue;
      if (!console_in_) continue;
      bytes = ReadConsoleKeys();
      if (bytes.empty()) continue;
    }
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
    if (TakeEvents()) return false;
    std::int64_t left = deadline - NowMs();
    if (left <= 0) return true;
    DWORD wait = static_cast<DWORD>(left);
    if (options_.screen && console_out_ && wait > kResizeLookMs) wait = kResizeLookMs;
    WaitForSingleObject(g_wake, wait);
  }
}

bool TerminalHost::Send(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD put = 0;
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
    if (!WriteFile(out_, bytes.data() + done, chunk, &put, nullptr) || put == 0) return false;
    done += put;
  }
  return true;
}

void TerminalHost::WritePlain(std::string_view bytes) {
  if (!Send(std::string(bytes))) plain_failed_ = true;
}

void TerminalHost::Restore() {
  if (restored_) return;
  restored_ = true;
  if (options_.screen && presented_) {
    // What follows (a report, "^C", the prompt) starts below the notice.
    if (TooSmall()) Send("\r\n");
    Send(renderer_.TerminalDefaults());
  }
  if (options_.screen) PutConsoleBack();
}

}  // namespace dos
