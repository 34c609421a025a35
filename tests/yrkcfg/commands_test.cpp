// YrkCfg --export and --import, run in process: the document of the three
// data files, its way back into them, and what is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "arguments.h"
#include "data_files.h"
#include "editor.h"
#include "files.h"
#include "harness.h"
#include "rig.h"
#include "settings_text.h"

namespace {

using harness::NameFile;
using harness::ReadFile;
using harness::WriteFile;

struct Files {
  std::string weapons, armour, russian;
  bool operator==(const Files&) const = default;
};

Files Read(const harness::TempDir& dir) {
  return {ReadFile(dir / "Weapons.Dat"), ReadFile(dir / "Armour.Dat"), ReadFile(dir / "Russian.Dat")};
}

void Write(const harness::TempDir& dir, const Files& f) {
  WriteFile(dir / "Weapons.Dat", f.weapons);
  WriteFile(dir / "Armour.Dat", f.armour);
  WriteFile(dir / "Russian.Dat", f.russian);
}

// Every file of the directory and its bytes.
std::map<std::string, std::string> Snapshot(const harness::TempDir& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : harness::ListDir(dir.Path())) files[name] = ReadFile(dir / name);
  return files;
}

using harness::Outcome;

Outcome Export() { return harness::Rig().Export(); }

Outcome ExportTo(const std::string& target) { return harness::Rig().Export(target); }

Outcome Import(const std::string& document) { return harness::Rig().Import("-", document); }

// The editor, with the operator typing keys (UTF-8, as a UTF-8 terminal sends them).
int Typed(std::vector<std::string> keys) { return harness::Rig(std::move(keys)).Editor().status; }

std::vector<std::string> With(std::vector<std::string> names, std::size_t k, std::string name) {
  names[k - 1] = std::move(name);
  return names;
}

const Files kOwn{harness::kOwnWeapons, harness::kOwnArmour, harness::kOwnRussian};

// The same names and numbers, typed at the editor's prompts and imported,
// give the same bytes: from no files (the defaults created first) and from
// an operator's own files (their tails after the names zeroed by the save).
TEST(Import, WritesWhatTheEditorWritesAfterTheSameNamesAreTyped) {
  const std::string document =
      "[weapons]\n3 = \"Épée `4rouge\"\n9 = \"\"\n"
      "[armour]\n1 = \"½ Plate ░▒\"\n"
      "[roulette]\n2 = -5\n7 = 32767\n";
  const std::vector<std::string> keys = {"w", "3", "Épée `4rouge\r", "9", "\r", "q",
                                         "a", "1", "½ Plate ░▒\r", "q",
                                         "r", "2", "-5\r", "7", "32767\r", "q", "q"};
  struct Start {
    const char* what;
    std::optional<Files> files;
    Files expected;
  } starts[] = {
      {"no files",
       std::nullopt,
       {NameFile(With(With(harness::kDefaultWeaponNames, 3, "\x90p\x82" "e `4rouge"), 9, "")),
        NameFile(With(harness::kDefaultArmourNames, 1, "\xAB Plate \xB0\xB1")),
        harness::MultiplierFile({800, -5, 5, 12, 12, 6, 32767})}},
      {"own files",
       kOwn,
       {NameFile(With(With(harness::kOwnWeaponNames, 3, "\x90p\x82" "e `4rouge"), 9, "")),
        NameFile(With(harness::kOwnArmourNames, 1, "\xAB Plate \xB0\xB1")),
        harness::MultiplierFile({1, -5, 3, -4, 500, 32767, 32767})}},
  };
  for (const Start& start : starts) {
    SCOPED_TRACE(start.what);
    Files typed, imported;
    {
      harness::TempDir dir;
      if (start.files) Write(dir, *start.files);
      ASSERT_EQ(Typed(keys), 0);
      typed = Read(dir);
    }
    {
      harness::TempDir dir;
      if (start.files) Write(dir, *start.files);
      Outcome o = Import(document);
      ASSERT_EQ(o.status, 0) << o.err << o.plain;
      EXPECT_EQ(o.err, "");
      EXPECT_EQ(o.plain, "");
      imported = Read(dir);
      EXPECT_EQ(harness::ListDir(dir.Path()), (std::vector<std::string>{"Armour.Dat", "Russian.Dat", "Weapons.Dat"}));
    }
    EXPECT_EQ(imported, typed);
    EXPECT_EQ(imported, start.expected);
  }
}

