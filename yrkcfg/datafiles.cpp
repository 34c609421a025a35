// The three data files: built-in defaults, the load at start-up and the save.
#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "editor.h"

namespace yrkcfg {

const std::array<std::string_view, kNames + 1> WeaponsArray = {
    "",           "Rubber Chicken", "Flatulance Gun", "Vomit Squirter", "Snot Gun",
    "Butt Kicker", "Colostomy Bag", "C++ Manual",     "Smelly Sneaker", "Amiga Keyboard",
};

const std::array<std::string_view, kNames + 1> ArmourArray = {
    "",                "Plastic Raincoat", "Ribbed Condom",   "Anti-Glare Visor", "Insect Repellant",
    "Bra & Panty Set", "Tan Safari Suit",  "Jocks and Boots", "Floral Pyjamas",   "Flaired Pants",
};

const std::array<std::int16_t, kPrizes + 1> RouletteArray = {0, 800, 1200, 5, 12, 12, 6, 25};

// Every label is 14 characters, so what follows it lines up on screen.
const std::array<std::string_view, kPrizes + 1> Prize = {
    "",
    "Experience    ",
    "Gold          ",
    "Charm Points  ",
    "Gems          ",
    "Forest Fights ",
    "Player Fights ",
    "Hit Points    ",
};

namespace {

// The bytes after the name are zeroed; nothing reads them.
void StoreName(NameRecord& record, std::string_view name) {
  record.fill(0);
  std::size_t n = std::min(name.size(), kNameCapacity);
  record[0] = static_cast<std::uint8_t>(n);
  std::copy_n(name.begin(), n, record.begin() + 1);
}

// A length byte above the capacity gives the record's whole text.
std::string NameOf(const NameRecord& record) {
  std::size_t n = std::min<std::size_t>(record[0], kNameCapacity);
  return std::string(record.begin() + 1, record.begin() + 1 + static_cast<long>(n));
}

void StoreMultiplier(RouletteRecord& record, std::int16_t value) {
  auto bits = static_cast<std::uint16_t>(value);
  record = {static_cast<std::uint8_t>(bits & 0xFF), static_cast<std::uint8_t>(bits >> 8)};
}

std::int16_t MultiplierOf(const RouletteRecord& record) {
  return static_cast<std::int16_t>(record[0] | (record[1] << 8));
}

// Another run holding a data file's lock ends this one before anything is
// read or created: its plain line, then the report for 5.
void EndIfInUse(dos::Console& con, dos::FileLock::State state, const char* name) {
  if (state != dos::FileLock::State::Busy) return;
  con.TakeIoError();  // the refused create's, which the line would report
  con.EndInUse(name);
}

// Where the load reads one file's records: the file itself, or, for a load
// that creates nothing, the records its create would have written.
class RecordSource {
 public:
  // A load that creates nothing writes nothing either: it opens the files
  // for reading alone, so that read-only ones are read too.
  RecordSource(dos::RecordFile& file, std::size_t record_size, Missing missing)
      : file_(file), size_(record_size), reading_only_(missing == Missing::ReadDefaults) {}
  void UseDefaults(std::string records) {
    defaults_ = std::move(records);
    from_defaults_ = true;
  }
  void Reset() {
    if (from_defaults_) return;
    if (reading_only_) {
      file_.ResetForReading();
    } else {
      file_.Reset();
    }
  }
  // The record is the caller's whole buffer, so a default record never
  // writes past it.
  void Read(std::span<std::uint8_t> record) {
    if (!from_defaults_) return file_.Read(record.data());
    const std::size_t at = std::min(read_ * size_, defaults_.size());
    std::copy_n(defaults_.data() + at, std::min({record.size(), size_, defaults_.size() - at}), record.data());
    ++read_;
  }
  long FilePos() { return from_defaults_ ? static_cast<long>(read_) : file_.FilePos(); }
  bool Eof() { return from_defaults_ ? read_ * size_ >= defaults_.size() : file_.Eof(); }

