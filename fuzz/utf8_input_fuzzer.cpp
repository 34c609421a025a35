// Typed UTF-8 text mapped to CP437. The input is used twice:
// - as code points, four bytes each (any 32-bit value): UnicodeToCp437 never
//   gives a control byte (below 0x20, or 0x7F), and what it gives shows as
//   that code point again;
// - as typed bytes in UTF-8 mode, with every ASCII control byte replaced by a
//   printable one. The first byte decides whether Escape stays in: without
//   it, every key must be a printable character; with it, control
//   characters can come only from the Escape bytes, at most one each.
// Once per process: every CP437 byte 0x20 to 0xFF survives the way to
// Unicode, UTF-8 and back through the decoder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cp437.h"
#include "fuzz_support.h"
#include "keys.h"

namespace {

constexpr std::uint8_t kEsc = 0x1B;

bool IsControl(std::uint8_t b) { return b < 0x20 || b == 0x7F; }

std::vector<dos::Key> Decode(const std::string& bytes, bool byte_by_byte) {
  dos::KeyDecoder decoder(/*utf8=*/true, 50);
  std::vector<dos::Key> keys;
  if (byte_by_byte) {
    for (char c : bytes) decoder.Feed(std::string(1, c), 0);
  } else {
    decoder.Feed(bytes, 0);
  }
  decoder.EndOfInput();
  while (auto key = decoder.Next(0)) keys.push_back(*key);
  return keys;
}

bool CheckRoundTrips() {
  for (int b = 0x20; b <= 0xFF; ++b) {
    if (b == 0x7F) continue;
    const auto byte = static_cast<std::uint8_t>(b);
    const char32_t shown = dos::Cp437ToUnicode(byte);
    fuzz::Require(dos::UnicodeToCp437(shown) == byte, "a CP437 byte does not map back from its code point");
    std::string typed;
    dos::AppendUtf8(typed, shown);
    const std::vector<dos::Key> keys = Decode(typed, false);
    fuzz::Require(keys.size() == 1 && keys[0] == dos::Key{dos::Key::Kind::Char, byte},
                  "a CP437 character typed as UTF-8 does not come back as itself");
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool round_trips = CheckRoundTrips();
  (void)round_trips;
  if (size == 0) return 0;

  for (std::size_t i = 0; i + 4 <= size; i += 4) {
    const char32_t c = static_cast<char32_t>(data[i]) | static_cast<char32_t>(data[i + 1]) << 8 |
                       static_cast<char32_t>(data[i + 2]) << 16 | static_cast<char32_t>(data[i + 3]) << 24;
    if (auto b = dos::UnicodeToCp437(c)) {
      fuzz::Require(!IsControl(*b), "a code point maps to a control byte");
      fuzz::Require(dos::Cp437ToUnicode(*b) == c, "a code point maps to a byte that shows as another");
    }
  }

  const bool keep_escape = (data[0] & 1) != 0;
  const bool byte_by_byte = (data[0] & 2) != 0;
  std::string typed;
  std::size_t escapes = 0;
  for (std::size_t i = 1; i < size; ++i) {
    std::uint8_t b = data[i];
    if (b == kEsc && keep_escape) {
      ++escapes;
    } else if (IsControl(b)) {
      b = static_cast<std::uint8_t>(b == 0x7F ? '?' : b | 0x40);
    }
    typed += static_cast<char>(b);
  }

  std::size_t controls = 0;
  for (const dos::Key& key : Decode(typed, byte_by_byte)) {
    fuzz::Require(key.kind != dos::Key::Kind::Break, "Ctrl-C from typed text");
    if (!keep_escape) fuzz::Require(key.kind == dos::Key::Kind::Char, "an extended key from text without Escape");
    if (key.kind == dos::Key::Kind::Char && IsControl(key.code)) ++controls;
  }
  fuzz::Require(controls <= escapes, "a control character from typed text");
  return 0;
}
