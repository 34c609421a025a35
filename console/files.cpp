#include "files.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace dos {

namespace {

constexpr char kCtrlZ = 0x1A;
constexpr std::size_t kAppendSearch = 128;  // bytes searched for Ctrl-Z
constexpr std::size_t kTextChunk = 4096;    // text read-ahead and write batch
// What ends the plain characters of a line: CR, LF and Ctrl-Z.
const std::string kLineStops("\r\n\x1A", 3);

/*** DOS path resolution ***/

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// ASCII letters alike in both cases; bytes above 0x7F compare exactly.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// The entry of dir that name names to DOS: of all entries equal to it but
// for case, the first in byte order, whatever case name is spelt in, so every
// spelling of a DOS name reaches the same host file; empty when none, or
// when dir cannot be listed.
std::string MatchEntry(hostfs::Directory& dir, const std::string& name) {
  std::vector<std::string> entries;
  if (!hostfs::List(dir, &entries)) return "";
  std::string first;
  for (std::string& entry : entries) {
    if (SameIgnoringCase(entry, name) && (first.empty() || entry < first)) first = std::move(entry);
  }
  return first;
}

// How many components below its drive's root (or the host root) a host
// directory lies, so that ".." stops at the root as it does on DOS.
std::size_t DepthBelow(const std::string& root, const std::string& dir) {
  std::string real_root = hostfs::CanonicalPath(root);
  std::string real_dir = hostfs::CanonicalPath(dir);
  if (real_root.empty() || real_dir.empty()) return 0;
  if (real_root != "/") {
    if (real_dir.compare(0, real_root.size(), real_root) != 0) return 0;
    real_dir.erase(0, real_root.size());
  }
  std::size_t depth = 0;
  for (std::size_t i = 0; i < real_dir.size(); ++i)
    if (real_dir[i] != '/' && (i == 0 || real_dir[i - 1] == '/')) ++depth;
  return depth;
}

// The mapped drive whose directory holds the working directory (the deepest
// if several do); the host root when none does.
std::string CurrentDriveRoot(const DriveMap& drives) {
  std::string cwd = hostfs::WorkingDirectory();
  std::string best = "/";
  std::size_t best_length = 0;
  for (const auto& [letter, root] : drives.roots) {
    std::string real = hostfs::CanonicalPath(root);
    if (real.empty()) continue;
    // A root ("/", "C:/") ends in its separator; other directories do not.
    bool inside = cwd == real || (cwd.size() > real.size() && cwd.compare(0, real.size(), real) == 0 &&
                                  (real.back() == '/' || cwd[real.size()] == '/'));
    if (inside && real.size() > best_length) {
      best = root;
      best_length = real.size();
    }
  }
  return best;
}

/*** Opening files ***/

// Records the injected fault of this operation, if the plan has one.
bool Faulted(FileSystem& fs) {
  int code = fs.InjectedFault();
  if (code != 0) fs.Io().Fail(code);
  return code != 0;
}

// Opens a DOS name; on failure the error is recorded and file stays empty.
// Returns the host path opened.
// Returns where the name was found.
Resolved OpenDos(FileSystem& fs, const std::string& dos_name, hostfs::OpenMode mode, hostfs::FileHandle& file) {
  Resolved r = fs.Resolve(dos_name);
  if (r.error != 0) {
    fs.Io().Fail(r.error);
    return r;
  }
  if (int code = hostfs::Open(*r.dir, r.name, mode, &file)) fs.Io().Fail(code);
  return r;
}

hostfs::OpenMode CreateMode(Creation how) {
  return how == Creation::Scratch ? hostfs::OpenMode::CreateScratch : hostfs::OpenMode::CreateOrEmpty;
}

// Creates a file as Rewrite does and notes which file it made.
void Create(FileSystem& fs, const std::string& dos_name, Creation how, hostfs::FileHandle& file, Made& made) {
  Resolved r = OpenDos(fs, dos_name, CreateMode(how), file);
  made = file ? Made{r.dir, r.name, hostfs::IdOf(*file)} : Made{};
  if (file && how == Creation::Scratch) fs.NoteScratch(r, *file);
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

}  // namespace

/*** Drives and the file system ***/

DriveMap DriveMap::FromEnvironment() {
  DriveMap map;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string name = std::string("YRK_DRIVE_") + letter;
    const char* value = std::getenv(name.c_str());
    if (value == nullptr || *value == '\0') {
      // Unmapped, the host's own drive of that letter, if it has one.
      std::string own = hostfs::DriveRoot(letter);
      if (!own.empty()) map.roots[letter] = own;
      continue;
    }
    std::string root = value;
    // cmd keeps the quotes of set YRK_DRIVE_C="C:\DOSGAMES" in the value;
    // no directory name starts and ends with one.
    if (root.size() >= 2 && root.front() == '"' && root.back() == '"') root = root.substr(1, root.size() - 2);
    // A drive's own root ("D:/") keeps its separator: "D:" alone would be
    // that drive's current directory.
    const std::size_t keep = root.size() >= 2 && root[1] == ':' ? 3 : 1;
    while (root.size() > keep && root.back() == '/') root.pop_back();
    map.roots[letter] = root;
  }
  return map;
}

