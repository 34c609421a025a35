#include "converter.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace convert {

namespace {

constexpr const char* kPlayerFile = "YRKUSER.DAT";
constexpr const char* kWorkFile = "YRKUSER.NEW";
constexpr const char* kNotReplaced =
    "YRKUSER.DAT was NOT replaced and still holds the old records: run convert again.";
constexpr const char* kChangedOnTheWay =
    "YRKUSER.DAT was changed by another program during the replace: check it before running convert again.";
// The layout check looks at this many records at most: enough to tell the
// layouts apart without reading a large player file twice more.
constexpr long kSampleRecords = 1000;

constexpr std::size_t RecordSize(Layout layout) {
  return layout == Layout::Old ? kOldRecordSize : kNewRecordSize;
}

// Every field packed against the one before it, from `start` up to `end`.
template <std::size_t N>
constexpr bool Packed(const Field (&fields)[N], std::size_t start, std::size_t end) {
  for (const Field& field : fields) {
    if (field.offset != start) return false;
    start += field.width;
  }
  return start == end;
}
static_assert(Packed(YrkOldFields, 0, kOldRecordSize));
static_assert(Packed(YrkNewAddedFields, kOldRecordSize, kNewRecordSize));

// The counted strings of the old record: the only fields a conversion
// changes, every other byte being carried over as it is.
constexpr Field kCountedStrings[] = {YrkOldFields[0], YrkOldFields[1]};
static_assert(std::count_if(std::begin(YrkOldFields), std::end(YrkOldFields), [](const Field& field) {
                return field.type == FieldType::CountedString;
              }) == std::ssize(kCountedStrings));
static_assert(std::all_of(std::begin(kCountedStrings), std::end(kCountedStrings),
                          [](const Field& field) { return field.type == FieldType::CountedString; }));

// A counted string is cleared past its length sixteen bytes at a time: each
// lane kept where its place is within the length or past the string (a
// lane beyond it carries the next field's bytes as they are).
constexpr std::size_t kLanes = 16;
using Lanes = std::uint8_t __attribute__((vector_size(kLanes)));

constexpr std::size_t LanesEnd(const Field& field) {
  return field.offset + 1 + (field.width - 1 + kLanes - 1) / kLanes * kLanes;
}
// Each string's blocks lie within the old record, and the strings come in
// the order of their places, so that a later one's blocks overwrite what an
// earlier one's carried over of it.
static_assert(std::all_of(std::begin(kCountedStrings), std::end(kCountedStrings),
                          [](const Field& field) { return LanesEnd(field) <= kOldRecordSize; }));
static_assert(std::is_sorted(std::begin(kCountedStrings), std::end(kCountedStrings),
                             [](const Field& a, const Field& b) { return a.offset < b.offset; }));

// The string at `kString` of the old record put into the new one, its
// length cut to its capacity and the bytes past that length cleared. It is
// read from the old record, not back from the new one just written, and of
// constant place and width: a few vector selects, no call.
template <std::size_t kString>
void CopyCounted(const std::uint8_t* old_record, std::uint8_t* new_record) {
  constexpr Field field = kCountedStrings[kString];
  constexpr auto capacity = static_cast<std::uint8_t>(field.width - 1);
  const std::uint8_t length = std::min(old_record[field.offset], capacity);
  new_record[field.offset] = length;
  const Lanes within = Lanes{} + length;
  Lanes place{};  // the 1-based place in the string of each lane
  for (std::size_t lane = 0; lane < kLanes; ++lane) place[lane] = static_cast<std::uint8_t>(lane + 1);
  for (std::size_t at = 1; at <= capacity; at += kLanes) {
    Lanes bytes;
    std::memcpy(&bytes, old_record + field.offset + at, sizeof bytes);
    bytes &= (place <= within) | (place > capacity);
    std::memcpy(new_record + field.offset + at, &bytes, sizeof bytes);
    place += static_cast<std::uint8_t>(kLanes);
  }
}

template <std::size_t... kStrings>
void CopyCountedStrings(const std::uint8_t* old_record, std::uint8_t* new_record, std::index_sequence<kStrings...>) {
  (CopyCounted<kStrings>(old_record, new_record), ...);
}

}  // namespace

