#include "console.h"

#include <cstdint>
#include <new>
#include <string>

#include "files.h"

namespace dos {

namespace {

constexpr std::size_t kLineLimit = 126;  // characters a typed line may hold
constexpr std::uint8_t kBackspace = 0x08;
constexpr std::uint8_t kEnter = 0x0D;
constexpr std::uint8_t kEscape = 0x1B;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

int DigitValue(char c, int base) {
  int d = c >= '0' && c <= '9' ? c - '0'
        : c >= 'a' && c <= 'f' ? c - 'a' + 10
        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                               : 99;
  return d < base ? d : -1;
}

// The first word of a line as a 32-bit number, or false: an optional sign,
// then decimal digits or "$" and hex digits.
bool ParseInteger(std::string_view word, std::int32_t& value) {
  bool negative = false;
  if (!word.empty() && (word[0] == '+' || word[0] == '-')) {
    negative = word[0] == '-';
    word.remove_prefix(1);
  }
  int base = 10;
  if (!word.empty() && word[0] == '$') {
    base = 16;
    word.remove_prefix(1);
  }
  if (word.empty()) return false;
  std::uint64_t magnitude = 0;
  for (char c : word) {
    int digit = DigitValue(c, base);
    if (digit < 0) return false;
    magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    if (magnitude > UINT32_MAX) return false;
  }
  // Hex is read as the 32-bit pattern it spells: $FFFFFFFF is -1.
  std::int64_t number = base == 16 ? static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude))
                                   : static_cast<std::int64_t>(magnitude);
  if (negative) number = -number;
  if (number < INT32_MIN || number > INT32_MAX) return false;
  value = static_cast<std::int32_t>(number);
  return true;
}

}  // namespace

Console::Console(Host& host, IoStatus& io, Mode mode)
    : host_(host), io_(io), mode_(mode), decoder_(host.Utf8Input(), host.EscapeDelayMs()) {}

void Console::ClrScr() {
  ++clears_;
  screen_.Clear(colour_);
}

void Console::TextColor(int colour) { colour_ = static_cast<std::uint8_t>(colour & 0x0F); }

void Console::NormVideo() { colour_ = TerminalDefault; }

// A signal cuts the wait short but does not end the program here: what the
// program is in the middle of (an install writing its second file) is
// finished first, and the next key wait ends it.
void Console::Delay(int ms) {
  host_.Present(screen_);
  host_.Sleep(ms);
}

void Console::PollBreak() {
  if (host_.Interrupted()) Break();
  const std::int64_t now = host_.NowMs();
  if (now - break_polled_ms_ < kBreakPollMs) return;
  break_polled_ms_ = now;
  if (BreakPending()) Break();
}

bool Console::BreakPending() {
  if (host_.Interrupted()) return true;
  // On the screen, Ctrl-Break is also a key: what was typed meanwhile is
  // looked at (it stays for the reads that follow).
  if (mode_ != Mode::Screen) return false;
  InputEvent event = host_.WaitInput(kBreakLookMs);
  if (event.kind == InputEvent::Kind::Interrupt) return true;
  if (event.kind == InputEvent::Kind::Bytes) decoder_.Feed(event.bytes, host_.NowMs());
  return decoder_.HoldsBreak();
}

void Console::Break() {
  throw ProgramEnd{255, mode_ == Mode::Screen ? "^C" : ""};
}

Key Console::NextKey() {
  host_.Present(screen_);
  for (;;) {
    if (host_.Interrupted()) Break();
    if (auto key = decoder_.Next(host_.NowMs())) {
      if (key->kind == Key::Kind::Break) Break();
      return *key;
    }
    int timeout = -1;
    if (auto deadline = decoder_.Deadline()) {
      timeout = static_cast<int>(std::max<std::int64_t>(0, *deadline - host_.NowMs()));
    }
    InputEvent event = host_.WaitInput(timeout);
    switch (event.kind) {
      case InputEvent::Kind::Bytes:
        decoder_.Feed(event.bytes, host_.NowMs());
        break;
      case InputEvent::Kind::Timeout:
        break;
      case InputEvent::Kind::Interrupt:
        Break();
      case InputEvent::Kind::EndOfInput:
        // Keys already typed still count; after them there is nothing to wait for.
        decoder_.EndOfInput();
        if (auto key = decoder_.Next(host_.NowMs())) {
          if (key->kind == Key::Kind::Break) Break();
          return *key;
        }
        Break();
    }
  }
}

std::uint8_t Console::ReadKey() {
  if (!queued_.empty()) {
    std::uint8_t code = queued_.front();
    queued_.pop_front();
    return code;
  }
  Key key = NextKey();
  // Pasted text is never read as keys: only a line input takes it.
  while (key.kind == Key::Kind::Pasted) key = NextKey();
  if (key.kind == Key::Kind::Extended) {
    queued_.push_back(key.code);
    return 0;
  }
  return key.code;
}

void Console::WriteText(std::string_view text) {
  if (io_.Pending() != 0) return;
  if (mode_ == Mode::Plain) {
    host_.WritePlain(PlainForm(text));
    if (host_.PlainWriteFailed()) io_.Fail(kDiskWriteError);
    return;
  }
  for (char c : text) screen_.Put(static_cast<std::uint8_t>(c), colour_);
}

