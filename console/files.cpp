#include "files.h"

#include "path_walk.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace dos {

std::string ScratchNameOf(const std::string& name) { return name + ".new"; }

namespace {

constexpr char kCtrlZ = 0x1A;
constexpr std::size_t kAppendSearch = 128;  // bytes searched for Ctrl-Z

// What ends the plain characters of a line: CR, LF and Ctrl-Z.
bool IsLineStop(char c) { return c == '\r' || c == '\n' || c == kCtrlZ; }

// Sixteen bytes compared at once (SSE2 or NEON, as the compiler makes
// vector compares); a compare gives all ones in each lane where it holds.
using Bytes = char __attribute__((vector_size(16)));
const Bytes kCrs = Bytes{} + '\r';
const Bytes kLfs = Bytes{} + '\n';
const Bytes kEnds = Bytes{} + kCtrlZ;

// The first line stop in [from, to), or `to`: sixteen bytes at a time,
// compared with the three stops together, the rest byte by byte.
const char* FindLineStop(const char* from, const char* to) {
  const char* p = from;
  for (; to - p >= 16; p += 16) {
    Bytes block;
    std::memcpy(&block, p, sizeof block);
    const auto hit = (block == kCrs) | (block == kLfs) | (block == kEnds);
    std::uint64_t half[2];  // the first eight bytes, the last eight
    std::memcpy(half, &hit, sizeof half);
    if ((half[0] | half[1]) == 0) continue;
    const std::uint64_t lanes = half[0] != 0 ? half[0] : half[1];
    const int skip = std::endian::native == std::endian::little ? std::countr_zero(lanes) : std::countl_zero(lanes);
    return p + (half[0] != 0 ? 0 : 8) + skip / 8;
  }
  for (; p < to; ++p) {
    if (IsLineStop(*p)) return p;
  }
  return to;
}

// The end (past its CR LF) of the line at `line` where it is written as
// WriteLine writes it and ends before `to`; else `line`.
const char* WrittenLineEnd(const char* line, const char* to) {
  const char* stop = FindLineStop(line, to);
  return stop == line || to - stop < 2 || stop[0] != '\r' || stop[1] != '\n' ? line : stop + 2;
}

// The end of the whole lines at the start of [from, to) that are written
// as WriteLine writes them: characters, then CR LF, none empty. `from`
// starts a line. Sixteen bytes at a time, each byte weighed against the one
// before it, with no branch per line: a LF after anything but CR, a CR
// followed by anything but LF, a CR right after a LF (an empty line) and a
// Ctrl-Z are what end such lines. The blocks that hold the first of them
// are then gone through line by line.
const char* WrittenLinesEnd(const char* from, const char* to) {
  if (from == to || IsLineStop(*from)) return from;
  // Four blocks are weighed before their verdict is looked at.
  constexpr std::ptrdiff_t kStep = 4 * sizeof(Bytes);
  const char* p = from + 1;
  for (; to - p >= kStep; p += kStep) {
    Bytes odd{};
    for (std::ptrdiff_t block = 0; block < kStep; block += sizeof(Bytes)) {
      Bytes here, before;
      std::memcpy(&here, p + block, sizeof here);
      std::memcpy(&before, p + block - 1, sizeof before);
      odd |= ((before == kCrs) ^ (here == kLfs)) | (here == kEnds) | ((before == kLfs) & (here == kCrs));
    }
    std::uint64_t half[2];
    std::memcpy(half, &odd, sizeof half);
    if ((half[0] | half[1]) != 0) break;
  }
  // Every line ended before p is a written one.
  const std::size_t last_lf = std::string_view(from, static_cast<std::size_t>(p - from)).rfind('\n');
  const char* line = last_lf == std::string_view::npos ? from : from + last_lf + 1;
  for (const char* next; (next = WrittenLineEnd(line, to)) != line;) line = next;
  return line;
}

/*** Opening files ***/

// Records the injected fault of this operation, if the plan has one.
bool Faulted(FileSystem& fs) {
  int code = fs.InjectedFault();
  if (code != 0) fs.Io().Fail(code);
  return code != 0;
}

// The one-name rule: a file with a second name may have been given it by
// anyone (where the kernel lets anyone link any file), so the name cannot
// be told from a planted one; such a file is neither read nor written
// through any of its names.
bool OneName(const hostfs::NodeInfo& info) { return info.names <= 1; }

// What may be written through: a regular file of one name that is not
// marked read-only. The mark binds every user, root included, as DOS's
// read-only attribute did.
bool WritableByRule(const hostfs::NodeInfo& info) {
  return info.kind == hostfs::EntryKind::Regular && OneName(info) && !info.read_only;
}

// The same asked of an open file, on its own handle: 0, or 5.
int StillWritableByRule(hostfs::File& file) {
  hostfs::NodeInfo info;
  if (int code = hostfs::Describe(file, &info)) return code;
  return WritableByRule(info) ? 0 : kAccessDenied;
}

// The file this run opened and locked, never another one put under its
// name since, and still one the rule lets it write.
int HeldStillWritable(hostfs::File& file, const Resolved& reached) {
  const int code = hostfs::StillWritable(file, *reached.dir, reached.name);
  return code != 0 ? code : StillWritableByRule(file);
}

// A file marked read-only in a scratch name's way is left alone and the
// create refused, as DOS would not delete it either, for any user.
int ScratchNameFree(hostfs::Directory& dir, const std::string& name) {
  hostfs::NodeHandle node;
  hostfs::NodeInfo info;
  if (hostfs::OpenNode(dir, name, &node) != 0 || hostfs::Describe(*node, &info) != 0) return 0;
  return info.kind == hostfs::EntryKind::Regular && info.read_only ? kAccessDenied : 0;
}

// Opens the regular file a walk ended at, by its held entry: what it is was
// asked before anything opened it, so a FIFO, a device or a directory is
// refused with 5 without being opened. For writing, the file opened is then
// asked the rule once more, on its own handle.
int OpenReached(Walked& at, bool writing, hostfs::FileHandle* file) {
  if (!at.node) return kFileNotFound;
  if (at.info.kind != hostfs::EntryKind::Regular || !OneName(at.info)) return kAccessDenied;
  if (int code = hostfs::Reopen(*at.node, writing, file)) return code;
  if (int code = writing ? StillWritableByRule(**file) : 0) {
    file->reset();
    return code;
  }
  return 0;
}

// Opens the name a Resolve found by purpose: a scratch file is made right
// there, never through a link; an existing file's name is walked first.
// *reached is where the file was opened (or, missing, where it would be).
// *read_from: where the walk found the file opened (its directory and the
// links on the way), for telling later who could have made it what it is.
int OpenResolved(FileSystem& fs, const Resolved& r, hostfs::OpenMode mode, hostfs::FileHandle* file,
                 Resolved* reached, Walked* read_from = nullptr) {
  *reached = r;
  if (mode == hostfs::OpenMode::CreateScratch) {
    if (!MayMakeIn(r.dir, fs.Bound())) return kAccessDenied;
    if (int code = ScratchNameFree(*r.dir, r.name)) return code;
    return hostfs::Open(*r.dir, r.name, mode, file);
  }
  Walked at = WalkEntry(r.dir, r.name, fs.Bound());
  if (at.error != 0) return at.error;
  reached->dir = at.dir;
  reached->name = at.name;
  if (int code = OpenReached(at, mode == hostfs::OpenMode::ReadWriteExisting, file)) return code;
  if (read_from != nullptr) {
    read_from->dir = at.dir;
    read_from->carried = at.carried;
  }
  return 0;
}

// Opens a DOS name; on failure the error is recorded and file stays empty.
// Returns where the name was found; *reached, where the file was opened.
Resolved OpenDos(FileSystem& fs, const std::string& dos_name, hostfs::OpenMode mode, hostfs::FileHandle& file,
                 Resolved* reached, Walked* read_from = nullptr) {
  Resolved r = fs.Resolve(dos_name);
  *reached = r;
  if (r.error != 0) {
    fs.Io().Fail(r.error);
    return r;
  }
  if (int code = OpenResolved(fs, r, mode, &file, reached, read_from)) fs.Io().Fail(code);
  return r;
}

// Creates a scratch file of its own name (Creation::Scratch) and notes which
// file it made.
void CreateScratch(FileSystem& fs, const std::string& dos_name, hostfs::FileHandle& file, Made& made) {
  Resolved reached;
  Resolved r = OpenDos(fs, dos_name, hostfs::OpenMode::CreateScratch, file, &reached);
  made = file ? Made{r.dir, r.name, hostfs::IdOf(*file)} : Made{};
  if (file) fs.NoteScratch(r, *file);
}

// Removes the file a Rewrite made, if its name still names it.
void RemoveIfMade(FileSystem& fs, hostfs::FileHandle& file, Made& made) {
  hostfs::Close(file);
  if (made.dir) {
    hostfs::DeleteIfSame(*made.dir, made.name, made.id);
    Resolved where;
    where.dir = made.dir;
    where.name = made.name;
    fs.ForgetScratch(where);
  }
  made = {};
}

/*** Replacing a file ***/

// A file far larger than the disk space it takes (this much more, and this
// many times more) is mostly holes.
constexpr std::uint64_t kHollowSlack = std::uint64_t{1} << 20;
constexpr std::uint64_t kHollowRatio = 8;

bool IsHollow(hostfs::File& file) {
  std::uint64_t size = 0;
  std::uint64_t held = 0;
  return hostfs::SpaceOf(file, &size, &held) == 0 && size > kHollowSlack + held * kHollowRatio;
}

// Where a replacement's named scratch file lies.
Resolved ScratchPlace(const Replacement& rep) { return {0, "", rep.target.dir, rep.scratch}; }

// Gives up a replacement: its scratch file goes, the target is untouched.
void AbandonReplacement(FileSystem& fs, hostfs::FileHandle& file, Replacement& rep) {
  if (!rep.active) return;
  hostfs::FileId id = file ? hostfs::IdOf(*file) : hostfs::FileId{};
  hostfs::Close(file);
  if (!rep.scratch.empty()) {
    hostfs::DeleteIfSame(*rep.target.dir, rep.scratch, id);
    fs.ForgetScratch(ScratchPlace(rep));
  }
  rep = Replacement{};
}

// Step 1 of a replacement: the scratch file, private to the run and locked,
// made beside the target (or, for a new name, unnamed where the name leads).
// `old` is the file replaced as the run holds it (empty for a new name); it
// must be one whose owner the new file can be given. On failure the error is
// returned and nothing is left.
int BeginReplacement(FileSystem& fs, const Resolved& target, hostfs::FileHandle old, hostfs::FileHandle& file,
                     Replacement& rep) {
  rep = Replacement{};
  file.reset();
  if (old && !hostfs::KeepsOwner(*old)) return kAccessDenied;
  if (!old) {
    if (int code = hostfs::CreateUnnamed(*target.dir, target.name, &file)) return code;
  }
  if (!file) {
    const std::string scratch = ScratchNameOf(target.name);
    if (int code = ScratchNameFree(*target.dir, scratch)) return code;
    if (int code = hostfs::Open(*target.dir, scratch, hostfs::OpenMode::CreateScratch, &file)) return code;
    rep.active = true;
    rep.target = target;
    rep.scratch = scratch;
    // Locked before it can take the name, so no other run takes the name's
    // lock between the rename and this run's end; and removed at the run's
    // end if it never takes its place.
    fs.NoteScratch(ScratchPlace(rep), *file, false);
    if (hostfs::Lock(*file) != hostfs::LockResult::Locked) {
      AbandonReplacement(fs, file, rep);
      return kAccessDenied;
    }
  }
  rep.active = true;
  rep.target = target;
  rep.old = std::move(old);
  return 0;
}

// Steps 2 and 3 for a flow that keeps the held file's first `kept` bytes:
// the scratch file begun, those bytes copied into it, and its position set
// to `position`. On a failure nothing of the replacement is left.
int BeginReplacementKeeping(FileSystem& fs, const Resolved& target, hostfs::FileHandle old, std::uint64_t kept,
                            std::uint64_t position, hostfs::FileHandle& file, Replacement& rep) {
  int code = BeginReplacement(fs, target, std::move(old), file, rep);
  if (code == 0) code = hostfs::CopyData(*rep.old, *file, kept);
  if (code == 0) code = hostfs::Seek(*file, position);
  if (code != 0) AbandonReplacement(fs, file, rep);
  return code;
}

// Steps 2 to 6: the filled scratch file flushed, given the old file's
// attributes, renamed over the target (or linked, for a new name), the
// directory flushed. Returns the error; on one, the target is as it was
// unless another program changed the names on the way.
int FinishReplacement(FileSystem& fs, hostfs::FileHandle& file, Replacement& rep) {
  int code = 0;
  if (rep.scratch.empty()) {
    code = hostfs::Link(*file);
    int closed = hostfs::Close(file);
    if (code == 0) code = closed;
  } else {
    bool changed = false;
    // Made read-only (or given a second name) while the run went on: left.
    if (rep.old) code = StillWritableByRule(*rep.old);
    if (code == 0)
      code = hostfs::Replace(file, *rep.target.dir, rep.scratch, *rep.target.dir, rep.target.name, rep.old.get(),
                             hostfs::Keep::All, &changed);
  }
  if (code != 0) return AbandonReplacement(fs, file, rep), code;
  if (!rep.scratch.empty()) fs.ForgetScratch(ScratchPlace(rep));
  rep = Replacement{};
  return 0;
}

// A new content for what `name` names, begun as Rewrite begins it: the
// file it replaces opened as the run would write it (its name's links
// walked: *reached is where it is; none for a name that is new) and locked,
// then the replacement begun. *where is the name resolved.
int BeginRewrite(FileSystem& fs, const std::string& name, Resolved* where, Resolved* reached,
                 hostfs::FileHandle& file, Replacement& rep) {
  *where = fs.Resolve(name);
  hostfs::FileHandle old;
  int code = where->error;
  if (code == 0) {
    code = OpenResolved(fs, *where, hostfs::OpenMode::ReadWriteExisting, &old, reached);
    if (code == kFileNotFound) code = 0;
  }
  // A file in another run's hands is not replaced under it.
  if (code == 0 && old && hostfs::Lock(*old) != hostfs::LockResult::Locked) code = kAccessDenied;
  if (code == 0) code = BeginReplacement(fs, *reached, std::move(old), file, rep);
  return code;
}

}  // namespace

