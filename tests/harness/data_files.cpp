#include "data_files.h"

namespace harness {

std::string NameRecord(std::string_view name, char tail) {
  std::string record(1, static_cast<char>(name.size()));
  record += name;
  record.resize(21, tail);
  return record;
}

std::string NameRecordWithLength(std::string_view text, int length) {
  std::string record = NameRecord(text);
  record[0] = static_cast<char>(length);
  return record;
}

std::string NameFile(const std::vector<std::string>& names, char tail) {
  std::string file;
  for (const std::string& name : names) file += NameRecord(name, tail);
  return file;
}

std::string NameFile(std::initializer_list<std::string_view> names, char tail) {
  std::string file;
  for (std::string_view name : names) file += NameRecord(name, tail);
  return file;
}

std::string MultiplierFile(std::initializer_list<int> values) {
  std::string file;
  for (int v : values) {
    auto bits = static_cast<unsigned>(v) & 0xFFFFu;
    file += static_cast<char>(bits & 0xFF);
    file += static_cast<char>(bits >> 8);
  }
  return file;
}

const std::vector<std::string> kDefaultWeaponNames = {
    "Rubber Chicken", "Flatulance Gun", "Vomit Squirter", "Snot Gun",       "Butt Kicker",
    "Colostomy Bag",  "C++ Manual",     "Smelly Sneaker", "Amiga Keyboard",
};
const std::vector<std::string> kDefaultArmourNames = {
    "Plastic Raincoat", "Ribbed Condom",   "Anti-Glare Visor", "Insect Repellant", "Bra & Panty Set",
    "Tan Safari Suit",  "Jocks and Boots", "Floral Pyjamas",   "Flaired Pants",
};
const std::string kDefaultWeapons = NameFile(kDefaultWeaponNames);
const std::string kDefaultArmour = NameFile(kDefaultArmourNames);
// 800, 1200, 5, 12, 12, 6, 25.
const std::string kDefaultRussian("\x20\x03\xB0\x04\x05\x00\x0C\x00\x0C\x00\x06\x00\x19\x00", 14);

}  // namespace harness
