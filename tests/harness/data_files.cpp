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

}  // namespace harness