/*** Scratch files and the fault plan ***/

FileSystem::FileSystem(IoStatus& io, DriveMap drives) : DosPaths(std::move(drives)), io_(io) {}

ScratchFiles::~ScratchFiles() {
  for (Scratch& s : scratch_) {
    hostfs::Close(s.file);
    if (s.id != hostfs::FileId{}) hostfs::DeleteIfSame(*s.dir, s.name, s.id);
  }
}

void ScratchFiles::NoteScratch(const Resolved& where, hostfs::File& file, bool keep_handle) {
  ForgetScratch(where);
  Scratch s{where.dir, where.name, hostfs::IdOf(file), nullptr};
  // Noted even without its second handle, so that it is still removed.
  if (keep_handle) s.error = hostfs::Duplicate(file, &s.file);
  scratch_.push_back(std::move(s));
}

hostfs::FileHandle* ScratchFiles::ScratchAt(const Resolved& where, int* error) {
  *error = 0;
  for (Scratch& s : scratch_) {
    if (s.dir != where.dir || NameKey(s.name) != NameKey(where.name)) continue;
    if (s.file) return &s.file;
    *error = s.error;
  }
  return nullptr;
}

void ScratchFiles::ForgetScratch(const Resolved& where) {
  std::erase_if(scratch_,
                [&](const Scratch& s) { return s.dir == where.dir && NameKey(s.name) == NameKey(where.name); });
}

