/*
 * Builds fixture files as byte strings. Name files are 21-byte records joined end to end, and
 * player records are zeroed strings with single fields set by offset.
 */
#include "data_files.h"

namespace harness {

std::string NameRecord(std::string_view name, char tail) {
  std::string record(1, static_cast<char>(name.size()));
  record += name;
  // Pads to the fixed size: "Sock" becomes the byte 4, four letters and 16 tail bytes. A name may
  // have up to 20 characters.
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
    // Unsigned arithmetic gives the two's complement bits: -4 becomes 0xFFFC, written as FC, then
    // FF.
    auto bits = static_cast<unsigned>(v) & 0xFFFFu;
    file += static_cast<char>(bits & 0xFF);
    file += static_cast<char>(bits >> 8);
  }
  return file;
}

std::string OldPlayerRecord(const std::string& real_name, const std::string& handle, char flag, char gold) {
  // Each replace swaps equal counts, so later offsets hold: a real name has bytes 1 to 50, a
  // handle 52 to 71.
  std::string r(93, '\0');
  r[0] = static_cast<char>(real_name.size());
  r.replace(1, real_name.size(), real_name);
  r[51] = static_cast<char>(handle.size());
  r.replace(52, handle.size(), handle);
  r[72] = 0x34;  // PlayDate
  r[73] = 0x12;
  r[74] = flag;  // MCash
  r[84] = 1;     // Drink
  r[89] = gold;  // Gold, low byte
  return r;
}

std::string NewPlayerRecord(const std::string& real_name, const std::string& handle, char flag, char gold) {
  return OldPlayerRecord(real_name, handle, flag, gold) + std::string(7, '\0');
}

}  // namespace harness