FileSystem::FileSystem(IoStatus& io, DriveMap drives) : io_(io), drives_(std::move(drives)) {}

FileSystem::~FileSystem() {
  for (Scratch& s : scratch_) {
    hostfs::Close(s.file);
    hostfs::DeleteIfSame(*s.dir, s.name, s.id);
  }
}

void FileSystem::NoteScratch(const Resolved& where, hostfs::File& file) {
  ForgetScratch(where);
  Scratch s{where.dir, where.name, hostfs::IdOf(file), nullptr};
  if (hostfs::Duplicate(file, &s.file) == 0) scratch_.push_back(std::move(s));
}

hostfs::FileHandle* FileSystem::ScratchAt(const Resolved& where) {
  for (Scratch& s : scratch_)
    if (s.dir == where.dir && HeldKey(s.name) == HeldKey(where.name) && s.file) return &s.file;
  return nullptr;
}

void FileSystem::ForgetScratch(const Resolved& where) {
  std::erase_if(scratch_,
                [&](const Scratch& s) { return s.dir == where.dir && HeldKey(s.name) == HeldKey(where.name); });
}

// Names that the host tells apart only by case are one name to it.
std::string FileSystem::HeldKey(const std::string& name) {
  if (!hostfs::NamesIgnoreCase()) return name;
  std::string key = name;
  for (char& c : key) c = Upper(c);
  return key;
}

hostfs::DirectoryHandle FileSystem::HeldDirectory(const std::string& host_path, hostfs::Directory* parent,
                                                  const std::string& name, int* error) const {
  const std::string key = HeldKey(host_path);
  auto held = held_.find(key);
  if (held != held_.end()) return held->second.dir;
  hostfs::DirectoryHandle dir;
  *error = parent != nullptr ? hostfs::OpenSubdirectory(*parent, name, &dir) : hostfs::OpenDirectory(host_path, &dir);
  if (*error != 0) return nullptr;
  held_[key] = Held{dir, held_taken_++};
  return dir;
}

void FileSystem::NoteLocked(const Resolved& where) { locked_.emplace_back(where.dir, where.name); }

void FileSystem::ForgetLocked(const Resolved& where) {
  auto it = std::find(locked_.begin(), locked_.end(), std::make_pair(where.dir, where.name));
  if (it != locked_.end()) locked_.erase(it);
}

std::string FileSystem::LockedEntry(const hostfs::Directory* dir, const std::string& name) const {
  for (const auto& [locked_dir, entry] : locked_) {
    if (locked_dir.get() == dir && SameIgnoringCase(entry, name)) return entry;
  }
  return "";
}

void FileSystem::ReleaseHeldSince(long first) const {
  std::erase_if(held_, [first](const auto& entry) { return entry.second.taken >= first; });
}

int FileSystem::InjectedFault() {
  ++faults_.count;
  if (faults_.before && faults_.count == faults_.before_at) faults_.before();
  return (faults_.fail_at != 0 && faults_.count == faults_.fail_at) ? faults_.code : 0;
}

