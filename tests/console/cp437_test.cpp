#include "cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace dos {
namespace {

TEST(Cp437Test, ShowsTheScreenGlyphs) {
  struct Case {
    std::uint8_t byte;
    char32_t unicode;
  };
  const Case cases[] = {
      {0x00, U' '},      {0x01, U'\u263A'}, {0x0D, U'\u266A'}, {0x1F, U'\u25BC'},
      {0x20, U' '},      {0x41, U'A'},      {0x7E, U'~'},      {0x7F, U'\u2302'},
      {0x82, U'\u00E9'}, {0x9E, U'\u20A7'}, {0xB3, U'\u2502'}, {0xC4, U'\u2500'},
      {0xC9, U'\u2554'}, {0xDB, U'\u2588'}, {0xE1, U'\u00DF'}, {0xF0, U'\u2261'},
      {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437ToUnicode(c.byte), c.unicode) << "byte " << int{c.byte};
  }
}

TEST(Cp437Test, UpperHalfAndAsciiRoundTrip) {
  for (int b = 0x20; b <= 0xFF; ++b) {
    if (b == 0x7F) continue;
    const auto byte = static_cast<std::uint8_t>(b);
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(byte)), byte) << "byte " << b;
  }
}

TEST(Cp437Test, ControlGlyphsNeverBecomeControlBytes) {
  for (int b = 0x01; b <= 0x1F; ++b) {
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<std::uint8_t>(b))), std::nullopt)
        << "byte " << b;
  }
  EXPECT_EQ(UnicodeToCp437(U'\u2302'), std::nullopt);  // ⌂
  EXPECT_EQ(UnicodeToCp437(U'\u00B6'), std::nullopt);  // ¶ shows as 0x14
}

TEST(Cp437Test, CharactersOutsideTheCodePageHaveNoByte) {
  EXPECT_EQ(UnicodeToCp437(U'\0'), std::nullopt);
  EXPECT_EQ(UnicodeToCp437(U'\r'), std::nullopt);
  EXPECT_EQ(UnicodeToCp437(U'\x7F'), std::nullopt);
  EXPECT_EQ(UnicodeToCp437(U'\u20AC'), std::nullopt);      // €
  EXPECT_EQ(UnicodeToCp437(U'\U0001F600'), std::nullopt);  // emoji
}

TEST(Cp437Test, EncodesUtf8) {
  struct Case {
    char32_t c;
    std::string bytes;
  };
  const Case cases[] = {
      {U'A', "A"},
      {U'\u00E9', "\xC3\xA9"},
      {U'\u00A0', "\xC2\xA0"},
      {U'\u2502', "\xE2\x94\x82"},
      {U'\u25A0', "\xE2\x96\xA0"},
      {U'\U0001F600', "\xF0\x9F\x98\x80"},
      {0xD800, "\xEF\xBF\xBD"},    // a lone surrogate becomes U+FFFD
      {0x110000, "\xEF\xBF\xBD"},  // past the last code point
  };
  for (const Case& c : cases) {
    std::string out = "x";
    AppendUtf8(out, c.c);
    EXPECT_EQ(out, "x" + c.bytes) << "U+" << std::hex << static_cast<std::uint32_t>(c.c);
  }
}

// Bytes 0x80 to 0x9F on a terminal that would take them as C1 controls:
// each becomes the ASCII letter nearest to its glyph, one column as before.
// Every other byte goes out as on a BBS terminal.
TEST(Cp437Test, C1BytesAsLettersWhereTheTerminalWouldObeyThem) {
  const std::string letters = "CueaaaaceeeiiiAAEaAooouuyOUcLYPf";
  for (int b = 0x00; b <= 0xFF; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    std::string safe;
    std::string raw;
    AppendGlyph(safe, byte, GlyphEncoding::Cp437SafeC1);
    AppendGlyph(raw, byte, GlyphEncoding::Cp437);
    ASSERT_EQ(safe.size(), 1u) << "byte " << b;
    ASSERT_EQ(raw.size(), 1u) << "byte " << b;
    if (b >= 0x80 && b <= 0x9F) {
      EXPECT_EQ(safe[0], letters[b - 0x80]) << "byte " << b;
      EXPECT_EQ(raw[0], static_cast<char>(b)) << "a BBS terminal gets the byte itself";
    } else {
      EXPECT_EQ(safe, raw) << "byte " << b;
    }
  }
  std::string utf8;
  AppendGlyph(utf8, 0x9B, GlyphEncoding::Utf8);
  EXPECT_EQ(utf8, "\xC2\xA2") << "¢ in UTF-8";
}

}  // namespace
}  // namespace dos
