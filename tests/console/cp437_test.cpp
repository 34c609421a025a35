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

// The one UTF-8 decoder of typed keys and shown arguments: what a start of
// bytes holds, and how far a malformed one is dropped so that decoding
// resyncs on the byte that cannot continue it.
TEST(Cp437Test, DecodesUtf8AndTellsMalformedFromUnfinished) {
  struct Case {
    std::string bytes;
    std::size_t length;
    std::optional<char32_t> value;
  } cases[] = {
      {"A", 1, U'A'},
      {"\xC3\xA9t", 2, U'\u00E9'},
      {"\xE2\x82\xAC", 3, U'\u20AC'},
      {"\xF0\x9F\x98\x80", 4, U'\U0001F600'},
      {"\xF4\x8F\xBF\xBF", 4, U'\U0010FFFF'},
      {"\xE2\x82", 0, std::nullopt},  // unfinished: more may come
      {"\xF0", 0, std::nullopt},
      {"\x80", 1, std::nullopt},      // a stray continuation byte
      {"\xC0\x80", 1, std::nullopt},  // overlong NUL
      {"\xC1\xBF", 1, std::nullopt},
      {"\xE0\x80\xAF", 1, std::nullopt},      // overlong /
      {"\xED\xA0\x80", 1, std::nullopt},      // a surrogate
      {"\xF4\x90\x80\x80", 1, std::nullopt},  // past U+10FFFF
      {"\xF5\x80\x80", 1, std::nullopt},      // a lead UTF-8 never uses
      {"\xFF", 1, std::nullopt},
      {"\xE2\x41", 1, std::nullopt},          // dropped up to the A
      {"\xF0\x9F\x98\x1B", 3, std::nullopt},  // up to the ESC
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    const Utf8Char got = DecodeUtf8({reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()});
    EXPECT_EQ(got.length, c.length);
    EXPECT_EQ(got.value, c.value);
  }
}

// On a terminal that is neither UTF-8 nor CP437 every byte goes out as one
// 7-bit printable character: 0x80 to 0x9F (which an 8-bit terminal takes as
// C1 controls, 0x9B as CSI) as the ASCII letter nearest to its glyph, the
// rest of the upper half as its nearest ASCII form. Below 0x80 every byte
// goes out as on a BBS terminal.
TEST(Cp437Test, AsciiModeSendsOnePrintableSevenBitCharacterPerByte) {
  const std::string letters = "CueaaaaceeeiiiAAEaAooouuyOUcLYPf";
  for (int b = 0x00; b <= 0xFF; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    for (GlyphEncoding encoding : {GlyphEncoding::Ascii, GlyphEncoding::AsciiLineDrawing}) {
      std::string ascii;
      std::string raw;
      AppendGlyph(ascii, byte, encoding);
      AppendGlyph(raw, byte, GlyphEncoding::Cp437);
      ASSERT_EQ(ascii.size(), 1u) << "byte " << b;
      ASSERT_EQ(raw.size(), 1u) << "byte " << b;
      EXPECT_TRUE(ascii[0] >= 0x20 && ascii[0] <= 0x7E) << "byte " << b;
      if (b >= 0x80 && b <= 0x9F) {
        EXPECT_EQ(ascii[0], letters[b - 0x80]) << "byte " << b;
        EXPECT_EQ(raw[0], static_cast<char>(b)) << "a BBS terminal gets the byte itself";
      } else if (b < 0x80) {
        EXPECT_EQ(ascii, raw) << "byte " << b;
      }
    }
  }
  struct Case {
    std::uint8_t byte;
    char ascii;
  } cases[] = {
      {0xC9, '+'}, {0xCD, '-'}, {0xBB, '+'}, {0xBA, '|'}, {0xB3, '|'}, {0xC4, '-'}, {0xC5, '+'}, {0xDA, '+'},
      {0xD9, '+'}, {0xB0, '#'}, {0xB2, '#'}, {0xDB, '#'}, {0xDF, '#'}, {0xFE, '#'}, {0xA4, 'n'}, {0xA5, 'N'},
      {0xE1, 's'}, {0xE3, 'p'}, {0xF8, 'o'}, {0xFF, ' '}, {0x00, ' '}, {0x1B, '?'}, {0x7F, '?'},
  };
  for (const Case& c : cases) {
    std::string out;
    AppendGlyph(out, c.byte, GlyphEncoding::Ascii);
    EXPECT_EQ(out, std::string(1, c.ascii)) << "byte " << int{c.byte};
  }
  std::string utf8;
  AppendGlyph(utf8, 0x9B, GlyphEncoding::Utf8);
  EXPECT_EQ(utf8, "\xC2\xA2") << "¢ in UTF-8";
}

// The box lines and shades that the DEC special graphics set can draw; the
// double lines come out single. Nothing else is taken from the set.
TEST(Cp437Test, DecLineDrawingCoversTheBoxLinesOnly) {
  struct Case {
    std::uint8_t byte;
    char dec;
  } cases[] = {
      {0xC9, 'l'}, {0xDA, 'l'}, {0xBB, 'k'},  {0xBF, 'k'},  {0xC8, 'm'}, {0xC0, 'm'},  {0xBC, 'j'},  {0xD9, 'j'},
      {0xCD, 'q'}, {0xC4, 'q'}, {0xBA, 'x'},  {0xB3, 'x'},  {0xCC, 't'}, {0xB9, 'u'},  {0xCB, 'w'},  {0xCA, 'v'},
      {0xCE, 'n'}, {0xB1, 'a'}, {0xDB, '\0'}, {0xFE, '\0'}, {'q', '\0'}, {0x80, '\0'}, {0xAF, '\0'}, {0xE0, '\0'},
  };
  for (const Case& c : cases) EXPECT_EQ(DecLineDrawing(c.byte), c.dec) << "byte " << int{c.byte};
  int drawn = 0;
  for (int b = 0; b <= 0xFF; ++b) drawn += DecLineDrawing(static_cast<std::uint8_t>(b)) != '\0';
  EXPECT_EQ(drawn, 0xDA - 0xB0 + 1) << "0xB0 to 0xDA, no more";
}

}  // namespace
}  // namespace dos