int FaultPlan::Next() {
  ++count;
  if (before && count == before_at) before();
  return (fail_at != 0 && count == fail_at) ? code : 0;
}

/*** Record files ***/

RecordFile::RecordFile(FileSystem& fs, std::size_t record_size)
    : fs_(fs), record_size_(record_size) {}

RecordFile::~RecordFile() { AbandonReplacement(fs_, file_, replacing_); }

void RecordFile::Assign(const std::string& dos_name) { name_ = dos_name; }

bool RecordFile::Rewind() {
  if (Faulted(fs_)) {
    hostfs::Close(file_);
    return false;
  }
  pos_ = 0;
  size_known_ = false;
  return true;
}

void RecordFile::Reset() {
  if (!Rewind()) return;
  if (file_) {
    int code = HeldStillWritable(*file_, reached_);
    if (code == 0) code = hostfs::Seek(*file_, 0);
    if (code == 0) return;
    hostfs::Close(file_);
    return fs_.Io().Fail(code);
  }
  where_ = OpenDos(fs_, name_, hostfs::OpenMode::ReadWriteExisting, file_, &reached_);
}

void RecordFile::ResetForReading() {
  if (!Rewind()) return;
  if (!file_) {
    where_ = OpenDos(fs_, name_, hostfs::OpenMode::ReadExisting, file_, &reached_);
  } else if (int code = hostfs::Seek(*file_, 0)) {
    hostfs::Close(file_);
    fs_.Io().Fail(code);
  }
}

