// ReadIntegerLine on typed lines. The input, without the bytes that start
// key sequences (NUL, Ctrl-C, LF, Escape) and cut to 1024 bytes, is typed as
// one chunk of CP437 bytes followed by Enter; CR inside it ends a line.
// Backspace and the other control characters stay in, so line editing is
// exercised too.
//
// Holds: the result matches a reference reading of the same keys. Lines
// keep their first 126 characters; the first line with a non-blank
// character counts; its first word is a number when it is an optional sign
// and then decimal digits, or "$" and hex digits read as a 32-bit pattern,
// and the value fits 32 bits (leading zeros allowed). A number gives its
// value with nothing pending; anything else gives 0 with error 106; input
// that ends before a non-blank line ends the program as Ctrl-Break does.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "fuzz_support.h"
#include "harness.h"

namespace {

constexpr std::size_t kMaxInput = 1024;
constexpr std::size_t kLineLimit = 126;

bool Typed(std::uint8_t b) { return b != 0x00 && b != 0x03 && b != 0x0A && b != 0x1B; }

// The lines as the console's line editor builds them.
std::vector<std::string> EditedLines(const std::string& keys) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : keys) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b == 0x0D) {
      lines.push_back(line);
      line.clear();
    } else if (b == 0x08 || b == 0x7F) {
      if (!line.empty()) line.pop_back();
    } else if (b >= 0x20 && line.size() < kLineLimit) {
      line += c;
    }
  }
  return lines;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::int32_t> ReferenceNumber(std::string_view word) {
  bool negative = false;
  if (!word.empty() && (word[0] == '+' || word[0] == '-')) {
    negative = word[0] == '-';
    word.remove_prefix(1);
  }
  std::int64_t value = 0;
  if (!word.empty() && word[0] == '$') {
    word.remove_prefix(1);
    if (word.empty()) return std::nullopt;
    std::uint64_t bits = 0;
    for (char c : word) {
      const int digit = HexDigit(c);
      if (digit < 0) return std::nullopt;
      bits = bits * 16 + static_cast<std::uint64_t>(digit);
      if (bits > 0xFFFFFFFFu) return std::nullopt;
    }
    value = bits >= 0x80000000u ? static_cast<std::int64_t>(bits) - 0x100000000 : static_cast<std::int64_t>(bits);
  } else {
    if (word.empty()) return std::nullopt;
    for (char c : word) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
      if (value > 0x80000000) return std::nullopt;
    }
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string keys;
  for (std::size_t i = 0; i < size && keys.size() < kMaxInput; ++i) {
    if (Typed(data[i])) keys += static_cast<char>(data[i]);
  }
  keys += '\r';

  // The reference: the first line that is not blank, and its first word.
  std::optional<std::string> word;
  for (const std::string& line : EditedLines(keys)) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    const std::size_t end = line.find(' ', start);
    word = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    break;
  }

  harness::ConsoleRig rig({keys}, /*utf8=*/false);
  dos::Console& con = rig.con;
  dos::IoStatus& io = rig.io;
  std::int32_t value = 0;
  bool ended = false;
  try {
    value = con.ReadIntegerLine();
  } catch (const dos::ProgramEnd& end) {
    fuzz::Require(end.status == 255, "the line read ended the program with a status other than Ctrl-Break's");
    ended = true;
  }

  if (!word) {
    fuzz::Require(ended, "a number read from blank lines only");
    return 0;
  }
  fuzz::Require(!ended, "the input ended although a line was not blank");
  const std::optional<std::int32_t> expected = ReferenceNumber(*word);
  const int pending = io.Take();
  if (expected) {
    fuzz::Require(pending == 0, "a number left an error pending");
    fuzz::Require(value == *expected, "the value differs from the reference reading");
  } else {
    fuzz::Require(pending == dos::kInvalidNumericFormat, "no number, yet error 106 is not pending");
    fuzz::Require(value == 0, "no number, yet the value is not 0");
  }
  return 0;
}