bool FileSystem::IsHostPath(const std::string& path) {
  return !path.empty() && path[0] == '/' && hostfs::SlashStartsHostPath();
}

namespace {

Resolved Unresolved(int error) {
  Resolved r;
  r.error = error;
  return r;
}

}  // namespace

Resolved FileSystem::Resolve(const std::string& dos_path) const {
  if (dos_path.empty()) return Unresolved(kFileNotFound);
  if (dos_path.find('\0') != std::string::npos) return Unresolved(kPathNotFound);

  std::string base;
  std::string rest;
  std::size_t depth = 0;  // components below the root the path may not leave
  if (IsHostPath(dos_path)) {
    base = "/";
    rest = dos_path.substr(1);
  } else if (dos_path.size() >= 2 && IsLetter(dos_path[0]) && dos_path[1] == ':') {
    auto drive = drives_.roots.find(Upper(dos_path[0]));
    if (drive == drives_.roots.end()) return Unresolved(kPathNotFound);
    base = drive->second;
    rest = dos_path.substr(2);
  } else if (dos_path[0] == '\\' || dos_path[0] == '/') {
    base = CurrentDriveRoot(drives_);
    rest = dos_path.substr(1);
  } else {
    rest = dos_path;
    depth = DepthBelow(CurrentDriveRoot(drives_), ".");
  }
  std::replace(rest.begin(), rest.end(), '\\', '/');
  rest.erase(0, std::min(rest.find_first_not_of('/'), rest.size()));

  std::vector<std::string> parts;
  for (std::size_t start = 0; !rest.empty() && start <= rest.size();) {
    std::size_t slash = std::min(rest.find('/', start), rest.size());
    parts.push_back(rest.substr(start, slash - start));
    start = slash + 1;
  }

  // A directory on the way is reached through a link only when the link is
  // trusted, as a file is: another user's link is refused, not followed.
  std::string host = base;
  int error = 0;
  hostfs::DirectoryHandle dir = HeldDirectory(base.empty() ? "." : base, nullptr, "", &error);
  if (!dir) return Unresolved(error);
  std::string name = ".";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    bool last = i + 1 == parts.size();
    if (part.empty()) {
      if (!last) return Unresolved(kPathNotFound);
      host += "/";  // a trailing separator: the path names a directory
      break;
    }
    if (part.size() > hostfs::MaxNameLength()) return Unresolved(kPathNotFound);
    std::string entry = part;
    if (part == "..") {
      if (depth == 0) continue;  // above the root: DOS stays at the root
      --depth;
    } else if (part != ".") {
      if (!hostfs::NamesIgnoreCase()) {
        entry = LockedEntry(dir.get(), part);
        if (entry.empty()) entry = MatchEntry(*dir, part);
      }
      if (entry.empty()) entry = part;
      ++depth;
    }
    host = Join(host, entry);
    if (last) {
      name = entry;
      continue;
    }
    hostfs::DirectoryHandle next = HeldDirectory(host, dir.get(), entry, &error);
    if (!next) return Unresolved(error);
    dir = std::move(next);
  }
  if (host.empty()) host = ".";
  if (host.size() >= hostfs::MaxPathLength()) return Unresolved(kPathNotFound);
  return {0, host, dir, name};
}

namespace {

// The names of an absolute host path after "." and ".." are taken out; "\\"
// separates as "/" does, as in every path the tools take.
std::vector<std::string> HostNames(const std::string& path) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = std::min(path.find_first_of("/\\", start), path.size());
    std::string name = path.substr(start, slash - start);
    if (name == "..") {
      if (!names.empty()) names.pop_back();
    } else if (!name.empty() && name != ".") {
      names.push_back(name);
    }
    start = slash + 1;
  }
  return names;
}

// The absolute path without links of a host directory, as the walk every
// path takes finds it: only trusted links are followed, so another user's
// link on the way gives none (empty) rather than where it points.
std::string WalkedPath(const std::string& path) {
  hostfs::DirectoryHandle dir;
  return hostfs::OpenDirectory(path, &dir) == 0 ? hostfs::PathOf(*dir) : "";
}