void RecordFile::Rewrite(Creation how) {
  if (Faulted(fs_)) {
    AbandonReplacement(fs_, file_, replacing_);
    hostfs::Close(file_);
    made_ = {};
    return;
  }
  AbandonReplacement(fs_, file_, replacing_);
  if (int code = hostfs::Close(file_)) fs_.Io().Fail(code);
  made_ = {};
  pos_ = 0;
  size_ = 0;
  if (how == Creation::Scratch) {
    CreateScratch(fs_, name_, file_, made_);
    where_.dir = made_.dir;
    where_.name = made_.name;
    reached_ = where_;
  } else {
    if (int code = BeginRewrite(fs_, name_, &where_, &reached_, file_, replacing_)) fs_.Io().Fail(code);
  }
  size_known_ = file_ != nullptr;
}

void RecordFile::Revise() {
  if (Faulted(fs_)) {
    AbandonReplacement(fs_, file_, replacing_);
    hostfs::Close(file_);
    return;
  }
  AbandonReplacement(fs_, file_, replacing_);
  pos_ = 0;
  size_known_ = false;
  hostfs::FileHandle old;
  int code = 0;
  if (file_) {
    code = HeldStillWritable(*file_, reached_);
    old = std::move(file_);
  } else {
    where_ = OpenDos(fs_, name_, hostfs::OpenMode::ReadWriteExisting, old, &reached_);
    if (!old) return;
  }
  std::uint64_t size = 0;
  if (code == 0) code = hostfs::Size(*old, &size);
  hostfs::FileHandle copy;
  if (code == 0) code = BeginReplacementKeeping(fs_, reached_, std::move(old), size, 0, copy, replacing_);
  if (code != 0) return fs_.Io().Fail(code);
  file_ = std::move(copy);
  size_ = size;
  size_known_ = true;
}

void RecordFile::Failing(int code) {
  if (replacing_.active) replacing_.failed = true;
  fs_.Io().Fail(code);
}

void RecordFile::RemoveMade() {
  if (replacing_.active) return AbandonReplacement(fs_, file_, replacing_);
  RemoveIfMade(fs_, file_, made_);
}

bool RecordFile::KnowSize() {
  if (size_known_) return true;
  if (int code = hostfs::Size(*file_, &size_)) {
    fs_.Io().Fail(code);
    return false;
  }
  size_known_ = true;
  return true;
}

void RecordFile::Read(void* record) { ReadRecords(record, 1); }

void RecordFile::Write(const void* record) { WriteRecords(record, 1); }

std::size_t RecordFile::ReadRecords(void* records, std::size_t count) {
  if (Faulted(fs_)) return 0;
  if (!file_) {
    fs_.Io().Fail(kFileNotOpen);
    return 0;
  }
  std::size_t got;
  int code = hostfs::Read(*file_, records, count * record_size_, &got);
  if (got == count * record_size_) {
    pos_ += got;
    return count;
  }
  // Short: the end of the file, or a failure after what came.
  size_known_ = false;
  std::size_t whole = got / record_size_;
  if (whole == 0) {
    pos_ += got;
    fs_.Io().Fail(code == 0 ? kDiskReadError : code);
    return 0;
  }
  // What came whole is delivered; the rest is read again by the next read,
  // which then meets the partial record or the failure by itself.
  pos_ += whole * record_size_;
  if (got % record_size_ != 0) {
    if (int seek = hostfs::Seek(*file_, pos_)) fs_.Io().Fail(seek);
  }
  return whole;
}

void RecordFile::WriteRecords(const void* records, std::size_t count) {
  if (int code = fs_.InjectedFault()) return Failing(code);
  if (!file_) return fs_.Io().Fail(kFileNotOpen);
  std::size_t put;
  int code = hostfs::Write(*file_, records, count * record_size_, &put);
  pos_ += put;
  size_ = std::max<std::uint64_t>(size_, pos_);
  if (code != 0) Failing(code);
}

std::int64_t RecordFile::FilePos() {
  if (Faulted(fs_)) return 0;
  if (!file_) {
    fs_.Io().Fail(kFileNotOpen);
    return 0;
  }
  return static_cast<std::int64_t>(pos_ / record_size_);
}

std::int64_t RecordFile::FileSize() {
  if (Faulted(fs_)) return 0;
  if (!file_) {
    fs_.Io().Fail(kFileNotOpen);
    return 0;
  }
  return KnowSize() ? static_cast<std::int64_t>(size_ / record_size_) : 0;
}

bool RecordFile::Eof() {
  if (Faulted(fs_)) return true;
  if (!file_) {
    fs_.Io().Fail(kFileNotOpen);
    return true;
  }
  return !KnowSize() || pos_ / record_size_ >= size_ / record_size_;
}

bool RecordFile::EofBytes() {
  if (Faulted(fs_)) return true;
  if (!file_) {
    fs_.Io().Fail(kFileNotOpen);
    return true;
  }
  return !KnowSize() || pos_ >= size_;
}

void RecordFile::Close() {
  if (Faulted(fs_)) {
    AbandonReplacement(fs_, file_, replacing_);
    hostfs::Close(file_);
    return;
  }
  if (!file_) return fs_.Io().Fail(kFileNotOpen);
  if (replacing_.active) {
    // What failed on the way is pending already; the old file stays whole.
    if (replacing_.failed) return AbandonReplacement(fs_, file_, replacing_);
    if (int code = FinishReplacement(fs_, file_, replacing_)) fs_.Io().Fail(code);
    return;
  }
  if (int code = hostfs::Close(file_)) fs_.Io().Fail(code);
}

/*** Text files ***/

// A file still open when the program ends on an error loses the lines not
// yet written, as on DOS, so a half-done pair of lines never reaches it.
TextFile::TextFile(FileSystem& fs) : fs_(fs) {}

TextFile::~TextFile() { Drop(); }

