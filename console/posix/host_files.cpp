// The host file system on POSIX: open(2) and friends, errno mapped once to
// DOS error numbers.
#include "host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "end_signal.h"
#include "ioerror.h"

namespace dos::hostfs {

struct File {
  int fd = -1;
};

void Discard::operator()(File* file) const {
  if (file->fd >= 0) close(file->fd);
  delete file;
}

namespace {

/*** errno to DOS error numbers ***/

std::string ParentOf(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  std::size_t slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return p.substr(0, slash);
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The rule for following a symbolic link, as the kernel's protected_symlinks
// has it in shared directories: only a link of the running user or of root.
bool Trusted(const struct stat& link) { return link.st_uid == geteuid() || link.st_uid == 0; }

// Where a link's target lies: a relative target starts in the link's own
// directory.
std::string LinkedPath(const std::string& link, std::string target) {
  return target[0] == '/' ? target : ParentOf(link) + "/" + target;
}

// The target of the link at path; false when it cannot be read.
bool ReadLink(const std::string& path, std::string* target) {
  char buf[PATH_MAX];
  ssize_t length = readlink(path.c_str(), buf, sizeof buf - 1);
  if (length <= 0) return false;
  target->assign(buf, static_cast<std::size_t>(length));
  return true;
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
    default:  // EACCES, EPERM, EROFS, EISDIR, ETXTBSY, EINTR and the unforeseen
      return kAccessDenied;
  }
}

// errno cannot tell a missing file from a missing folder: ask the disk.
int PathError(int err, const std::string& path) {
  if (err == ENOENT) return IsDirectory(ParentOf(path)) ? kFileNotFound : kPathNotFound;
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

/*** System calls retried over interruptions, until an end signal ***/

// An interrupted call is tried again unless the interruption was a request
// to end: then it fails with EINTR, so the program can unwind and end.
bool Retry(long result) { return result < 0 && errno == EINTR && !EndSignalPending(); }

int OpenRetrying(const std::string& path, int flags) {
  int fd;
  do {
    fd = open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (Retry(fd));
  return fd;
}

// Returns the bytes moved; *err is errno on failure, 0 when the file ended.
template <typename Call>
std::size_t Transfer(Call call, std::size_t size, int* err) {
  std::size_t done = 0;
  *err = 0;
  while (done < size) {
    ssize_t n = call(done);
    if (Retry(n)) continue;
    if (n < 0) {
      *err = errno;
      break;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::size_t ReadFully(int fd, void* data, std::size_t size, int* err) {
  auto* bytes = static_cast<char*>(data);
  return Transfer([&](std::size_t done) { return read(fd, bytes + done, size - done); }, size, err);
}

std::size_t WriteFully(int fd, const void* data, std::size_t size, int* err) {
  const auto* bytes = static_cast<const char*>(data);
  return Transfer([&](std::size_t done) { return write(fd, bytes + done, size - done); }, size, err);
}

int CloseError(int fd) {
  if (close(fd) == 0 || errno == EINTR) return 0;
  return WriteError(errno);
}

// Copies the file open as `in` (the one at `from`, already checked to be a
// regular file: its name lies in a directory others may write) into a new
// file beside `to`, then renames it over `to`: the replacement is still one
// rename when the two lie on different file systems. The copy at `from` is
// removed once it has taken `to`'s place.
int ReplaceAcrossFileSystems(int in, const std::string& from, const std::string& to, mode_t mode,
                             const struct stat* owner) {
  std::string temp = to + ".XXXXXX";
  int out = mkstemp(temp.data());
  if (out < 0) return PathError(errno, temp);
  int code = lseek(in, 0, SEEK_SET) == 0 ? 0 : kDiskReadError;
  char chunk[1 << 16];
  while (code == 0) {
    int err;
    std::size_t got = ReadFully(in, chunk, sizeof chunk, &err);
    if (err != 0) code = kDiskReadError;
    if (code == 0 && WriteFully(out, chunk, got, &err) < got) code = WriteError(err);
    if (got < sizeof chunk) break;
  }
  if (code == 0 && owner != nullptr && fchown(out, owner->st_uid, owner->st_gid) != 0)
    (void)!fchown(out, static_cast<uid_t>(-1), owner->st_gid);
  if (code == 0 && fchmod(out, mode) != 0) code = GeneralError(errno);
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

/*** Opening by the link and file-kind rules ***/

namespace {

constexpr int kMaxLinks = 8;  // links followed for one name, as a loop guard

// Opens path with flags (O_CREAT without O_EXCL allowed), never blocking and
// following a symbolic link in the last component only when it belongs to
// the running user or root, as the kernel's protected_symlinks rule does in
// shared directories. The link's target is read from the very link whose
// owner was checked, so swapping the link in between gains nothing. Returns
// the descriptor, or -1 with *code set.
int OpenTrusted(const std::string& path, int flags, int* code, int depth = 0) {
  int fd = OpenRetrying(path, flags | O_NOFOLLOW | O_NONBLOCK);
  if (fd >= 0) return fd;
  if (errno != ELOOP) {
    *code = PathError(errno, path);
    return -1;
  }
  int link = OpenRetrying(path, O_PATH | O_NOFOLLOW);
  if (link < 0) {
    *code = PathError(errno, path);
    return -1;
  }
  struct stat st {};
  char target[PATH_MAX];
  ssize_t length = -1;
  bool trusted = fstat(link, &st) == 0 && S_ISLNK(st.st_mode) && Trusted(st);
  if (trusted) length = readlinkat(link, "", target, sizeof target - 1);
  close(link);
  if (!trusted) {
    *code = S_ISLNK(st.st_mode) ? kAccessDenied : kPathNotFound;
    return -1;
  }
  if (length <= 0 || depth >= kMaxLinks) {
    *code = kPathNotFound;
    return -1;
  }
  return OpenTrusted(LinkedPath(path, std::string(target, static_cast<std::size_t>(length))), flags, code,
                     depth + 1);
}

// After an open: only a regular file is taken, and it reads and writes
// blocking again.
int RegularOnly(int fd, int* code) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    *code = kAccessDenied;
    return -1;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// True when the user may write the existing regular file at path (reached by
// the trusted-link rule), checked by opening it with `access` (for writing,
// or for reading and writing as a create does), which is how the system
// itself decides; nothing is changed.
bool Writable(const std::string& path, int access = O_WRONLY) {
  int code;
  int fd = OpenTrusted(path, access, &code);
  if (fd < 0 || (fd = RegularOnly(fd, &code)) < 0) return false;
  close(fd);
  return true;
}

// A scratch name is made free for an exclusive create: a link of that name
// is removed (never what it points to), a regular file the user may write
// is removed, anything else is refused.
int ClearScratchName(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : PathError(errno, path);
  if (S_ISREG(st.st_mode) && !Writable(path)) return kAccessDenied;
  if (!S_ISLNK(st.st_mode) && !S_ISREG(st.st_mode)) return kAccessDenied;
  if (unlink(path.c_str()) != 0 && errno != ENOENT) return PathError(errno, path);
  return 0;
}

int OpenScratch(const std::string& path, int* code) {
  // Another process may put a name back between the clearing and the
  // create; the exclusive create then fails and the clearing is repeated.
  for (int attempt = 0; attempt < kMaxLinks; ++attempt) {
    if ((*code = ClearScratchName(path)) != 0) return -1;
    int fd = OpenRetrying(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW);
    if (fd >= 0) return fd;
    if (errno != EEXIST) {
      *code = PathError(errno, path);
      return -1;
    }
  }
  *code = kAccessDenied;
  return -1;
}

// True when another open of the file holds its lock (Lock's kind): a file
// in another run's hands is not emptied under it. The test takes the lock
// for a moment and gives it back.
bool LockedElsewhere(int fd) {
  int result;
  do {
    result = flock(fd, LOCK_EX | LOCK_NB);
  } while (Retry(result));
  if (result != 0) return errno == EWOULDBLOCK;
  flock(fd, LOCK_UN);
  return false;
}

}  // namespace

/*** Open files ***/

int Open(const std::string& path, OpenMode mode, FileHandle* out) {
  out->reset();
  int code = 0;
  int fd = -1;
  switch (mode) {
    case OpenMode::ReadExisting: fd = OpenTrusted(path, O_RDONLY, &code); break;
    case OpenMode::ReadWriteExisting: fd = OpenTrusted(path, O_RDWR, &code); break;
    // Emptied below, once it is known to be a regular file.
    case OpenMode::CreateOrEmpty: fd = OpenTrusted(path, O_RDWR | O_CREAT, &code); break;
    case OpenMode::CreateScratch: fd = OpenScratch(path, &code); break;
  }
  if (fd < 0) return code;
  if ((fd = RegularOnly(fd, &code)) < 0) return code;
  out->reset(new File{fd});
  if (mode != OpenMode::CreateOrEmpty) return 0;
  if (LockedElsewhere(fd)) {
    out->reset();
    return kAccessDenied;
  }
  return Truncate(**out, 0) == 0 ? 0 : (out->reset(), kDiskWriteError);
}

namespace {

// The identity of what fd or path names (path: without following a link).
FileId IdentityOf(int fd, const char* path) {
  struct statx sx {};
  int flags = path[0] == '\0' ? AT_EMPTY_PATH : AT_SYMLINK_NOFOLLOW;
  if (statx(fd, path, flags, STATX_INO | STATX_BTIME, &sx) != 0) return {};
  std::uint64_t made = (sx.stx_mask & STATX_BTIME) != 0
                           ? static_cast<std::uint64_t>(sx.stx_btime.tv_sec) * 1000000000u + sx.stx_btime.tv_nsec
                           : 0;
  return {makedev(sx.stx_dev_major, sx.stx_dev_minor), sx.stx_ino, made};
}

}  // namespace

FileId IdOf(File& file) { return IdentityOf(file.fd, ""); }

int DeleteIfSame(const std::string& path, FileId id) {
  if (id == FileId{} || IdentityOf(AT_FDCWD, path.c_str()) != id) return 0;
  return Delete(path);
}

int MayWrite(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return PathError(errno, path);
    std::string dir = ParentOf(path);
    if (!IsDirectory(dir)) return kPathNotFound;
    return access(dir.c_str(), W_OK | X_OK) == 0 ? 0 : kAccessDenied;
  }
  // A trusted link that names nothing yet is created through, as Open does.
  if (S_ISLNK(st.st_mode) && Trusted(st) && stat(path.c_str(), &st) != 0 && errno == ENOENT) {
    std::string target;
    return ReadLink(path, &target) ? MayWrite(LinkedPath(path, target)) : kPathNotFound;
  }
  return Writable(path, O_RDWR) ? 0 : kAccessDenied;  // as the create opens it
}

int Read(File& file, void* data, std::size_t size, std::size_t* done) {
  int err;
  *done = ReadFully(file.fd, data, size, &err);
  return err == 0 ? 0 : ReadError(err);
}

int Write(File& file, const void* data, std::size_t size, std::size_t* done) {
  int err;
  *done = WriteFully(file.fd, data, size, &err);
  return *done == size ? 0 : WriteError(err);
}

int ReadAt(File& file, void* data, std::size_t size, std::uint64_t offset, std::size_t* done) {
  auto* bytes = static_cast<char*>(data);
  int err;
  *done = Transfer(
      [&](std::size_t moved) {
        return pread(file.fd, bytes + moved, size - moved, static_cast<off_t>(offset + moved));
      },
      size, &err);
  return err == 0 ? 0 : ReadError(err);
}

int Seek(File& file, std::uint64_t offset) {
  return lseek(file.fd, static_cast<off_t>(offset), SEEK_SET) < 0 ? GeneralError(errno) : 0;
}

int Size(File& file, std::uint64_t* size) {
  struct stat st {};
  if (fstat(file.fd, &st) != 0) return GeneralError(errno);
  *size = static_cast<std::uint64_t>(st.st_size);
  return 0;
}

int Truncate(File& file, std::uint64_t size) {
  int result;
  do {
    result = ftruncate(file.fd, static_cast<off_t>(size));
  } while (Retry(result));
  return result != 0 ? WriteError(errno) : 0;
}

int Flush(File& file) { return fsync(file.fd) != 0 ? WriteError(errno) : 0; }

int Close(FileHandle& file) {
  if (!file) return 0;
  int code = CloseError(file->fd);
  file->fd = -1;
  file.reset();
  return code;
}

LockResult Lock(File& file) {
  int result;
  do {
    result = flock(file.fd, LOCK_EX | LOCK_NB);
  } while (Retry(result));
  if (result == 0) return LockResult::Locked;
  return errno == EWOULDBLOCK ? LockResult::Busy : LockResult::Failed;
}

bool StillNamed(File& file, const std::string& path) {
  struct stat open_st;
  struct stat named_st;
  return fstat(file.fd, &open_st) == 0 && stat(path.c_str(), &named_st) == 0 &&
         open_st.st_dev == named_st.st_dev && open_st.st_ino == named_st.st_ino;
}

/*** Whole files by name ***/

int Delete(const std::string& path) { return unlink(path.c_str()) != 0 ? PathError(errno, path) : 0; }

int Rename(const std::string& from, const std::string& to) {
  struct stat from_st;
  if (lstat(from.c_str(), &from_st) != 0) return PathError(errno, from);
  struct stat to_st;
  if (lstat(to.c_str(), &to_st) == 0) {
    // Names differing only in case are one name to DOS: nothing to do.
    if (to_st.st_dev == from_st.st_dev && to_st.st_ino == from_st.st_ino) return 0;
    return kAccessDenied;
  }
  return rename(from.c_str(), to.c_str()) != 0 ? PathError(errno, to) : 0;
}

int Replace(const std::string& from, const std::string& to) {
  // A target that is a trusted symbolic link stays a link: the file it
  // points to is the one that gets the new content. Any other link, and
  // anything but a regular file, is refused; so is a file the user may not
  // write, which DOS would not let the program delete.
  // Each link on the way is checked, as an open checks them: the operator's
  // link may lead through a directory another user writes, and a link
  // planted there must not lead the rename anywhere else. The rename itself
  // never follows a link, so one swapped in after this walk is replaced as
  // a name and nothing it points to is touched.
  std::string destination = to;
  struct stat st {};
  bool exists = lstat(destination.c_str(), &st) == 0;
  for (int links = 0; exists && S_ISLNK(st.st_mode); ++links) {
    if (!Trusted(st)) return kAccessDenied;
    std::string target;
    if (links >= kMaxLinks || !ReadLink(destination, &target)) return kPathNotFound;
    destination = LinkedPath(destination, target);
    exists = lstat(destination.c_str(), &st) == 0;
    if (!exists) return PathError(errno, destination);
  }
  if (exists && (!S_ISREG(st.st_mode) || !Writable(destination))) return kAccessDenied;
  const struct stat old = st;

  int fd = OpenRetrying(from, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return PathError(errno, from);
  int code = 0;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) code = kAccessDenied;
  // The new file keeps the old one's owner and group where the system lets
  // us set them, and its permissions without set-user-ID, set-group-ID and
  // sticky: a planted executable never comes out privileged.
  mode_t mode = (exists ? old.st_mode : st.st_mode) & 0777;
  if (code == 0 && exists && (old.st_uid != st.st_uid || old.st_gid != st.st_gid) &&
      fchown(fd, old.st_uid, old.st_gid) != 0)
    (void)!fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  if (code == 0 && fchmod(fd, mode) != 0) code = GeneralError(errno);
  if (code == 0 && fsync(fd) != 0) code = WriteError(errno);
  if (code == 0 && rename(from.c_str(), destination.c_str()) != 0)
    code = errno == EXDEV ? ReplaceAcrossFileSystems(fd, from, destination, mode, exists ? &old : nullptr)
                          : PathError(errno, destination);
  close(fd);  // read only: its close reports nothing about the new file
  if (code != 0) return code;
  // Make the new name itself durable; a file system that cannot sync a
  // directory still did the rename, so that failure is not the caller's.
  int dir = OpenRetrying(ParentOf(destination), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return 0;
}

/*** Directories and names ***/

bool List(const std::string& directory, std::vector<std::string>* names) {
  names->clear();
  DIR* d = opendir(directory.empty() ? "." : directory.c_str());
  if (d == nullptr) return false;
  while (const dirent* e = readdir(d)) {
    std::string entry = e->d_name;
    if (entry != "." && entry != "..") names->push_back(std::move(entry));
  }
  closedir(d);
  return true;
}

EntryKind KindOf(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return EntryKind::Missing;
  if (S_ISREG(st.st_mode)) return EntryKind::Regular;
  if (S_ISDIR(st.st_mode)) return EntryKind::Directory;
  if (S_ISLNK(st.st_mode))
    return Trusted(st) ? EntryKind::TrustedLink : EntryKind::ForeignLink;
  return EntryKind::Other;
}

int DirectoryError(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return errno == ENOENT ? kPathNotFound : GeneralError(errno);
  return S_ISDIR(st.st_mode) ? 0 : kPathNotFound;
}

std::string CanonicalPath(const std::string& path) {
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

std::string DriveRoot(char) { return ""; }
bool SlashStartsHostPath() { return true; }
bool NamesIgnoreCase() { return false; }

std::size_t MaxNameLength() { return NAME_MAX; }
std::size_t MaxPathLength() { return PATH_MAX; }

}  // namespace dos::hostfs