// The same for a resolved name: a directory it leads to by that walk, else
// the name itself in the directory that holds it.
std::string WalkedPath(const Resolved& named) {
  if (named.error != 0) return "";
  hostfs::DirectoryHandle sub;
  if (hostfs::OpenSubdirectory(*named.dir, named.name, &sub) == 0) return hostfs::PathOf(*sub);
  std::string holder = hostfs::PathOf(*named.dir);
  return holder.empty() ? "" : Join(holder, named.name);
}

}  // namespace

FileSystem::OnDrive FileSystem::DriveOf(const std::string& host_directory) const {
  // With the links in both resolved, so the deepest drive that holds the
  // directory names it. Failing that, as typed against the drives as set: a
  // directory reached through a link inside a drive that points outside
  // every drive has its DOS path there, as the DOS game reaches it.
  OnDrive resolved = DriveAmong(host_directory, true);
  return resolved.letter != 0 ? resolved : DriveAmong(host_directory, false);
}

FileSystem::OnDrive FileSystem::DriveAmong(const std::string& host_directory, bool links_resolved) const {
  auto names_of = [&](const std::string& path) {
    std::string real = links_resolved ? WalkedPath(path) : "";
    return HostNames(real.empty() ? path : real);
  };
  std::vector<std::string> names = names_of(host_directory);
  OnDrive best;
  for (const auto& [letter, root] : drives_.roots) {
    std::vector<std::string> root_names = names_of(root);
    if (root_names.size() > names.size() || !std::equal(root_names.begin(), root_names.end(), names.begin()))
      continue;
    if (best.letter != 0 && root_names.size() <= best.root.size()) continue;
    best.letter = letter;
    best.names.assign(names.begin() + static_cast<long>(root_names.size()), names.end());
    best.root = std::move(root_names);
  }
  return best;
}

namespace {

// The DOS path of a drive's first `count` names ("C:\LORD\"): the names
// in upper case, as DOS shows them, each closed by its backslash.
std::string DosPathText(char letter, const std::vector<std::string>& names, std::size_t count) {
  std::string path = std::string(1, letter) + ":\\";
  for (std::size_t i = 0; i < count; ++i) {
    for (char c : names[i]) path += Upper(c);
    path += '\\';
  }
  return path;
}

// The absolute host path of names from the host root.
std::string HostPathText(const std::vector<std::string>& names) {
  std::string path;
  for (const std::string& name : names) path += "/" + name;
  return path.empty() ? "/" : path;
}

}  // namespace

std::string FileSystem::DosPathOf(const std::string& host_directory) const {
  OnDrive place = DriveOf(host_directory);
  return place.letter == 0 ? "" : DosPathText(place.letter, place.names, place.names.size());
}

namespace {

// Beside the control characters, what DOS refuses in a name.
constexpr std::string_view kNotInDosNames = " \"*+,./:;<=>?[\\]|";
constexpr std::size_t kDosBaseLength = 8;
constexpr std::size_t kDosExtensionLength = 3;
// The names DOS keeps for its devices, whatever extension follows: a path
// through one of them opens the device.
constexpr std::string_view kDeviceNames[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};
// And these followed by one digit from 1 to 9.
constexpr std::string_view kNumberedDevices[] = {"COM", "LPT"};

bool IsDeviceName(const std::string& base) {
  std::string upper;
  for (char c : base) upper += Upper(c);
  for (std::string_view device : kDeviceNames)
    if (upper == device) return true;
  for (std::string_view device : kNumberedDevices)
    if (upper.size() == device.size() + 1 && upper.starts_with(device) && upper.back() >= '1' && upper.back() <= '9')
      return true;
  return false;
}

DosDirectory::Problem NameProblem(const std::string& name) {
  using Problem = DosDirectory::Problem;
  // Emulators show the host's other bytes as they each see fit (raw, in
  // their code page, or under an alias of their own), so no spelling of
  // such a name is one the DOS game is sure to find.
  if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) > 0x7F; }))
    return Problem::NameNotAscii;
  std::size_t dot = std::min(name.find('.'), name.size());
  std::string base = name.substr(0, dot);
  std::string extension = dot < name.size() ? name.substr(dot + 1) : "";
  auto refused = [](const std::string& part) {
    return std::any_of(part.begin(), part.end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x20 || kNotInDosNames.find(c) != std::string_view::npos;
    });
  };
  // ".name" and "name." have no DOS form either.
  if (base.empty() || (dot < name.size() && extension.empty()) || refused(base) || refused(extension))
    return Problem::NameNotDos;
  if (IsDeviceName(base)) return Problem::DeviceName;
  if (base.size() > kDosBaseLength || extension.size() > kDosExtensionLength) return Problem::NameTooLong;
  return Problem::None;
}

}  // namespace

