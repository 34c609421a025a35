// The editor's data files as bytes, for fixtures and expected contents.
// Everything here is written out by hand, independent of the program.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace harness {

// One 21-byte name record: the length byte, the text, then `tail` bytes (the
// editor writes zeros; files from elsewhere may hold anything there).
std::string NameRecord(std::string_view name, char tail = '\0');
// A record whose length byte says `length`, whatever the text.
std::string NameRecordWithLength(std::string_view text, int length);
std::string NameFile(const std::vector<std::string>& names, char tail = '\0');
std::string NameFile(std::initializer_list<std::string_view> names, char tail = '\0');
// Russian.Dat: 16-bit little-endian multipliers.
std::string MultiplierFile(std::initializer_list<int> values);

// The built-in tables, as the files created from them hold them.
extern const std::vector<std::string> kDefaultWeaponNames;
extern const std::vector<std::string> kDefaultArmourNames;
extern const std::string kDefaultWeapons;
extern const std::string kDefaultArmour;
extern const std::string kDefaultRussian;

}  // namespace harness
