// Terminal input bytes to DOS keys. The decoder is pure: it is fed bytes and
// the time they arrived, and hands out keys as DOS ReadKey sees them (a
// character, or 0 followed by a BIOS scan code). Text the terminal marks as
// pasted (bracketed paste) comes out as pasted characters, which only a line
// input takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace dos {

struct Key {
  enum class Kind : std::uint8_t {
    Char,      // code is the CP437 character
    Extended,  // a key without a character: code is its scan code
    Break,     // Ctrl-C, which ends the program as Ctrl-Break
    Pasted,    // code is a CP437 character of pasted text, up to its first line end
  };
  Kind kind;
  std::uint8_t code;
  bool operator==(const Key&) const = default;
};

// For hosts that read keys as scan codes (the Windows console), from the same
// table the decoder uses. A key without a character, from the scan code a PC
// keyboard gives it unshifted (F1 0x3B, F11 0x85, Up 0x48) and the modifiers
// held: Shift+F1 is 0x54, Ctrl+Left 0x73. Nothing for keys DOS has no code
// for (Shift alone, Caps Lock).
std::optional<Key> KeyFromScan(std::uint8_t plain_scan, bool shift, bool ctrl, bool alt);
// Alt held with a character key: Alt+Q is 0 and 0x10. Nothing for characters
// without an Alt code.
std::optional<Key> KeyWithAlt(char c);

// How long a lone Escape (or any unfinished key sequence) waits for the rest
// of its bytes before it counts as typed alone; YRK_ESCDELAY changes it.
inline constexpr int kEscapeDelayMs = 100;

class KeyDecoder {
 public:
  // utf8: typed text arrives as UTF-8 and is mapped back to CP437; otherwise
  // bytes 0x80 to 0xFF are CP437 characters as they stand.
  // escape_ms: how long a lone Escape (or any unfinished sequence) may wait
  // for the rest of its bytes.
  explicit KeyDecoder(bool utf8, int escape_ms = kEscapeDelayMs);

  void Feed(const std::uint8_t* data, std::size_t n, std::int64_t now_ms);
  void Feed(const std::string& bytes, std::int64_t now_ms) {
    Feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), now_ms);
  }

  // The next complete key, if any. Unfinished bytes older than escape_ms are
  // decided as they stand (a lone Escape becomes the Escape key).
  std::optional<Key> Next(std::int64_t now_ms);

  // When the unfinished bytes will be decided, if there are any. (A paste
  // whose end never comes ends once no byte has come for kPasteIdleMs.)
  std::optional<std::int64_t> Deadline() const;

  // No more bytes will come: decide whatever is unfinished now.
  void EndOfInput();

  // A Ctrl-Break is among the keys decoded and not yet handed out.
  bool HoldsBreak() const;

  static constexpr int kPasteIdleMs = 2000;

 private:
  void Push(std::uint8_t byte);
  void PushPasted(std::uint8_t byte);
  void PasteText(std::uint8_t byte);
  void EndPaste();
  void Expire(std::int64_t now_ms);
  void Settle();

  bool utf8_;
  int escape_ms_;
  std::deque<Key> keys_;                 // decoded, not yet handed out
  std::vector<std::uint8_t> pending_;    // the start of an unfinished key
  std::int64_t last_byte_ms_ = 0;        // arrival of the latest byte
  bool last_was_cr_ = false;             // an LF now completes that Enter
  bool skipping_ = false;                // inside an over-long sequence
  bool pasting_ = false;                 // between the paste's start and end markers
  bool paste_cut_ = false;               // its first line end has come: the rest is dropped
  std::size_t paste_end_matched_ = 0;    // bytes of the end marker seen so far
  std::vector<std::uint8_t> paste_utf8_; // an unfinished UTF-8 character of the paste
};

}  // namespace dos