void FillNew(const std::uint8_t* old_record, std::uint8_t* new_record) {
  // The old record whole, the added flags false; then each counted string
  // within its capacity.
  std::memcpy(new_record, old_record, kOldRecordSize);
  std::memset(new_record + kOldRecordSize, 0, kNewRecordSize - kOldRecordSize);
  CopyCountedStrings(old_record, new_record, std::make_index_sequence<std::size(kCountedStrings)>());
}

void Observe(Reading& reading, Layout layout, const std::uint8_t* record) {
  ++reading.records;
  auto look = [&](const Field& field) {
    std::uint8_t byte = record[field.offset];
    if (field.type == FieldType::CountedString && byte > field.width - 1) reading.lengths_fit = false;
    if (field.type == FieldType::Boolean) {
      ++reading.booleans;
      if (byte <= 1) ++reading.clean_booleans;
    }
  };
  for (const Field& field : YrkOldFields) look(field);
  if (layout == Layout::New) {
    for (const Field& field : YrkNewAddedFields) look(field);
  }
}

// The old layout carries no mark of its own, so the file is weighed both
// ways, and it is refused only where its records read plausibly as new ones.
// - A reading fits when it has a whole record and every RealName and Handle
//   length byte of its whole records (the first thousand of them) is within
//   the capacity. A file whose new reading does not fit is converted, and so
//   is one whose size only 93 divides.
// - A file whose new reading fits and whose old reading does not is new.
// - Where both fit and 100 divides the size, the Booleans tip the scale:
//   they pass through the conversion at any value, so they only score, as
//   the share of Boolean bytes that are 0 or 1 (the seven added flags
//   included in the new reading). The file is new when the new reading
//   scores higher (or as high, where 93 does not divide the size).
// Anything else is converted. Where 93 does not divide the file, the partial
// last record then ends the conversion with the fatal report before the
// player file is touched.
Layout DetectLayout(std::int64_t size, const Reading& as_old, const Reading& as_new) {
  bool by_old = size % static_cast<std::int64_t>(kOldRecordSize) == 0;
  bool by_new = size % static_cast<std::int64_t>(kNewRecordSize) == 0;
  auto fits = [](const Reading& r) { return r.records > 0 && r.lengths_fit; };
  if ((by_old && !by_new) || !fits(as_new)) return Layout::Old;
  if (!fits(as_old)) return Layout::New;
  if (by_new) {
    long long new_score = static_cast<long long>(as_new.clean_booleans) * as_old.booleans;
    long long old_score = static_cast<long long>(as_old.clean_booleans) * as_new.booleans;
    // Where 93 does not divide the size, an equal score is enough: a file
    // of new records reads as old ones with the same bytes where they meet.
    if (new_score > old_score || (!by_old && new_score == old_score)) return Layout::New;
  }
  return Layout::Old;
}

Converter::Converter(dos::Console& console, dos::FileSystem& files)
    : con(console),
      fs(files),
      UOldFile(files, kOldRecordSize),
      UNewFile(files, kNewRecordSize),
      PlayerLock(files) {}

void Converter::EndWithMessage(std::string_view message) {
  con.WriteLine();
  con.WriteLine(message);
  con.WriteLine();
  con.ExitProgram(0);
}

std::int64_t Converter::PlayerFileSize() {
  // Records of one byte count the bytes.
  dos::RecordFile bytes(fs, 1);
  bytes.Assign(kPlayerFile);
  bytes.ResetForReading();
  con.CheckIo();
  std::int64_t size = bytes.FileSize();
  con.CheckIo();
  bytes.Close();
  con.CheckIo();
  return size;
}

