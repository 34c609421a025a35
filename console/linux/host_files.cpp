// The host file system on Linux: every name looked up relative to a
// directory descriptor the run holds (openat and friends), errno mapped once
// to DOS error numbers.
#include "host_files.h"

#include <dirent.h>
#include <endian.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>

#include "end_signal.h"
#include "ioerror.h"

// Player files past 2 GiB, file systems with 64-bit inode numbers and
// directory positions, and files dated after 2038 are met on 32-bit boards
// too: the build asks for 64-bit offsets and times (see CMakeLists.txt).
static_assert(sizeof(off_t) == 8, "off_t must be 64-bit: build with _FILE_OFFSET_BITS=64");
static_assert(sizeof(ino_t) == 8, "ino_t must be 64-bit: build with _FILE_OFFSET_BITS=64");
static_assert(sizeof(time_t) == 8, "time_t must be 64-bit: build with _TIME_BITS=64");

namespace dos::hostfs {

struct File {
  int fd = -1;
};

struct Directory {
  int fd = -1;
  ~Directory() {
    if (fd >= 0) close(fd);
  }
};

void Discard::operator()(File* file) const {
  if (file->fd >= 0) close(file->fd);
  delete file;
}

namespace {

constexpr int kMaxLinks = 8;  // links followed for one name, as a loop guard
constexpr const char* kAccessAcl = "system.posix_acl_access";

/*** errno to DOS error numbers ***/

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

// A directory on the way that is missing, or no directory, is a path not
// found.
int DirectoryErrno(int err) { return err == ENOENT || err == ENOTDIR ? kPathNotFound : GeneralError(err); }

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

int OpenAt(int dir, const char* name, int flags) {
  int fd;
  do {
    fd = openat(dir, name, flags | O_CLOEXEC, 0666);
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

/*** Walking paths by held directories ***/

// The rule for following a symbolic link, as the kernel's protected_symlinks
// has it in shared directories: only a link of the running user or of root.
bool Trusted(const struct stat& link) { return link.st_uid == geteuid() || link.st_uid == 0; }

// Set by tests, to walk by openat alone where openat2 would do.
bool single_name_walk = false;
std::function<void()> before_replace_rename;
bool openat2_missing = false;

// The whole relative path opened as a directory in one call that refuses
// every link on the way; -1 with errno (ENOSYS where the kernel lacks it).
int OpenBeneath(int at, const std::string& path) {
  if (single_name_walk || openat2_missing) {
    errno = ENOSYS;
    return -1;
  }
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  long fd;
  do {
    fd = syscall(SYS_openat2, at, path.c_str(), &how, sizeof how);
  } while (Retry(fd));
  // EAGAIN: renames elsewhere raced the walk, and another user can keep
  // them racing; asking again could go on for ever, so this walk goes name
  // by name instead.
  if (fd < 0 && errno == EAGAIN) {
    errno = ENOSYS;
    return -1;
  }
  // EPERM: a seccomp filter; EINVAL, E2BIG: a kernel without these flags.
  if (fd < 0 && (errno == ENOSYS || errno == EPERM || errno == EINVAL || errno == E2BIG)) {
    openat2_missing = true;
    errno = ENOSYS;
  }
  return static_cast<int>(fd);
}

// The target of the link `name` in dir, if it is a trusted link. *code is 5
// for another user's link, 3 for anything unreadable.
bool TrustedTarget(int dir, const char* name, std::string* target, int* code) {
  struct stat st {};
  if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    *code = DirectoryErrno(errno);
    return false;
  }
  if (!S_ISLNK(st.st_mode)) {
    *code = kPathNotFound;
    return false;
  }
  if (!Trusted(st)) {
    *code = kAccessDenied;
    return false;
  }
  char buf[PATH_MAX];
  ssize_t length = readlinkat(dir, name, buf, sizeof buf - 1);
  if (length <= 0) {
    *code = kPathNotFound;
    return false;
  }
  target->assign(buf, static_cast<std::size_t>(length));
  return true;
}

int WalkFrom(int start, const std::string& path, int* code, int depth);

// Opens the entry `name` of dir as a directory: never through a link unless
// trusted, and then by walking the link's target name by name. Directories
// are held by O_PATH descriptors: searching through one needs no more
// permission than the path itself did.
int OpenDirectoryAt(int dir, const std::string& name, int* code, int depth) {
  int fd = OpenAt(dir, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW);
  if (fd >= 0) return fd;
  if (errno != ELOOP && errno != ENOTDIR) {
    *code = DirectoryErrno(errno);
    return -1;
  }
  std::string target;
  if (depth >= kMaxLinks) {
    *code = kPathNotFound;
    return -1;
  }
  if (!TrustedTarget(dir, name.c_str(), &target, code)) return -1;
  return WalkFrom(dir, target, code, depth + 1);
}

// Walks path (absolute, or relative to start) one name at a time; where no
// name on it is a link, openat2 does it in one call.
int WalkFrom(int start, const std::string& path, int* code, int depth) {
  bool absolute = !path.empty() && path[0] == '/';
  int at = absolute || start == AT_FDCWD ? OpenAt(AT_FDCWD, absolute ? "/" : ".", O_PATH | O_DIRECTORY)
                                         : fcntl(start, F_DUPFD_CLOEXEC, 0);
  if (at < 0) {
    *code = GeneralError(errno);
    return -1;
  }
  std::string rest = path.substr(absolute ? 1 : 0);
  if (rest.find_first_not_of("/.") == std::string::npos && rest.find("..") == std::string::npos) return at;
  int whole = OpenBeneath(at, rest);
  if (whole >= 0) {
    close(at);
    return whole;
  }
  if (errno != ELOOP && errno != ENOSYS) {
    close(at);
    *code = DirectoryErrno(errno);
    return -1;
  }
  std::size_t pos = 0;
  while (pos < rest.size()) {
    std::size_t slash = std::min(rest.find('/', pos), rest.size());
    std::string name = rest.substr(pos, slash - pos);
    pos = slash + 1;
    if (name.empty() || name == ".") continue;
    int next = OpenDirectoryAt(at, name, code, depth);
    close(at);
    if (next < 0) return -1;
    at = next;
  }
  return at;
}

// Splits a link's target into its directory (empty: the link's own) and its
// last name.
void SplitTarget(const std::string& target, std::string* dir, std::string* name) {
  std::string t = target;
  while (t.size() > 1 && t.back() == '/') t.pop_back();
  std::size_t slash = t.rfind('/');
  if (slash == std::string::npos) {
    dir->clear();
    *name = t;
  } else {
    *dir = slash == 0 ? "/" : t.substr(0, slash);
    *name = t.substr(slash + 1);
  }
}

// Where the name `name` of dir leads, trusted links followed: the directory
// (a new descriptor in *where, or -1 when it is dir itself) and the name in
// it of what is no trusted link. False, with *code, for another user's link
// or an unreadable one.
bool Follow(int dir, const std::string& name, int* where, std::string* last, int* code) {
  *where = -1;
  *last = name;
  for (int links = 0;; ++links) {
    int at = *where >= 0 ? *where : dir;
    struct stat st {};
    if (fstatat(at, last->c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) return true;
    std::string target;
    if (links >= kMaxLinks) *code = kPathNotFound;
    if (links >= kMaxLinks || !TrustedTarget(at, last->c_str(), &target, code)) {
      if (*where >= 0) close(*where);
      *where = -1;
      return false;
    }
    std::string target_dir;
    SplitTarget(target, &target_dir, last);
    if (!target_dir.empty()) {
      int next = WalkFrom(at, target_dir, code, links + 1);
      if (*where >= 0) close(*where);
      *where = next;
      if (next < 0) return false;
    }
  }
}

/*** Opening by the link and file-kind rules ***/

// Opens `name` of dir with flags (O_CREAT without O_EXCL allowed), never
// blocking, following a symbolic link only when trusted. The link's target
// is read from the very link whose owner was checked, and walked from held
// directories, so swapping the link or a directory on its way gains nothing.
// Returns the descriptor, or -1 with *code set.
int OpenTrusted(int dir, const std::string& name, int flags, int* code, int depth = 0) {
  int fd = OpenAt(dir, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK);
  if (fd >= 0) return fd;
  if (errno != ELOOP) {
    *code = GeneralError(errno);
    return -1;
  }
  std::string target;
  if (depth >= kMaxLinks) {
    *code = kPathNotFound;
    return -1;
  }
  if (!TrustedTarget(dir, name.c_str(), &target, code)) return -1;
  std::string target_dir;
  std::string last;
  SplitTarget(target, &target_dir, &last);
  if (target_dir.empty()) return OpenTrusted(dir, last, flags, code, depth + 1);
  int at = WalkFrom(dir, target_dir, code, depth + 1);
  if (at < 0) return -1;
  fd = OpenTrusted(at, last, flags, code, depth + 1);
  close(at);
  return fd;
}

// No write permission for anyone: read-only to every user, root included,
// as DOS's read-only attribute is.
bool MarkedReadOnly(const struct stat& st) { return (st.st_mode & 0222) == 0; }

// A regular file with more than one name. Where the kernel lets anyone
// link any file (fs.protected_hardlinks=0), another user can give someone
// else's file a name in a directory of theirs; the count cannot tell which
// name was planted, so such a file is never written through any of them,
// whoever owns it (for root, the victim is root's own file).
bool HasOtherNames(const struct stat& st) { return st.st_nlink > 1; }

// After an open: only a regular file is taken (and, when it is to be
// written, one not marked read-only and with no other name), and it reads
// and writes blocking again.
int RegularOnly(int fd, bool writing, int* code) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (writing && (MarkedReadOnly(st) || HasOtherNames(st)))) {
    close(fd);
    *code = kAccessDenied;
    return -1;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// True when the user may write the existing regular file `name` of dir
// (reached by the trusted-link rule), checked by opening it with `access`
// (for writing, or for reading and writing as a create does), which is how
// the system itself decides; nothing is changed.
bool Writable(int dir, const std::string& name, int access = O_WRONLY) {
  int code;
  int fd = OpenTrusted(dir, name, access, &code);
  if (fd < 0 || (fd = RegularOnly(fd, true, &code)) < 0) return false;
  close(fd);
  return true;
}

// A scratch name is made free for an exclusive create: a link of that name
// is removed (never what it points to), a regular file the user may write
// is removed, anything else is refused.
int ClearScratchName(int dir, const std::string& name) {
  struct stat st {};
  if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : GeneralError(errno);
  if (S_ISREG(st.st_mode) && !Writable(dir, name)) return kAccessDenied;
  if (!S_ISLNK(st.st_mode) && !S_ISREG(st.st_mode)) return kAccessDenied;
  if (unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) return GeneralError(errno);
  return 0;
}

int OpenScratch(int dir, const std::string& name, int* code) {
  // Another process may put a name back between the clearing and the
  // create; the exclusive create then fails and the clearing is repeated.
  for (int attempt = 0; attempt < kMaxLinks; ++attempt) {
    if ((*code = ClearScratchName(dir, name)) != 0) return -1;
    int fd = OpenAt(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW);
    if (fd >= 0) return fd;
    if (errno != EEXIST) {
      *code = GeneralError(errno);
      return -1;
    }
  }
  *code = kAccessDenied;
  return -1;
}

int TakeLock(int fd) {
  int result;
  do {
    result = flock(fd, LOCK_EX | LOCK_NB);
  } while (Retry(result));
  return result == 0 ? 0 : errno;
}

// Gives an unnamed file the name `name` of dir, unless something has it.
bool LinkUnnamed(int fd, int dir, const std::string& name) {
  if (linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH) == 0) return true;
  if (errno == EEXIST) return false;
  // Without the privilege AT_EMPTY_PATH needs, the descriptor's own link in
  // /proc names the same file.
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  return linkat(AT_FDCWD, self.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// A missing file is made unnamed and locked, then given its name, so no
// other run can open it before this one holds its lock. -1 with errno
// EEXIST when the name is taken (then the existing file is used).
int CreateLocked(int dir, const std::string& name, int* code) {
  int fd = OpenAt(dir, ".", O_RDWR | O_TMPFILE);
  if (fd < 0) {
    // No unnamed files here: created by name, and locked at once.
    fd = OpenAt(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW);
    if (fd < 0) {
      *code = GeneralError(errno);
      return -1;
    }
    TakeLock(fd);
    return fd;
  }
  if (TakeLock(fd) != 0 || !LinkUnnamed(fd, dir, name)) {
    int err = errno;
    close(fd);
    errno = err;
    *code = GeneralError(err);
    return -1;
  }
  return fd;
}

int OpenCreateOrEmpty(int dir, const std::string& name, int* code) {
  for (int attempt = 0; attempt < kMaxLinks; ++attempt) {
    int fd = OpenTrusted(dir, name, O_RDWR, code);
    if (fd >= 0) {
      if ((fd = RegularOnly(fd, true, code)) < 0) return -1;
      // A file in another run's hands is not emptied under it.
      if (TakeLock(fd) != 0) {
        close(fd);
        *code = kAccessDenied;
        return -1;
      }
      int result;
      do {
        result = ftruncate(fd, 0);
      } while (Retry(result));
      if (result != 0) {
        *code = WriteError(errno);
        close(fd);
        return -1;
      }
      return fd;
    }
    if (*code != kFileNotFound) return -1;
    // Missing, or a trusted link to nothing yet: created where it leads.
    int where;
    std::string last;
    if (!Follow(dir, name, &where, &last, code)) return -1;
    fd = CreateLocked(where >= 0 ? where : dir, last, code);
    int err = errno;
    if (where >= 0) close(where);
    if (fd >= 0) return RegularOnly(fd, false, code);
    if (err != EEXIST) return -1;
  }
  *code = kAccessDenied;
  return -1;
}

}  // namespace

/*** Directories ***/

int OpenDirectory(const std::string& path, DirectoryHandle* out) {
  out->reset();
  int code = 0;
  int fd = WalkFrom(AT_FDCWD, path.empty() ? "." : path, &code, 0);
  if (fd < 0) return code;
  *out = std::make_shared<Directory>();
  (*out)->fd = fd;
  return 0;
}

int OpenSubdirectory(Directory& dir, const std::string& name, DirectoryHandle* out) {
  out->reset();
  int code = 0;
  int fd = name == "." ? fcntl(dir.fd, F_DUPFD_CLOEXEC, 0) : OpenDirectoryAt(dir.fd, name, &code, 0);
  if (fd < 0) return code != 0 ? code : GeneralError(errno);
  *out = std::make_shared<Directory>();
  (*out)->fd = fd;
  return 0;
}

void UseSingleNameWalk(bool on) { single_name_walk = on; }

void StepBeforeReplaceRename(std::function<void()> step) { before_replace_rename = std::move(step); }

/*** Open files ***/

int Open(Directory& dir, const std::string& name, OpenMode mode, FileHandle* out) {
  out->reset();
  int code = 0;
  int fd = -1;
  switch (mode) {
    case OpenMode::ReadExisting:
      fd = OpenTrusted(dir.fd, name, O_RDONLY, &code);
      if (fd >= 0) fd = RegularOnly(fd, false, &code);
      break;
    case OpenMode::ReadWriteExisting:
      fd = OpenTrusted(dir.fd, name, O_RDWR, &code);
      if (fd >= 0) fd = RegularOnly(fd, true, &code);
      break;
    case OpenMode::CreateOrEmpty: fd = OpenCreateOrEmpty(dir.fd, name, &code); break;
    case OpenMode::CreateScratch:
      fd = OpenScratch(dir.fd, name, &code);
      if (fd >= 0) fd = RegularOnly(fd, false, &code);
      break;
  }
  if (fd < 0) return code;
  out->reset(new File{fd});
  return 0;
}

int Duplicate(File& file, FileHandle* out) {
  int fd = fcntl(file.fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return GeneralError(errno);
  out->reset(new File{fd});
  return 0;
}

namespace {

// The identity of what fd (name empty) or name in fd names, never following
// a link.
FileId IdentityOf(int fd, const char* name) {
  struct statx sx {};
  int flags = name[0] == '\0' ? AT_EMPTY_PATH : AT_SYMLINK_NOFOLLOW;
  if (statx(fd, name, flags, STATX_INO | STATX_BTIME, &sx) != 0) return {};
  std::uint64_t made = (sx.stx_mask & STATX_BTIME) != 0
                           ? static_cast<std::uint64_t>(sx.stx_btime.tv_sec) * 1000000000u + sx.stx_btime.tv_nsec
                           : 0;
  return {makedev(sx.stx_dev_major, sx.stx_dev_minor), sx.stx_ino, made};
}

bool Names(int dir, const std::string& name, int fd) {
  FileId id = IdentityOf(fd, "");
  return id != FileId{} && IdentityOf(dir, name.c_str()) == id;
}

}  // namespace

FileId IdOf(File& file) { return IdentityOf(file.fd, ""); }

int DeleteIfSame(Directory& dir, const std::string& name, FileId id) {
  if (id == FileId{} || IdentityOf(dir.fd, name.c_str()) != id) return 0;
  return Delete(dir, name);
}

int MayWrite(Directory& dir, const std::string& name) {
  int where;
  std::string last;
  int code = 0;
  if (!Follow(dir.fd, name, &where, &last, &code)) return code;
  int at = where >= 0 ? where : dir.fd;
  struct stat st {};
  if (fstatat(at, last.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    code = errno == ENOENT ? (faccessat(at, ".", W_OK | X_OK, AT_EACCESS) == 0 ? 0 : kAccessDenied)
                           : GeneralError(errno);
  } else {
    code = Writable(at, last, O_RDWR) ? 0 : kAccessDenied;  // as the create opens it
  }
  if (where >= 0) close(where);
  return code;
}

bool HeldElsewhere(Directory&, const std::string&) { return false; }

bool ReadOnly(File& file) {
  struct stat st {};
  if (fstat(file.fd, &st) != 0) return false;
  if ((st.st_mode & 0222) == 0) return true;
  // The file itself, through its descriptor: no name of it is looked up.
  const std::string self = "/proc/self/fd/" + std::to_string(file.fd);
  return faccessat(AT_FDCWD, self.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES;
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
  int err = TakeLock(file.fd);
  if (err == 0) return LockResult::Locked;
  return err == EWOULDBLOCK ? LockResult::Busy : LockResult::Failed;
}

bool StillNamed(File& file, Directory& dir, const std::string& name) {
  int where;
  std::string last;
  int code = 0;
  if (!Follow(dir.fd, name, &where, &last, &code)) return false;
  bool same = Names(where >= 0 ? where : dir.fd, last, file.fd);
  if (where >= 0) close(where);
  return same;
}

int StillWritable(File& file, Directory& dir, const std::string& name) {
  int code = 0;
  int fd = OpenTrusted(dir.fd, name, O_WRONLY, &code);
  if (fd < 0) return code;
  if ((fd = RegularOnly(fd, true, &code)) < 0) return code;
  FileId now = IdentityOf(fd, "");
  close(fd);
  return now == IdOf(file) ? 0 : kFileNotFound;
}

/*** Whole files by name ***/

int Delete(Directory& dir, const std::string& name) {
  return unlinkat(dir.fd, name.c_str(), 0) != 0 ? GeneralError(errno) : 0;
}

int Rename(Directory& from_dir, const std::string& from, Directory& to_dir, const std::string& to) {
  struct stat from_st;
  if (fstatat(from_dir.fd, from.c_str(), &from_st, AT_SYMLINK_NOFOLLOW) != 0) return GeneralError(errno);
  struct stat to_st;
  if (fstatat(to_dir.fd, to.c_str(), &to_st, AT_SYMLINK_NOFOLLOW) == 0) {
    // Names differing only in case are one name to DOS: nothing to do.
    if (to_st.st_dev == from_st.st_dev && to_st.st_ino == from_st.st_ino) return 0;
    return kAccessDenied;
  }
  // RENAME_NOREPLACE: a name put there meanwhile is not overwritten either.
  if (renameat2(from_dir.fd, from.c_str(), to_dir.fd, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  return errno == EEXIST ? kAccessDenied : GeneralError(errno);
}

namespace {

// The permissions a replacement takes from the file it replaces. Where the
// old file has an access list, its group bits are those of the list's group
// entry (its mask stands in the mode's group bits), so a new file that could
// not take the list keeps what its group was granted, no more.
mode_t ModeFrom(const struct stat& old, const std::string& acl) {
  mode_t mode = old.st_mode & 0777;
  std::size_t entries = acl.size() >= sizeof(posix_acl_xattr_header)
                            ? (acl.size() - sizeof(posix_acl_xattr_header)) / sizeof(posix_acl_xattr_entry)
                            : 0;
  for (std::size_t i = 0; i < entries; ++i) {
    posix_acl_xattr_entry entry;
    std::memcpy(&entry, acl.data() + sizeof(posix_acl_xattr_header) + i * sizeof entry, sizeof entry);
    // The list is stored little-endian on every host.
    if (le16toh(entry.e_tag) == ACL_GROUP_OBJ)
      mode = (mode & ~static_cast<mode_t>(070)) | ((le16toh(entry.e_perm) & 7u) << 3);
  }
  return mode;
}

// The access list of an open file; empty when it has none.
std::string AccessList(int fd) {
  ssize_t size = fgetxattr(fd, kAccessAcl, nullptr, 0);
  if (size <= 0) return "";
  std::string acl(static_cast<std::size_t>(size), '\0');
  size = fgetxattr(fd, kAccessAcl, acl.data(), acl.size());
  if (size <= 0) return "";
  acl.resize(static_cast<std::size_t>(size));
  return acl;
}

// Gives the scratch file the old file's owner, group, permissions and access
// list, all through its own descriptor.
int TakeAttributes(int fd, const struct stat* old, const std::string& acl) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return kAccessDenied;
  if (old != nullptr && (old->st_uid != st.st_uid || old->st_gid != st.st_gid) &&
      fchown(fd, old->st_uid, old->st_gid) != 0)
    (void)!fchown(fd, static_cast<uid_t>(-1), old->st_gid);
  // The new file keeps the old one's permissions without set-user-ID,
  // set-group-ID and sticky: a planted executable never comes out privileged.
  if (fchmod(fd, old != nullptr ? ModeFrom(*old, acl) : st.st_mode & 0777) != 0) return GeneralError(errno);
  // A list the directory's default gave the scratch file goes; the old
  // file's own list comes over (a file system without lists keeps the mode).
  if (acl.empty()) {
    if (fremovexattr(fd, kAccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP) return GeneralError(errno);
  } else if (fsetxattr(fd, kAccessAcl, acl.data(), acl.size(), 0) != 0 && errno != ENOTSUP) {
    return GeneralError(errno);
  }
  return 0;
}

// A name in dir that nothing has, created exclusively.
int CreateBeside(int dir, const std::string& name, std::string* temp, int* code) {
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    *temp = name + "." + std::to_string(random() % 1000000u);
    int fd = OpenAt(dir, temp->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW);
    if (fd >= 0) return fd;
    if (errno != EEXIST) break;
  }
  *code = GeneralError(errno);
  return -1;
}

// True when the two descriptors hold the same directory.
bool SameDirectory(int a, int b) {
  struct stat sa {}, sb {};
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Copies the scratch file, through its checked descriptor, into a new file
// created exclusively beside `to`, then renames that over `to` within its
// own directory: the replacement is still one rename, and no name is ever
// moved in from another directory (where others may swap it). *changed is
// set once `to` has been renamed over.
int ReplaceByCopy(int in, int to_dir, const std::string& to, const struct stat* old, const std::string& acl,
                  bool* changed) {
  std::string temp;
  int code = 0;
  int out = CreateBeside(to_dir, to, &temp, &code);
  if (out < 0) return code;
  code = lseek(in, 0, SEEK_SET) == 0 ? 0 : kDiskReadError;
  char chunk[1 << 16];
  while (code == 0) {
    int err;
    std::size_t got = ReadFully(in, chunk, sizeof chunk, &err);
    if (err != 0) code = kDiskReadError;
    if (code == 0 && WriteFully(out, chunk, got, &err) < got) code = WriteError(err);
    if (got < sizeof chunk) break;
  }
  if (code == 0) code = TakeAttributes(out, old, acl);
  if (code == 0 && fsync(out) != 0) code = WriteError(errno);
  if (code == 0 && !Names(to_dir, temp, out)) code = kAccessDenied;
  if (code == 0 && before_replace_rename) before_replace_rename();
  if (code == 0 && renameat(to_dir, temp.c_str(), to_dir, to.c_str()) != 0) code = GeneralError(errno);
  if (code == 0) *changed = true;
  if (code == 0 && !Names(to_dir, to, out)) code = kAccessDenied;
  int close_code = CloseError(out);
  if (code == 0) code = close_code;
  if (code != 0 && !*changed) {
    struct stat st {};
    if (fstatat(to_dir, temp.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) unlinkat(to_dir, temp.c_str(), 0);
  }
  return code;
}

}  // namespace

int Replace(FileHandle& scratch_handle, Directory& from_dir, const std::string& from, Directory& to_dir,
            const std::string& to, bool* changed) {
  *changed = false;
  FileHandle spent = std::move(scratch_handle);
  File& scratch = *spent;
  // A target that is a trusted symbolic link stays a link: the file it
  // points to is the one that gets the new content. Each link on the way is
  // checked, as an open checks them, and the walk ends in a held directory;
  // any other link, and anything but a regular file, is refused; so is a
  // file the user may not write, which DOS would not let the program delete.
  int where;
  std::string last;
  int code = 0;
  if (!Follow(to_dir.fd, to, &where, &last, &code)) return code;
  Directory held;
  held.fd = where;
  int dest = where >= 0 ? where : to_dir.fd;

  struct stat old {};
  std::string acl;
  bool exists = false;
  int target = OpenAt(dest, last.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK);
  if (target >= 0) {
    exists = true;
    code = fstat(target, &old) == 0 && S_ISREG(old.st_mode) && !MarkedReadOnly(old) ? 0 : kAccessDenied;
    if (code == 0) acl = AccessList(target);
    close(target);
  } else if (errno != ENOENT) {
    code = kAccessDenied;
  }
  if (code == 0) code = TakeAttributes(scratch.fd, exists ? &old : nullptr, acl);
  if (code == 0 && fsync(scratch.fd) != 0) code = WriteError(errno);
  // The scratch name must still name the file just prepared: what another
  // user put in its place is never moved over the target.
  if (code == 0 && !Names(from_dir.fd, from, scratch.fd)) code = kAccessDenied;
  if (code != 0) return code;
  if (!SameDirectory(from_dir.fd, dest)) {
    // The target lies elsewhere (reached through a trusted link): a name of
    // the scratch file's directory, which others may write, could be swapped
    // between the check and a rename across. The content goes over from the
    // checked descriptor instead, and the scratch name, if still this run's,
    // is removed.
    code = ReplaceByCopy(scratch.fd, dest, last, exists ? &old : nullptr, acl, changed);
    if (code != 0) return code;
    DeleteIfSame(from_dir, from, IdentityOf(scratch.fd, ""));
  } else {
    if (before_replace_rename) before_replace_rename();
    if (renameat(from_dir.fd, from.c_str(), dest, last.c_str()) != 0) return GeneralError(errno);
    *changed = true;
    // A swap in the moment between the check and the rename moved someone
    // else's name, not their file: the run refuses all the same.
    if (!Names(dest, last, scratch.fd)) return kAccessDenied;
  }
  // Make the new name itself durable; a file system that cannot sync a
  // directory still did the rename, so that failure is not the caller's.
  int synced = OpenAt(dest, ".", O_RDONLY | O_DIRECTORY);
  if (synced >= 0) {
    fsync(synced);
    close(synced);
  }
  return 0;
}

/*** Directories and names ***/

bool List(Directory& dir, std::vector<std::string>* names) {
  names->clear();
  int fd = OpenAt(dir.fd, ".", O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  DIR* d = fdopendir(fd);
  if (d == nullptr) {
    close(fd);
    return false;
  }
  while (const dirent* e = readdir(d)) {
    std::string entry = e->d_name;
    if (entry != "." && entry != "..") names->push_back(std::move(entry));
  }
  closedir(d);
  return true;
}

EntryKind KindOf(Directory& dir, const std::string& name) {
  struct stat st {};
  if (fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::Missing;
  if (S_ISREG(st.st_mode)) return EntryKind::Regular;
  if (S_ISDIR(st.st_mode)) return EntryKind::Directory;
  if (S_ISLNK(st.st_mode)) return Trusted(st) ? EntryKind::TrustedLink : EntryKind::ForeignLink;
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

std::string PathOf(Directory& dir) {
  // The kernel's own name of the descriptor's directory.
  std::string self = "/proc/self/fd/" + std::to_string(dir.fd);
  char buf[PATH_MAX];
  ssize_t length = readlink(self.c_str(), buf, sizeof buf);
  if (length <= 0 || length >= static_cast<ssize_t>(sizeof buf) || buf[0] != '/') return "";
  return std::string(buf, static_cast<std::size_t>(length));
}

std::string WorkingDirectory() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf) != nullptr ? std::string(buf) : std::string();
}

std::string DriveRoot(char) { return ""; }
bool SlashStartsHostPath() { return true; }
bool NamesIgnoreCase() { return false; }
const char* TextLineEnd() { return "\n"; }

std::size_t MaxNameLength() { return NAME_MAX; }
std::size_t MaxPathLength() { return PATH_MAX; }

}  // namespace dos::hostfs