DosDirectory FileSystem::DosDirectoryOf(const std::string& host_directory) const {
  using Problem = DosDirectory::Problem;
  DosDirectory result;
  OnDrive place = DriveOf(host_directory);
  if (place.letter == 0) {
    result.problem = Problem::OnNoDrive;
    return result;
  }
  result.path = DosPathText(place.letter, place.names, place.names.size());
  // From the drive's root down: a name earlier in byte order that differs
  // only in case takes the DOS path of any directory on the way, and then
  // of everything below it, so the first such step is the one to rename.
  // Each step is compared as the host finds it, links resolved, and looked
  // up without its closing backslash, so that a file of the name counts too.
  std::vector<std::string> typed_names = place.root;
  std::string parent = WalkedPath(HostPathText(typed_names));  // reached alike so far
  for (std::size_t i = 0; i < place.names.size(); ++i) {
    const std::string& name = place.names[i];
    if (Problem problem = NameProblem(name); problem != Problem::None) {
      result.problem = problem;
      result.name = name;
      return result;
    }
    typed_names.push_back(name);
    if (parent.empty()) continue;  // not there: nothing can take its path
    const std::string typed = WalkedPath(HostPathText(typed_names));
    std::string taken = DosPathText(place.letter, place.names, i + 1);
    Resolved named = typed.empty() ? Unresolved(kPathNotFound) : Resolve(taken.substr(0, taken.size() - 1));
    const std::string reached = WalkedPath(named);
    if (!reached.empty() && reached != typed) {
      result.problem = Problem::TakenByOther;
      result.taken = std::move(taken);
      result.directory = Join(parent, name);
      result.other = Join(parent, named.name);
      return result;
    }
    parent = reached;
  }
  return result;
}

/*** Record files ***/

RecordFile::RecordFile(FileSystem& fs, std::size_t record_size)
    : fs_(fs), record_size_(record_size) {}

void RecordFile::Assign(const std::string& dos_name) { name_ = dos_name; }

void RecordFile::Reset() {
  if (Faulted(fs_)) {
    hostfs::Close(file_);
    return;
  }
  pos_ = 0;
  size_known_ = false;
  if (file_) {
    // The file this run opened and locked, never another one put under its
    // name since.
    int code = hostfs::StillWritable(*file_, *where_.dir, where_.name);
    if (code == 0) code = hostfs::Seek(*file_, 0);
    if (code == 0) return;
    hostfs::Close(file_);
    return fs_.Io().Fail(code);
  }
  where_ = OpenDos(fs_, name_, hostfs::OpenMode::ReadWriteExisting, file_);
}

void RecordFile::ResetForReading() {
  if (Faulted(fs_)) {
    hostfs::Close(file_);
    return;
  }
  pos_ = 0;
  size_known_ = false;
  if (!file_) {
    where_ = OpenDos(fs_, name_, hostfs::OpenMode::ReadExisting, file_);
  } else if (int code = hostfs::Seek(*file_, 0)) {
    hostfs::Close(file_);
    fs_.Io().Fail(code);
  }
}

void RecordFile::Rewrite(Creation how) {
  if (Faulted(fs_)) {
    hostfs::Close(file_);
    made_ = {};
    return;
  }
  if (int code = hostfs::Close(file_)) fs_.Io().Fail(code);
  Create(fs_, name_, how, file_, made_);
  where_.dir = made_.dir;
  where_.name = made_.name;
  pos_ = 0;
  size_ = 0;
  size_known_ = file_ != nullptr;
}

