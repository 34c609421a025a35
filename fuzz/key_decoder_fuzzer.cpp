// The key decoder on any byte stream. The first byte picks the input mode
// and the escape delay; after it come chunks, each a control byte (low four
// bits: length less one; high four bits: the pause before it, in eighths of
// the escape delay) and then its bytes.
//
// Holds: every key is a character, an extended key or Ctrl-C; no byte gives
// more than one key; a deadline, once reached, decides the unfinished bytes;
// EndOfInput leaves nothing unfinished; and the same bytes give the same keys
// in one chunk, byte by byte, or in chunks whose pauses stay inside the
// escape delay.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "keys.h"

namespace {

using dos::Key;
using dos::KeyDecoder;

constexpr std::int64_t kStart = 1000;

void Take(KeyDecoder& decoder, std::int64_t now, std::vector<Key>& keys) {
  while (auto key = decoder.Next(now)) {
    fuzz::Require(key->kind == Key::Kind::Char || key->kind == Key::Kind::Extended ||
                      key->kind == Key::Kind::Break || key->kind == Key::Kind::Pasted,
                  "a key of no known kind");
    keys.push_back(*key);
  }
}

void Finish(KeyDecoder& decoder, std::int64_t now, std::vector<Key>& keys) {
  decoder.EndOfInput();
  fuzz::Require(!decoder.Deadline(), "bytes left unfinished after EndOfInput");
  Take(decoder, now, keys);
  fuzz::Require(!decoder.Deadline(), "bytes left unfinished after the last key");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool utf8 = (data[0] & 1) != 0;
  const int escape_ms = 1 + (data[0] >> 1) % 120;

  // In chunks, with pauses that may run past the delay.
  KeyDecoder chunked(utf8, escape_ms);
  std::vector<std::uint8_t> fed;
  std::vector<Key> keys_chunked;
  std::int64_t now = kStart;
  bool expired = false;
  for (std::size_t i = 1; i < size;) {
    const std::size_t length = (data[i] & 0x0F) + 1u;
    const std::int64_t pause = (data[i] >> 4) * escape_ms / 8;
    ++i;
    if (!fed.empty() && pause >= escape_ms) expired = true;
    now += pause;
    if (auto deadline = chunked.Deadline(); deadline && now >= *deadline) {
      Take(chunked, now, keys_chunked);
      fuzz::Require(!chunked.Deadline(), "a deadline passed without deciding the bytes");
    }
    const std::size_t n = std::min(length, size - i);
    chunked.Feed(data + i, n, now);
    fed.insert(fed.end(), data + i, data + i + n);
    i += n;
    if (auto deadline = chunked.Deadline()) {
      fuzz::Require(*deadline > now, "a deadline that has already passed");
    }
    Take(chunked, now, keys_chunked);
  }
  Finish(chunked, now, keys_chunked);
  fuzz::Require(keys_chunked.size() <= fed.size(), "more keys than bytes");

  // The same bytes in one chunk.
  KeyDecoder whole(utf8, escape_ms);
  std::vector<Key> keys_whole;
  whole.Feed(fed.data(), fed.size(), kStart);
  Take(whole, kStart, keys_whole);
  Finish(whole, kStart, keys_whole);

  // Byte by byte, each just inside the delay after the one before.
  KeyDecoder single(utf8, escape_ms);
  std::vector<Key> keys_single;
  now = kStart;
  for (std::uint8_t byte : fed) {
    single.Feed(&byte, 1, now);
    Take(single, now, keys_single);
    now += escape_ms - 1;
  }
  Finish(single, now, keys_single);

  fuzz::Require(keys_single == keys_whole, "byte by byte differs from one chunk");
  if (!expired) fuzz::Require(keys_chunked == keys_whole, "chunks inside the delay differ from one chunk");
  return 0;
}
