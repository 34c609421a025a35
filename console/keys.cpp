#include "keys.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <span>
#include <string_view>

#include "cp437.h"

namespace dos {

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::uint8_t kEsc = 0x1B;

// Bracketed paste: the terminal sends ESC [ 200 ~, the text, ESC [ 201 ~.
constexpr std::uint8_t kPasteEnd[] = {kEsc, '[', '2', '0', '1', '~'};

// Modifier bits as xterm numbers them: its parameter is 1 + these.
constexpr int kShift = 1;
constexpr int kAlt = 2;
constexpr int kCtrl = 4;
constexpr int kMeta = 8;

// ----- The key table --------------------------------------------------------

enum class Form : std::uint8_t {
  None,   // an unused slot
  Csi,    // ESC [ params final
  Ss3,    // ESC O params final
  Linux,  // ESC [ [ letter: the linux console's F1 to F5
};

struct Sequence {
  Form form = Form::None;
  int number = 0;   // first parameter; 1 where a terminal may leave it out
  char final = 0;
  int implied = 0;  // modifiers the sequence stands for by itself
};

// A sequence's number where it comes with no parameter at all: st's Delete
// is CSI P, where CSI 1;2 P is xterm's Shift+F1.
constexpr int kBare = -1;

// A DOS key without a character: its scan codes as BIOS reports it plain and
// with Shift, Ctrl or Alt held (0: BIOS has none), and every sequence that
// terminals send for it.
struct KeyRow {
  std::uint8_t plain, shift, ctrl, alt;
  std::array<Sequence, 5> sent;
};

constexpr Form C = Form::Csi;
constexpr Form S = Form::Ss3;
constexpr Form L = Form::Linux;

constexpr KeyRow kKeys[] = {
    // F1 to F12. xterm, tmux and VTE send SS3 P..S and CSI 15~ on, with
    // modifiers CSI 1;m P and CSI 15;m ~; rxvt sends CSI 11~ to 14~; the
    // linux console CSI [A to [E and, for Shift+F3 up, CSI 25~ on.
    {0x3B, 0x54, 0x5E, 0x68, {{{S, 1, 'P'}, {C, 1, 'P'}, {C, 11, '~'}, {L, 1, 'A'}}}},
    {0x3C, 0x55, 0x5F, 0x69, {{{S, 1, 'Q'}, {C, 1, 'Q'}, {C, 12, '~'}, {L, 1, 'B'}}}},
    {0x3D, 0x56, 0x60, 0x6A,
     {{{S, 1, 'R'}, {C, 1, 'R'}, {C, 13, '~'}, {L, 1, 'C'}, {C, 25, '~', kShift}}}},
    {0x3E, 0x57, 0x61, 0x6B,
     {{{S, 1, 'S'}, {C, 1, 'S'}, {C, 14, '~'}, {L, 1, 'D'}, {C, 26, '~', kShift}}}},
    {0x3F, 0x58, 0x62, 0x6C, {{{C, 15, '~'}, {L, 1, 'E'}, {C, 28, '~', kShift}}}},
    {0x40, 0x59, 0x63, 0x6D, {{{C, 17, '~'}, {C, 29, '~', kShift}}}},
    {0x41, 0x5A, 0x64, 0x6E, {{{C, 18, '~'}, {C, 31, '~', kShift}}}},
    {0x42, 0x5B, 0x65, 0x6F, {{{C, 19, '~'}, {C, 32, '~', kShift}}}},
    {0x43, 0x5C, 0x66, 0x70, {{{C, 20, '~'}, {C, 33, '~', kShift}}}},
    {0x44, 0x5D, 0x67, 0x71, {{{C, 21, '~'}, {C, 34, '~', kShift}}}},
    {0x85, 0x87, 0x89, 0x8B, {{{C, 23, '~'}}}},
    {0x86, 0x88, 0x8A, 0x8C, {{{C, 24, '~'}}}},
    // Cursor keys: CSI and SS3 forms, rxvt's Shift (CSI a..d) and Ctrl
    // (SS3 a..d) arrows.
    {0x48, 0x48, 0x8D, 0x98, {{{C, 1, 'A'}, {S, 1, 'A'}, {C, 1, 'a', kShift}, {S, 1, 'a', kCtrl}}}},
    {0x50, 0x50, 0x91, 0xA0, {{{C, 1, 'B'}, {S, 1, 'B'}, {C, 1, 'b', kShift}, {S, 1, 'b', kCtrl}}}},
    {0x4D, 0x4D, 0x74, 0x9D, {{{C, 1, 'C'}, {S, 1, 'C'}, {C, 1, 'c', kShift}, {S, 1, 'c', kCtrl}}}},
    {0x4B, 0x4B, 0x73, 0x9B, {{{C, 1, 'D'}, {S, 1, 'D'}, {C, 1, 'd', kShift}, {S, 1, 'd', kCtrl}}}},
    // Home and End: xterm, tmux and linux (1~ 4~), rxvt (7~ 8~), ANSI-BBS
    // (CSI K for End, CSI L for Ctrl+Home).
    {0x47, 0x47, 0x77, 0x97,
     {{{C, 1, 'H'}, {S, 1, 'H'}, {C, 1, '~'}, {C, 7, '~'}, {C, 1, 'L', kCtrl}}}},
    {0x4F, 0x4F, 0x75, 0x9F, {{{C, 1, 'F'}, {S, 1, 'F'}, {C, 4, '~'}, {C, 8, '~'}, {C, 1, 'K'}}}},
    // PgUp, PgDn, Insert, Delete; SyncTERM's CSI V, CSI U and CSI @; st's
    // Insert CSI 4 h (insert mode set) and Delete CSI P (delete a character).
    {0x49, 0x49, 0x84, 0x99, {{{C, 5, '~'}, {C, 1, 'V'}}}},
    {0x51, 0x51, 0x76, 0xA1, {{{C, 6, '~'}, {C, 1, 'U'}}}},
    {0x52, 0x52, 0x92, 0xA2, {{{C, 2, '~'}, {C, 1, '@'}, {C, 4, 'h'}}}},
    {0x53, 0x53, 0x93, 0xA3, {{{C, 3, '~'}, {C, kBare, 'P'}}}},
    // Shift+Tab.
    {0x0F, 0x0F, 0x00, 0x00, {{{C, 1, 'Z'}}}},
};

// Alt+key: each row of the keyboard has consecutive scan codes.
struct AltRow {
  const char* keys;
  std::uint8_t first_scan;
};

constexpr AltRow kAltRows[] = {
    {"QWERTYUIOP", 0x10},
    {"ASDFGHJKL", 0x1E},
    {"ZXCVBNM", 0x2C},
    {"1234567890-=", 0x78},
};

// A sequence longer than this is garbage: it is dropped up to its final byte.
constexpr std::size_t kLongestSequence = 32;

// ----- Helpers --------------------------------------------------------------

constexpr Key CharKey(std::uint8_t c) { return {Key::Kind::Char, c}; }
constexpr Key ExtendedKey(std::uint8_t scan) { return {Key::Kind::Extended, scan}; }

bool IsParam(std::uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool IsIntermediate(std::uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool IsFinal(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }

std::optional<Key> AltKey(std::uint8_t c) {
  if (c >= 'a' && c <= 'z') c = static_cast<std::uint8_t>(c - 'a' + 'A');
  for (const AltRow& row : kAltRows) {
    for (int i = 0; row.keys[i] != '\0'; ++i) {
      if (row.keys[i] == c) return ExtendedKey(static_cast<std::uint8_t>(row.first_scan + i));
    }
  }
  return std::nullopt;
}

// The row's key with the modifiers held; nothing where BIOS has no code.
std::optional<Key> RowKey(const KeyRow& row, int held) {
  // BIOS gives Alt precedence over Ctrl, and Ctrl over Shift.
  const std::uint8_t scan = (held & kAlt)    ? row.alt
                            : (held & kCtrl)  ? row.ctrl
                            : (held & kShift) ? row.shift
                                              : row.plain;
  if (scan == 0) return std::nullopt;
  return ExtendedKey(scan);
}

// The parameters of a key sequence: at most two decimal numbers, the key's
// number and xterm's modifier; -1 where left out.
struct Params {
  int number = -1;
  int modifier = -1;
};

std::optional<Params> ReadParams(Bytes bytes) {
  int values[2] = {-1, -1};
  std::size_t index = 0;
  for (std::uint8_t b : bytes) {
    if (b == ';') {
      if (++index == 2) return std::nullopt;
      continue;
    }
    if (b < '0' || b > '9') return std::nullopt;
    int& value = values[index];
    value = (value < 0 ? 0 : value) * 10 + (b - '0');
    if (value > 9999) return std::nullopt;
  }
  return Params{values[0], values[1]};
}

bool AllDigits(Bytes bytes) {
  for (std::uint8_t b : bytes) {
    if ((b < '0' || b > '9') && b != ';') return false;
  }
  return true;
}

// The DOS key for a complete sequence; nothing for sequences that are no
// key DOS knows (mouse, focus, paste markers, unknown numbers).
std::optional<Key> LookUp(Form form, Bytes param_bytes, std::uint8_t final) {
  std::optional<Params> params = ReadParams(param_bytes);
  if (!params) return std::nullopt;
  int mods = 0;
  if (form == Form::Csi && params->number >= 0) {
    // rxvt ends a modified key on $ (Shift), ^ (Ctrl) or @ (both) for ~.
    switch (final) {
      case '$': mods = kShift; final = '~'; break;
      case '^': mods = kCtrl; final = '~'; break;
      case '@': mods = kCtrl | kShift; final = '~'; break;
      default: break;
    }
  }
  int number = params->number < 0 ? 1 : params->number;
  int modifier = params->modifier < 0 ? 1 : params->modifier;
  // SS3 keys have no number: konsole's lone parameter (SS3 2 S, Shift+F4)
  // is the modifier.
  if (form == Form::Ss3 && params->number >= 0 && params->modifier < 0) {
    modifier = number;
    number = 1;
  }
  if (modifier < 1 || modifier > 16) return std::nullopt;
  mods |= modifier - 1;
  if (mods & kMeta) mods |= kAlt;

  // Application keypad: SS3 and the key's character + 0x40 (M is Enter,
  // p..y the digits).
  if (form == Form::Ss3 && (final == 'M' || (final >= 'j' && final <= 'y'))) {
    return CharKey(static_cast<std::uint8_t>(final - 0x40));
  }

  // A sequence without parameters is first the key sent so, then the one
  // whose number may be left out.
  const bool bare = params->number < 0 && params->modifier < 0;
  for (int want : {kBare, number}) {
    if (want == kBare && !bare) continue;
    for (const KeyRow& row : kKeys) {
      for (const Sequence& seq : row.sent) {
        if (seq.form != form || seq.number != want || seq.final != final) continue;
        return RowKey(row, mods | seq.implied);
      }
    }
  }
  return std::nullopt;
}

// ----- Parsing one key from the front of the pending bytes ------------------

struct Step {
  std::size_t used = 0;      // bytes that make up the key; 0: unfinished
  std::optional<Key> key;    // nothing: the bytes are dropped
  bool paste_start = false;  // the bytes were the start marker of a paste
};

constexpr Step kUnfinished{};

Step Drop(std::size_t n) { return {n, std::nullopt}; }

Step ParseUtf8(Bytes b) {
  const Utf8Char c = DecodeUtf8(b);
  if (c.length == 0) return kUnfinished;
  // A malformed start is dropped up to the byte that resyncs.
  if (!c.value) return Drop(c.length);
  const std::optional<std::uint8_t> cp437 = UnicodeToCp437(*c.value);
  if (!cp437) return Drop(c.length);
  return {c.length, CharKey(*cp437)};
}

// b starts with ESC [.
Step ParseCsi(Bytes b) {
  if (b.size() < 3) return kUnfinished;
  if (b[2] == '[') {
    if (b.size() < 4) return kUnfinished;
    return {4, LookUp(Form::Linux, {}, b[3])};
  }
  if (b[2] == 'M') {
    // An X10 mouse report: button, column and row follow as one byte each.
    if (b.size() < 6) return kUnfinished;
    return Drop(6);
  }
  std::size_t i = 2;
  while (i < b.size() && IsParam(b[i])) ++i;
  const Bytes params = b.subspan(2, i - 2);
  bool plain = true;  // no intermediate bytes: only such sequences are keys
  for (; i < b.size(); ++i) {
    const std::uint8_t c = b[i];
    if (c == '$' && plain && !params.empty() && AllDigits(params)) {
      return {i + 1, LookUp(Form::Csi, params, c)};  // rxvt's Shift final
    }
    if (IsIntermediate(c) || IsParam(c)) {
      plain = false;
      continue;
    }
    if (IsFinal(c)) {
      if (!plain) return Drop(i + 1);
      if (c == '~' && std::string_view(reinterpret_cast<const char*>(params.data()), params.size()) == "200") {
        return {i + 1, std::nullopt, true};
      }
      return {i + 1, LookUp(Form::Csi, params, c)};
    }
    return Drop(i);  // no sequence holds this byte: start afresh at it
  }
  return kUnfinished;
}

// b starts with ESC O.
Step ParseSs3(Bytes b) {
  std::size_t i = 2;
  while (i < b.size() && IsParam(b[i])) ++i;
  if (i == b.size()) return kUnfinished;
  if (IsFinal(b[i])) return {i + 1, LookUp(Form::Ss3, b.subspan(2, i - 2), b[i])};
  if (i == 2) return {2, AltKey('O')};
  return Drop(i);
}

// b starts with ESC.
Step ParseEscape(Bytes b, bool utf8) {
  if (b.size() < 2) return kUnfinished;
  const std::uint8_t c = b[1];
  if (c == '[') return ParseCsi(b);
  if (c == 'O') return ParseSs3(b);
  // Escape, then a key that starts afresh: another Escape, a DOORWAY pair or
  // Ctrl-C, which must never be lost.
  if (c == kEsc || c == 0x00 || c == 0x03) return {1, CharKey(kEsc)};
  if (c >= 0x80 && utf8) {
    const Step rest = ParseUtf8(b.subspan(1));
    if (rest.used == 0) return kUnfinished;
    return Drop(1 + rest.used);  // Alt with a non-ASCII character: no DOS key
  }
  return {2, AltKey(c)};
}

// The key at the front of b (never empty). after_cr: the previous key was
// an Enter sent as CR, so an LF now belongs to it.
Step Parse(Bytes b, bool utf8, bool after_cr) {
  const std::uint8_t c = b[0];
  switch (c) {
    case kEsc:
      return ParseEscape(b, utf8);
    case 0x00:
      // DOORWAY mode sends every key without a character as 00 and its scan.
      if (b.size() < 2) return kUnfinished;
      return {2, ExtendedKey(b[1])};
    case 0x03:
      return {1, Key{Key::Kind::Break, 0x03}};
    case 0x08:
    case 0x7F:
      return {1, CharKey(0x08)};
    case 0x0A:
      if (after_cr) return Drop(1);
      return {1, CharKey(0x0D)};
    default:
      if (c >= 0x80 && utf8) return ParseUtf8(b);
      return {1, CharKey(c)};
  }
}

}  // namespace

// ----- Keys read as scan codes ---------------------------------------------

std::optional<Key> KeyFromScan(std::uint8_t plain_scan, bool shift, bool ctrl, bool alt) {
  for (const KeyRow& row : kKeys) {
    if (row.plain == plain_scan) {
      return RowKey(row, (shift ? kShift : 0) | (ctrl ? kCtrl : 0) | (alt ? kAlt : 0));
    }
  }
  return std::nullopt;
}

std::optional<Key> KeyWithAlt(char c) { return AltKey(static_cast<std::uint8_t>(c)); }

// ----- KeyDecoder -----------------------------------------------------------

KeyDecoder::KeyDecoder(bool utf8, int escape_ms) : utf8_(utf8), escape_ms_(escape_ms) {}

void KeyDecoder::Feed(const std::uint8_t* data, std::size_t n, std::int64_t now_ms) {
  Expire(now_ms);
  for (std::size_t i = 0; i < n; ++i) Push(data[i]);
  if (n > 0) last_byte_ms_ = now_ms;
}

std::optional<Key> KeyDecoder::Next(std::int64_t now_ms) {
  Expire(now_ms);
  if (keys_.empty()) return std::nullopt;
  const Key key = keys_.front();
  keys_.pop_front();
  return key;
}

std::optional<std::int64_t> KeyDecoder::Deadline() const {
  if (pending_.empty()) return std::nullopt;
  return last_byte_ms_ + escape_ms_;
}

void KeyDecoder::EndOfInput() {
  Settle();
  EndPaste();
}

void KeyDecoder::Push(std::uint8_t byte) {
  if (pasting_) {
    PushPasted(byte);
    return;
  }
  if (skipping_) {
    if (IsParam(byte) || IsIntermediate(byte)) return;
    skipping_ = false;
    if (IsFinal(byte)) return;
  }
  pending_.push_back(byte);
  while (!pending_.empty()) {
    const Step step = Parse(pending_, utf8_, last_was_cr_);
    if (step.used == 0) {
      if (pending_.size() > kLongestSequence) {
        pending_.clear();
        skipping_ = true;
      }
      return;
    }
    last_was_cr_ = pending_[step.used - 1] == 0x0D;
    if (step.key) keys_.push_back(*step.key);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(step.used));
    if (step.paste_start) {
      pasting_ = true;
      paste_cut_ = false;
      const std::vector<std::uint8_t> rest = std::move(pending_);
      pending_.clear();
      for (std::uint8_t b : rest) PushPasted(b);
      return;
    }
  }
}

// Inside a paste only the end marker is looked for; every other byte is text.
void KeyDecoder::PushPasted(std::uint8_t byte) {
  if (byte == kPasteEnd[paste_end_matched_]) {
    if (++paste_end_matched_ == std::size(kPasteEnd)) EndPaste();
    return;
  }
  // Not the end marker after all: the bytes held back are text.
  for (std::size_t i = 0; i < paste_end_matched_; ++i) PasteText(kPasteEnd[i]);
  paste_end_matched_ = 0;
  if (byte == kPasteEnd[0]) {
    paste_end_matched_ = 1;
    return;
  }
  PasteText(byte);
}

// Pasted text up to its first line end becomes pasted characters: printable
// ones and Tab. Other control bytes (Escape, Backspace, Ctrl-C) are text that
// no line holds, and are dropped.
void KeyDecoder::PasteText(std::uint8_t byte) {
  if (paste_cut_) return;
  if (byte == 0x0D || byte == 0x0A) {
    paste_cut_ = true;
    paste_utf8_.clear();
    return;
  }
  if (utf8_ && byte >= 0x80) {
    paste_utf8_.push_back(byte);
    while (!paste_utf8_.empty()) {
      const Step step = ParseUtf8(paste_utf8_);
      if (step.used == 0) return;
      if (step.key) keys_.push_back({Key::Kind::Pasted, step.key->code});
      paste_utf8_.erase(paste_utf8_.begin(), paste_utf8_.begin() + static_cast<std::ptrdiff_t>(step.used));
    }
    return;
  }
  paste_utf8_.clear();  // an unfinished character before this byte is dropped
  if (byte == '\t' || (byte >= 0x20 && byte != 0x7F)) keys_.push_back({Key::Kind::Pasted, byte});
}

void KeyDecoder::EndPaste() {
  pasting_ = false;
  paste_end_matched_ = 0;
  paste_utf8_.clear();
}

// Nothing has come for escape_ms: whatever is unfinished is decided, and an
// LF no longer counts as part of the Enter before it.
void KeyDecoder::Expire(std::int64_t now_ms) {
  // A paste whose end marker was lost must not swallow the keys for good.
  if (pasting_ && now_ms - last_byte_ms_ >= std::max(kPasteIdleMs, escape_ms_)) EndPaste();
  if (now_ms - last_byte_ms_ < escape_ms_) return;
  Settle();
  last_was_cr_ = false;
}

// A lone ESC is the Escape key and ESC O alone is Alt+O; any other
// unfinished sequence or character is dropped.
void KeyDecoder::Settle() {
  if (pending_.size() == 1 && pending_[0] == kEsc) {
    keys_.push_back(CharKey(kEsc));
  } else if (pending_.size() == 2 && pending_[0] == kEsc && pending_[1] == 'O') {
    keys_.push_back(*AltKey('O'));
  }
  pending_.clear();
  skipping_ = false;
}

bool KeyDecoder::HoldsBreak() const {
  return std::any_of(keys_.begin(), keys_.end(), [](const Key& key) { return key.kind == Key::Kind::Break; });
}

}  // namespace dos
