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

// The tables below are inline so that a test file's own constants may be
// built from them at start-up: each is initialised before anything defined
// after this header.

// The built-in tables, as the files created from them hold them.
inline const std::vector<std::string> kDefaultWeaponNames = {
    "Rubber Chicken", "Flatulance Gun", "Vomit Squirter", "Snot Gun",       "Butt Kicker",
    "Colostomy Bag",  "C++ Manual",     "Smelly Sneaker", "Amiga Keyboard",
};
inline const std::vector<std::string> kDefaultArmourNames = {
    "Plastic Raincoat", "Ribbed Condom",   "Anti-Glare Visor", "Insect Repellant", "Bra & Panty Set",
    "Tan Safari Suit",  "Jocks and Boots", "Floral Pyjamas",   "Flaired Pants",
};
inline const std::string kDefaultWeapons = NameFile(kDefaultWeaponNames);
inline const std::string kDefaultArmour = NameFile(kDefaultArmourNames);
// 800, 1200, 5, 12, 12, 6, 25.
inline const std::string kDefaultRussian("\x20\x03\xB0\x04\x05\x00\x0C\x00\x0C\x00\x06\x00\x19\x00", 14);

// Files an operator edited earlier: names of their own, with bytes an older
// editor left after each name ('Z', 0x5A).
inline const std::vector<std::string> kOwnWeaponNames = {
    "Wet Noodle", "Rubber Duck", "Pea Shooter", "Feather", "Water Pistol",
    "Sock",       "Frying Pan",  "Tuba",        "Garden Gnome",
};
inline const std::vector<std::string> kOwnArmourNames = {
    "Tin Foil Hat",   "Bubble Wrap", "Oven Mitts", "Cardboard Box", "Wet Suit",
    "Beekeeper Veil", "Chain Mail",  "Kilt",       "Space Suit",
};
inline const std::string kOwnWeapons = NameFile(kOwnWeaponNames, '\x5A');
inline const std::string kOwnArmour = NameFile(kOwnArmourNames, '\x5A');
// 1, 2, 3, -4, 500, 32767, -32768.
inline const std::string kOwnRussian("\x01\x00\x02\x00\x03\x00\xFC\xFF\xF4\x01\xFF\x7F\x00\x80", 14);

// The converter's player file, YRKUSER.DAT: one 93-byte record in the old
// layout (names, play date, flag, gold; zeros elsewhere), and the same player
// in the new 100-byte layout, its seven added flags false.
std::string OldPlayerRecord(const std::string& real_name, const std::string& handle, char flag, char gold);
std::string NewPlayerRecord(const std::string& real_name, const std::string& handle, char flag, char gold);
// Three players, in either layout.
inline const std::string kPlayersOld = OldPlayerRecord("Ann Smith", "Annie", 1, 10) +
                                       OldPlayerRecord("Bob Jones", "Bobby", 0, 20) +
                                       OldPlayerRecord("Cy Young", "Cyclone", 1, 30);
inline const std::string kPlayersNew = NewPlayerRecord("Ann Smith", "Annie", 1, 10) +
                                       NewPlayerRecord("Bob Jones", "Bobby", 0, 20) +
                                       NewPlayerRecord("Cy Young", "Cyclone", 1, 30);

}  // namespace harness
