/*
 * Checks how a byte stream from a terminal becomes keys, by feeding strings to a KeyDecoder and
 * comparing what Next gives back with an expected list. The table tests hand their cases to
 * ExpectDecodes, which decodes each case as one chunk and again byte by byte, with the clock
 * standing still. The timing tests pass their own times to Feed and Next, so timeouts are tested
 * without sleeping. Next returning nothing can mean an empty or an unfinished input, and Deadline
 * tells the two apart.
 */
#include "keys.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Key and
// outside the unnamed one. The kind is printed beside the code because the same code can stand for
// different keys: 0x3B is F1 as Extended but a semicolon as Char.
void PrintTo(const Key& key, std::ostream* os) {
  // The enum value is the index, so the names must stand in the order of the enumerators, and a
  // new kind needs an entry here.
  static const char* const kKinds[] = {"Char", "Extended", "Break", "Pasted"};
  *os << kKinds[static_cast<int>(key.kind)] << " 0x" << std::hex << int{key.code};
}

namespace {

using namespace std::string_literals;

constexpr Key Ch(std::uint8_t c) { return {Key::Kind::Char, c}; }
// Takes the scan code of a key that has no character, as opposed to the character code that Ch
// takes.
constexpr Key X(std::uint8_t scan) { return {Key::Kind::Extended, scan}; }
constexpr Key P(std::uint8_t c) { return {Key::Kind::Pasted, c}; }

// Pasted characters of an ASCII text.
std::vector<Key> Pasted(std::string_view text) {
  std::vector<Key> keys;
  for (char c : text) keys.push_back(P(static_cast<std::uint8_t>(c)));
  return keys;
}

// Lets an expected list read in the order of input, a paste and then the keys typed after it. The
// left operand is taken by value, so appending to it changes neither argument.
std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// Ctrl-C has a kind of its own: a decoder that gave Ch(0x03) would fail these tests.
constexpr Key kBreak{Key::Kind::Break, 0x03};
constexpr Key kEscape = Ch(0x1B);

// An arbitrary time in milliseconds. Tests work with offsets from it, so its value matters to none
// of them.
constexpr std::int64_t kStart = 1000;

// Every key that the bytes give at once, without waiting for a timeout.
std::vector<Key> Drain(KeyDecoder& decoder, std::int64_t now_ms) {
  // Next hands out one key per call, and nullopt ends the loop. Bytes of an unfinished key stay in
  // the decoder and can still complete in a later call.
  std::vector<Key> keys;
  while (std::optional<Key> key = decoder.Next(now_ms)) keys.push_back(*key);
  return keys;
}

// The bytes are a std::string because some cases hold a zero byte. Those literals need the s
// suffix: "\x00\x3B"s has two bytes, while a plain literal would end at the first.
struct Case {
  const char* what;
  std::string bytes;
  std::vector<Key> keys;
};

// Both runs stay at kStart, so no timeout can help: a case passes only if its bytes settle every
// key by themselves. Input that needs a timeout belongs in the timing tests.
void ExpectDecodes(const Case& c, bool utf8) {
  KeyDecoder whole(utf8);
  whole.Feed(c.bytes, kStart);
  EXPECT_EQ(Drain(whole, kStart), c.keys) << c.what << " (one chunk)";
  // Comparing keys can't reveal a leftover partial sequence, since it yields no key yet. A pending
  // deadline does.
  EXPECT_EQ(whole.Deadline(), std::nullopt) << c.what << ": bytes left unfinished";

  // Bytes of one key may come in separate reads: only time may matter.
  KeyDecoder split(utf8);
  std::vector<Key> keys;
  // Draining after each byte catches a key given too early. For ESC [ A the first two bytes must
  // give nothing and the A must give 0x48, not Escape and two characters.
  for (char b : c.bytes) {
    split.Feed(std::string(1, b), kStart);
    for (const Key& k : Drain(split, kStart)) keys.push_back(k);
  }
  EXPECT_EQ(keys, c.keys) << c.what << " (byte by byte)";
}

// The modifier number is one more than the sum of Shift 1, Alt 2, Ctrl 4 and Meta 8. In ESC [ 21 ;
// 5 ~ the 21 is F10 and 5 is 1 + 4, so Ctrl: 0x5E for Ctrl+F1 plus 9 gives 0x67. With several
// modifiers Alt goes before Ctrl and Ctrl before Shift, so 7 (Ctrl+Alt) gives the Alt code.
TEST(KeyDecoderTest, FunctionKeys) {
  const Case cases[] = {
      {"F1 xterm", "\x1bOP", {X(0x3B)}},
      {"F1 linux", "\x1b[[A", {X(0x3B)}},
      {"F1 rxvt", "\x1b[11~", {X(0x3B)}},
      {"F2 xterm", "\x1bOQ", {X(0x3C)}},
      {"F3 xterm", "\x1bOR", {X(0x3D)}},
      {"F4 rxvt", "\x1b[14~", {X(0x3E)}},
      {"F5", "\x1b[15~", {X(0x3F)}},
      {"F5 linux", "\x1b[[E", {X(0x3F)}},
      {"F6", "\x1b[17~", {X(0x40)}},
      {"F7", "\x1b[18~", {X(0x41)}},
      {"F8", "\x1b[19~", {X(0x42)}},
      {"F9", "\x1b[20~", {X(0x43)}},
      {"F10", "\x1b[21~", {X(0x44)}},
      {"F11", "\x1b[23~", {X(0x85)}},
      {"F12", "\x1b[24~", {X(0x86)}},
      {"Shift+F1", "\x1b[1;2P", {X(0x54)}},
      {"Shift+F4", "\x1b[1;2S", {X(0x57)}},
      {"Shift+F5", "\x1b[15;2~", {X(0x58)}},
      {"Shift+F10", "\x1b[21;2~", {X(0x5D)}},
      {"Shift+F3 linux", "\x1b[25~", {X(0x56)}},
      {"Shift+F10 linux", "\x1b[34~", {X(0x5D)}},
      {"Shift+F11", "\x1b[23;2~", {X(0x87)}},
      {"Shift+F12 rxvt", "\x1b[24$", {X(0x88)}},
      {"Ctrl+F1", "\x1b[1;5P", {X(0x5E)}},
      {"Ctrl+F1 rxvt", "\x1b[11^", {X(0x5E)}},
      {"Ctrl+F10", "\x1b[21;5~", {X(0x67)}},
      {"Ctrl+F12", "\x1b[24;5~", {X(0x8A)}},
      {"Ctrl+Shift+F3 rxvt", "\x1b[25^", {X(0x60)}},
      {"Alt+F1", "\x1b[1;3P", {X(0x68)}},
      {"Alt+F10", "\x1b[21;3~", {X(0x71)}},
      {"Alt+F12", "\x1b[24;3~", {X(0x8C)}},
      {"Ctrl+Alt+F1: Alt wins", "\x1b[1;7P", {X(0x68)}},
      {"Meta+F1 as Alt", "\x1b[1;9P", {X(0x68)}},
      // konsole: SS3, the modifier, the key.
      {"Shift+F4 konsole", "\x1bO2S", {X(0x57)}},
      {"Shift+F1 konsole", "\x1bO2P", {X(0x54)}},
      {"Ctrl+F2 konsole", "\x1bO5Q", {X(0x5F)}},
      {"Alt+F3 konsole", "\x1bO3R", {X(0x6A)}},
      {"Ctrl+Shift+F4 konsole: Ctrl wins", "\x1bO6S", {X(0x61)}},
  };
  for (const Case& c : cases) ExpectDecodes(c, true);
}

// Shift leaves the code of a cursor or editing key as it is, while Ctrl and Alt select other
// codes. The same final letter can mean different keys: ESC [ P is Delete without a number but
// Shift+F1 with 1;2, and a lower-case a is Shift+Up after ESC [ but Ctrl+Up after ESC O.
TEST(KeyDecoderTest, EditingAndCursorKeys) {
  const Case cases[] = {
      {"Home CSI H", "\x1b[H", {X(0x47)}},
      {"Home SS3 H", "\x1bOH", {X(0x47)}},
      {"Home tmux", "\x1b[1~", {X(0x47)}},
      {"Home rxvt", "\x1b[7~", {X(0x47)}},
      {"End CSI F", "\x1b[F", {X(0x4F)}},
      {"End SS3 F", "\x1bOF", {X(0x4F)}},
      {"End tmux", "\x1b[4~", {X(0x4F)}},
      {"End rxvt", "\x1b[8~", {X(0x4F)}},
      {"End ANSI-BBS", "\x1b[K", {X(0x4F)}},
      {"PgUp", "\x1b[5~", {X(0x49)}},
      {"PgDn", "\x1b[6~", {X(0x51)}},
      {"PgDn SyncTERM", "\x1b[U", {X(0x51)}},
      {"Insert", "\x1b[2~", {X(0x52)}},
      {"Insert SyncTERM", "\x1b[@", {X(0x52)}},
      {"Delete", "\x1b[3~", {X(0x53)}},
      {"Insert st", "\x1b[4h", {X(0x52)}},
      {"Delete st, then Shift+F1 with its number", "\x1b[P\x1b[1;2P", {X(0x53), X(0x54)}},
      {"Up", "\x1b[A", {X(0x48)}},
      {"Down", "\x1b[B", {X(0x50)}},
      {"Right", "\x1b[C", {X(0x4D)}},
      {"Left", "\x1b[D", {X(0x4B)}},
      {"Up DECCKM", "\x1bOA", {X(0x48)}},
      {"Down DECCKM", "\x1bOB", {X(0x50)}},
      {"Right DECCKM", "\x1bOC", {X(0x4D)}},
      {"Left DECCKM", "\x1bOD", {X(0x4B)}},
      {"Shift+Up", "\x1b[1;2A", {X(0x48)}},
      {"Shift+Up rxvt", "\x1b[a", {X(0x48)}},
      {"Shift+Home", "\x1b[1;2H", {X(0x47)}},
      {"Shift+PgDn", "\x1b[6;2~", {X(0x51)}},
      {"Shift+Delete rxvt", "\x1b[3$", {X(0x53)}},
      {"Ctrl+Left", "\x1b[1;5D", {X(0x73)}},
      {"Ctrl+Right", "\x1b[1;5C", {X(0x74)}},
      {"Ctrl+Left rxvt", "\x1bOd", {X(0x73)}},
      {"Ctrl+Right rxvt", "\x1bOc", {X(0x74)}},
      {"Ctrl+Up", "\x1b[1;5A", {X(0x8D)}},
      {"Ctrl+Up rxvt", "\x1bOa", {X(0x8D)}},
      {"Ctrl+Up as SS3 with a lone modifier", "\x1bO5A", {X(0x8D)}},
      {"Ctrl+Down rxvt", "\x1bOb", {X(0x91)}},
      {"Ctrl+Home", "\x1b[1;5H", {X(0x77)}},
      {"Ctrl+Home rxvt", "\x1b[7^", {X(0x77)}},
      {"Ctrl+Home BananaCom", "\x1b[L", {X(0x77)}},
      {"Ctrl+End", "\x1b[1;5F", {X(0x75)}},
      {"Ctrl+PgUp", "\x1b[5;5~", {X(0x84)}},
      {"Ctrl+PgDn rxvt", "\x1b[6^", {X(0x76)}},
      {"Ctrl+Insert", "\x1b[2;5~", {X(0x92)}},
      {"Ctrl+Delete", "\x1b[3;5~", {X(0x93)}},
      {"Ctrl+Shift+Left", "\x1b[1;6D", {X(0x73)}},
      {"Alt+Home", "\x1b[1;3H", {X(0x97)}},
      {"Alt+Up", "\x1b[1;3A", {X(0x98)}},
      {"Alt+PgUp", "\x1b[5;3~", {X(0x99)}},
      {"Alt+Left", "\x1b[1;3D", {X(0x9B)}},
      {"Alt+Right", "\x1b[1;3C", {X(0x9D)}},
      {"Alt+End", "\x1b[1;3F", {X(0x9F)}},
      {"Alt+Down", "\x1b[1;3B", {X(0xA0)}},
      {"Alt+PgDn", "\x1b[6;3~", {X(0xA1)}},
      {"Alt+Insert", "\x1b[2;3~", {X(0xA2)}},
      {"Alt+Delete", "\x1b[3;3~", {X(0xA3)}},
      {"Shift+Tab", "\x1b[Z", {X(0x0F)}},
      {"Keypad Enter", "\x1bOM", {Ch(0x0D)}},
      {"Keypad 5 in application mode", "\x1bOu", {Ch('5')}},
      {"Keypad 0 in application mode", "\x1bOp", {Ch('0')}},
      {"Doorway F1", "\x00\x3B"s, {X(0x3B)}},
      {"Doorway Up", "\x00\x48"s, {X(0x48)}},
  };
  for (const Case& c : cases) ExpectDecodes(c, true);
}

// The codes follow the place on the keyboard, not the alphabet: Q is 0x10 and P, nine keys to its
// right, is 0x19. Upper and lower case give the same code. Where a combination has no code, the
// trailing x shows that Escape and the whole character after it are dropped, and no more.
TEST(KeyDecoderTest, AltKeys) {
  // Some literals are split because a hex escape takes in every hex digit that follows: "\x1ba"
  // would be one escape, not ESC and an a.
  const Case cases[] = {
      {"Alt+n", "\x1bn", {X(0x31)}},
      {"Alt+Shift+N", "\x1bN", {X(0x31)}},
      {"Alt+Q", "\x1bq", {X(0x10)}},
      {"Alt+P", "\x1bp", {X(0x19)}},
      {"Alt+A", "\x1b" "a", {X(0x1E)}},
      {"Alt+L", "\x1bl", {X(0x26)}},
      {"Alt+Z", "\x1bz", {X(0x2C)}},
      {"Alt+M", "\x1bm", {X(0x32)}},
      {"Alt+o", "\x1bo", {X(0x18)}},
      {"Alt+1", "\x1b" "1", {X(0x78)}},
      {"Alt+9", "\x1b" "9", {X(0x80)}},
      {"Alt+0", "\x1b" "0", {X(0x81)}},
      {"Alt+-", "\x1b-", {X(0x82)}},
      {"Alt+=", "\x1b=", {X(0x83)}},
      {"Alt+, has no code", "\x1b,x", {Ch('x')}},
      {"Alt+Enter has no code", "\x1b\rx", {Ch('x')}},
      {"Alt+e-acute has no code", "\x1b\xC3\xA9x", {Ch('x')}},
      {"Alt+Esc: Escape, then the next key afresh", "\x1b\x1b[A", {kEscape, X(0x48)}},
      {"Escape before Ctrl-C keeps the Break", "\x1b\x03", {kEscape, kBreak}},
      {"Escape before a doorway pair", "\x1b\x00\x3B"s, {kEscape, X(0x3B)}},
  };
  for (const Case& c : cases) ExpectDecodes(c, true);
}

// CR must give Enter at once, without waiting to see whether LF follows. The LF right after it is
// then swallowed, but just one: in CR LF LF the second LF is an Enter of its own, and so is an LF
// after another key.
TEST(KeyDecoderTest, PlainAndControlBytes) {
  const Case cases[] = {
      {"text", "aZ9 ~", {Ch('a'), Ch('Z'), Ch('9'), Ch(' '), Ch('~')}},
      {"Backspace 7F", "\x7F", {Ch(0x08)}},
      {"Backspace 08", "\x08", {Ch(0x08)}},
      {"Enter", "\r", {Ch(0x0D)}},
      {"bare LF is Enter", "\n", {Ch(0x0D)}},
      {"CR LF is one Enter", "\r\n", {Ch(0x0D)}},
      {"CR LF LF", "\r\n\n", {Ch(0x0D), Ch(0x0D)}},
      {"CR CR", "\r\r", {Ch(0x0D), Ch(0x0D)}},
      {"LF CR", "\n\r", {Ch(0x0D), Ch(0x0D)}},
      {"LF after CR then a key", "\r\nx\n", {Ch(0x0D), Ch('x'), Ch(0x0D)}},
      {"Tab", "\t", {Ch(0x09)}},
      {"Ctrl+A", "\x01", {Ch(0x01)}},
      {"Ctrl+Z", "\x1A", {Ch(0x1A)}},
      {"Ctrl+backslash", "\x1C", {Ch(0x1C)}},
      {"Ctrl-C", "\x03", {kBreak}},
  };
  for (const Case& c : cases) ExpectDecodes(c, true);
}

// The x after each sequence shows where the decoder stops dropping. An X10 mouse report takes
// exactly three bytes after the M, even letters or a bracket, so in MAB[x the x alone is left. A
// control byte inside a sequence ends it and is then decoded itself, so Enter isn't lost. ESC O
// before a control byte is still Alt+O, but once a digit has followed the O it is a broken
// sequence and gives nothing.
TEST(KeyDecoderTest, UnknownSequencesAreDroppedWhole) {
  const Case cases[] = {
      {"unknown number", "\x1b[99~x", {Ch('x')}},
      {"no 16~", "\x1b[16~x", {Ch('x')}},
      {"X10 mouse report", "\x1b[M !!x", {Ch('x')}},
      {"X10 mouse report of letters", "\x1b[MAB[x", {Ch('x')}},
      {"SGR mouse press", "\x1b[<0;12;5Mx", {Ch('x')}},
      {"SGR mouse release", "\x1b[<0;12;5mx", {Ch('x')}},
      {"focus in", "\x1b[Ix", {Ch('x')}},
      {"focus out", "\x1b[Ox", {Ch('x')}},
      {"modifyOtherKeys", "\x1b[27;5;13~x", {Ch('x')}},
      {"device attributes", "\x1b[?1;2cx", {Ch('x')}},
      {"mode report", "\x1b[?1;2$yx", {Ch('x')}},
      {"intermediate byte", "\x1b[2 qx", {Ch('x')}},
      {"modifier out of range", "\x1b[1;99Ax", {Ch('x')}},
      {"huge number", "\x1b[99999999999999999999;5~x", {Ch('x')}},
      {"linux unknown", "\x1b[[Zx", {Ch('x')}},
      {"SS3 unknown", "\x1bOzx", {Ch('x')}},
      {"Shift+Tab with Ctrl has no code", "\x1b[1;5Zx", {Ch('x')}},
      {"over-long", "\x1b[" + std::string(100, '1') + "Ax", {Ch('x')}},
      {"broken by a control byte", "\x1b[1\rx", {Ch(0x0D), Ch('x')}},
      {"SS3 broken by a control byte", "\x1bO1\rx", {Ch(0x0D), Ch('x')}},
      {"Alt+O before a control byte", "\x1bO\r", {X(0x18), Ch(0x0D)}},
  };
  for (const Case& c : cases) ExpectDecodes(c, true);
}

// Characters without a CP437 code and malformed ones vanish without a substitute. The byte that
// cuts a character short is decoded afresh: in C3 C3 A9 the first C3 is dropped and the other two
// give 0x82. The note glyph has the CP437 code 0x0D, so passing it on would look like Enter.
TEST(KeyDecoderTest, Utf8Text) {
  const Case cases[] = {
      {"e-acute", "\xC3\xA9", {Ch(0x82)}},
      {"box line", "\xE2\x94\x82", {Ch(0xB3)}},
      {"no-break space", "\xC2\xA0", {Ch(0xFF)}},
      {"euro has no CP437 form", "\xE2\x82\xACx", {Ch('x')}},
      {"emoji has no CP437 form", "\xF0\x9F\x98\x80x", {Ch('x')}},
      {"a note glyph is no control byte", "\xE2\x99\xAAx", {Ch('x')}},
      {"overlong slash", "\xC0\xAFx", {Ch('x')}},
      {"overlong three bytes", "\xE0\x80\xAFx", {Ch('x')}},
      {"surrogate", "\xED\xA0\x80x", {Ch('x')}},
      {"past U+10FFFF", "\xF4\x90\x80\x80x", {Ch('x')}},
      {"stray continuation", "\xA9x", {Ch('x')}},
      {"cut short by ASCII", "\xC3x", {Ch('x')}},
      {"cut short by a new character", "\xC3\xC3\xA9", {Ch(0x82)}},
      {"cut short by Escape", "\xE2\x94\x1b[A", {X(0x48)}},
  };
  for (const Case& c : cases) ExpectDecodes(c, true);
}

// Here an upper byte is a whole character, so C3 must come out at once instead of waiting for a
// continuation byte.
TEST(KeyDecoderTest, Cp437BytesWithoutUtf8) {
  const Case cases[] = {
      {"C3 A9 is two characters", "\xC3\xA9", {Ch(0xC3), Ch(0xA9)}},
      {"every upper byte", "\x80\xFF\xB3", {Ch(0x80), Ch(0xFF), Ch(0xB3)}},
      {"Alt+upper byte has no code", "\x1b\xE9x", {Ch('x')}},
      {"keys still decode", "\x1b[A\x7F", {X(0x48), Ch(0x08)}},
  };
  for (const Case& c : cases) ExpectDecodes(c, false);
}

// ----- Time ------------------------------------------------------------------

class KeyTimingTest : public ::testing::Test {
 protected:
  // UTF-8 input with an escape timeout of 50 ms, which the expected deadlines below rely on. Each
  // test gets a fresh decoder.
  KeyDecoder decoder_{true, 50};
};

TEST_F(KeyTimingTest, LoneEscapeAfterTimeout) {
  decoder_.Feed("\x1b", kStart);
  EXPECT_EQ(decoder_.Deadline(), kStart + 50);
  EXPECT_EQ(decoder_.Next(kStart), std::nullopt);
  // The limit is inclusive: 49 ms is too early, 50 ms decides.
  EXPECT_EQ(decoder_.Next(kStart + 49), std::nullopt);
  EXPECT_EQ(decoder_.Next(kStart + 50), kEscape);
  EXPECT_EQ(decoder_.Deadline(), std::nullopt);
  // Escape must be given once, not again at each later call.
  EXPECT_EQ(decoder_.Next(kStart + 100), std::nullopt);
}

TEST_F(KeyTimingTest, SequenceSplitWithinTheTimeoutStillDecodes) {
  decoder_.Feed("\x1b", kStart);
  EXPECT_EQ(decoder_.Next(kStart + 30), std::nullopt);
  decoder_.Feed("[1", kStart + 40);
  EXPECT_EQ(decoder_.Deadline(), kStart + 90);  // counted from the latest byte
  EXPECT_EQ(decoder_.Next(kStart + 80), std::nullopt);
  // This comes 85 ms after the ESC but 45 ms after the latest byte, so the sequence is still
  // alive.
  decoder_.Feed(";5D", kStart + 85);
  EXPECT_EQ(decoder_.Next(kStart + 85), X(0x73));
  EXPECT_EQ(decoder_.Deadline(), std::nullopt);
}

TEST_F(KeyTimingTest, GapLongerThanTheTimeoutSplitsKeys) {
  // Next is not called in between: arrival times alone decide.
  decoder_.Feed("\x1b", kStart);
  // The gap of 60 ms is past the 50 ms limit, so ESC must be settled as a key of its own before
  // these bytes are looked at. Joined to it, they would read as Up.
  decoder_.Feed("[A", kStart + 60);
  EXPECT_EQ(Drain(decoder_, kStart + 60), (std::vector<Key>{kEscape, Ch('['), Ch('A')}));
}

TEST_F(KeyTimingTest, UnfinishedSequencesAfterTimeout) {
  const Case cases[] = {
      {"ESC O alone is Alt+O", "\x1bO", {X(0x18)}},
      {"ESC [ alone is dropped", "\x1b[", {}},
      {"partial CSI is dropped", "\x1b[1;5", {}},
      {"partial linux F-key is dropped", "\x1b[[", {}},
      {"partial mouse report is dropped", "\x1b[M !", {}},
      {"lone 00 (Ctrl+Space) is dropped", "\x00"s, {}},
      {"partial UTF-8 is dropped", "\xE2\x94", {}},
      {"Alt with partial UTF-8 is dropped", "\x1b\xC3", {}},
  };
  for (const Case& c : cases) {
    // A decoder for each case, so that leftovers of one can't change the next.
    KeyDecoder decoder(true, 50);
    decoder.Feed(c.bytes, kStart);
    // The partial input must be held until its deadline, even where it will be dropped in the end.
    EXPECT_EQ(Drain(decoder, kStart), std::vector<Key>{}) << c.what << ": decided too early";
    EXPECT_EQ(decoder.Deadline(), kStart + 50) << c.what;
    EXPECT_EQ(Drain(decoder, kStart + 50), c.keys) << c.what;
    EXPECT_EQ(decoder.Deadline(), std::nullopt) << c.what;
    decoder.Feed("A", kStart + 200);  // the next key starts afresh
    EXPECT_EQ(Drain(decoder, kStart + 200), std::vector<Key>{Ch('A')}) << c.what;
  }
}

TEST_F(KeyTimingTest, EndOfInputDecidesAtOnce) {
  decoder_.Feed("x\x1b", kStart);
  decoder_.EndOfInput();
  // The time is still kStart, so it is the end of input and not the timeout that settles the
  // Escape.
  EXPECT_EQ(Drain(decoder_, kStart), (std::vector<Key>{Ch('x'), kEscape}));
  EXPECT_EQ(decoder_.Deadline(), std::nullopt);

  // Half a sequence stands for no key, so the end of input drops it where a lone ESC became
  // Escape.
  decoder_.Feed("\x1b[2", kStart);
  decoder_.EndOfInput();
  EXPECT_EQ(Drain(decoder_, kStart), std::vector<Key>{});
}

TEST_F(KeyTimingTest, DeadlineOnlyForUnfinishedBytes) {
  EXPECT_EQ(decoder_.Deadline(), std::nullopt);
  // Nothing has been drained yet: keys ready to be fetched must not set a deadline, or a caller
  // would wait for a timeout with input at hand.
  decoder_.Feed("ab\x1b[A", kStart);
  EXPECT_EQ(decoder_.Deadline(), std::nullopt);  // complete keys wait for no one
  decoder_.Feed("\xC3", kStart + 10);
  EXPECT_EQ(decoder_.Deadline(), kStart + 60);
  decoder_.Feed("\xA9", kStart + 20);
  EXPECT_EQ(decoder_.Deadline(), std::nullopt);
  EXPECT_EQ(Drain(decoder_, kStart + 20),
            (std::vector<Key>{Ch('a'), Ch('b'), X(0x48), Ch(0x82)}));
}

TEST_F(KeyTimingTest, EscapeTimeIsConfigurable) {
  KeyDecoder slow(true, 500);
  slow.Feed("\x1b", kStart);
  // A gap of 400 ms is within this decoder's 500 ms, so the bytes join into F1. With the fixture's
  // 50 ms they would be separate keys.
  slow.Feed("OP", kStart + 400);
  EXPECT_EQ(Drain(slow, kStart + 400), std::vector<Key>{X(0x3B)});
  slow.Feed("\x1b", kStart + 1000);
  EXPECT_EQ(slow.Deadline(), kStart + 1500);
  EXPECT_EQ(slow.Next(kStart + 1499), std::nullopt);
  EXPECT_EQ(slow.Next(kStart + 1500), kEscape);
}

TEST_F(KeyTimingTest, LineFeedLongAfterCarriageReturnIsAnotherEnter) {
  decoder_.Feed("\r", kStart);
  decoder_.Feed("\n", kStart + 20);  // CR LF split across reads: one Enter
  decoder_.Feed("\r", kStart + 1000);
  decoder_.Feed("\n", kStart + 2000);  // Ctrl+J pressed a second later
  // The first CR, the CR at 1000 and the LF at 2000 give one Enter each, and the LF at 20 gives
  // none. The test fixes 20 ms as a pair and 1000 ms as two keys, and leaves the limit between
  // them open.
  EXPECT_EQ(Drain(decoder_, kStart + 2000), (std::vector<Key>{Ch(0x0D), Ch(0x0D), Ch(0x0D)}));
}

// Bracketed paste: between ESC [ 200 ~ and ESC [ 201 ~ the bytes are text,
// given as pasted characters up to the first line end, never as keys. The
// menus would take the D and Q of a pasted second line as commands.
TEST(KeyDecoderTest, PastedTextIsNeverKeys) {
  // The decoder has to hold back bytes that could begin the end marker and give them out as text
  // once they differ. In ESC [ 20y the y settles it, and [20y comes out without the ESC. For ESC [
  // 2011~ it is the second 1, where the marker has a tilde.
  const std::string start = "\x1b[200~";
  const std::string end = "\x1b[201~";
  const Case cases[] = {
      {"one line", start + "Sword" + end + "x", Pasted("Sword") + std::vector<Key>{Ch('x')}},
      {"the rest after the first line end is dropped", start + "Sword\rD\rQ\r" + end + "q",
       Pasted("Sword") + std::vector<Key>{Ch('q')}},
      {"LF ends the line as CR does", start + "ab\ncd" + end, Pasted("ab")},
      {"a line end first: nothing", start + "\r\nDQ" + end, {}},
      {"Tab is text", start + "12\tabc" + end, Pasted("12\tabc")},
      {"key sequences inside are text, Ctrl-C and Escape dropped", start + "a\x1bOPb\x03\x1b[21~c\x7f" + end,
       Pasted("aOPb[21~c")},
      {"a false start of the end marker is text", start + "x\x1b[20y\x1b[2011~" + end,
       Pasted("x[20y[2011~")},
      {"an end marker alone is dropped", end + "w", {Ch('w')}},
      {"two pastes, each to its own first line end", start + "a\rb" + end + start + "c\rd" + end,
       Pasted("a") + Pasted("c")},
      {"keys after the paste are keys again", start + "z" + end + "\x1b[21~\r", {P('z'), X(0x44), Ch(0x0D)}},
  };
  for (const Case& c : cases) ExpectDecodes(c, true);
  // These pastes are plain ASCII, so the charset must make no difference.
  for (const Case& c : cases) ExpectDecodes(c, false);
}

TEST(KeyDecoderTest, PastedUtf8AndCp437Text) {
  const std::string start = "\x1b[200~";
  const std::string end = "\x1b[201~";
  // UTF-8: characters of CP437 as their bytes, others dropped.
  ExpectDecodes({"utf8", start + "\xC3\xA9\xE2\x82\xAC\xC3\xBC" + end, {P(0x82), P(0x81)}}, true);
  // A broken character is dropped and the text goes on.
  ExpectDecodes({"broken utf8", start + "\xC3" + "a" + end, {P('a')}}, true);
  // CP437 terminals paste the bytes as they stand.
  ExpectDecodes({"cp437", start + "\x82\x9B" + end, {P(0x82), P(0x9B)}}, false);
}

// A paste whose end marker was lost ends once nothing has come for a while:
// keys typed after that are keys again.
TEST(KeyDecoderTest, PasteWithoutAnEndMarkerEndsWhenTheLinkIsIdle) {
  // The escape timeout of 100 ms is shorter than the first pause below, which shows that a paste
  // doesn't end by that timeout.
  KeyDecoder d(true, 100);
  d.Feed("\x1b[200~ab", kStart);
  EXPECT_EQ(Drain(d, kStart), Pasted("ab"));
  d.Feed("c", kStart + 500);
  EXPECT_EQ(Drain(d, kStart + 500), Pasted("c"));
  // The idle time counts from the latest pasted byte, the c at 500, not from the start of the
  // paste, and reaching it exactly is enough. The c counts as pasted only while kPasteIdleMs is
  // above 500.
  const std::int64_t later = kStart + 500 + KeyDecoder::kPasteIdleMs;
  d.Feed("q", later);
  EXPECT_EQ(Drain(d, later), std::vector<Key>{Ch('q')});
}

}  // namespace
}  // namespace dos
