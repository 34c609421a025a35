// The programs on a CP437 BBS terminal: the header's lines and the
// installer's separators as CP437 bytes on the wire.
#include "terminals.h"

namespace {

using namespace e2e;

struct Cp437Case {
  const char* name;
  Env env;
};

void PrintTo(const Cp437Case& c, std::ostream* os) { *os << c.name; }

class Cp437Terminal : public Terminals, public ::testing::WithParamInterface<Cp437Case> {};

// The header's rules and sides and the installer's separators go out as the
// CP437 bytes themselves, in one run each, and never in their UTF-8 forms.
TEST_P(Cp437Terminal, BoxAndSeparatorBytesOnTheWire) {
  const std::string ws_utf8[] = {"\xE2\x96\xA0", "\xE2\x94\x80", "\xE2\x94\x82", "\xE2\x89\xA1"};  // ■ ─ │ ≡
  {
    auto s = Start("YrkCfg", GetParam().env, 80, 25, false);
    ASSERT_TRUE(s->WaitUntil([&] { return s->Row(12) == "   X:  Exit NO Save"; })) << s->ScreenText();
    const std::string& raw = s->Raw();
    EXPECT_NE(raw.find("\xFE" + std::string(73, '\xC4') + "\xFE"), std::string::npos);
    EXPECT_NE(raw.find('\xB3'), std::string::npos);
    for (const std::string& u : ws_utf8) EXPECT_EQ(raw.find(u), std::string::npos) << u;
    // One byte, one column: the title and the right side stay in place.
    std::string title;
    for (int col = 4; col <= 18; ++col) title += s->Cell(1, col);
    EXPECT_EQ(title, "Yrkhaven Editor");
    EXPECT_NE(s->Cell(1, 75), " ");
    EXPECT_EQ(s->Cell(1, 76), " ");
    s->Type("x");
    e2e::WaitForExit(*s, 0);
  }
  {
    auto s = Start("install", GetParam().env, 80, 25, false);
    ASSERT_TRUE(s->WaitUntil([&] { return s->Row(15) == "  Q] Quit"; })) << s->ScreenText();
    const std::string& raw = s->Raw();
    std::string run = std::string(19, '\xF0');
    std::size_t first = raw.find(run);
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(raw.find(run, first + run.size()), std::string::npos) << "the second separator";
    for (const std::string& u : ws_utf8) EXPECT_EQ(raw.find(u), std::string::npos) << u;
    for (int row : {8, 13}) {
      EXPECT_EQ(s->Cell(row, 4), " ");
      for (int col = 5; col < 24; ++col) EXPECT_NE(s->Cell(row, col), " ") << row << "," << col;
      EXPECT_EQ(s->Cell(row, 24), " ");
    }
    s->Type("q");
    e2e::WaitForExit(*s, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Charsets, Cp437Terminal,
                         ::testing::Values(Cp437Case{"BbsTerminalInCLocale", {{"LANG", "C"}, {"TERM", "ansi-bbs"}}},
                                           Cp437Case{"Forced", {{"LANG", "C.UTF-8"}, {"YRK_CHARSET", "cp437"}}}),
                         [](const ::testing::TestParamInfo<Cp437Case>& info) { return std::string(info.param.name); });

}  // namespace