void TextFile::Assign(const std::string& dos_name) { name_ = dos_name; }

// Closes without writing what is collected; a replacement under way is
// given up, its target left as it was.
void TextFile::Drop() {
  AbandonReplacement(fs_, file_, replacing_);
  hostfs::Close(file_);
  writing_ = false;
  buffer_.clear();
  buffer_pos_ = 0;
  ahead_end_ = 0;
  read_to_ = 0;
  at_end_ = false;
  ends_mid_line_ = false;
  written_ = 0;
  read_from_ = {};
}

void TextFile::Failing(int code) {
  if (replacing_.active) replacing_.failed = true;
  fs_.Io().Fail(code);
}

// Writes what is collected, then closes (a replacement taking its place);
// failures are recorded.
void TextFile::Release() {
  if (!file_) return;
  int code = writing_ ? Flush() : 0;
  if (replacing_.active) {
    if (code == 0 && !replacing_.failed) code = FinishReplacement(fs_, file_, replacing_);
  } else if (code == 0) {
    code = hostfs::Close(file_);
  }
  Drop();
  if (code != 0) fs_.Io().Fail(code);
}

void TextFile::Reset() {
  if (Faulted(fs_)) return Drop();
  Release();
  Resolved reached;
  OpenDos(fs_, name_, hostfs::OpenMode::ReadExisting, file_, &reached, &read_from_);
}

std::string TextFile::ChangedBy() const {
  hostfs::NodeInfo opened;
  if (!file_ || writing_ || !read_from_.dir || hostfs::Describe(*file_, &opened) != 0) return kNoOne;
  return OtherController(read_from_, opened);
}

void TextFile::Reset(const FileLock& held) {
  if (!held.file_) return Reset();
  if (Faulted(fs_)) return Drop();
  Release();
  int code = hostfs::Duplicate(*held.file_, &file_);
  if (code == 0) code = hostfs::Seek(*file_, 0);
  if (code != 0) {
    hostfs::Close(file_);
    fs_.Io().Fail(code);
  }
}

void TextFile::Rewrite(Creation how) {
  if (Faulted(fs_)) {
    made_ = {};
    return Drop();
  }
  Release();
  made_ = {};
  if (how == Creation::Scratch) {
    CreateScratch(fs_, name_, file_, made_);
  } else {
    Resolved where, reached;
    if (int code = BeginRewrite(fs_, name_, &where, &reached, file_, replacing_)) fs_.Io().Fail(code);
  }
  writing_ = file_ != nullptr;
}

void TextFile::RemoveMade() {
  Drop();
  RemoveIfMade(fs_, file_, made_);
}

void TextFile::Append(const FileLock* held) {
  if (Faulted(fs_)) return Drop();
  Release();
  // The file to add to: the one the lock holds (read through its own
  // handle), else the one the name names; either is replaced, never changed.
  Resolved r = fs_.Resolve(name_);
  int code = r.error;
  hostfs::FileHandle old;
  Resolved reached;
  if (code == 0) code = OpenResolved(fs_, r, hostfs::OpenMode::ReadWriteExisting, &old, &reached);
  if (code == 0 && held != nullptr && held->file_ && hostfs::IdOf(*old) != hostfs::IdOf(*held->file_))
    code = kAccessDenied;
  std::uint64_t size = 0;
  std::uint64_t from = 0;
  char last_byte = '\n';
  if (code == 0) code = hostfs::Size(*old, &size);
  if (code == 0) {
    std::size_t searched = static_cast<std::size_t>(std::min<std::uint64_t>(kAppendSearch, size));
    std::string last(searched, '\0');
    std::uint64_t start = size - searched;
    std::size_t got;
    code = hostfs::ReadAt(*old, last.data(), searched, start, &got);
    if (code == 0 && got < searched) code = kDiskReadError;
    std::size_t mark = last.find(kCtrlZ);
    from = mark == std::string::npos ? size : start + mark;
  }
  if (code == 0 && from > 0) {
    std::size_t got;
    code = hostfs::ReadAt(*old, &last_byte, 1, from - 1, &got);
    if (code == 0 && got != 1) code = kDiskReadError;
  }
  hostfs::FileHandle copy;
  if (code == 0) code = BeginReplacementKeeping(fs_, reached, std::move(old), from, from, copy, replacing_);
  if (code != 0) return fs_.Io().Fail(code);
  file_ = std::move(copy);
  writing_ = true;
  written_ = from;
  ends_mid_line_ = last_byte != '\n' && last_byte != '\r';
}

// Reads on into the read-ahead, after the bytes from *keep_from on, which
// are moved to its front first (*keep_from and the position move with
// them); false at the end of the data.
bool TextFile::ReadAhead(std::size_t* keep_from) {
  if (at_end_) return false;
  if (!ahead_) ahead_ = std::make_unique_for_overwrite<char[]>(kReadAhead);
  const std::size_t kept = ahead_end_ - *keep_from;
  std::memmove(ahead_.get(), ahead_.get() + *keep_from, kept);
  buffer_pos_ -= *keep_from;
  *keep_from = 0;
  ahead_end_ = kept;
  std::size_t got;
  int code = hostfs::Read(*file_, ahead_.get() + kept, kReadAhead - kept, &got);
  ahead_end_ += got;
  read_to_ += got;
  ++chunks_read_;
  if (got == 0) {
    // A failing disk ends the data too, so no reading loop runs forever.
    if (code != 0) fs_.Io().Fail(code);
    at_end_ = true;
    return false;
  }
  return true;
}

int TextFile::Peek() {
  std::size_t keep_from = buffer_pos_;
  if (buffer_pos_ == ahead_end_ && !ReadAhead(&keep_from)) return -1;
  return static_cast<unsigned char>(ahead_[buffer_pos_]);
}

