// Code page 437: the character set inside the programs and in their files.
#pragma once

#include <cstdint>
#include <optional>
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

// How a terminal is sent the CP437 characters of the screen.
enum class GlyphEncoding : std::uint8_t {
  Utf8,   // as their Unicode forms
  Cp437,  // as the CP437 bytes, 0x80 to 0x9F included: a BBS terminal
  // As CP437 bytes, but 0x80 to 0x9F as the nearest ASCII letter (Ç as C):
  // a terminal in an 8-bit locale takes those bytes as C1 controls (0x9B
  // is CSI), so a stored name could drive it.
  Cp437SafeC1,
};

// Appends what shows CP437 byte ch on such a terminal: always one column,
// never a control code.
void AppendGlyph(std::string& out, std::uint8_t ch, GlyphEncoding encoding);

}  // namespace dos