// Names holding every kind of byte: CP437 letters, control bytes (0x00 and
// 0x1B included), DEL's glyph, the no-break space, a colour code, quotes and
// a backslash, and a 20-character name no prompt could take.
TEST(Export, ThenImportGivesBackTheSameBytes) {
  harness::TempDir dir;
  std::vector<std::string> weapons = harness::kDefaultWeaponNames;
  weapons[0] = std::string("\x00\x01\x1B\x7F\xFF", 5);
  weapons[1] = "\x82\xE1\x9B\xB0\xDB\xFE";
  weapons[2] = "`2Red `0Green";
  weapons[3] = "say \"hi\" \\ bye";
  weapons[4] = "Twenty characters!!!";
  std::vector<std::string> armour = harness::kDefaultArmourNames;
  armour[8] = std::string(1, '\x0A') + "\x0D\x09" + "tab";
  const Files files{NameFile(weapons), NameFile(armour), harness::MultiplierFile({-32768, 0, 1, -1, 32767, 7, 8})};
  Write(dir, files);

  Outcome exported = Export();
  ASSERT_EQ(exported.status, 0) << exported.err << exported.plain;
  EXPECT_EQ(Read(dir), files) << "the export changes nothing";
  const std::string& doc = exported.out;
  EXPECT_NE(doc.find("\n1 = \"\\u0000☺←⌂\u00A0\"\n"), std::string::npos) << doc;
  EXPECT_NE(doc.find("\n2 = \"éß¢░█■\"\n"), std::string::npos) << doc;
  EXPECT_NE(doc.find("\n3 = \"`2Red `0Green\"\n"), std::string::npos) << doc;
  EXPECT_NE(doc.find("\n4 = \"say \\\"hi\\\" \\\\ bye\"\n"), std::string::npos) << doc;
  EXPECT_NE(doc.find("\n9 = \"◙♪○tab\"\n"), std::string::npos) << doc;
  EXPECT_NE(doc.find("[roulette]\n1 = -32768  # Experience\n"), std::string::npos) << doc;
  EXPECT_EQ(doc.rfind("# ", 0), 0u) << "it says what it is";

  // Back into files the editor saved over with the defaults.
  WriteFile(dir / "Weapons.Dat", harness::kDefaultWeapons);
  WriteFile(dir / "Armour.Dat", harness::kDefaultArmour);
  WriteFile(dir / "Russian.Dat", harness::kDefaultRussian);
  Outcome imported = Import(doc);
  ASSERT_EQ(imported.status, 1) << "the 20-character name is new to these files";
  EXPECT_EQ(imported.err, "<stdin>:12: weapons.5: 20 characters, longer than the editor takes (19)\n");
  // Into the files it came from: all the same, the long name unchanged.
  Write(dir, files);
  imported = Import(doc);
  ASSERT_EQ(imported.status, 0) << imported.err << imported.plain;
  EXPECT_EQ(Read(dir), files);
}

