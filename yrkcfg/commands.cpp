// YrkCfg's commands: --export and --import, the load and the save of the
// editor without its screens.
#include <algorithm>
#include <functional>

#include "arguments.h"
#include "files.h"
#include "settings_text.h"

namespace yrkcfg {

namespace {

constexpr std::string_view kStandardStream = "-";

// The longest settings document read: an export is a few KiB, so anything
// near this is no settings document, and it is refused before it is parsed
// (the parser would hold many times its size).
constexpr std::size_t kLongestDocument = 1024 * 1024;
constexpr std::size_t kReadBlock = 4096;

// The one run of an editor's load (and save) that a command makes, on a
// plain console: what the load reports goes to the host's plain output.
struct Session {
  Session(dos::Host& host, dos::FileSystem& files)
      : con(host, files.Io(), dos::Console::Mode::Plain), editor(con, files) {}
  int Do(const std::function<void()>& body) { return dos::RunProgram(con, body); }

  dos::Console con;
  Editor editor;
};

std::string Named(const std::string& file) { return file == kStandardStream ? "standard input" : file; }

// The data file that an export to `target` would write over: the very file
// (also by a link or a second name), or for one that is missing, the name
// it would be created under in any case. Empty when there is none.
std::string DataFileAt(dos::FileSystem& fs, const std::string& target) {
  dos::hostfs::FileId target_id;
  const bool target_exists = dos::IdentityOf(fs, target, &target_id) == 0;
  const std::string target_key = dos::DirectoryKey(fs.Resolve(target).host_path);
  for (const char* name : {kWeaponsFile, kArmourFile, kRussianFile}) {
    dos::hostfs::FileId id;
    if (dos::IdentityOf(fs, name, &id) == 0) {
      if (target_exists && id == target_id) return name;
    } else if (!target_exists && dos::DirectoryKey(fs.Resolve(name).host_path) == target_key) {
      return name;
    }
  }
  return "";
}

// A document's FILE is a file like every other the tools touch, found and
// opened by the file layer's rules: a link the walk does not follow, a FIFO
// or a device is refused before anything could block on it. Reading stops a
// block past kLongestDocument. Returns the DOS error.
int ReadDocument(dos::FileSystem& files, const std::string& source, std::string* text) {
  dos::hostfs::FileHandle file;
  int code = dos::OpenForReading(files, source, &file);
  char block[kReadBlock];
  std::size_t got = sizeof block;
  while (code == 0 && got == sizeof block && text->size() <= kLongestDocument) {
    code = dos::hostfs::Read(*file, block, sizeof block, &got);
    text->append(block, got);
  }
  return code;
}

// The document goes into a scratch file beside FILE, created exclusively,
// that then takes FILE's place in one step (its owner and permissions, a
// read-only FILE left alone), so FILE never holds half a document and a
// link planted as FILE is never written through. Returns the DOS error.
int WriteDocument(dos::FileSystem& files, const std::string& target, const std::string& doc) {
  dos::IoStatus& io = files.Io();
  dos::Resolved at = files.Resolve(target);
  if (at.error != 0) return at.error;
  if (at.name == ".") return dos::kAccessDenied;
  std::string text;
  for (char c : doc) {
    if (c == '\n') {
      text += dos::hostfs::TextLineEnd();
    } else {
      text += c;
    }
  }
  const std::string scratch = dos::ScratchNameOf(at.host_path);
  dos::RecordFile out(files, 1);
  out.Assign(scratch);
  out.Rewrite(dos::Creation::Scratch);
  if (io.Pending() == 0) out.WriteRecords(text.data(), text.size());
  if (io.Pending() == 0) out.Close();
  // FILE is a name of the operator's choosing, perhaps in a directory
  // others share: a file another user put there is replaced by one of the
  // operator's own, not one that keeps the planter's owner and permissions.
  if (io.Pending() == 0) dos::Replace(files, scratch, at.host_path, nullptr, dos::hostfs::Keep::UnlessPlanted);
  if (io.Pending() != 0) out.RemoveMade();
  return io.Take();
}

}  // namespace

int Export(dos::Host& host, dos::FileSystem& files, const std::string& target, std::ostream& out,
           std::ostream& err, std::string_view invoked) {
  std::string doc;
  const bool to_out = target.empty() || target == kStandardStream;
  std::string over;  // the data file the target is
  {
    Session run(host, files);
    // The load ends the editor with its report where it would end it, at
    // the main menu's first coloured write.
    int status = run.Do([&] {
      run.editor.ReadDataFile(Missing::ReadDefaults);
      run.con.CheckIo();
      if (to_out) return;
      // A target whose directory cannot be reached gets the report of the
      // create that would fail.
      if (int code = files.Resolve(target).error) {
        err << invoked << ": cannot write " << dos::Printable(target) << "\n";
        err.flush();
        files.Io().Fail(code);
        run.con.CheckIo();
      }
      over = DataFileAt(files, target);
    });
    if (status != 0) return status;
    if (!over.empty()) {
      err << invoked << ": exporting to " << dos::Printable(target) << " would write over " << over
          << ", one of the data files; nothing written\n";
      return dos::kRefusedStatus;
    }
    doc = WriteSettings(run.editor);
  }
  if (to_out) {
    out << doc;
    out.flush();
  }
  if (to_out ? !out : WriteDocument(files, target, doc) != 0) {
    err << invoked << ": cannot write " << dos::Printable(to_out ? "standard output" : target) << "\n";
    return dos::kWriteErrorStatus;
  }
  return 0;
}

int Import(dos::Host& host, dos::FileSystem& files, const std::string& source, std::istream& in,
           std::ostream& err, std::string_view invoked) {
  std::string text;
  bool read = true;
  if (source == kStandardStream) {
    char block[kReadBlock];
    while (text.size() <= kLongestDocument && (in.read(block, sizeof block) || in.gcount() > 0))
      text.append(block, static_cast<std::size_t>(in.gcount()));
    read = !in.bad() && (in.eof() || text.size() > kLongestDocument);
  } else {
    read = ReadDocument(files, source, &text) == 0;
  }
  if (!read) {
    err << invoked << ": cannot read " << dos::Printable(Named(source)) << "\n";
    return dos::kRefusedStatus;
  }
  if (text.size() > kLongestDocument) {
    err << invoked << ": " << dos::Printable(Named(source)) << " is larger than 1 MiB, more than any settings document\n";
    return dos::kRefusedStatus;
  }
  const std::string shown = source == kStandardStream ? "<stdin>" : source;
  Document doc = ReadSettings(text, shown);
  const Settings& s = doc.settings;

  // A name of 20 characters cannot be typed, but one that is already stored
  // is the editor's as it stands: it is refused only where it changes a name.
  {
    Session probe(host, files);
    int status = probe.Do([&] {
      probe.editor.ReadDataFile(Missing::ReadDefaults);
      probe.con.CheckIo();
    });
    if (status != 0) return status;
    auto check = [&](std::string_view table, const auto& slots, const auto& stored) {
      for (int k = 1; k <= kNames; ++k) {
        if (slots[k] && slots[k]->value.size() > kLongestTypedName && slots[k]->value != stored[k]) {
          doc.problems.push_back({slots[k]->line, std::string(table) + "." + std::to_string(k),
                                  TooLongMessage(slots[k]->value.size())});
        }
      }
    };
    check("weapons", s.weapons, probe.editor.Wep);
    check("armour", s.armour, probe.editor.Arm);
  }
  if (!doc.problems.empty()) {
    std::stable_sort(doc.problems.begin(), doc.problems.end(),
                     [](const Problem& a, const Problem& b) { return a.line < b.line; });
    // A key or a parser's message may quote what the document holds.
    for (const Problem& p : doc.problems) {
      err << dos::Printable(shown + ":" + std::to_string(p.line) + ": " + (p.key.empty() ? "" : p.key + ": ") + p.why)
          << "\n";
    }
    return dos::kRefusedStatus;
  }

  Session run(host, files);
  return run.Do([&] {
    Editor& e = run.editor;
    e.ReadDataFile();
    run.con.CheckIo();
    for (int k = 1; k <= kNames; ++k) {
      if (s.weapons[k]) e.Wep[k] = s.weapons[k]->value;
      if (s.armour[k]) e.Arm[k] = s.armour[k]->value;
    }
    for (int k = 1; k <= kPrizes; ++k) {
      if (s.roulette[k]) e.Rou[k] = s.roulette[k]->value;
    }
    e.SaveDataFiles();
    e.NameBeforeReport(e.Unsaved);
    run.con.CheckIo();
  });
}

}  // namespace yrkcfg
