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

}  // namespace dos
