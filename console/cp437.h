// Code page 437: the character set inside the programs and in their files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace dos {

// The Unicode character that shows CP437 byte b on screen. Bytes 0x00 to 0x1F
// and 0x7F give their screen glyphs (☺, ♪, ⌂), never control codes.
char32_t Cp437ToUnicode(std::uint8_t b);

// The CP437 byte for a typed Unicode character, if it has one. Only printable
// characters map: U+0020 to U+007E as themselves and the glyphs of 0x80 to 0xFF.
std::optional<std::uint8_t> UnicodeToCp437(char32_t c);

// Appends the UTF-8 encoding of c to out.
void AppendUtf8(std::string& out, char32_t c);

// The UTF-8 character at the start of `bytes` (not empty): the bytes it
// takes in `length`, 0 when they end before it is complete. A start that is
// no well-formed character (a stray continuation byte, an overlong form, a
// surrogate, a value past U+10FFFF) has no `value`, and `length` is the
// bytes to drop: up to the first byte that cannot continue it, which may
// start the next character.
struct Utf8Char {
  std::size_t length = 0;
  std::optional<char32_t> value;
};
Utf8Char DecodeUtf8(std::span<const std::uint8_t> bytes);

// How a terminal is sent the CP437 characters of the screen.
enum class GlyphEncoding : std::uint8_t {
  Utf8,   // as their Unicode forms
  Cp437,  // as the CP437 bytes, 0x80 to 0x9F included: a BBS terminal or door
  // 7-bit bytes only, each character as the nearest ASCII one: letters
  // without their accents (Ç as C), box lines as +, - and |, blocks as #. For
  // a terminal that is neither UTF-8 nor CP437 (no locale, the Linux console),
  // where an upper-half byte would show as a replacement mark or a C1 control
  // (0x9B is CSI), so a stored name could drive it.
  Ascii,
  // As Ascii, but the box lines and shades from the terminal's DEC special
  // graphics set (see DecLineDrawing).
  AsciiLineDrawing,
};

// Appends what shows CP437 byte ch on such a terminal: always one column,
// never a control code. AsciiLineDrawing appends the Ascii form; the caller
// draws the line characters of DecLineDrawing.
void AppendGlyph(std::string& out, std::uint8_t ch, GlyphEncoding encoding);

// The character of the DEC special graphics set that draws CP437 byte ch
// (q for ─ and ═, l for ┌ and ╔, a for ░ ▒ ▓), or 0 where the set has none.
char DecLineDrawing(std::uint8_t ch);

}  // namespace dos