// A look through the player file on a file of its own, so that UOldFile
// still stands at the first record when the conversion starts: its first
// records, in one read.
Reading Converter::ReadAs(Layout layout) {
  Reading reading;
  const std::size_t record_size = RecordSize(layout);
  dos::RecordFile file(fs, record_size);
  file.Assign(kPlayerFile);
  file.ResetForReading();
  con.CheckIo();
  const std::int64_t records = std::min<std::int64_t>(file.FileSize(), kSampleRecords);
  con.CheckIo();
  std::vector<std::uint8_t> sample(static_cast<std::size_t>(records) * record_size);
  std::size_t got = 0;
  if (records > 0) {
    got = file.ReadRecords(sample.data(), static_cast<std::size_t>(records));
    con.CheckIo();
  }
  for (std::size_t i = 0; i < got; ++i) Observe(reading, layout, sample.data() + i * record_size);
  file.Close();
  con.CheckIo();
  return reading;
}

Layout Converter::LayoutOf(std::int64_t size) {
  const Reading as_old = ReadAs(Layout::Old);
  const Reading as_new = ReadAs(Layout::New);
  return DetectLayout(size, as_old, as_new);
}

void Converter::ConvertRecords() {
  // A block of records a read and a write: two system calls per record
  // would cost many times what copying the bytes does. The ends are those
  // of reading one record at a time, since a block ends at the last whole
  // record and the next read meets a partial one by itself. Each record is
  // read into its slot of the old block (UOld) and filled in its slot of
  // the new one (UNew).
  std::vector<std::uint8_t> old_block(kBlockRecords * kOldRecordSize);
  std::vector<std::uint8_t> new_block(kBlockRecords * kNewRecordSize);
  bool at_end = false;
  while (!at_end) {
    // Between blocks, so an interruption never cuts a write.
    con.PollBreak();
    std::size_t records = UOldFile.ReadRecords(old_block.data(), kBlockRecords);
    con.CheckIo();
    for (std::size_t i = 0; i < records; ++i)
      FillNew(old_block.data() + i * kOldRecordSize, new_block.data() + i * kNewRecordSize);
    UNewFile.WriteRecords(new_block.data(), records);
    con.CheckIo();
    at_end = UOldFile.EofBytes();
    con.CheckIo();
  }
}

void Converter::Main() {
  UOldFile.Assign(kPlayerFile);
  UNewFile.Assign(kWorkFile);

  EndIfInUse();
  UOldFile.Reset();
  if (int code = con.TakeIoError()) {
    EndIfStarved(code);
    EndWithMessage("Error reseting YRKUSER.DAT, make sure it is in this directory!");
  }
  // What a run ended by a crash left goes first, whichever way this run
  // ends: past the lock, no other run is filling it.
  dos::RemoveLeftover(fs, kWorkFile);

  // Decided before YRKUSER.NEW exists, so these ends leave nothing behind.
  std::int64_t size = PlayerFileSize();
  if (size == 0) EndWithMessage("YRKUSER.DAT holds no players; nothing to convert.");
  if (LayoutOf(size) == Layout::New)
    EndWithMessage("YRKUSER.DAT is already in the new record layout; nothing was changed.");
  // A file of holes would be converted into as many real bytes.
  if (PlayerLock.Hollow()) EndWithMessage(dos::HollowMessage(kPlayerFile));
  // A converted file that could not be given the player file's owner would
  // take the file away from the game: refused before anything is written.
  if (std::string line = dos::OwnerMessage(fs, kPlayerFile); !line.empty()) {
    con.WriteLine();
    con.WriteLine(line);
    fs.Io().Fail(dos::kAccessDenied);
    con.CheckIo();
  }

  UNewFile.Rewrite(dos::Creation::Scratch);
  if (int code = con.TakeIoError()) {
    EndIfStarved(code);
    EndWithMessage("Error writing YRKUSER.NEW.  Conversion terminated!");
  }

  ConvertRecords();

  UOldFile.Close();
  con.CheckIo();
  UNewFile.Close();
  con.CheckIo();
  // One atomic rename over the player file instead of deleting it and then
  // renaming the new one: the player file never goes missing, and it keeps
  // its name and permissions.
  bool changed = dos::Replace(fs, kWorkFile, kPlayerFile, &PlayerLock);
  // A line true to what the player file holds now, before the report.
  if (int code = con.TakeIoError()) {
    con.WriteLine(changed ? kChangedOnTheWay : kNotReplaced);
    fs.Io().Fail(code);
    con.CheckIo();
  }
  // Only once the converted file is in place, and its directory flushed,
  // is the conversion said to be complete.
  con.WriteLine("Conversion of YRKUSER.DAT complete.");
  con.CheckIo();
  con.WriteLine("Do NOT use this program again, it will damage the new data file.");
  con.CheckIo();
}

