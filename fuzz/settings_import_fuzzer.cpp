// The settings document of YrkCfg --import, and its way back from --export.
// The input is read twice: as a document, and as the bytes of nine weapon
// names (21 bytes each, the first giving the length).
//
// Holds: every problem names a line from 1 on and says why, in the order of
// the lines; a document without problems sets names of at most 20 CP437
// bytes; the import writes nothing when it refuses and the three whole
// files when it takes the document; and any names the tables can hold come
// back byte for byte from the document written of them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "console.h"
#include "editor.h"
#include "files.h"
#include "fuzz_support.h"
#include "rig.h"
#include "settings_text.h"

namespace {

void CheckDocument(const std::string& text) {
  const yrkcfg::Document doc = yrkcfg::ReadSettings(text, "fuzz");
  long line = 1;
  for (const yrkcfg::Problem& p : doc.problems) {
    fuzz::Require(p.line >= line, "problems out of the order of their lines");
    fuzz::Require(!p.why.empty(), "a problem that does not say why");
    line = p.line;
  }
  if (!doc.problems.empty()) return;
  for (const auto* table : {&doc.settings.weapons, &doc.settings.armour}) {
    fuzz::Require(!(*table)[0].has_value(), "slot 0 set");
    for (const auto& name : *table) {
      fuzz::Require(!name || name->value.size() <= yrkcfg::kNameCapacity, "a name longer than its slot");
    }
  }
  fuzz::Require(!doc.settings.roulette[0].has_value(), "prize 0 set");
}

void CheckImport(const std::string& text) {
  fuzz::ResetScratch();
  const harness::Outcome run = harness::Rig().Import("-", text);
  const int status = run.status;
  const bool files = fuzz::Exists("Weapons.Dat") || fuzz::Exists("Armour.Dat") || fuzz::Exists("Russian.Dat");
  if (status != 0) {
    fuzz::Require(status == 1, "a refusal with another status than 1");
    fuzz::Require(!files, "a refused import wrote a file");
    fuzz::Require(!run.err.empty() && run.err.back() == '\n', "a refusal without its lines");
    return;
  }
  fuzz::Require(run.err.empty(), "an import that went through reported problems");
  fuzz::Require(fuzz::ReadFile("Weapons.Dat").value_or("").size() == 189, "Weapons.Dat not whole");
  fuzz::Require(fuzz::ReadFile("Armour.Dat").value_or("").size() == 189, "Armour.Dat not whole");
  fuzz::Require(fuzz::ReadFile("Russian.Dat").value_or("").size() == 14, "Russian.Dat not whole");
}

void CheckRoundTrip(const std::string& bytes) {
  harness::Held<yrkcfg::Editor> run;
  yrkcfg::Editor& editor = run.program;
  for (int k = 1; k <= yrkcfg::kNames; ++k) {
    const std::size_t at = static_cast<std::size_t>(k - 1) * yrkcfg::kNameRecordSize;
    if (at >= bytes.size()) break;
    const std::size_t length = static_cast<std::uint8_t>(bytes[at]) % (yrkcfg::kNameCapacity + 1);
    editor.Wep[k] = bytes.substr(at + 1, length);
    editor.Rou[(k - 1) % yrkcfg::kPrizes + 1] = static_cast<std::int16_t>(length * 1000 - 10000);
  }
  const yrkcfg::Document doc = yrkcfg::ReadSettings(yrkcfg::WriteSettings(editor), "export");
  fuzz::Require(doc.problems.empty(), "an exported document has problems");
  for (int k = 1; k <= yrkcfg::kNames; ++k) {
    fuzz::Require(doc.settings.weapons[k] && doc.settings.weapons[k]->value == editor.Wep[k],
                  "a name did not come back byte for byte");
    fuzz::Require(doc.settings.armour[k] && doc.settings.armour[k]->value == editor.Arm[k], "an armour name lost");
  }
  for (int k = 1; k <= yrkcfg::kPrizes; ++k) {
    fuzz::Require(doc.settings.roulette[k] && doc.settings.roulette[k]->value == editor.Rou[k],
                  "a multiplier did not come back");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = fuzz::AsString(data, size);
  CheckDocument(input);
  CheckImport(input);
  CheckRoundTrip(input);
  return 0;
}
