// The weapon and armour name editors and the roulette editor.
#include "editor.h"

namespace yrkcfg {

void Editor::DrawWeapons() {}
void Editor::WeaponEdit() {}
void Editor::DrawArmour() {}
void Editor::ArmourEdit() {}
void Editor::DrawRoulette() {}
void Editor::RouletteEdit() {}

}  // namespace yrkcfg