std::string Console::PlainForm(std::string_view text) const {
  const GlyphEncoding glyphs = host_.PlainGlyphs();
  std::string out;
  for (char c : text) {
    const auto ch = static_cast<std::uint8_t>(c);
    if (ch < 0x20 || ch == 0x7F) {
      out += '?';
    } else if (ch < 0x80) {
      out += c;
    } else {
      AppendGlyph(out, ch, glyphs);
    }
  }
  return out;
}

void Console::WriteChar(std::uint8_t ch) {
  char c = static_cast<char>(ch);
  WriteText(std::string_view(&c, 1));
}

void Console::WriteInteger(long value) { WriteText(std::to_string(value)); }

void Console::WriteLine(std::string_view text) {
  WriteText(text);
  if (io_.Pending() != 0) return;
  if (mode_ == Mode::Plain) {
    host_.WritePlain("\n");
    if (host_.PlainWriteFailed()) io_.Fail(kDiskWriteError);
  } else {
    screen_.NewLine();
  }
}

void Console::EraseLastEchoed() {
  int x = screen_.CursorX();
  int y = screen_.CursorY();
  if (x > 0) {
    --x;
  } else if (y > 0) {
    x = kScreenWidth - 1;
    --y;
  }
  screen_.SetCursor(x, y);
  screen_.Put(' ', colour_);
  screen_.SetCursor(x, y);
}

// Tab is a character and is kept (the screen shows it as its glyph, as it
// does stored names); the other control bytes are no text and are dropped.
std::string Console::ReadEchoedLine() {
  std::string line;
  for (;;) {
    // The scan code of a key that ReadKey gave as 0 and nobody read is a
    // character here, as under DOS.
    Key key = Key{Key::Kind::Char, 0};
    if (!queued_.empty()) {
      key.code = queued_.front();
      queued_.pop_front();
    } else {
      key = NextKey();
    }
    const std::uint8_t ch = key.code;
    if (key.kind == Key::Kind::Extended) continue;  // a key without a character
    if (key.kind == Key::Kind::Char && ch == kEnter) {
      screen_.NewLine();
      return line;
    } else if (key.kind == Key::Kind::Char && ch == kBackspace) {
      if (!line.empty()) {
        line.pop_back();
        EraseLastEchoed();
      }
    } else if (key.kind == Key::Kind::Char && ch == kEscape) {
      while (!line.empty()) {
        line.pop_back();
        EraseLastEchoed();
      }
    } else if ((ch >= 0x20 || ch == '\t') && ch != 0x7F && line.size() < kLineLimit) {
      line += static_cast<char>(ch);
      screen_.Put(ch, colour_);
    }
  }
}

std::string Console::ReadTextLine(std::size_t capacity) {
  if (io_.Pending() != 0) return {};
  std::string line = ReadEchoedLine();
  if (line.size() > capacity) line.resize(capacity);
  return line;
}

std::int32_t Console::ReadIntegerLine() {
  if (io_.Pending() != 0) return 0;
  std::string line;
  std::size_t start;
  do {
    line = ReadEchoedLine();
    start = 0;
    while (start < line.size() && IsBlank(line[start])) ++start;
  } while (start == line.size());
  std::size_t end = start;
  while (end < line.size() && !IsBlank(line[end])) ++end;
  std::int32_t value = 0;
  if (!ParseInteger(std::string_view(line).substr(start, end - start), value)) {
    io_.Fail(kInvalidNumericFormat);
    return 0;
  }
  return value;
}

void Console::ExitProgram(int code) { throw ProgramEnd{code, ""}; }

void Console::CheckIo(unsigned line) {
  if (int code = io_.Pending(); code != 0) {
    throw ProgramEnd{code, FatalReport(code, line)};
  }
}

void Console::EndInUse(const std::string& dos_name, int blank_lines_after, unsigned line) {
  WriteLine(InUseMessage(dos_name));
  for (int i = 0; i < blank_lines_after; ++i) WriteLine();
  io_.Fail(kAccessDenied);
  CheckIo(line);
}

void Console::Finish(const ProgramEnd& end) {
  const bool screen = mode_ == Mode::Screen;
  host_.End(screen ? &screen_ : nullptr, end.tail.empty() ? end.tail : end.tail + (screen ? "\r\n" : "\n"));
  if (!screen || end.tail.empty()) return;
  // Kept in the screen model too, as it now stands on the terminal.
  for (char c : end.tail) screen_.Put(static_cast<std::uint8_t>(c), TerminalDefault);
  screen_.NewLine();
}

int RunProgram(Console& console, const std::function<void()>& body) {
  ProgramEnd end{0, ""};
  try {
    body();
  } catch (const ProgramEnd& e) {
    end = e;
  } catch (const std::bad_alloc&) {
    // Out of memory ends the run as Turbo Pascal's heap overflow did; the
    // unwinding has released the files and what they held.
    end = ProgramEnd{kHeapOverflow, FatalReport(kHeapOverflow, 0)};
  }
  try {
    console.Finish(end);
  } catch (const std::bad_alloc&) {
    // Still no memory for the last frame: the host's own end restores the terminal.
  }
  return end.status;
}

}  // namespace dos
