// YrkCfg, the configuration editor: the weapon names, armour names and
// roulette level multipliers that the module's game program reads from
// Weapons.Dat, Armour.Dat and Russian.Dat in the current directory.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "files.h"
#include "host.h"

namespace yrkcfg {

inline constexpr int kNames = 9;     // weapons, and likewise armours
inline constexpr int kPrizes = 7;    // roulette prizes
inline constexpr std::size_t kNameCapacity = 20;
inline constexpr std::size_t kNameRecordSize = 1 + kNameCapacity;
// The longest name the editor takes when it is typed: one less than the
// slot holds.
inline constexpr std::size_t kLongestTypedName = kNameCapacity - 1;
inline constexpr std::size_t kRouletteRecordSize = 2;

// The data files, in the current directory.
inline constexpr const char* kWeaponsFile = "Weapons.Dat";
inline constexpr const char* kArmourFile = "Armour.Dat";
inline constexpr const char* kRussianFile = "Russian.Dat";

// The built-in tables, numbered from 1 as the records are (index 0 unused).
extern const std::array<std::string_view, kNames + 1> WeaponsArray;
extern const std::array<std::string_view, kNames + 1> ArmourArray;
extern const std::array<std::int16_t, kPrizes + 1> RouletteArray;
extern const std::array<std::string_view, kPrizes + 1> Prize;

// What the load does with a data file that cannot be opened: the editor
// creates it from the defaults; an export creates nothing and reads the
// defaults as the created file would hold them.
enum class Missing { Create, ReadDefaults };

// One name record as stored: a length byte, then the name's characters.
using NameRecord = std::array<std::uint8_t, kNameRecordSize>;
using RouletteRecord = std::array<std::uint8_t, kRouletteRecordSize>;

// Everything one run of the editor works on.
struct Editor {
  Editor(dos::Console& console, dos::FileSystem& files);

  // The main program: header, load, main menu, farewell.
  void Main();

  // Screen frame and main menu.
  void WriteHeader(std::string_view Menu);
  void MainMenu();

  // The data files: the load at start-up and the save on Q.
  void ReadDataFile(Missing missing = Missing::Create);
  void SaveDataFiles();
  // Writes lines naming data files before the report of the error pending,
  // which would say only that a file was not open; the error stays pending.
  void NameBeforeReport(const std::vector<std::string>& lines);

  // The name editors and the roulette editor.
  void DrawWeapons();
  void WeaponEdit();
  void DrawArmour();
  void ArmourEdit();
  void DrawRoulette();
  void RouletteEdit();

  dos::Console& con;
  dos::FileSystem& fs;

  // Working tables, slots 1 to 9 (7); slot 0 unused.
  std::array<std::string, kNames + 1> Wep;
  std::array<std::string, kNames + 1> Arm;
  std::array<std::int16_t, kPrizes + 1> Rou{};

  // One record buffer per file, for every read and write of it.
  NameRecord W{};
  NameRecord A{};
  RouletteRecord R{};

  dos::RecordFile WFile;
  dos::RecordFile AFile;
  dos::RecordFile RFile;
  // The plain lines for the data files the save could not open for
  // writing, to be shown once the screen is cleared for the farewell.
  std::vector<std::string> Unsaved;
  // Held from the load to the end of the program, so that no other run of
  // the editor loads or saves the files meanwhile.
  dos::FileLock WLock{fs};
  dos::FileLock ALock{fs};
  dos::FileLock RLock{fs};
};

// Runs the program on a host and a file system (whose pending I/O error the
// console shares) and returns the exit status.
int Run(dos::Host& host, dos::FileSystem& files);

}  // namespace yrkcfg