// The piece is kept whole in the read-ahead: where it reaches the end of
// what was read, it moves to the front and more is read after it.
std::string_view TextFile::NextPiece(std::size_t max, bool* line_ended) {
  const std::size_t limit = std::min(max, kPieceInPlace);
  std::size_t start = buffer_pos_;
  auto piece = [&] { return std::string_view(ahead_.get() + start, buffer_pos_ - start); };
  *line_ended = false;
  for (;;) {
    if (buffer_pos_ == ahead_end_ && !ReadAhead(&start)) {
      *line_ended = true;
      return piece();
    }
    const char c = ahead_[buffer_pos_];
    if (c == kCtrlZ) {  // the Ctrl-Z stays: the file ends there
      *line_ended = true;
      return piece();
    }
    if (c == '\n' || c == '\r') {
      const std::size_t length = buffer_pos_ - start;
      ++buffer_pos_;
      if (c == '\r' && (buffer_pos_ < ahead_end_ || ReadAhead(&start)) && ahead_[buffer_pos_] == '\n') ++buffer_pos_;
      *line_ended = true;
      return std::string_view(ahead_.get() + start, length);
    }
    if (buffer_pos_ - start == limit) return piece();
    // The plain characters up to the next line end, Ctrl-Z or piece limit.
    const char* from = ahead_.get() + buffer_pos_;
    const char* to = ahead_.get() + std::min(ahead_end_, start + limit);
    buffer_pos_ = static_cast<std::size_t>(FindLineStop(from, to) - ahead_.get());
  }
}

bool TextFile::CanRead() {
  if (file_ && !writing_) return true;
  fs_.Io().Fail(kFileNotOpen);
  return false;
}

std::string_view TextFile::ReadPieceInPlace(std::size_t max, bool* line_ended) {
  *line_ended = true;
  if (Faulted(fs_) || !CanRead()) return {};
  return NextPiece(max, line_ended);
}

std::string_view TextFile::ReadWrittenLines(std::string_view unless) {
  if (Faulted(fs_) || !CanRead()) return {};
  // The lines are taken a window at a time, and `unless` looked for in each
  // (it holds no line end, so it lies within the lines of one window): a
  // call that takes few lines looks at little.
  constexpr std::ptrdiff_t kWindow = 4096;
  for (;;) {
    const char* const from = ahead_ ? ahead_.get() + buffer_pos_ : nullptr;
    const char* const end = ahead_ ? ahead_.get() + ahead_end_ : nullptr;
    const char* taken = from;  // the end of the lines taken
    while (taken < end) {
      const char* window = WrittenLinesEnd(taken, end - taken > kWindow ? taken + kWindow : end);
      // A first line longer than the window, or no written line at all.
      if (window == taken && (window = WrittenLineEnd(taken, end)) == taken) break;
      const std::string_view lines(taken, static_cast<std::size_t>(window - taken));
      if (const std::size_t at = lines.find(unless); at != std::string_view::npos) {
        const std::size_t line_start = lines.rfind('\n', at);
        taken += line_start == std::string_view::npos ? 0 : line_start + 1;
        break;
      }
      taken = window;
    }
    if (taken != from || at_end_) {
      const auto length = static_cast<std::size_t>(taken - from);
      buffer_pos_ += length;
      return {from, length};
    }
    // No whole line taken: where the first line is whole (or too long to
    // be held whole) and not taken, it is for the pieces; else it goes on
    // past what is read ahead, and more is read after it.
    const std::size_t unread = ahead_end_ - buffer_pos_;
    if (unread > kPieceInPlace) return {};
    if (unread > 0) {
      const char* stop = FindLineStop(from, end);
      if (stop != end && (stop == from || stop[0] != '\r' || end - stop > 1)) return {};
    }
    std::size_t keep_from = buffer_pos_;
    if (!ReadAhead(&keep_from)) return {};
  }
}

bool TextFile::Holds(std::string_view text) {
  if (Faulted(fs_) || !CanRead()) return false;
  for (;;) {
    const std::string_view ahead(ahead_ ? ahead_.get() + buffer_pos_ : nullptr, ahead_end_ - buffer_pos_);
    const std::size_t end_mark = ahead.find(kCtrlZ);
    if (ahead.substr(0, end_mark).find(text) != std::string_view::npos) return true;
    if (end_mark != std::string_view::npos) return false;
    // The last bytes may begin the text: they are kept for the next chunk.
    std::size_t keep_from = ahead_end_ - std::min(ahead.size(), text.size() - 1);
    buffer_pos_ = keep_from;
    if (!ReadAhead(&keep_from)) return false;
  }
}

std::string TextFile::JoinPieces(std::size_t max, bool* line_ended) {
  std::string text(NextPiece(max, line_ended));
  while (!*line_ended && text.size() < max) text += NextPiece(max - text.size(), line_ended);
  return text;
}

std::string TextFile::ReadPiece(std::size_t max, bool* line_ended) {
  *line_ended = true;
  if (Faulted(fs_) || !CanRead()) return "";
  return JoinPieces(max, line_ended);
}

std::string TextFile::ReadLine(std::size_t max) {
  if (Faulted(fs_) || !CanRead()) return "";
  bool ended;
  std::string line = JoinPieces(max, &ended);
  while (!ended) NextPiece(kPieceInPlace, &ended);
  return line;
}

int TextFile::Flush() {
  std::size_t done;
  int code = hostfs::Write(*file_, buffer_.data(), buffer_.size(), &done);
  written_ += done;
  // Lines that did not fit are dropped, so a full disk is reported once per
  // batch instead of the batch growing without end.
  buffer_.clear();
  return code;
}

