// Console key events as ReadConsoleInputW hands them out, through the same
// key decoder as terminal bytes, to the keys DOS programs see.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "keys.h"
#include "console_keys.h"

namespace {

using dos::Key;

constexpr DWORD kShift = SHIFT_PRESSED;
constexpr DWORD kCtrl = LEFT_CTRL_PRESSED;
constexpr DWORD kAlt = LEFT_ALT_PRESSED;
// Windows reports AltGr as right Alt together with left Ctrl, so the decoder has to tell this pair
// from a plain Alt or Ctrl.
constexpr DWORD kAltGr = RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED;

// The defaults describe one press without modifiers; a case names only what departs from that.
KEY_EVENT_RECORD Event(WORD vk, WORD scan, wchar_t ch, DWORD state = 0, BOOL down = TRUE, WORD repeat = 1) {
  KEY_EVENT_RECORD k{};
  k.bKeyDown = down;
  k.wRepeatCount = repeat;
  k.wVirtualKeyCode = vk;
  k.wVirtualScanCode = scan;
  k.uChar.UnicodeChar = ch;
  k.dwControlKeyState = state;
  return k;
}

// The keys of events read in one batch, as the console host hands them to
// the decoder.
std::vector<Key> Decode(const std::vector<KEY_EVENT_RECORD>& events) {
  // All events become one byte string and are fed at once. The clock stays at 0 while the keys are
  // drained, so a lone Escape has to come out without time passing.
  std::string bytes;
  // Carries the first half of a surrogate pair from one event to the next, so it has to outlive
  // the single call.
  wchar_t high = 0;
  for (const KEY_EVENT_RECORD& e : events) dos::AppendKeyEvent(bytes, e, high);
  dos::KeyDecoder decoder(true, dos::kConsoleEscapeDelayMs);
  decoder.Feed(bytes, 0);
  std::vector<Key> keys;
  while (auto k = decoder.Next(0)) keys.push_back(*k);
  return keys;
}

Key Char(std::uint8_t c) { return {Key::Kind::Char, c}; }
// The kind keeps equal codes apart: 0x3B is ';' as a Char and F1 as an extended key.
Key Ext(std::uint8_t scan) { return {Key::Kind::Extended, scan}; }

// Each case must give exactly its keys, in order; an empty list means that the events yield
// nothing.
TEST(ConsoleKeys, EventsGiveTheDosKeys) {
  struct Case {
    const char* name;
    std::vector<KEY_EVENT_RECORD> events;
    std::vector<Key> keys;
  };
  // Modifiers select another code, not a flag: F1 is 0x3B alone, 0x54 with Shift, 0x5E with Ctrl
  // and 0x68 with Alt. Releases are ignored except that of Alt when it carries a composed
  // character, here ü as 0x81. The two halves 0xD83D and 0xDE00 form one character that CP437
  // lacks, so both vanish and the 'a' after them must survive.
  const std::vector<Case> cases = {
      {"letter", {Event('A', 0x1E, L'a')}, {Char('a')}},
      {"Enter", {Event(VK_RETURN, 0x1C, L'\r')}, {Char(0x0D)}},
      {"Escape", {Event(VK_ESCAPE, 0x01, 0x1B)}, {Char(0x1B)}},
      {"Backspace", {Event(VK_BACK, 0x0E, 0x08)}, {Char(0x08)}},
      {"Ctrl-C is Ctrl-Break", {Event('C', 0x2E, 0x03, kCtrl)}, {Key{Key::Kind::Break, 0x03}}},
      {"F1", {Event(VK_F1, 0x3B, 0)}, {Ext(0x3B)}},
      {"Shift+F1", {Event(VK_F1, 0x3B, 0, kShift)}, {Ext(0x54)}},
      {"Ctrl+F1", {Event(VK_F1, 0x3B, 0, kCtrl)}, {Ext(0x5E)}},
      {"Alt+F1", {Event(VK_F1, 0x3B, 0, kAlt)}, {Ext(0x68)}},
      {"F10", {Event(VK_F10, 0x44, 0)}, {Ext(0x44)}},
      {"F11 by its BIOS code", {Event(VK_F11, 0x57, 0)}, {Ext(0x85)}},
      {"Shift+F12", {Event(VK_F12, 0x58, 0, kShift)}, {Ext(0x88)}},
      {"Up", {Event(VK_UP, 0x48, 0, ENHANCED_KEY)}, {Ext(0x48)}},
      {"Ctrl+Left", {Event(VK_LEFT, 0x4B, 0, ENHANCED_KEY | kCtrl)}, {Ext(0x73)}},
      {"Home", {Event(VK_HOME, 0x47, 0, ENHANCED_KEY)}, {Ext(0x47)}},
      {"Delete", {Event(VK_DELETE, 0x53, 0, ENHANCED_KEY)}, {Ext(0x53)}},
      {"Alt+Page Down", {Event(VK_NEXT, 0x51, 0, ENHANCED_KEY | kAlt)}, {Ext(0xA1)}},
      {"keypad 8 with Num Lock is a digit", {Event(VK_NUMPAD8, 0x48, L'8')}, {Char('8')}},
      {"Tab", {Event(VK_TAB, 0x0F, L'\t')}, {Char(0x09)}},
      {"Shift+Tab", {Event(VK_TAB, 0x0F, L'\t', kShift)}, {Ext(0x0F)}},
      {"Alt+Q", {Event('Q', 0x10, L'q', kAlt)}, {Ext(0x10)}},
      {"Alt+1", {Event('1', 0x02, L'1', kAlt)}, {Ext(0x78)}},
      {"AltGr types its character", {Event('Q', 0x10, L'@', kAltGr)}, {Char('@')}},
      {"a CP437 letter", {Event(0, 0, L'\u00E9')}, {Char(0x82)}},
      {"a character CP437 lacks is ignored", {Event(0, 0, L'\u20AC'), Event('A', 0x1E, L'a')}, {Char('a')}},
      {"Alt and the keypad compose as Alt is let go",
       {Event(VK_NUMPAD1, 0x4F, 0, kAlt), Event(VK_MENU, 0x38, L'\u00FC', 0, FALSE)},
       {Char(0x81)}},
      {"a character in two halves",
       {Event(0, 0, static_cast<wchar_t>(0xD83D)), Event(0, 0, static_cast<wchar_t>(0xDE00)), Event('A', 0x1E, L'a')},
       {Char('a')}},
      {"Shift alone", {Event(VK_SHIFT, 0x2A, 0, kShift)}, {}},
      {"a key let go", {Event('A', 0x1E, L'a', 0, FALSE)}, {}},
      {"a held key repeats", {Event('X', 0x2D, L'x', 0, TRUE, 3)}, {Char('x'), Char('x'), Char('x')}},
  };
  for (const Case& c : cases) {
    // Names the case in a failure message. EXPECT lets the later cases run, and Decode builds a
    // new decoder each time, so no state passes between them.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.events), c.keys);
  }
}

// Escape needs no wait on the console, and the keys typed right after it
// (which the host reads in a batch of their own) are never taken for the
// rest of a terminal sequence.
TEST(ConsoleKeys, EscapeIsDecidedAtOnce) {
  // One decoder serves both batches, since the test is about what it remembers after the Escape.
  dos::KeyDecoder decoder(true, dos::kConsoleEscapeDelayMs);
  std::string bytes;
  wchar_t high = 0;
  dos::AppendKeyEvent(bytes, Event(VK_ESCAPE, 0x01, 0x1B), high);
  decoder.Feed(bytes, 1000);
  // Taken before the next Feed and at the same time value, so the Escape can't have been held back
  // for more input.
  EXPECT_EQ(decoder.Next(1000), Char(0x1B));
  // Without this the Escape would be fed a second time, in front of the bracket.
  bytes.clear();
  dos::AppendKeyEvent(bytes, Event(VK_OEM_4, 0x1A, L'['), high);
  // Escape, '[' and 'A' together are the terminal sequence for Up. Here they must stay three
  // separate characters.
  dos::AppendKeyEvent(bytes, Event('A', 0x1E, L'A', kShift), high);
  decoder.Feed(bytes, 1000);
  EXPECT_EQ(decoder.Next(1000), Char('['));
  EXPECT_EQ(decoder.Next(1000), Char('A'));
  // Shows that nothing is left pending, neither an extra key nor part of a sequence.
  EXPECT_EQ(decoder.Next(1000), std::nullopt);
}

}  // namespace
