#include "cp437.h"

#include <iterator>

namespace dos {

namespace {

// What each CP437 byte shows on a PC screen. 0x00 shows as a blank, and the
// other control bytes as the glyphs the video card draws for them.
constexpr char32_t kCp437[] = {
    // 0x00  ☺ ☻ ♥ ♦ ♣ ♠ • ◘ ○ ◙ ♂ ♀ ♪ ♫ ☼
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    // 0x10  ► ◄ ↕ ‼ ¶ § ▬ ↨ ↑ ↓ → ← ∟ ↔ ▲ ▼
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    // 0x20 to 0x7E: ASCII
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    // 0x78  x y z { | } ~ ⌂
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    // 0x80  Ç ü é â ä à å ç ê ë è ï î ì Ä Å
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    // 0x90  É æ Æ ô ö ò û ù ÿ Ö Ü ¢ £ ¥ ₧ ƒ
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    // 0xA0  á í ó ú ñ Ñ ª º ¿ ⌐ ¬ ½ ¼ ¡ « »
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    // 0xB0  ░ ▒ ▓ │ ┤ ╡ ╢ ╖ ╕ ╣ ║ ╗ ╝ ╜ ╛ ┐
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    // 0xC0  └ ┴ ┬ ├ ─ ┼ ╞ ╟ ╚ ╔ ╩ ╦ ╠ ═ ╬ ╧
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    // 0xD0  ╨ ╤ ╥ ╙ ╘ ╒ ╓ ╫ ╪ ┘ ┌ █ ▄ ▌ ▐ ▀
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    // 0xE0  α ß Γ π Σ σ µ τ Φ Θ Ω δ ∞ φ ε ∩
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    // 0xF0  ≡ ± ≥ ≤ ⌠ ⌡ ÷ ≈ ° ∙ · √ ⁿ ² ■ and the no-break space
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
static_assert(std::size(kCp437) == 256);

// The ASCII character nearest to each of CP437's 0x80 to 0xFF: letters
// without their accents, box lines as + - |, blocks and shades as #.
constexpr char kAsciiOfUpperHalf[] =
    "CueaaaaceeeiiiAAEaAooouuyOUcLYPf"  // 0x80 Ç ü é ... £ ¥ ₧ ƒ
    "aiounNao?--\?\?!<>"                // 0xA0 á í ó ú ñ Ñ ª º ¿ ⌐ ¬ ½ ¼ ¡ « »
    "###|++++++|+++++"                  // 0xB0 ░ ▒ ▓ │ ┤ ... ┐
    "++++-++++++++-++"                  // 0xC0 └ ┴ ┬ ├ ─ ┼ ... ═ ╬ ╧
    "+++++++++++#####"                  // 0xD0 ╨ ... ┘ ┌ █ ▄ ▌ ▐ ▀
    "asGpSsutFTOd8fen"                  // 0xE0 α ß Γ π Σ σ µ τ Φ Θ Ω δ ∞ φ ε ∩
    "=+><||/~o..vn2# ";                 // 0xF0 ≡ ± ≥ ≤ ⌠ ⌡ ÷ ≈ ° ∙ · √ ⁿ ² ■ no-break space
static_assert(std::size(kAsciiOfUpperHalf) == 128 + 1);

// The DEC special graphics characters of CP437's 0xB0 to 0xDA: shades as
// the checkerboard, double lines as single ones.
constexpr char kDecOfBoxes[] =
    "aaaxuuukkuxkjjjk"  // 0xB0 ░ ▒ ▓ │ ┤ ╡ ╢ ╖ ╕ ╣ ║ ╗ ╝ ╜ ╛ ┐
    "mvwtqnttmlvwtqnv"  // 0xC0 └ ┴ ┬ ├ ─ ┼ ╞ ╟ ╚ ╔ ╩ ╦ ╠ ═ ╬ ╧
    "vwwmmllnnjl";      // 0xD0 ╨ ╤ ╥ ╙ ╘ ╒ ╓ ╫ ╪ ┘ ┌
constexpr int kFirstBox = 0xB0;

// A CP437 terminal would obey control bytes; this stands in for them.
constexpr char kControlSubstitute = '?';

}  // namespace

char32_t Cp437ToUnicode(std::uint8_t b) { return kCp437[b]; }

std::optional<std::uint8_t> UnicodeToCp437(char32_t c) {
  if (c >= 0x20 && c <= 0x7E) return static_cast<std::uint8_t>(c);
  // Only the upper half is searched, so that no typed glyph such as ♪ can
  // turn into a control byte.
  for (int b = 0x80; b <= 0xFF; ++b) {
    if (kCp437[b] == c) return static_cast<std::uint8_t>(b);
  }
  return std::nullopt;
}

void AppendGlyph(std::string& out, std::uint8_t ch, GlyphEncoding encoding) {
  if (encoding == GlyphEncoding::Utf8) {
    AppendUtf8(out, Cp437ToUnicode(ch));
  } else if (ch == 0x00) {
    out += ' ';
  } else if (ch < 0x20 || ch == 0x7F) {
    out += kControlSubstitute;
  } else if (ch >= 0x80 && encoding != GlyphEncoding::Cp437) {
    out += kAsciiOfUpperHalf[ch - 0x80];
  } else {
    out += static_cast<char>(ch);
  }
}

char DecLineDrawing(std::uint8_t ch) {
  const int i = ch - kFirstBox;
  return i >= 0 && i < static_cast<int>(std::size(kDecOfBoxes)) - 1 ? kDecOfBoxes[i] : '\0';
}

Utf8Char DecodeUtf8(std::span<const std::uint8_t> bytes) {
  const std::uint8_t lead = bytes[0];
  if (lead < 0x80) return {1, lead};
  std::size_t length = 0;
  char32_t c = 0;
  // The allowed range of the second byte rules out overlong forms,
  // surrogates and values past U+10FFFF.
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {1, std::nullopt};  // a stray continuation byte or one UTF-8 never uses
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i == bytes.size()) return {0, std::nullopt};
    if (bytes[i] < low || bytes[i] > high) return {i, std::nullopt};
    c = (c << 6) | (bytes[i] & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  return {length, c};
}

void AppendUtf8(std::string& out, char32_t c) {
  // Surrogates and values past U+10FFFF have no UTF-8 form.
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
  auto put = [&out](char32_t byte) { out.push_back(static_cast<char>(byte)); };
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | (c >> 6));
    put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    put(0xE0 | (c >> 12));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | (c >> 18));
    put(0x80 | ((c >> 12) & 0x3F));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  }
}

}  // namespace dos