void TextFile::WriteText(std::string_view text) {
  if (int code = fs_.InjectedFault()) return Failing(code);
  if (!file_ || !writing_) return fs_.Io().Fail(kFileNotOpen);
  if (text.size() < kWriteBatch / 2) {
    buffer_ += text;
    if (buffer_.size() >= kWriteBatch) {
      if (int code = Flush()) Failing(code);
    }
    return;
  }
  // A large text goes out as it is, after what was collected before it.
  int code = buffer_.empty() ? 0 : Flush();
  if (code == 0) {
    std::size_t done;
    code = hostfs::Write(*file_, text.data(), text.size(), &done);
    written_ += done;
  }
  if (code != 0) Failing(code);
}

void TextFile::WriteLine(std::string_view line) {
  if (int code = fs_.InjectedFault()) return Failing(code);
  if (!file_ || !writing_) return fs_.Io().Fail(kFileNotOpen);
  buffer_ += line;
  buffer_ += "\r\n";
  if (buffer_.size() >= kWriteBatch) {
    if (int code = Flush()) Failing(code);
  }
}

void TextFile::WriteCopy(const TextFile& source, std::uint64_t length) {
  if (int code = fs_.InjectedFault()) return Failing(code);
  if (!file_ || !writing_ || !source.file_ || source.writing_ || Written() != 0) return fs_.Io().Fail(kFileNotOpen);
  int code = hostfs::CopyData(*source.file_, *file_, length);
  // The source reads on from where its read-ahead got to, whatever the copy
  // did with the position of its file.
  if (code == 0) code = hostfs::Seek(*source.file_, source.read_to_);
  if (code == 0) code = hostfs::Seek(*file_, length);
  if (code != 0) return Failing(code);
  written_ = length;
}

void TextFile::CutTo(std::uint64_t written) {
  if (!file_ || !writing_ || written >= Written()) return;
  if (written >= written_) {
    buffer_.resize(static_cast<std::size_t>(written - written_));
    return;
  }
  buffer_.clear();
  written_ = written;
  int code = hostfs::Truncate(*file_, written);
  if (code == 0) code = hostfs::Seek(*file_, written);
  if (code != 0) fs_.Io().Fail(code);
}

bool TextFile::Eof() {
  if (Faulted(fs_)) return true;
  if (!CanRead()) return true;
  int c = Peek();
  return c < 0 || c == kCtrlZ;
}

void TextFile::Close() {
  if (Faulted(fs_)) return Drop();
  if (!file_) return fs_.Io().Fail(kFileNotOpen);
  Release();
}

/*** Whole files by name ***/

void Erase(FileSystem& fs, const std::string& dos_name) {
  if (Faulted(fs)) return;
  Resolved r = fs.Resolve(dos_name);
  if (r.error != 0) return fs.Io().Fail(r.error);
  if (int code = hostfs::Delete(*r.dir, r.name)) fs.Io().Fail(code);
}

void Rename(FileSystem& fs, const std::string& from, const std::string& to) {
  if (Faulted(fs)) return;
  Resolved source = fs.Resolve(from);
  if (source.error != 0) return fs.Io().Fail(source.error);
  Resolved target = fs.Resolve(to);
  if (target.error != 0) return fs.Io().Fail(target.error);
  if (int code = hostfs::Rename(*source.dir, source.name, *target.dir, target.name)) fs.Io().Fail(code);
}

bool Replace(FileSystem& fs, const std::string& source, const std::string& target, const FileLock* held,
             hostfs::Keep keep) {
  if (Faulted(fs)) return false;
  Resolved from = fs.Resolve(source);
  if (from.error != 0) {
    fs.Io().Fail(from.error);
    return false;
  }
  Resolved to = fs.Resolve(target);
  if (to.error != 0) {
    fs.Io().Fail(to.error);
    return false;
  }
  // Only a scratch file this run made replaces anything, and through the
  // handle of its create: a name someone else put in its place is refused.
  int error = 0;
  hostfs::FileHandle* scratch = fs.ScratchAt(from, &error);
  if (scratch == nullptr) {
    if (error == 0)
      error = hostfs::KindOf(*from.dir, from.name) == hostfs::EntryKind::Missing ? kFileNotFound : kAccessDenied;
    fs.Io().Fail(error);
    return false;
  }
  // The handle is spent by the replace; a scratch file it could not put in
  // place is still removed at the end of the run, by its identity.
  // The target is walked as every name is: the operator's link to it stays
  // a link, and the file it leads to by the rule gets the new content.
  // The file the run holds, made read-only meanwhile, is left too.
  Walked at = WalkEntry(to.dir, to.name, fs.Bound());
  hostfs::File* replaced = held != nullptr ? held->file_.get() : nullptr;
  if (at.error == 0 && at.node && !WritableByRule(at.info)) at.error = kAccessDenied;
  if (at.error == 0 && replaced != nullptr) at.error = StillWritableByRule(*replaced);
  bool changed = false;
  if (at.error != 0) {
    fs.Io().Fail(at.error);
    return false;
  }
  if (int code = hostfs::Replace(*scratch, *from.dir, from.name, *at.dir, at.name, replaced, keep, &changed)) {
    fs.Io().Fail(code);
    return changed;
  }
  fs.ForgetScratch(from);
  return true;
}

}  // namespace dos