void RecordFile::RemoveMade() { RemoveIfMade(fs_, file_, made_); }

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
  if (Faulted(fs_)) return;
  if (!file_) return fs_.Io().Fail(kFileNotOpen);
  std::size_t put;
  int code = hostfs::Write(*file_, records, count * record_size_, &put);
  pos_ += put;
  size_ = std::max<std::uint64_t>(size_, pos_);
  if (code != 0) fs_.Io().Fail(code);
}

long RecordFile::FilePos() {
  if (Faulted(fs_)) return 0;
  if (!file_) {
    fs_.Io().Fail(kFileNotOpen);
    return 0;
  }
  return static_cast<long>(pos_ / record_size_);
}

long RecordFile::FileSize() {
  if (Faulted(fs_)) return 0;
  if (!file_) {
    fs_.Io().Fail(kFileNotOpen);
    return 0;
  }
  return KnowSize() ? static_cast<long>(size_ / record_size_) : 0;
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
    hostfs::Close(file_);
    return;
  }
  if (!file_) return fs_.Io().Fail(kFileNotOpen);
  if (int code = hostfs::Close(file_)) fs_.Io().Fail(code);
}

/*** Text files ***/

// A file still open when the program ends on an error loses the lines not
// yet written, as on DOS, so a half-done pair of lines never reaches it.
TextFile::TextFile(FileSystem& fs) : fs_(fs) {}

TextFile::~TextFile() { Drop(); }

void TextFile::Assign(const std::string& dos_name) { name_ = dos_name; }

// Puts an appended file back as it was: cut at the start of the new lines,
// then the old tail (a Ctrl-Z and what followed it) written back.
void TextFile::UndoAppend() {
  appending_ = false;
  if (hostfs::Truncate(*file_, append_from_) != 0 || hostfs::Seek(*file_, append_from_) != 0) return;
  std::size_t done;
  hostfs::Write(*file_, append_old_tail_.data(), append_old_tail_.size(), &done);
}

// Closes without writing what is collected; an unfinished append is undone.
void TextFile::Drop() {
  if (file_ && appending_) UndoAppend();
  hostfs::Close(file_);
  writing_ = false;
  appending_ = false;
  buffer_.clear();
  buffer_pos_ = 0;
  at_end_ = false;
  ends_mid_line_ = false;
  written_ = 0;
}

// Writes what is collected, then closes; failures are recorded.
void TextFile::Release() {
  if (!file_) return;
  int code = writing_ ? Flush() : 0;
  // An append's lines are in: what is left of the old tail goes.
  if (code == 0 && appending_ && written_ < append_old_size_) code = hostfs::Truncate(*file_, written_);
  if (code == 0) {
    appending_ = false;
    code = hostfs::Close(file_);
  }
  Drop();
  if (code != 0) fs_.Io().Fail(code);
}

void TextFile::Reset() {
  if (Faulted(fs_)) return Drop();
  Release();
  OpenDos(fs_, name_, hostfs::OpenMode::ReadExisting, file_);
}

void TextFile::Rewrite(Creation how) {
  if (Faulted(fs_)) {
    made_ = {};
    return Drop();
  }
  Release();
  Create(fs_, name_, how, file_, made_);
  writing_ = file_ != nullptr;
}

void TextFile::RemoveMade() {
  Drop();
  RemoveIfMade(fs_, file_, made_);
}

