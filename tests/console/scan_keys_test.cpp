// Keys read as scan codes (the Windows console) go through the same key table
// as terminal sequences: each row's codes plain and with Shift, Ctrl or Alt.
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "keys.h"

namespace {

using dos::Key;

TEST(ScanKeys, TheTableGivesEachKeyItsBiosCodeWithTheModifiersHeld) {
  struct Case {
    const char* name;
    std::uint8_t scan;
    bool shift, ctrl, alt;
    // Empty where the key, or the key with that modifier, has no code: the lookup must then yield
    // nullopt, not fall back to the plain code.
    std::optional<std::uint8_t> code;
  };
  // With several modifiers held a single code wins, Alt before Ctrl before Shift: F1 with Shift
  // and Ctrl gives 0x5E, not 0x54.
  const std::vector<Case> cases = {
      {"F1", 0x3B, false, false, false, 0x3B},
      {"Shift+F1", 0x3B, true, false, false, 0x54},
      {"Ctrl+F1", 0x3B, false, true, false, 0x5E},
      {"Alt+F1", 0x3B, false, false, true, 0x68},
      {"Alt wins over Ctrl", 0x3B, false, true, true, 0x68},
      {"Ctrl wins over Shift", 0x3B, true, true, false, 0x5E},
      {"F11", 0x85, false, false, false, 0x85},
      {"Ctrl+F12", 0x86, false, true, false, 0x8A},
      {"Up", 0x48, false, false, false, 0x48},
      {"Shift+Up is Up", 0x48, true, false, false, 0x48},
      {"Ctrl+Right", 0x4D, false, true, false, 0x74},
      {"Alt+Delete", 0x53, false, false, true, 0xA3},
      {"Shift+Tab", 0x0F, true, false, false, 0x0F},
      {"Ctrl+Tab has no BIOS code", 0x0F, false, true, false, std::nullopt},
      {"a key outside the table (Shift itself)", 0x2A, true, false, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Key> key = dos::KeyFromScan(c.scan, c.shift, c.ctrl, c.alt);
    if (!c.code) {
      EXPECT_EQ(key, std::nullopt);
    } else {
      // The kind is compared too, so a Char key with the same number would fail.
      EXPECT_EQ(key, (Key{Key::Kind::Extended, *c.code}));
    }
  }
}

// Codes count along a keyboard row: L is the ninth key from A (0x1E), so 0x1E + 8 = 0x26, and = is
// the twelfth from 1 (0x78), so 0x83. Letter case makes no difference.
TEST(ScanKeys, AltWithACharacterKeyGivesItsRowsScanCode) {
  EXPECT_EQ(dos::KeyWithAlt('q'), (Key{Key::Kind::Extended, 0x10}));
  EXPECT_EQ(dos::KeyWithAlt('L'), (Key{Key::Kind::Extended, 0x26}));
  EXPECT_EQ(dos::KeyWithAlt('m'), (Key{Key::Kind::Extended, 0x32}));
  EXPECT_EQ(dos::KeyWithAlt('1'), (Key{Key::Kind::Extended, 0x78}));
  EXPECT_EQ(dos::KeyWithAlt('='), (Key{Key::Kind::Extended, 0x83}));
  EXPECT_EQ(dos::KeyWithAlt('@'), std::nullopt);
}

}  // namespace