 private:
  dos::RecordFile& file_;
  std::size_t size_;
  std::string defaults_;
  std::size_t read_ = 0;
  bool from_defaults_ = false;
  bool reading_only_;
};

// Opens an existing data file; one that cannot be opened is created from the
// defaults (or, creating nothing, read from them). Only this open's own
// failure leads to the creation. A file so created that could not be filled
// is removed again, so that the next start creates it whole; that failure is
// returned (0 for none), to be the one the load reports. An existing file
// that neither opens nor is created because it is read-only or held by
// another program adds the plain line naming it to `refused`. `record(k)`
// fills the file's buffer with default record k and returns it.
template <typename Record>
int OpenOrCreate(dos::Console& con, dos::FileSystem& fs, RecordSource& source, dos::RecordFile& file,
                 dos::FileLock& lock, const char* name, std::size_t size, int count, Missing missing,
                 std::vector<std::string>& refused, Record record) {
  source.Reset();
  // The pending error may be an earlier file's; what counts is whether this
  // open worked, and if not, its own failure, which replaced any earlier one.
  bool opened = file.IsOpen();
  int open_error = con.TakeIoError();
  auto note_refused = [&] {
    if (open_error != dos::kAccessDenied) return;
    if (std::string line = dos::RefusedMessage(fs, name); !line.empty()) refused.push_back(line);
  };
  // A file missing when the locks were taken may have been made since, by
  // another run starting at the same moment: it is locked now, or its
  // holder is reported. The create never empties a file another run holds.
  if (opened) {
    if (!lock.Held()) EndIfInUse(con, lock.Take(name), name);
    return 0;
  }
  // Creating nothing, the load reads what the create would have written
  // when the create would work; when it would fail as well, the load goes
  // on without the file, as the editor's does.
  if (missing == Missing::ReadDefaults) {
    if (int code = dos::MayCreate(fs, name); code != 0) {
      note_refused();
      fs.Io().Fail(dos::kFileNotOpen);
      return dos::kFileNotOpen;
    }
    std::string records;
    for (int k = 1; k <= count; ++k) records.append(reinterpret_cast<const char*>(record(k)), size);
    source.UseDefaults(std::move(records));
    return 0;
  }
  // This run's own lock would hold off its own create: it is given up for
  // the create, which locks the file it makes before anyone can open it;
  // the lock then stays with that file. A create refused because another
  // run holds the file reports that run.
  lock.Release();
  file.Rewrite();
  if (file.IsOpen()) {
    lock.Adopt(file);
  } else {
    note_refused();
    EndIfInUse(con, lock.Take(name), name);
  }
  for (int k = 1; k <= count; ++k) file.Write(record(k));
  file.Close();
  int code = fs.Io().Pending();
  if (code != 0) {
    file.RemoveMade();
    fs.Io().Fail(code);
  }
  return code;
}

// The slot a record belongs to: the file's position after reading it. Files
// with no whole record, and records past the last slot, have none.
bool SlotFor(long position, int slots) { return position >= 1 && position <= slots; }

}  // namespace

void Editor::ReadDataFile(Missing missing) {
  // All three locks first, so that a run that finds one held has created
  // nothing; a file still missing is locked once it is created.
  EndIfInUse(con, ALock.Take(kArmourFile), kArmourFile);
  EndIfInUse(con, WLock.Take(kWeaponsFile), kWeaponsFile);
  EndIfInUse(con, RLock.Take(kRussianFile), kRussianFile);

  // The first file that could not be created whole is the failure the
  // report names (a full disk's 101), not what its absence causes later.
  int created = 0;
  auto first = [&](int code) {
    if (created == 0) created = code;
  };
  std::vector<std::string> refused;
  RecordSource armour(AFile, kNameRecordSize, missing);
  RecordSource weapons(WFile, kNameRecordSize, missing);
  RecordSource roulette(RFile, kRouletteRecordSize, missing);
  AFile.Assign(kArmourFile);
  first(OpenOrCreate(con, fs, armour, AFile, ALock, kArmourFile, kNameRecordSize, kNames, missing, refused,
                     [&](int k) {
    StoreName(A, ArmourArray[k]);
    return A.data();
  }));
  WFile.Assign(kWeaponsFile);
  first(OpenOrCreate(con, fs, weapons, WFile, WLock, kWeaponsFile, kNameRecordSize, kNames, missing, refused,
                     [&](int k) {
    StoreName(W, WeaponsArray[k]);
    return W.data();
  }));
  RFile.Assign(kRussianFile);
  first(OpenOrCreate(con, fs, roulette, RFile, RLock, kRussianFile, kRouletteRecordSize, kPrizes, missing,
                     refused, [&](int k) {
                       StoreMultiplier(R, RouletteArray[k]);
                       return R.data();
                     }));

  weapons.Reset();
  armour.Reset();
  // Names are read in pairs until Weapons.Dat ends; surplus records beyond
  // the ninth are left unread.
  for (int pairs = 0; pairs < kNames; ++pairs) {
    armour.Read(A);
    if (long n = armour.FilePos(); SlotFor(n, kNames)) Arm[n] = NameOf(A);
    weapons.Read(W);
    if (long n = weapons.FilePos(); SlotFor(n, kNames)) Wep[n] = NameOf(W);
    if (weapons.Eof()) break;
  }

  roulette.Reset();
  for (int read = 0; read < kPrizes; ++read) {
    roulette.Read(R);
    if (long n = roulette.FilePos(); SlotFor(n, kPrizes)) Rou[n] = MultiplierOf(R);
    if (roulette.Eof()) break;
  }
  if (created != 0) fs.Io().Fail(created);
  // A file the load could neither read nor create is named before the
  // report, which would otherwise say only that a file was not open.
  if (!refused.empty()) {
    NameBeforeReport(refused);
    con.CheckIo();
  }
}

void Editor::NameBeforeReport(const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  int code = con.TakeIoError();
  for (const std::string& line : lines) con.WriteLine(line);
  fs.Io().Fail(code);
}

void Editor::SaveDataFiles() {
  // Each file is replaced whole by a copy holding the new records (its
  // records past the last one written kept as they were), which takes its
  // place at the close: a failure on the way, or an end, leaves it as it
  // was. The lock goes over to the copy, so the name is never unlocked.
  // A file made read-only, or taken by another program, since the load is
  // named later: the farewell's clearing of the screen would hide it now.
  // The other files are saved all the same; the report names the first
  // failure, the cause, and a file whose replacement never began is not
  // written to, which would only say that it is not open.
  int first = 0;
  auto note = [&] {
    if (first == 0) first = fs.Io().Pending();
  };
  auto reopen = [&](dos::RecordFile& file, dos::FileLock& lock, const char* name) {
    file.Revise();
    note();
    if (file.IsOpen()) return lock.Adopt(file);
    if (fs.Io().Pending() != dos::kAccessDenied) return;
    if (std::string line = dos::RefusedMessage(fs, name); !line.empty()) Unsaved.push_back(line);
  };
  auto write = [&](dos::RecordFile& file, const std::uint8_t* record) {
    if (!file.IsOpen()) return;
    file.Write(record);
    note();
  };
  auto close = [&](dos::RecordFile& file) {
    if (!file.IsOpen()) return;
    file.Close();
    note();
  };
  reopen(WFile, WLock, kWeaponsFile);
  reopen(AFile, ALock, kArmourFile);
  for (int k = 1; k <= kNames; ++k) {
    StoreName(W, Wep[k]);
    StoreName(A, Arm[k]);
    write(WFile, W.data());
    write(AFile, A.data());
  }
  close(WFile);
  close(AFile);
  reopen(RFile, RLock, kRussianFile);
  for (int k = 1; k <= kPrizes; ++k) {
    StoreMultiplier(R, Rou[k]);
    write(RFile, R.data());
  }
  close(RFile);
  if (first != 0) fs.Io().Fail(first);
}

}  // namespace yrkcfg