void TextFile::Append() {
  if (Faulted(fs_)) return Drop();
  Release();
  hostfs::FileHandle file;
  OpenDos(fs_, name_, hostfs::OpenMode::ReadWriteExisting, file);
  if (!file) return;

  std::uint64_t size = 0;
  std::uint64_t from = 0;
  std::string tail;
  int code = hostfs::Size(*file, &size);
  if (code == 0) {
    std::size_t searched = static_cast<std::size_t>(std::min<std::uint64_t>(kAppendSearch, size));
    std::string last(searched, '\0');
    std::uint64_t start = size - searched;
    std::size_t got;
    code = hostfs::ReadAt(*file, last.data(), searched, start, &got);
    if (code == 0 && got < searched) code = kDiskReadError;
    std::size_t mark = last.find(kCtrlZ);
    from = mark == std::string::npos ? size : start + mark;
    if (mark != std::string::npos) tail = last.substr(mark);
  }
  char last_byte = '\n';
  if (code == 0 && from > 0) {
    std::size_t got;
    code = hostfs::ReadAt(*file, &last_byte, 1, from - 1, &got);
    if (code == 0 && got != 1) code = kDiskReadError;
  }
  if (code == 0) code = hostfs::Seek(*file, from);
  if (code != 0) {
    fs_.Io().Fail(code);
    return;
  }
  file_ = std::move(file);
  writing_ = true;
  appending_ = true;
  append_from_ = from;
  append_old_size_ = size;
  append_old_tail_ = std::move(tail);
  written_ = from;
  ends_mid_line_ = last_byte != '\n' && last_byte != '\r';
}

int TextFile::Peek() {
  if (at_end_) return -1;
  if (buffer_pos_ == buffer_.size()) {
    buffer_.resize(kTextChunk);
    std::size_t got;
    int code = hostfs::Read(*file_, buffer_.data(), kTextChunk, &got);
    buffer_.resize(got);
    buffer_pos_ = 0;
    if (got == 0) {
      // A failing disk ends the data too, so no reading loop runs forever.
      if (code != 0) fs_.Io().Fail(code);
      at_end_ = true;
      return -1;
    }
  }
  return static_cast<unsigned char>(buffer_[buffer_pos_]);
}

std::string TextFile::NextPiece(std::size_t max, bool* line_ended) {
  std::string piece;
  *line_ended = false;
  for (;;) {
    int c = Peek();
    if (c < 0 || c == kCtrlZ) {  // the Ctrl-Z stays: the file ends there
      *line_ended = true;
      return piece;
    }
    if (c == '\n' || c == '\r') {
      ++buffer_pos_;
      if (c == '\r' && Peek() == '\n') ++buffer_pos_;
      *line_ended = true;
      return piece;
    }
    if (piece.size() == max) return piece;
    // The plain characters up to the next line end, Ctrl-Z or piece limit.
    std::size_t end = std::min(buffer_.find_first_of(kLineStops, buffer_pos_), buffer_.size());
    end = std::min(end, buffer_pos_ + (max - piece.size()));
    piece.append(buffer_, buffer_pos_, end - buffer_pos_);
    buffer_pos_ = end;
  }
}

bool TextFile::CanRead() {
  if (file_ && !writing_) return true;
  fs_.Io().Fail(kFileNotOpen);
  return false;
}

std::string TextFile::ReadPiece(std::size_t max, bool* line_ended) {
  *line_ended = true;
  if (Faulted(fs_) || !CanRead()) return "";
  return NextPiece(max, line_ended);
}

