// The weapon and armour name editors and the roulette editor.
#include <cstdint>
#include <string>

#include "colour_writer.h"
#include "editor.h"

namespace yrkcfg {

namespace {

constexpr int kRefusalDelayMs = 3500;

// ---- The key loop all three editors share ----------------------------------

// Q leaves; D restores the defaults and redraws; a digit from 1 to `items`
// opens that item's entry, which redraws when it is done. Every other key,
// and the 0 that starts a key without a character, is ignored: its second
// code then counts as a key of its own.
template <typename Draw, typename Restore, typename Enter>
void RunEditLoop(dos::Console& con, int items, Draw draw, Restore restore, Enter enter) {
  bool Done = false;
  draw();
  while (!Done) {
    char Option = static_cast<char>(con.ReadKey());
    if (Option == 'Q' || Option == 'q') {
      Done = true;
    } else if (Option == 'D' || Option == 'd') {
      restore();
      draw();
    } else if (Option >= '1' && Option < '1' + items) {
      dos::cwriteLn(con, "");
      dos::cwriteLn(con, "");
      int I = Option - '0';
      enter(I);
      draw();
    }
  }
}

// ---- The name editors --------------------------------------------------------

// What tells the weapons editor from the armour editor; all else is shared.
struct NameScreen {
  void (Editor::*draw)();  // DrawWeapons or DrawArmour, which draw through DrawNames
  std::string_view title;
  std::string_view hint;
  std::string_view prompt;
  std::array<std::string, kNames + 1> Editor::*names;
  const std::array<std::string_view, kNames + 1>& defaults;
};

const NameScreen kWeaponScreen{
    &Editor::DrawWeapons,
    "Weapons Editor",
    "   `2Weapon #1 is the same as Weapon # 5 in LORD.",
    "  `2Enter Weapon to modify (`3Q `2Quit or `3D `2Defaults): ",
    &Editor::Wep,
    WeaponsArray,
};

const NameScreen kArmourScreen{
    &Editor::DrawArmour,
    "Armour Editor",
    "   `2Armour #1 is the same as Armour # 5 in LORD.",
    "  `2Enter Armour to modify (`3Q `2Quit or `3D `2Defaults): ",
    &Editor::Arm,
    ArmourArray,
};

void DrawNames(Editor& e, const NameScreen& screen) {
  const auto& names = e.*screen.names;
  e.WriteHeader(screen.title);
  dos::cwriteLn(e.con, screen.hint);
  dos::cwriteLn(e.con, "");
  for (int k = 1; k <= kNames; ++k) {
    // Numbers and names go out plainly: a backtick in a name is shown as is.
    dos::Cwrite(e.con, "   `$");
    e.con.WriteInteger(k);
    dos::Cwrite(e.con, ": `3");
    e.con.WriteLine(names[k]);
  }
  dos::cwriteLn(e.con, "");
  dos::Cwrite(e.con, screen.prompt);
}

void EnterName(Editor& e, const NameScreen& screen, int I) {
  dos::Cwrite(e.con, "  `!Enter the new name: ");
  std::string name = e.con.ReadTextLine(kNameCapacity);
  if (name.size() > kLongestTypedName) {
    e.con.WriteLine();
    e.con.WriteLine("   Name was to long, not changed!");
    e.con.Delay(kRefusalDelayMs);
    return;
  }
  (e.*screen.names)[I] = name;
}

void EditNames(Editor& e, const NameScreen& screen) {
  RunEditLoop(
      e.con, kNames, [&] { (e.*screen.draw)(); },
      [&] {
        auto& names = e.*screen.names;
        for (int k = 1; k <= kNames; ++k) names[k] = screen.defaults[k];
      },
      [&](int I) { EnterName(e, screen, I); });
}

// ---- The roulette editor -----------------------------------------------------

bool FitsInteger(std::int32_t value) { return value >= INT16_MIN && value <= INT16_MAX; }

// A word that is no number, or a number the 16-bit slot cannot hold, is
// refused like an over-long name instead of being stored.
void EnterMultiplier(Editor& e, int I) {
  dos::Cwrite(e.con, "  `!Enter new value (`21-32767`!): ");
  std::int32_t value = e.con.ReadIntegerLine();
  // The prompt's coloured write has just checked for a pending error, so
  // whatever is pending now comes from this read.
  if (e.con.TakeIoError() == 0 && FitsInteger(value)) {
    e.Rou[I] = static_cast<std::int16_t>(value);
    return;
  }
  e.con.WriteLine();
  e.con.WriteLine("   Value was not a number from -32768 to 32767, not changed!");
  e.con.Delay(kRefusalDelayMs);
}

}  // namespace

void Editor::DrawWeapons() { DrawNames(*this, kWeaponScreen); }
void Editor::WeaponEdit() { EditNames(*this, kWeaponScreen); }
void Editor::DrawArmour() { DrawNames(*this, kArmourScreen); }
void Editor::ArmourEdit() { EditNames(*this, kArmourScreen); }

void Editor::DrawRoulette() {
  WriteHeader("Russian Roulette Editor");
  for (int k = 1; k <= kPrizes; ++k) {
    dos::Cwrite(con, "   `$");
    con.WriteInteger(k);
    dos::Cwrite(con, ": `3");
    dos::Cwrite(con, Prize[k]);
    dos::Cwrite(con, " `6Level `5* `9");
    con.WriteInteger(Rou[k]);
    con.WriteLine();
  }
  dos::cwriteLn(con, "");
  dos::Cwrite(con, "  `2Enter Level Multiplier (`3Q `2Quit or `3D `2Defaults): ");
}

void Editor::RouletteEdit() {
  RunEditLoop(
      con, kPrizes, [&] { DrawRoulette(); },
      [&] {
        for (int k = 1; k <= kPrizes; ++k) Rou[k] = RouletteArray[k];
      },
      [&](int I) { EnterMultiplier(*this, I); });
}

}  // namespace yrkcfg