// Out of descriptors, the run could not try the file at all: that is no
// fact about the file to tell the operator, and no end to call planned.
void Converter::EndIfStarved(int code) {
  if (code != dos::kTooManyOpenFiles) return;
  fs.Io().Fail(code);
  con.CheckIo();
}

void Converter::EndIfInUse() {
  if (PlayerLock.Take(kPlayerFile) == dos::FileLock::State::Busy) {
    // Another run converts or changes the player file: nothing is touched.
    con.WriteLine();
    con.EndInUse(kPlayerFile, /*blank_lines_after=*/1);
  }
}

int Converter::Status() {
  // A conversion under way would be read half done; past the lock, a
  // YRKUSER.NEW is one a run ended by a crash left.
  EndIfInUse();
  bool player_file = false;
  const int status = PlayerFileStatus(player_file);
  dos::hostfs::FileId id;
  if (dos::IdentityOf(fs, kWorkFile, &id) == 0) {
    // Without a player file, convert ends before it looks at YRKUSER.NEW.
    con.WriteLine(std::string(kWorkFile) + " was left by an interrupted run; " +
                  (player_file ? "the next convert removes it." : "convert leaves it alone while there is no " +
                                                                      std::string(kPlayerFile) + "."));
  }
  return status;
}

int Converter::PlayerFileStatus(bool& opened) {
  // Records of one byte count the bytes.
  dos::RecordFile probe(fs, 1);
  probe.Assign(kPlayerFile);
  probe.ResetForReading();
  if (int code = con.TakeIoError()) {
    if (!dos::NotFound(code)) {
      fs.Io().Fail(code);
      con.CheckIo();
    }
    con.WriteLine(std::string(kPlayerFile) + " not found: there is no player file here.");
    return kNoPlayerFileStatus;
  }
  opened = true;
  const std::int64_t size = probe.FileSize();
  con.CheckIo();
  probe.Close();
  con.CheckIo();
  if (size == 0) {
    con.WriteLine(std::string(kPlayerFile) + " is empty: it holds no players.");
    return kNoPlayerFileStatus;
  }
  const Layout layout = LayoutOf(size);
  const auto record_size = static_cast<std::int64_t>(RecordSize(layout));
  // What the conversion would end at its partial last record, before the
  // player file is touched: no whole number of old records, and no new ones.
  if (layout == Layout::Old && size % record_size != 0) {
    con.WriteLine(std::string(kPlayerFile) + " is not a player file: its " + std::to_string(size) +
                  " bytes are no whole number of records.");
    return kNoPlayerFileStatus;
  }
  const std::int64_t players = size / record_size;
  const std::string counted = std::to_string(players) + (players == 1 ? " player" : " players");
  if (layout == Layout::New) {
    con.WriteLine(std::string(kPlayerFile) + " holds " + counted + " in the new record layout: nothing to convert.");
    return 0;
  }
  con.WriteLine(std::string(kPlayerFile) + " holds " + counted + " in the old record layout: a conversion would run.");
  return kOldLayoutStatus;
}

int Run(dos::Host& host, dos::FileSystem& files) {
  dos::Console console(host, files.Io(), dos::Console::Mode::Plain);
  Converter converter(console, files);
  return dos::RunProgram(console, [&] { converter.Main(); });
}

int RunStatus(dos::Host& host, dos::FileSystem& files) {
  dos::Console console(host, files.Io(), dos::Console::Mode::Plain);
  Converter converter(console, files);
  int status = 0;
  const int ran = dos::RunProgram(console, [&] { status = converter.Status(); });
  return ran != 0 ? ran : status;
}

}  // namespace convert