std::string TextFile::ReadLine(std::size_t max) {
  if (Faulted(fs_) || !CanRead()) return "";
  bool ended;
  std::string line = NextPiece(max, &ended);
  while (!ended) NextPiece(kTextChunk, &ended);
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

void TextFile::WriteText(const std::string& text) {
  if (Faulted(fs_)) return;
  if (!file_ || !writing_) return fs_.Io().Fail(kFileNotOpen);
  buffer_ += text;
  if (buffer_.size() >= kTextChunk) {
    if (int code = Flush()) fs_.Io().Fail(code);
  }
}

void TextFile::WriteLine(const std::string& line) {
  if (Faulted(fs_)) return;
  if (!file_ || !writing_) return fs_.Io().Fail(kFileNotOpen);
  buffer_ += line;
  buffer_ += "\r\n";
  if (buffer_.size() >= kTextChunk) {
    if (int code = Flush()) fs_.Io().Fail(code);
  }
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

bool Replace(FileSystem& fs, const std::string& source, const std::string& target) {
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
  hostfs::FileHandle* scratch = fs.ScratchAt(from);
  if (scratch == nullptr) {
    fs.Io().Fail(hostfs::KindOf(*from.dir, from.name) == hostfs::EntryKind::Missing ? kFileNotFound
                                                                                   : kAccessDenied);
    return false;
  }
  // The handle is spent by the replace; a scratch file it could not put in
  // place is still removed at the end of the run, by its identity.
  bool changed = false;
  if (int code = hostfs::Replace(*scratch, *from.dir, from.name, *to.dir, to.name, &changed)) {
    fs.Io().Fail(code);
    return changed;
  }
  fs.ForgetScratch(from);
  return true;
}

}  // namespace dos

namespace dos {

int MayCreate(FileSystem& fs, const std::string& dos_name) {
  Resolved r = fs.Resolve(dos_name);
  return r.error != 0 ? r.error : hostfs::MayWrite(*r.dir, r.name);
}

FileLock::State FileLock::Take(const std::string& dos_name) {
  // A run before may replace the file by a rename after our open: then the
  // lock is on a file that has lost its name, and the name is tried again.
  constexpr int kAttempts = 8;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    Release();
    Resolved r = fs_.Resolve(dos_name);
    if (r.error != 0) return State::Unlockable;
    int code = hostfs::Open(*r.dir, r.name, hostfs::OpenMode::ReadExisting, &file_);
    if (code == kFileNotFound) return State::Missing;
    if (code != 0) return State::Unlockable;
    switch (hostfs::Lock(*file_)) {
      case hostfs::LockResult::Busy: Release(); return State::Busy;
      case hostfs::LockResult::Failed: Release(); return State::Unlockable;
      case hostfs::LockResult::Locked: break;
    }
    if (hostfs::StillNamed(*file_, *r.dir, r.name)) {
      Note(r);
      return State::Locked;
    }
  }
  Release();
  return State::Busy;
}

void FileLock::Adopt(RecordFile& file) {
  Release();
  if (file.file_ && hostfs::Duplicate(*file.file_, &file_) == 0) Note(file.where_);
}

void FileLock::Note(const Resolved& where) {
  where_ = where;
  noted_ = true;
  fs_.NoteLocked(where_);
}

void FileLock::Release() {
  if (noted_) fs_.ForgetLocked(where_);
  noted_ = false;
  hostfs::Close(file_);
}

std::string DirectoryKey(std::string_view dos_directory) {
  std::string key;
  for (char c : dos_directory) key += c == '/' ? '\\' : Upper(c);
  if (key.empty() || key.back() != '\\') key += '\\';
  return key;
}

int IdentityOf(FileSystem& fs, const std::string& dos_name, hostfs::FileId* id) {
  Resolved r = fs.Resolve(dos_name);
  if (r.error != 0) return r.error;
  hostfs::FileHandle file;
  if (int code = hostfs::Open(*r.dir, r.name, hostfs::OpenMode::ReadExisting, &file)) return code;
  *id = hostfs::IdOf(*file);
  return 0;
}

std::string InUseMessage(const std::string& dos_name) {
  return dos_name + " is in use by another program. Try again later.";
}

std::string RefusedMessage(FileSystem& fs, const std::string& dos_name) {
  Resolved r = fs.Resolve(dos_name);
  if (r.error != 0) return "";
  hostfs::EntryKind kind = hostfs::KindOf(*r.dir, r.name);
  if (kind != hostfs::EntryKind::Regular && kind != hostfs::EntryKind::TrustedLink) return "";
  if (hostfs::MayWrite(*r.dir, r.name) == 0 || hostfs::HeldElsewhere(*r.dir, r.name)) return InUseMessage(dos_name);
  // Only a file that opens and is marked read-only is called so; one refused
  // for another reason (another user's link on the way, a second name) is
  // left to the report.
  hostfs::FileHandle file;
  if (hostfs::Open(*r.dir, r.name, hostfs::OpenMode::ReadExisting, &file) != 0 || !hostfs::ReadOnly(*file)) return "";
  return dos_name + " is read-only. Make it writable, then try again.";
}

}  // namespace dos