TEST(Export, OfMissingFilesIsTheDefaultsAndCreatesNothing) {
  harness::TempDir dir;
  WriteFile(dir / "Weapons.Dat", harness::kOwnWeapons);
  Outcome o = Export();
  ASSERT_EQ(o.status, 0) << o.plain;
  EXPECT_EQ(harness::ListDir(dir.Path()), std::vector<std::string>{"Weapons.Dat"});
  EXPECT_NE(o.out.find("[weapons]\n1 = \"Wet Noodle\"\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("[armour]\n1 = \"Plastic Raincoat\"\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("[roulette]\n1 = 800  # Experience\n2 = 1200  # Gold\n"), std::string::npos) << o.out;
}

// What the editor's load refuses, the export refuses with the same report
// and status, and writes no document.
TEST(Export, OfFilesTheLoadRefusesGivesTheLoadsReport) {
  harness::TempDir dir;
  const Files files{harness::kOwnWeapons, harness::kOwnArmour.substr(0, 8 * 21), harness::kOwnRussian};
  Write(dir, files);
  Outcome o = Export();
  EXPECT_EQ(o.status, 100);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.plain.rfind("Runtime error 100 at ", 0), 0u) << o.plain;
  EXPECT_EQ(Read(dir), files);
}

// An export never writes over a data file, whatever name reaches it (another
// case, a link; a second name the load itself refuses), nor creates a missing one under any case of
// its name: one line, status 1, nothing written.
TEST(Export, RefusesATargetThatIsADataFile) {
  harness::TempDir dir;
  Write(dir, kOwn);
  struct Case {
    std::string target, file;
  };
  std::vector<Case> cases = {
      {"Weapons.Dat", "Weapons.Dat"},
      {"armour.dat", "Armour.Dat"},
      {"./RUSSIAN.DAT", "Russian.Dat"},
  };
  // A host path (not on Windows, where the tests map no drive).
  if (dos::FileSystem::IsHostPath(dir.Path())) cases.push_back({dir / "weapons.DAT", "Weapons.Dat"});
  // Where the host has symbolic links for this user (not wine's).
  std::error_code no_links;
  std::filesystem::create_symlink("Armour.Dat", dir / "link", no_links);
  if (!no_links) cases.push_back({"link", "Armour.Dat"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const auto before = Snapshot(dir);
    Outcome o = ExportTo(c.target);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "YrkCfg: exporting to " + c.target + " would write over " + c.file +
                         ", one of the data files; nothing written\n");
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(Snapshot(dir), before);
  }
  std::filesystem::remove(dir / "Russian.Dat");
  const auto before = Snapshot(dir);
  Outcome o = ExportTo("russian.dat");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "YrkCfg: exporting to russian.dat would write over Russian.Dat, one of the data files; nothing written\n");
  EXPECT_EQ(Snapshot(dir), before);
}

// A target in a directory that is not there gets the report of a path not
// found (3), not a write error; another file gets the document.
TEST(Export, ToAMissingDirectoryGivesThePathNotFoundReport) {
  harness::TempDir dir;
  Write(dir, kOwn);
  const auto before = Snapshot(dir);
  Outcome o = ExportTo("nodir/settings.toml");
  EXPECT_EQ(o.status, 3);
  EXPECT_EQ(o.err, "YrkCfg: cannot write nodir/settings.toml\n");
  EXPECT_EQ(o.plain.rfind("Runtime error 003 at ", 0), 0u) << o.plain;
  EXPECT_EQ(Snapshot(dir), before);

  o = ExportTo("settings.toml");
  EXPECT_EQ(o.status, 0) << o.err << o.plain;
  // A file gets the host's text lines (CR LF on Windows), as a text stream
  // writes them.
  { std::ofstream(dir / "line-end") << "\n"; }
  const std::string line_end = ReadFile(dir / "line-end");
  std::string expected;
  for (char c : Export().out) expected += c == '\n' ? line_end : std::string(1, c);
  EXPECT_EQ(ReadFile(dir / "settings.toml"), expected);
}

