// The editor's settings as a TOML document, for scripts and version
// control: YrkCfg --export writes the three data files as one, and
// YrkCfg --import writes them from one as the editor would after the
// operator typed those names and numbers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "editor.h"
#include "host.h"

namespace yrkcfg {

// One value a document sets, with the line it stands on.
template <typename T>
struct Setting {
  T value;
  long line;
};

// What a document sets; slots it leaves out keep their values.
struct Settings {
  std::array<std::optional<Setting<std::string>>, kNames + 1> weapons;  // CP437 bytes
  std::array<std::optional<Setting<std::string>>, kNames + 1> armour;
  std::array<std::optional<Setting<std::int16_t>>, kPrizes + 1> roulette;
};

// One thing wrong with a document.
struct Problem {
  long line;
  std::string key;  // "weapons.3"; empty for a syntax error
  std::string why;
};

struct Document {
  Settings settings;
  std::vector<Problem> problems;  // in the order of their lines
};

// Why a name of that many characters, more than the editor takes typed, is
// refused.
std::string TooLongMessage(std::size_t characters);

// Reads a document. Names come back as the CP437 bytes of their characters;
// a name of 20 characters is taken here, as only the file it would change
// can say whether it is new (see Import).
Document ReadSettings(std::string_view text, std::string_view source_name);

// The document of an editor's working tables.
std::string WriteSettings(const Editor& editor);

// YrkCfg --export: the data files as a document, to `target` ("-" for
// `out`). Creates and changes nothing. Returns the exit status; the load's
// report, if any, goes to the host's plain output. Its own lines on `err`
// start with `invoked`, the name the program was started by.
int Export(dos::Host& host, dos::FileSystem& files, const std::string& target, std::ostream& out,
           std::ostream& err, std::string_view invoked = "YrkCfg");

// YrkCfg --import: reads the document from `source` ("-" for `in`) and, if
// nothing is wrong with it, loads and saves the data files as the editor
// does with its values typed in. Each problem is one line on `err`, and
// status 1 with nothing written.
int Import(dos::Host& host, dos::FileSystem& files, const std::string& source, std::istream& in,
           std::ostream& err, std::string_view invoked = "YrkCfg");

}  // namespace yrkcfg