namespace dos {

namespace {

// The existing file a walk reached whose owner a replacement could not keep
// (hostfs::KeepsOwner), open for reading; empty when there is none.
hostfs::FileHandle OwnerNotKept(Walked& at) {
  hostfs::FileHandle file;
  if (at.error != 0 || OpenReached(at, false, &file) != 0) return nullptr;
  if (hostfs::KeepsOwner(*file)) file.reset();
  return file;
}

// What to say of the regular file a walk reached where this user could
// write it but not replace it with its owner kept; empty for any other.
std::string OwnerLine(const std::string& dos_name, Walked& at) {
  hostfs::FileHandle file = OwnerNotKept(at);
  if (!file || hostfs::ReadOnly(*file)) return "";
  // The runner's own file: what a copy could not keep is its group.
  if (at.info.owner == hostfs::RunningUser()) return dos_name + " is of a group this user is not in: run as root.";
  const std::string owner = hostfs::OwnerName(*file);
  return dos_name + " belongs to " + owner + ": run as " + owner + (owner == "root" ? "." : " or as root.");
}

}  // namespace

int MayCreate(FileSystem& fs, const std::string& dos_name) {
  Resolved r = fs.Resolve(dos_name);
  if (r.error != 0) return r.error;
  Walked at = WalkEntry(r.dir, r.name, fs.Bound());
  if (at.error != 0) return at.error;
  if (at.node && !WritableByRule(at.info)) return kAccessDenied;
  if (int code = hostfs::MayWrite(*at.dir, at.name)) return code;
  return OwnerNotKept(at) ? kAccessDenied : 0;
}

FileLock::State FileLock::Take(const std::string& dos_name) {
  // A run before may replace the file by a rename after our open: then the
  // lock is on a file that has lost its name, and the name is tried again.
  constexpr int kAttempts = 8;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    Release();
    Resolved r = fs_.Resolve(dos_name);
    if (r.error != 0) return State::Unlockable;
    Resolved reached;
    int code = OpenResolved(fs_, r, hostfs::OpenMode::ReadExisting, &file_, &reached);
    if (code == kFileNotFound) return State::Missing;
    if (code != 0) return State::Unlockable;
    switch (hostfs::Lock(*file_)) {
      case hostfs::LockResult::Busy: Release(); return State::Busy;
      case hostfs::LockResult::Failed: Release(); return State::Unlockable;
      case hostfs::LockResult::Locked: break;
    }
    if (hostfs::StillNamed(*file_, *reached.dir, reached.name)) {
      Note(r);
      return State::Locked;
    }
  }
  Release();
  return State::Busy;
}

void FileLock::Adopt(RecordFile& file) {
  hostfs::FileHandle earlier = std::move(file_);
  if (!earlier) earlier = std::move(earlier_);
  Release();
  earlier_ = std::move(earlier);
  // Where an open file cannot be renamed over another, a second handle on
  // the new file would keep it from taking the old one's place: the lock of
  // the old file is kept alone until then.
  if (file.replacing_.old && !hostfs::OpenFilesReplace()) return;
  if (file.file_ && hostfs::Duplicate(*file.file_, &file_) == 0) Note(file.where_);
}

bool FileLock::Hollow() const { return file_ && IsHollow(*file_); }

void FileLock::Note(const Resolved& where) {
  where_ = where;
  noted_ = true;
  fs_.NoteLocked(where_);
}

void FileLock::Release() {
  if (noted_) fs_.ForgetLocked(where_);
  noted_ = false;
  hostfs::Close(file_);
  hostfs::Close(earlier_);
}

int IdentityOf(FileSystem& fs, const std::string& dos_name, hostfs::FileId* id) {
  hostfs::FileHandle file;
  if (int code = OpenForReading(fs, dos_name, &file)) return code;
  *id = hostfs::IdOf(*file);
  return 0;
}

void RemoveLeftover(FileSystem& fs, const std::string& dos_name) {
  Resolved r = fs.Resolve(dos_name);
  if (r.error != 0 || !MayMakeIn(r.dir, fs.Bound())) return;
  hostfs::NodeHandle node;
  hostfs::NodeInfo info;
  if (hostfs::OpenNode(*r.dir, r.name, &node) != 0 || hostfs::Describe(*node, &info) != 0) return;
  if (info.kind != hostfs::EntryKind::Link && !WritableByRule(info)) return;
  // Only while the name still names the file looked at.
  hostfs::DeleteIfSame(*r.dir, r.name, info.id);
}

BoundWalks::BoundWalks(FileSystem& fs, const TextFile& read) : fs_(fs), before_(fs.bound_) {
  if (fs.bound_.owner.empty()) fs.bound_.owner = read.ChangedBy();
}

int OpenForReading(FileSystem& fs, const std::string& dos_name, hostfs::FileHandle* file) {
  Resolved r = fs.Resolve(dos_name);
  if (r.error != 0) return r.error;
  Resolved reached;
  return OpenResolved(fs, r, hostfs::OpenMode::ReadExisting, file, &reached);
}

std::string InUseMessage(const std::string& dos_name) {
  return dos_name + " is in use by another program. Try again later.";
}

std::string OwnerMessage(FileSystem& fs, const std::string& dos_name) {
  Resolved r = fs.Resolve(dos_name);
  if (r.error != 0) return "";
  Walked at = WalkEntry(r.dir, r.name, fs.Bound());
  if (at.error != 0 || !at.node || at.info.kind != hostfs::EntryKind::Regular) return "";
  return OwnerLine(dos_name, at);
}

std::string HollowMessage(const std::string& dos_name) {
  return dos_name + " is far larger than the disk space it takes (it is mostly holes): it is left as it is.";
}

std::string RefusedMessage(FileSystem& fs, const std::string& dos_name) {
  Resolved r = fs.Resolve(dos_name);
  if (r.error != 0) return "";
  Walked at = WalkEntry(r.dir, r.name, fs.Bound());
  if (at.error != 0 || !at.node || at.info.kind != hostfs::EntryKind::Regular || !OneName(at.info)) return "";
  const std::string read_only = dos_name + " is read-only. Make it writable, then try again.";
  if (at.info.read_only) return read_only;
  if (std::string line = OwnerLine(dos_name, at); !line.empty()) return line;
  if (hostfs::MayWrite(*at.dir, at.name) == 0 || hostfs::HeldElsewhere(*at.dir, at.name)) return InUseMessage(dos_name);
  // Only a file that opens and is marked read-only is called so; one refused
  // for another reason (a link the rule does not follow, a second name) is
  // left to the report.
  hostfs::FileHandle file;
  if (OpenReached(at, false, &file) != 0 || !hostfs::ReadOnly(*file)) return "";
  return read_only;
}

}  // namespace dos