// Non-ASCII characters in every kind of string and in comments are taken.
TEST(Import, TakesCharactersInEveryKindOfStringAndComment) {
  harness::TempDir dir;
  const std::string names =
      "\xEF\xBB\xBF# R\u00e9glages \u2591\n[weapons] # \u00e9p\u00e9es\n"
      "1 = \"\u00c9p\u00e9e \\\"\u00e9\\\" \"\n2 = '\u00e9t\u00e9'\n"
      "3 = \"\"\"\u00e9\"\"\"\n4 = '''\u00e9'''\n";
  Outcome o = Import(names + "\"\u00e9\" = 'x'\n");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "<stdin>:7: weapons.\u00e9: not an item number (1 to 9)\n");
  o = Import(names);
  ASSERT_EQ(o.status, 0) << o.err;
  std::vector<std::string> expected = harness::kDefaultWeaponNames;
  expected[0] = "\x90p\x82" "e \"\x82\" ";
  expected[1] = "\x82t\x82";
  expected[2] = "\x82";
  expected[3] = "\x82";
  EXPECT_EQ(ReadFile(dir / "Weapons.Dat"), NameFile(expected));
}

TEST(Import, KeepsTheEntriesTheDocumentLeavesOut) {
  harness::TempDir dir;
  Write(dir, {NameFile(harness::kOwnWeaponNames), NameFile(harness::kOwnArmourNames), harness::kOwnRussian});
  Outcome o = Import("[weapons]\n2 = \"Spoon\"\n");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(Read(dir), (Files{NameFile(With(harness::kOwnWeaponNames, 2, "Spoon")),
                              NameFile(harness::kOwnArmourNames), harness::kOwnRussian}));
}

// Every problem is one line naming the line, the key and why; nothing is
// written, not even the defaults of missing files.
TEST(Import, RefusesEveryProblemBeforeWritingAByte) {
  struct Case {
    std::string document;
    std::string err;
  } cases[] = {
      {"[weapons\n1 = \"x\"\n", "<stdin>:1: "},
      {"[weapons]\n1 = \"x\"\n1 = \"y\"\n", "<stdin>:3: "},
      {"[swords]\n1 = \"x\"\n", "<stdin>:1: swords: unknown table (weapons, armour or roulette)\n"},
      {"weapons = 5\n", "<stdin>:1: weapons: not a table of weapons\n"},
      {"[weapons]\nfirst = \"x\"\n", "<stdin>:2: weapons.first: not an item number (1 to 9)\n"},
      {"[weapons]\n01 = \"x\"\n", "<stdin>:2: weapons.01: not an item number (1 to 9)\n"},
      // A key that would steer the terminal is shown without its controls.
      {"[weapons]\n\"\\u001b[2J\\u009b\" = \"x\"\n", "<stdin>:2: weapons.?[2J??: not an item number (1 to 9)\n"},
      {"[armour]\n10 = \"x\"\n", "<stdin>:2: armour.10: no such item: armours are numbered 1 to 9\n"},
      {"[armour]\n0 = \"x\"\n", "<stdin>:2: armour.0: no such item: armours are numbered 1 to 9\n"},
      {"[roulette]\n8 = 1\n", "<stdin>:2: roulette.8: no such item: prizes are numbered 1 to 7\n"},
      {"[weapons]\n1 = \"Twenty-one characters\"\n",
       "<stdin>:2: weapons.1: 21 characters, longer than the editor takes (19)\n"},
      {"[weapons]\n1 = \"Twenty characters!!!\"\n",
       "<stdin>:2: weapons.1: 20 characters, longer than the editor takes (19)\n"},
      {"[armour]\n1 = \"5 €\"\n", "<stdin>:2: armour.1: U+20AC is no character of code page 437\n"},
      {"[armour]\n1 = \"bell \\u0007\"\n", "<stdin>:2: armour.1: U+0007 is no character of code page 437\n"},
      {"[weapons]\n1 = 5\n", "<stdin>:2: weapons.1: not a string\n"},
      // Outside quotes and comments TOML has ASCII alone; toml++ itself
      // would meet these with undefined behaviour, so they are refused first.
      {"[weapons]\n1 = \"x\" \u00e9\n", "<stdin>:2: a character other than ASCII outside quotes and comments\n"},
      {"# caf\u00e9\n[weapons]\n\u00e9 = 'x'\n", "<stdin>:3: a character other than ASCII outside quotes and comments\n"},
      {"[weapons]\n1 = \"\"\"a\nb\"\"\"\"\u00e9\n",
       "<stdin>:3: a character other than ASCII outside quotes and comments\n"},
      {"[roulette]\n1 = 32768\n", "<stdin>:2: roulette.1: 32768 is outside -32768..32767\n"},
      {"[roulette]\n1 = -32769\n", "<stdin>:2: roulette.1: -32769 is outside -32768..32767\n"},
      {"[roulette]\n1 = 1.5\n", "<stdin>:2: roulette.1: not an integer\n"},
      {"[roulette]\n1 = \"5\"\n", "<stdin>:2: roulette.1: not an integer\n"},
      {"[roulette]\n9 = 1.5\n3 = 7\n[weapons]\n2 = \"ok\"\n4 = 4\n[colours]\n",
       "<stdin>:2: roulette.9: no such item: prizes are numbered 1 to 7\n"
       "<stdin>:6: weapons.4: not a string\n"
       "<stdin>:7: colours: unknown table (weapons, armour or roulette)\n"},
  };
  for (bool with_files : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.document);
      harness::TempDir dir;
      if (with_files) Write(dir, kOwn);
      const auto before = Snapshot(dir);
      Outcome o = Import(c.document);
      EXPECT_EQ(o.status, 1);
      if (c.err.back() == '\n') {
        EXPECT_EQ(o.err, c.err);
      } else {
        EXPECT_EQ(o.err.rfind(c.err, 0), 0u) << o.err;
        EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
      }
      EXPECT_EQ(Snapshot(dir), before);
    }
  }
}

