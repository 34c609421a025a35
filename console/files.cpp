#include "files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace dos {

namespace {

constexpr char kCtrlZ = 0x1A;
constexpr std::size_t kAppendSearch = 128;  // bytes searched for Ctrl-Z
constexpr std::size_t kTextChunk = 4096;    // text read-ahead and write batch

/*** Host I/O: whole transfers, retried over EINTR and partial counts ***/

// Returns the bytes moved; on failure before all were moved, *err holds errno
// (0 when the file simply ended).
std::size_t ReadFully(int fd, void* data, std::size_t size, int* err) {
  auto* bytes = static_cast<char*>(data);
  std::size_t done = 0;
  *err = 0;
  while (done < size) {
    ssize_t n = read(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *err = errno;
      break;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::size_t WriteFully(int fd, const void* data, std::size_t size, int* err) {
  const auto* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  *err = 0;
  while (done < size) {
    ssize_t n = write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *err = errno;
      break;
    }
    if (n == 0) break;  // the device takes no more: a short write
    done += static_cast<std::size_t>(n);
  }
  return done;
}

int OpenRetrying(const std::string& path, int flags) {
  int fd;
  do {
    fd = open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

/*** Host errors to DOS error numbers ***/

std::string ParentOf(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  std::size_t slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return p.substr(0, slash);
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int GeneralError(int err) {
  switch (err) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    default:  // EACCES, EPERM, EROFS, EISDIR, ETXTBSY and the unforeseen
      return kAccessDenied;
  }
}

// errno cannot tell a missing file from a missing folder: ask the disk.
int PathError(int err, const std::string& host_path) {
  if (err == ENOENT) return IsDirectory(ParentOf(host_path)) ? kFileNotFound : kPathNotFound;
  return GeneralError(err);
}

int ReadError(int err) { return err == EIO ? kDiskReadError : GeneralError(err); }

int WriteError(int err) {
  switch (err) {
    case 0:  // nothing written, no reason given: the device is full
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EIO:
      return kDiskWriteError;
    default:
      return GeneralError(err);
  }
}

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

// The entry of dir named name: name itself when it exists, else the first
// entry in byte order that differs from it only in case; empty when none, or
// when dir cannot be listed.
std::string MatchEntry(const std::string& dir, const std::string& name) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return "";
  std::vector<std::string> matches;
  bool exact = false;
  while (const dirent* e = readdir(d)) {
    std::string entry = e->d_name;
    if (entry == name) {
      exact = true;
      break;
    }
    if (SameIgnoringCase(entry, name)) matches.push_back(entry);
  }
  closedir(d);
  if (exact) return name;
  if (matches.empty()) return "";
  return *std::min_element(matches.begin(), matches.end());
}

std::string RealPath(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return "";
  std::string result = real;
  std::free(real);
  return result;
}

std::string WorkingDirectory() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf) != nullptr ? std::string(buf) : std::string();
}

// The mapped drive whose directory holds the working directory (the deepest
// if several do); the host root when none does.
std::string CurrentDriveRoot(const DriveMap& drives) {
  std::string cwd = WorkingDirectory();
  std::string best = "/";
  std::size_t best_length = 0;
  for (const auto& [letter, root] : drives.roots) {
    std::string real = RealPath(root);
    if (real.empty()) continue;
    bool inside = cwd == real || real == "/" ||
                  (cwd.size() > real.size() && cwd.compare(0, real.size(), real) == 0 &&
                   cwd[real.size()] == '/');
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

// Opens a DOS name; a directory is refused as DOS refuses it. Returns the
// descriptor, or -1 with the error recorded.
int OpenDos(FileSystem& fs, const std::string& dos_name, int flags) {
  Resolved r = fs.Resolve(dos_name);
  if (r.error != 0) {
    fs.Io().Fail(r.error);
    return -1;
  }
  int fd = OpenRetrying(r.host_path, flags);
  if (fd < 0) {
    fs.Io().Fail(PathError(errno, r.host_path));
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    fs.Io().Fail(kAccessDenied);
    return -1;
  }
  return fd;
}

// Closes a descriptor; a late write failure reported by close counts.
int CloseError(int fd) {
  if (close(fd) == 0 || errno == EINTR) return 0;
  return WriteError(errno);
}

// Closes fd if it is open and marks it closed; returns the close's DOS error.
int CloseIfOpen(int& fd) {
  if (fd < 0) return 0;
  int code = CloseError(fd);
  fd = -1;
  return code;
}

}  // namespace

/*** Drives and the file system ***/

DriveMap DriveMap::FromEnvironment() {
  DriveMap map;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string name = std::string("YRK_DRIVE_") + letter;
    const char* value = std::getenv(name.c_str());
    if (value == nullptr || *value == '\0') continue;
    std::string root = value;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    map.roots[letter] = root;
  }
  return map;
}

FileSystem::FileSystem(IoStatus& io, DriveMap drives) : io_(io), drives_(std::move(drives)) {}

int FileSystem::InjectedFault() {
  ++faults_.count;
  return (faults_.fail_at != 0 && faults_.count == faults_.fail_at) ? faults_.code : 0;
}

Resolved FileSystem::Resolve(const std::string& dos_path) const {
  if (dos_path.empty()) return {kFileNotFound, ""};
  if (dos_path.find('\0') != std::string::npos) return {kPathNotFound, ""};

  std::string base;
  std::string rest;
  if (dos_path[0] == '/') {
    base = "/";
    rest = dos_path.substr(1);
  } else if (dos_path.size() >= 2 && IsLetter(dos_path[0]) && dos_path[1] == ':') {
    auto drive = drives_.roots.find(Upper(dos_path[0]));
    if (drive == drives_.roots.end()) return {kPathNotFound, ""};
    base = drive->second;
    rest = dos_path.substr(2);
  } else if (dos_path[0] == '\\') {
    base = CurrentDriveRoot(drives_);
    rest = dos_path.substr(1);
  } else {
    rest = dos_path;
  }
  std::replace(rest.begin(), rest.end(), '\\', '/');
  rest.erase(0, std::min(rest.find_first_not_of('/'), rest.size()));

  std::vector<std::string> parts;
  for (std::size_t start = 0; !rest.empty() && start <= rest.size();) {
    std::size_t slash = std::min(rest.find('/', start), rest.size());
    parts.push_back(rest.substr(start, slash - start));
    start = slash + 1;
  }

  std::string host = base;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    bool last = i + 1 == parts.size();
    if (part.empty()) {
      if (!last) return {kPathNotFound, ""};
      host += "/";  // a trailing separator: the path names a directory
      break;
    }
    if (part.size() > NAME_MAX) return {kPathNotFound, ""};
    std::string entry = (part == "." || part == "..") ? part : MatchEntry(host, part);
    if (entry.empty()) entry = part;
    host = Join(host, entry);
    if (last) continue;
    struct stat st;
    if (stat(host.c_str(), &st) != 0) {
      int err = errno;
      return {err == ENOENT ? kPathNotFound : GeneralError(err), ""};
    }
    if (!S_ISDIR(st.st_mode)) return {kPathNotFound, ""};
  }
  if (host.empty()) host = ".";
  if (host.size() >= PATH_MAX) return {kPathNotFound, ""};
  return {0, host};
}

/*** Record files ***/

RecordFile::RecordFile(FileSystem& fs, std::size_t record_size)
    : fs_(fs), record_size_(record_size) {}

RecordFile::~RecordFile() {
  if (fd_ >= 0) close(fd_);
}

void RecordFile::Assign(const std::string& dos_name) { name_ = dos_name; }

void RecordFile::Reset() {
  if (Faulted(fs_)) {
    CloseIfOpen(fd_);
    return;
  }
  if (int code = CloseIfOpen(fd_)) fs_.Io().Fail(code);
  fd_ = OpenDos(fs_, name_, O_RDWR);
  pos_ = 0;
}

void RecordFile::Rewrite() {
  if (Faulted(fs_)) {
    CloseIfOpen(fd_);
    return;
  }
  if (int code = CloseIfOpen(fd_)) fs_.Io().Fail(code);
  fd_ = OpenDos(fs_, name_, O_RDWR | O_CREAT | O_TRUNC);
  pos_ = 0;
}

void RecordFile::Read(void* record) {
  if (Faulted(fs_)) return;
  if (fd_ < 0) return fs_.Io().Fail(kFileNotOpen);
  int err;
  std::size_t got = ReadFully(fd_, record, record_size_, &err);
  pos_ += got;
  if (got < record_size_) fs_.Io().Fail(err == 0 ? kDiskReadError : ReadError(err));
}

void RecordFile::Write(const void* record) {
  if (Faulted(fs_)) return;
  if (fd_ < 0) return fs_.Io().Fail(kFileNotOpen);
  int err;
  std::size_t put = WriteFully(fd_, record, record_size_, &err);
  pos_ += put;
  if (put < record_size_) fs_.Io().Fail(WriteError(err));
}

long RecordFile::FilePos() {
  if (Faulted(fs_)) return 0;
  if (fd_ < 0) {
    fs_.Io().Fail(kFileNotOpen);
    return 0;
  }
  return static_cast<long>(pos_ / record_size_);
}

long RecordFile::FileSize() {
  if (Faulted(fs_)) return 0;
  if (fd_ < 0) {
    fs_.Io().Fail(kFileNotOpen);
    return 0;
  }
  struct stat st;
  if (fstat(fd_, &st) != 0) {
    fs_.Io().Fail(GeneralError(errno));
    return 0;
  }
  return static_cast<long>(static_cast<std::size_t>(st.st_size) / record_size_);
}

bool RecordFile::Eof() {
  if (Faulted(fs_)) return true;
  if (fd_ < 0) {
    fs_.Io().Fail(kFileNotOpen);
    return true;
  }
  struct stat st;
  if (fstat(fd_, &st) != 0) {
    fs_.Io().Fail(GeneralError(errno));
    return true;
  }
  return pos_ >= static_cast<std::size_t>(st.st_size);
}

void RecordFile::Close() {
  if (Faulted(fs_)) {
    CloseIfOpen(fd_);
    return;
  }
  if (fd_ < 0) return fs_.Io().Fail(kFileNotOpen);
  if (int code = CloseIfOpen(fd_)) fs_.Io().Fail(code);
}

/*** Text files ***/

TextFile::TextFile(FileSystem& fs) : fs_(fs) {}

// A file still open when the program ends on an error loses the lines not
// yet written, as on DOS, so a half-done pair of lines never reaches it.
TextFile::~TextFile() {
  if (fd_ >= 0) close(fd_);
}

void TextFile::Assign(const std::string& dos_name) { name_ = dos_name; }

// Closes without writing what is collected.
void TextFile::Drop() {
  CloseIfOpen(fd_);
  writing_ = false;
  buffer_.clear();
  buffer_pos_ = 0;
  at_end_ = false;
  ends_mid_line_ = false;
}

// Writes what is collected, then closes; failures are recorded.
void TextFile::Release() {
  if (fd_ < 0) return;
  if (writing_) Flush();
  int code = CloseError(fd_);
  fd_ = -1;
  Drop();
  if (code != 0) fs_.Io().Fail(code);
}

void TextFile::Reset() {
  if (Faulted(fs_)) return Drop();
  Release();
  fd_ = OpenDos(fs_, name_, O_RDONLY);
}

void TextFile::Rewrite() {
  if (Faulted(fs_)) return Drop();
  Release();
  fd_ = OpenDos(fs_, name_, O_WRONLY | O_CREAT | O_TRUNC);
  writing_ = fd_ >= 0;
}

void TextFile::Append() {
  if (Faulted(fs_)) return Drop();
  Release();
  int fd = OpenDos(fs_, name_, O_RDWR);
  if (fd < 0) return;

  struct stat st;
  int code = 0;
  if (fstat(fd, &st) != 0) code = GeneralError(errno);
  off_t end = code == 0 ? st.st_size : 0;
  if (code == 0) {
    std::size_t tail = std::min<std::size_t>(kAppendSearch, static_cast<std::size_t>(end));
    std::string last(tail, '\0');
    off_t from = end - static_cast<off_t>(tail);
    int err = 0;
    std::size_t got = 0;
    if (lseek(fd, from, SEEK_SET) < 0) {
      err = errno;
    } else {
      got = ReadFully(fd, last.data(), tail, &err);
    }
    if (got < tail) {
      code = err == 0 ? kDiskReadError : ReadError(err);
    } else if (std::size_t mark = last.find(kCtrlZ); mark != std::string::npos) {
      end = from + static_cast<off_t>(mark);
      if (ftruncate(fd, end) != 0) code = WriteError(errno);
    }
  }
  char last_byte = '\n';
  if (code == 0 && end > 0) {
    ssize_t got = pread(fd, &last_byte, 1, end - 1);
    if (got != 1) code = got < 0 ? ReadError(errno) : kDiskReadError;
  }
  if (code == 0 && lseek(fd, end, SEEK_SET) < 0) code = GeneralError(errno);
  if (code != 0) {
    close(fd);
    fs_.Io().Fail(code);
    return;
  }
  fd_ = fd;
  writing_ = true;
  ends_mid_line_ = last_byte != '\n' && last_byte != '\r';
}

int TextFile::Peek() {
  if (at_end_) return -1;
  if (buffer_pos_ == buffer_.size()) {
    buffer_.resize(kTextChunk);
    int err;
    std::size_t got = ReadFully(fd_, buffer_.data(), kTextChunk, &err);
    buffer_.resize(got);
    buffer_pos_ = 0;
    if (got == 0) {
      // A failing disk ends the data too, so no reading loop runs forever.
      if (err != 0) fs_.Io().Fail(ReadError(err));
      at_end_ = true;
      return -1;
    }
  }
  return static_cast<unsigned char>(buffer_[buffer_pos_]);
}

std::string TextFile::ReadLine() {
  if (Faulted(fs_)) return "";
  if (fd_ < 0 || writing_) {
    fs_.Io().Fail(kFileNotOpen);
    return "";
  }
  std::string line;
  for (;;) {
    int c = Peek();
    if (c < 0 || c == kCtrlZ) break;  // the Ctrl-Z stays: the file ends there
    ++buffer_pos_;
    if (c == '\n') break;
    if (c == '\r') {
      if (Peek() == '\n') ++buffer_pos_;
      break;
    }
    line += static_cast<char>(c);
  }
  return line;
}

void TextFile::Flush() {
  int err;
  std::size_t done = WriteFully(fd_, buffer_.data(), buffer_.size(), &err);
  if (done < buffer_.size()) fs_.Io().Fail(WriteError(err));
  // Lines that did not fit are dropped, so a full disk is reported once per
  // batch instead of the batch growing without end.
  buffer_.clear();
}

void TextFile::WriteLine(const std::string& line) {
  if (Faulted(fs_)) return;
  if (fd_ < 0 || !writing_) return fs_.Io().Fail(kFileNotOpen);
  buffer_ += line;
  buffer_ += "\r\n";
  if (buffer_.size() >= kTextChunk) Flush();
}

bool TextFile::Eof() {
  if (Faulted(fs_)) return true;
  if (fd_ < 0 || writing_) {
    fs_.Io().Fail(kFileNotOpen);
    return true;
  }
  int c = Peek();
  return c < 0 || c == kCtrlZ;
}

void TextFile::Close() {
  if (Faulted(fs_)) return Drop();
  if (fd_ < 0) return fs_.Io().Fail(kFileNotOpen);
  Release();
}

/*** Whole files by name ***/

void Erase(FileSystem& fs, const std::string& dos_name) {
  if (Faulted(fs)) return;
  Resolved r = fs.Resolve(dos_name);
  if (r.error != 0) return fs.Io().Fail(r.error);
  if (unlink(r.host_path.c_str()) != 0) fs.Io().Fail(PathError(errno, r.host_path));
}

void Rename(FileSystem& fs, const std::string& from, const std::string& to) {
  if (Faulted(fs)) return;
  Resolved source = fs.Resolve(from);
  if (source.error != 0) return fs.Io().Fail(source.error);
  Resolved target = fs.Resolve(to);
  if (target.error != 0) return fs.Io().Fail(target.error);
  struct stat from_st;
  if (lstat(source.host_path.c_str(), &from_st) != 0)
    return fs.Io().Fail(PathError(errno, source.host_path));
  struct stat to_st;
  if (lstat(target.host_path.c_str(), &to_st) == 0) {
    // Names differing only in case are one name to DOS: nothing to do.
    if (to_st.st_dev == from_st.st_dev && to_st.st_ino == from_st.st_ino) return;
    return fs.Io().Fail(kAccessDenied);
  }
  if (rename(source.host_path.c_str(), target.host_path.c_str()) != 0)
    fs.Io().Fail(PathError(errno, target.host_path));
}

namespace {

// Copies the file at `from` into a new file beside `to`, then renames it over
// `to`: the replacement is still one rename when the two lie on different
// file systems. The copy at `from` is removed once it has taken `to`'s place.
int ReplaceAcrossFileSystems(const std::string& from, const std::string& to, mode_t mode) {
  std::string temp = to + ".XXXXXX";
  int out = mkstemp(temp.data());
  if (out < 0) return PathError(errno, temp);
  int in = OpenRetrying(from, O_RDONLY);
  int code = in < 0 ? PathError(errno, from) : 0;
  char chunk[1 << 16];
  while (code == 0) {
    int err;
    std::size_t got = ReadFully(in, chunk, sizeof chunk, &err);
    if (err != 0) code = kDiskReadError;
    if (code == 0 && WriteFully(out, chunk, got, &err) < got) code = WriteError(err);
    if (got < sizeof chunk) break;
  }
  if (in >= 0) close(in);
  if (code == 0 && fchmod(out, mode & 07777) != 0) code = GeneralError(errno);
  if (code == 0 && fsync(out) != 0) code = WriteError(errno);
  int close_code = CloseError(out);
  if (code == 0) code = close_code;
  if (code == 0 && rename(temp.c_str(), to.c_str()) != 0) code = PathError(errno, to);
  if (code != 0) {
    unlink(temp.c_str());
    return code;
  }
  unlink(from.c_str());
  return 0;
}

}  // namespace

void Replace(FileSystem& fs, const std::string& source, const std::string& target) {
  if (Faulted(fs)) return;
  Resolved from = fs.Resolve(source);
  if (from.error != 0) return fs.Io().Fail(from.error);
  Resolved to = fs.Resolve(target);
  if (to.error != 0) return fs.Io().Fail(to.error);

  // A target that is a symbolic link stays a link: the file it points to is
  // the one that gets the new content.
  std::string destination = to.host_path;
  struct stat st;
  if (lstat(destination.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    std::string real = RealPath(destination);
    if (real.empty()) return fs.Io().Fail(PathError(errno, destination));
    destination = real;
  }

  int fd = OpenRetrying(from.host_path, O_RDONLY);
  if (fd < 0) return fs.Io().Fail(PathError(errno, from.host_path));
  int code = 0;
  mode_t mode = 0;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) code = kAccessDenied;
  if (code == 0) mode = st.st_mode;
  if (code == 0 && stat(destination.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) code = kAccessDenied;
    mode = st.st_mode;
    if (code == 0 && fchmod(fd, mode & 07777) != 0) code = GeneralError(errno);
  }
  if (code == 0 && fsync(fd) != 0) code = WriteError(errno);
  int close_code = CloseError(fd);
  if (code == 0) code = close_code;
  if (code != 0) return fs.Io().Fail(code);

  if (rename(from.host_path.c_str(), destination.c_str()) != 0) {
    code = errno == EXDEV ? ReplaceAcrossFileSystems(from.host_path, destination, mode)
                          : PathError(errno, destination);
    if (code != 0) return fs.Io().Fail(code);
  }
  // Make the new name itself durable; a file system that cannot sync a
  // directory still did the rename, so that failure is not the caller's.
  int dir = OpenRetrying(ParentOf(destination), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
}

}  // namespace dos
