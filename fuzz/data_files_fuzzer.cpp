// The editor's load and save of Weapons.Dat, Armour.Dat and Russian.Dat. The
// input is split into the three files: byte 0 says which of them exist (bits
// 0 to 2), bytes 1-2 and 3-4 are the sizes of Weapons.Dat and Armour.Dat
// (little-endian, below 512), and the rest is Russian.Dat, cut to 64 bytes.
//
// Holds: no slot gets a name longer than 20 characters, slot 0 stays empty;
// the load changes no file that exists; with nothing pending it fills slot k
// from record k of each file up to the records it read, and leaves the other
// slots empty (0). After the save, each file is its old content with its
// first nine (seven) records overwritten, and those records hold the
// working tables.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "console.h"
#include "editor.h"
#include "files.h"
#include "fuzz_support.h"
#include "rig.h"

namespace {

struct DataFile {
  const char* name;
  std::size_t record_size;
  int slots;
};

constexpr DataFile kWeapons{"Weapons.Dat", yrkcfg::kNameRecordSize, yrkcfg::kNames};
constexpr DataFile kArmour{"Armour.Dat", yrkcfg::kNameRecordSize, yrkcfg::kNames};
constexpr DataFile kRoulette{"Russian.Dat", yrkcfg::kRouletteRecordSize, yrkcfg::kPrizes};
constexpr std::size_t kMaxSize = 511;
constexpr std::size_t kMaxRouletteSize = 64;

std::size_t Records(const std::string& bytes, const DataFile& file) { return bytes.size() / file.record_size; }

std::string NameIn(const std::string& bytes, std::size_t k) {
  const std::size_t at = (k - 1) * yrkcfg::kNameRecordSize;
  const std::size_t length = std::min<std::size_t>(static_cast<std::uint8_t>(bytes[at]), yrkcfg::kNameCapacity);
  return bytes.substr(at + 1, length);
}

std::int16_t MultiplierIn(const std::string& bytes, std::size_t k) {
  const std::size_t at = (k - 1) * yrkcfg::kRouletteRecordSize;
  return static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                   static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}

// Record k of a name file after the save: the slot's name, and a length
// byte within the capacity.
void CheckNames(const std::string& after, const std::array<std::string, yrkcfg::kNames + 1>& table) {
  for (std::size_t k = 1; k <= yrkcfg::kNames; ++k) {
    const std::size_t at = (k - 1) * yrkcfg::kNameRecordSize;
    fuzz::Require(static_cast<std::uint8_t>(after[at]) <= yrkcfg::kNameCapacity, "a saved length byte above 20");
    fuzz::Require(NameIn(after, k) == table[k], "a saved name record differs from its slot");
  }
}

// The old content with its first `slots` records replaced.
void CheckSavedOver(const std::string& before, const std::string& after, const DataFile& file) {
  const std::size_t written = file.record_size * static_cast<std::size_t>(file.slots);
  fuzz::Require(after.size() == std::max(before.size(), written), "a saved file has the wrong size");
  if (before.size() > written) {
    fuzz::Require(after.compare(written, std::string::npos, before, written) == 0,
                  "the save changed records after the last slot");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  fuzz::ResetScratch();
  const std::string input = fuzz::AsString(data, size);
  const unsigned present = data[0];
  std::size_t at = 5;
  auto take = [&](std::size_t n) {
    std::string part = input.substr(std::min(at, input.size()), n);
    at += part.size();
    return part;
  };
  std::array<std::string, 3> given;
  given[0] = take((data[1] | data[2] << 8) % (kMaxSize + 1));
  given[1] = take((data[3] | data[4] << 8) % (kMaxSize + 1));
  given[2] = take(kMaxRouletteSize);
  const DataFile* files[3] = {&kWeapons, &kArmour, &kRoulette};
  for (int i = 0; i < 3; ++i) {
    if (present & (1u << i)) fuzz::WriteFile(files[i]->name, given[i]);
  }

  harness::Held<yrkcfg::Editor> run;
  yrkcfg::Editor& editor = run.program;
  dos::IoStatus& io = run.Io();
  editor.ReadDataFile();

  for (std::size_t k = 0; k <= yrkcfg::kNames; ++k) {
    fuzz::Require(editor.Wep[k].size() <= yrkcfg::kNameCapacity, "a weapon name longer than 20");
    fuzz::Require(editor.Arm[k].size() <= yrkcfg::kNameCapacity, "an armour name longer than 20");
  }
  fuzz::Require(editor.Wep[0].empty() && editor.Arm[0].empty() && editor.Rou[0] == 0, "slot 0 was filled");

  std::array<std::string, 3> before;
  for (int i = 0; i < 3; ++i) {
    const auto content = fuzz::ReadFile(files[i]->name);
    fuzz::Require(content.has_value(), "a data file is missing after the load");
    before[i] = *content;
    if (present & (1u << i)) fuzz::Require(before[i] == given[i], "the load changed an existing data file");
  }

  if (io.Pending() != 0) return 0;

  // Nothing pending: every read delivered a whole record.
  const std::size_t pairs = std::min<std::size_t>(Records(before[0], kWeapons), yrkcfg::kNames);
  fuzz::Require(pairs >= 1 && Records(before[1], kArmour) >= pairs, "the name files read without an error");
  for (std::size_t k = 1; k <= yrkcfg::kNames; ++k) {
    fuzz::Require(editor.Wep[k] == (k <= pairs ? NameIn(before[0], k) : ""), "a weapon slot differs from its record");
    fuzz::Require(editor.Arm[k] == (k <= pairs ? NameIn(before[1], k) : ""), "an armour slot differs from its record");
  }
  const std::size_t prizes = std::min<std::size_t>(Records(before[2], kRoulette), yrkcfg::kPrizes);
  fuzz::Require(prizes >= 1, "Russian.Dat read without an error");
  for (std::size_t k = 1; k <= yrkcfg::kPrizes; ++k) {
    fuzz::Require(editor.Rou[k] == (k <= prizes ? MultiplierIn(before[2], k) : 0),
                  "a multiplier slot differs from its record");
  }

  editor.SaveDataFiles();
  fuzz::Require(io.Pending() == 0, "the save failed");
  std::array<std::string, 3> after;
  for (int i = 0; i < 3; ++i) {
    after[i] = fuzz::ReadFile(files[i]->name).value_or("");
    CheckSavedOver(before[i], after[i], *files[i]);
  }
  CheckNames(after[0], editor.Wep);
  CheckNames(after[1], editor.Arm);
  for (std::size_t k = 1; k <= yrkcfg::kPrizes; ++k) {
    fuzz::Require(MultiplierIn(after[2], k) == editor.Rou[k], "a saved multiplier differs from its slot");
  }
  return 0;
}