// A document larger than any settings document is refused with one line
// before it is parsed (the one past the limit is broken TOML from its first
// line on, and no parser's message comes), from standard input and from a
// file alike; one of just the limit is read.
TEST(Import, RefusesADocumentLargerThanOneMebibyteBeforeParsingIt) {
  constexpr std::size_t kMebibyte = 1024 * 1024;
  auto comments = [](std::size_t size, const std::string& first_line) {
    std::string doc = first_line;
    while (doc.size() + 64 <= size) doc += "# " + std::string(61, 'c') + "\n";
    doc += "#" + std::string(size - doc.size() - 2, 'c') + "\n";
    return doc;
  };
  const std::string over = comments(kMebibyte + 1, "[weapons\n");
  const std::string at_limit = comments(kMebibyte, "[weapons]\n1 = \"Spoon\"\n");
  ASSERT_EQ(over.size(), kMebibyte + 1);
  ASSERT_EQ(at_limit.size(), kMebibyte);
  for (bool from_file : {false, true}) {
    SCOPED_TRACE(from_file ? "from a file" : "from standard input");
    harness::TempDir dir;
    Write(dir, kOwn);
    // Named as the operator types it, from the module's directory: a host
    // path is not a DOS path on every host.
    const std::string source = from_file ? "big.toml" : "-";
    const std::string shown = from_file ? source : "standard input";
    if (from_file) WriteFile(dir / source, over);
    const auto before = Snapshot(dir);
    Outcome o = harness::Rig().Import(source, from_file ? "" : over);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "YrkCfg: " + shown + " is larger than 1 MiB, more than any settings document\n");
    EXPECT_EQ(Snapshot(dir), before);

    if (from_file) WriteFile(dir / source, at_limit);
    o = harness::Rig().Import(source, from_file ? "" : at_limit);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(ReadFile(dir / "Weapons.Dat"), NameFile(With(harness::kOwnWeaponNames, 1, "Spoon")));
  }
}

}  // namespace
