// The host file system on Linux, its files: every name looked up relative
// to a directory descriptor the run holds (openat and friends), never
// through a link; opened, read, written, locked, replaced. Held entries and
// directories are in host_entries.cpp, what both share in host_posix.h.
#include "host_files.h"

#include <endian.h>
#include <fcntl.h>
#include <pwd.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "host_posix.h"

// Player files past 2 GiB, file systems with 64-bit inode numbers and
// directory positions, and files dated after 2038 are met on 32-bit boards
// too: the build asks for 64-bit offsets and times (see CMakeLists.txt).
static_assert(sizeof(off_t) == 8, "off_t must be 64-bit: build with _FILE_OFFSET_BITS=64");
static_assert(sizeof(ino_t) == 8, "ino_t must be 64-bit: build with _FILE_OFFSET_BITS=64");
static_assert(sizeof(time_t) == 8, "time_t must be 64-bit: build with _TIME_BITS=64");

namespace dos::hostfs {

using namespace posix;


void Discard::operator()(File* file) const {
  if (file->fd >= 0) close(file->fd);
  if (file->link_dir >= 0) close(file->link_dir);
  delete file;
}

void DiscardNode::operator()(Node* node) const {
  if (node->fd >= 0) close(node->fd);
  delete node;
}

namespace {

std::function<void()> before_replace_rename;

// Another process may put a name back between a clearing and an exclusive
// create: tried again this many times.
constexpr int kAttempts = 8;
constexpr const char* kAccessAcl = "system.posix_acl_access";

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

// The disk is set to work on a large file's written pages while the rest is
// still being made, so the fsync at the end waits for the last few only.
// Only advice: the fsync reports any failure.
constexpr std::uint64_t kWritebackStep = 8 << 20;

void StartWriteback(int fd, std::uint64_t* unstarted, std::uint64_t written) {
  *unstarted += written;
  if (*unstarted < kWritebackStep) return;
  *unstarted = 0;
  sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

std::size_t WriteFully(int fd, const void* data, std::size_t size, int* err) {
  const auto* bytes = static_cast<const char*>(data);
  return Transfer([&](std::size_t done) { return write(fd, bytes + done, size - done); }, size, err);
}

int CloseError(int fd) {
  if (close(fd) == 0 || errno == EINTR) return 0;
  return WriteError(errno);
}

/*** Opening by the file-kind rules ***/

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

// Opens the very file the descriptor `held` holds with `access`, through the
// descriptor's own entry in /proc, only when it is a regular file.
int ReopenHeld(int held, int access, int* code) {
  int fd = OpenAt(AT_FDCWD, SelfPath(held).c_str(), access | O_NONBLOCK);
  if (fd < 0) {
    *code = GeneralError(errno);
    return -1;
  }
  return RegularOnly(fd, code);
}

// Opens the existing entry `name` of dir with `access` only when it is a
// regular file: it is held first by a descriptor that opens nothing, its
// kind asked there, and only then is that very file opened (a FIFO or a
// device put under the name is never opened). Returns the descriptor, or
// -1 with *code set (kFileNotFound for a missing name).
int OpenRegular(int dir, const std::string& name, int access, int* code) {
  int held = OpenAt(dir, name.c_str(), O_PATH | O_NOFOLLOW);
  if (held < 0) {
    *code = errno == ENOENT ? kFileNotFound : GeneralError(errno);
    return -1;
  }
  struct stat st {};
  const bool regular = fstat(held, &st) == 0 && S_ISREG(st.st_mode);
  int fd = -1;
  if (regular) {
    fd = ReopenHeld(held, access, code);
  } else {
    *code = kAccessDenied;
  }
  close(held);
  return fd;
}

// True when the user may write the existing regular file `name` of dir,
// checked by opening it with `access`
// (for writing, or for reading and writing as a create does), which is how
// the system itself decides; nothing is changed.
bool Writable(int dir, const std::string& name, int access = O_WRONLY) {
  int code;
  int fd = OpenRegular(dir, name, access, &code);
  if (fd < 0) return false;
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

// Creates `name` of dir exclusively: the descriptor holds a new regular file
// this run made, opened blocking.
int OpenScratch(int dir, const std::string& name, int* code) {
  // Another process may put a name back between the clearing and the
  // create; the exclusive create then fails and the clearing is repeated.
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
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

// Gives an unnamed file the name `name` of dir, unless something has it
// (then false with errno EEXIST).
bool LinkUnnamed(int fd, int dir, const std::string& name) {
  if (linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH) == 0) return true;
  if (errno == EEXIST) return false;
  // Without the privilege AT_EMPTY_PATH needs, the descriptor's own link in
  // /proc names the same file.
  return linkat(AT_FDCWD, SelfPath(fd).c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace

int Reopen(Node& node, bool writing, FileHandle* out) {
  out->reset();
  int code = 0;
  int fd = ReopenHeld(node.fd, writing ? O_RDWR : O_RDONLY, &code);
  if (fd < 0) return code;
  out->reset(new File{fd, -1, ""});
  return 0;
}

void StepBeforeReplaceRename(std::function<void()> step) { before_replace_rename = std::move(step); }

/*** Open files ***/

int Open(Directory& dir, const std::string& name, OpenMode mode, FileHandle* out) {
  out->reset();
  int code = 0;
  int fd = -1;
  switch (mode) {
    case OpenMode::ReadExisting:
      fd = OpenRegular(dir.fd, name, O_RDONLY, &code);
      break;
    case OpenMode::ReadWriteExisting:
      fd = OpenRegular(dir.fd, name, O_RDWR, &code);
      break;
    case OpenMode::CreateScratch:
      fd = OpenScratch(dir.fd, name, &code);
      break;
  }
  if (fd < 0) return code;
  out->reset(new File{fd, -1, ""});
  return 0;
}

int Duplicate(File& file, FileHandle* out) {
  int fd = fcntl(file.fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return GeneralError(errno);
  out->reset(new File{fd, -1, ""});
  return 0;
}

namespace {

// The identity of what fd (name empty) or name in fd names, never following
// a link.
FileId IdentityOf(int fd, const char* name) {
  struct statx sx {};
  int flags = name[0] == '\0' ? AT_EMPTY_PATH : AT_SYMLINK_NOFOLLOW;
  if (statx(fd, name, flags, STATX_INO | STATX_BTIME, &sx) != 0) return {};
  return IdOfStatx(sx);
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
  struct stat st {};
  if (fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return GeneralError(errno);
    return faccessat(dir.fd, ".", W_OK | X_OK, AT_EACCESS) == 0 ? 0 : kAccessDenied;
  }
  return Writable(dir.fd, name, O_RDWR) ? 0 : kAccessDenied;  // as the create opens it
}

bool HeldElsewhere(Directory&, const std::string&) { return false; }

bool ReadOnly(File& file) {
  struct stat st {};
  if (fstat(file.fd, &st) != 0) return false;
  if ((st.st_mode & 0222) == 0) return true;
  // The file itself, through its descriptor: no name of it is looked up.
  return faccessat(AT_FDCWD, SelfPath(file.fd).c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES;
}

int Read(File& file, void* data, std::size_t size, std::size_t* done) {
  int err;
  *done = ReadFully(file.fd, data, size, &err);
  return err == 0 ? 0 : ReadError(err);
}

int Write(File& file, const void* data, std::size_t size, std::size_t* done) {
  int err;
  *done = WriteFully(file.fd, data, size, &err);
  StartWriteback(file.fd, &file.unstarted, *done);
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

bool StillNamed(File& file, Directory& dir, const std::string& name) { return Names(dir.fd, name, file.fd); }

int StillWritable(File& file, Directory& dir, const std::string& name) {
  int code = 0;
  int fd = OpenRegular(dir.fd, name, O_WRONLY, &code);
  if (fd < 0) return code;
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

// The permissions a file new to its name gets, as a plain create would
// give it: 0666 less the run's umask.
mode_t NewFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

bool InGroup(gid_t gid) {
  if (gid == getegid()) return true;
  int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  count = getgroups(count, groups.data());
  for (int i = 0; i < count; ++i)
    if (groups[static_cast<std::size_t>(i)] == gid) return true;
  return false;
}

// Whether this run can give a new file the owner and group of old: as root,
// or when old is the runner's own, of a group the runner is in.
bool CanKeepOwner(const struct stat& old) { return geteuid() == 0 || (old.st_uid == geteuid() && InGroup(old.st_gid)); }

// Gives the scratch file the old file's owner, group, permissions and access
// list, all through its own descriptor; with no old file, the permissions a
// new file gets. An owner that cannot be kept is refused, never dropped.
int TakeAttributes(int fd, const struct stat* old, const std::string& acl) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return kAccessDenied;
  if (old == nullptr) return fchmod(fd, NewFileMode()) != 0 ? GeneralError(errno) : 0;
  if ((old->st_uid != st.st_uid || old->st_gid != st.st_gid) && fchown(fd, old->st_uid, old->st_gid) != 0)
    return kAccessDenied;
  // The new file keeps the old one's permissions without set-user-ID,
  // set-group-ID and sticky: a planted executable never comes out privileged.
  if (fchmod(fd, ModeFrom(*old, acl)) != 0) return GeneralError(errno);
  // A list the directory's default gave the scratch file goes; the old
  // file's own list comes over (a file system without lists keeps the mode).
  if (acl.empty()) {
    if (fremovexattr(fd, kAccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP) return GeneralError(errno);
  } else if (fsetxattr(fd, kAccessAcl, acl.data(), acl.size(), 0) != 0 && errno != ENOTSUP) {
    return GeneralError(errno);
  }
  return 0;
}

// Makes a directory's new or changed names durable. A file system that
// cannot sync a directory still made the change, so that failure is no
// caller's.
void FlushDirectory(int dir) {
  int synced = OpenAt(dir, ".", O_RDONLY | O_DIRECTORY);
  if (synced >= 0) {
    fsync(synced);
    close(synced);
  }
}

// Copies the first `length` bytes of `in` into `out` at the same offsets,
// region of data by region of data: a hole of `in` stays a hole of `out`,
// so the copy never takes more disk than the source holds.
int CopyRegions(int in, int out, std::uint64_t length, std::uint64_t* unstarted) {
  std::vector<char> chunk;  // for a copy through this process, where the kernel copies none
  bool in_kernel = true;
  auto end = static_cast<off_t>(length);
  for (off_t at = 0; at < end;) {
    off_t data = lseek(in, at, SEEK_DATA);
    if (data < 0 && errno == ENXIO) break;  // holes to the end
    if (data < 0) data = at;                // no hole support: all data
    if (data >= end) break;
    off_t hole = lseek(in, data, SEEK_HOLE);
    if (hole < 0 || hole > end) hole = end;
    for (at = data; at < hole;) {
      if (in_kernel) {
        // The kernel copies the pages itself, with no pass through this
        // process (and no move of either file's offset).
        loff_t from = at, to = at;
        const auto step = static_cast<std::size_t>(std::min<off_t>(hole - at, kWritebackStep));
        ssize_t moved = copy_file_range(in, &from, out, &to, step, 0);
        if (moved > 0) {
          at += moved;
          StartWriteback(out, unstarted, static_cast<std::uint64_t>(moved));
          continue;
        }
        if (moved < 0 && errno == EINTR) continue;
        if (moved < 0 && errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
          return WriteError(errno);
        in_kernel = false;  // not between these files, or the source ended early: copied by hand
        chunk.resize(1 << 16);
      }
      std::size_t want = static_cast<std::size_t>(std::min<off_t>(hole - at, static_cast<off_t>(chunk.size())));
      ssize_t got;
      do {
        got = pread(in, chunk.data(), want, at);
      } while (Retry(got));
      if (got < 0) return ReadError(errno);
      if (got == 0) return kDiskReadError;
      int err;
      std::size_t put = Transfer(
          [&](std::size_t done) {
            return pwrite(out, chunk.data() + done, static_cast<std::size_t>(got) - done, at + static_cast<off_t>(done));
          },
          static_cast<std::size_t>(got), &err);
      if (put < static_cast<std::size_t>(got)) return WriteError(err);
      at += got;
      StartWriteback(out, unstarted, put);
    }
  }
  int result;
  do {
    result = ftruncate(out, end);
  } while (Retry(result));
  return result != 0 ? WriteError(errno) : 0;
}

// Copies the scratch file, through its checked descriptor, into a scratch
// file of the same fixed name created exclusively beside `to` (a leftover of
// that name cleared first), then renames that over `to` within its own
// directory: the replacement is still one rename, and no name is ever moved
// in from another directory (where others may swap it). *changed is set once
// `to` has been renamed over.
int ReplaceByCopy(int in, const std::string& scratch, int to_dir, const std::string& to, const struct stat* old,
                  const std::string& acl, bool* changed) {
  int code = 0;
  int out = OpenScratch(to_dir, scratch, &code);
  if (out < 0) return code;
  struct stat st {};
  std::uint64_t unstarted = 0;
  code = fstat(in, &st) == 0 ? CopyRegions(in, out, static_cast<std::uint64_t>(st.st_size), &unstarted)
                             : kDiskReadError;
  if (code == 0) code = TakeAttributes(out, old, acl);
  if (code == 0 && fsync(out) != 0) code = WriteError(errno);
  if (code == 0 && !Names(to_dir, scratch, out)) code = kAccessDenied;
  if (code == 0 && before_replace_rename) before_replace_rename();
  if (code == 0 && renameat(to_dir, scratch.c_str(), to_dir, to.c_str()) != 0) code = GeneralError(errno);
  if (code == 0) *changed = true;
  if (code == 0 && !Names(to_dir, to, out)) code = kAccessDenied;
  if (code != 0 && !*changed && Names(to_dir, scratch, out)) unlinkat(to_dir, scratch.c_str(), 0);
  int close_code = CloseError(out);
  return code != 0 ? code : close_code;
}

// True when the two descriptors hold the same directory.
bool SameDirectory(int a, int b) {
  struct stat sa {}, sb {};
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

/*** Writing files ***/

int CreateUnnamed(Directory& dir, const std::string& name, FileHandle* out) {
  out->reset();
  // No one can open a file without a name, so it is made with the mode of a
  // plain create at once: the umask, or the directory's default access list,
  // give it the permissions any new file there gets.
  int fd = OpenAt(dir.fd, ".", O_RDWR | O_TMPFILE, 0666);
  if (fd < 0) {
    int err = errno;
    // A file system without unnamed files: the caller goes by a scratch name.
    return err == EOPNOTSUPP || err == EISDIR || err == EINVAL ? 0 : GeneralError(err);
  }
  if (TakeLock(fd) != 0) {
    close(fd);
    return kAccessDenied;
  }
  out->reset(new File{fd, fcntl(dir.fd, F_DUPFD_CLOEXEC, 0), name});
  return (*out)->link_dir >= 0 ? 0 : (out->reset(), GeneralError(errno));
}

int Link(File& file) {
  if (file.link_dir < 0) return kAccessDenied;
  if (fsync(file.fd) != 0) return WriteError(errno);
  if (!LinkUnnamed(file.fd, file.link_dir, file.link_name)) return errno == EEXIST ? kAccessDenied : GeneralError(errno);
  FlushDirectory(file.link_dir);
  return 0;
}

int CopyData(File& from, File& to, std::uint64_t length) {
  return CopyRegions(from.fd, to.fd, length, &to.unstarted);
}

bool KeepsOwner(File& file) {
  struct stat st {};
  return fstat(file.fd, &st) == 0 && CanKeepOwner(st);
}

std::string OwnerName(File& file) {
  struct stat st {};
  if (fstat(file.fd, &st) != 0) return "";
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (getpwuid_r(st.st_uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    return found->pw_name;
  return std::to_string(st.st_uid);
}

int SpaceOf(File& file, std::uint64_t* size, std::uint64_t* held) {
  struct stat st {};
  if (fstat(file.fd, &st) != 0) return GeneralError(errno);
  *size = static_cast<std::uint64_t>(st.st_size);
  *held = static_cast<std::uint64_t>(st.st_blocks) * 512;
  return 0;
}

int Replace(FileHandle& scratch_handle, Directory& from_dir, const std::string& from, Directory& to_dir,
            const std::string& to, File* replaced, Keep keep, bool* changed) {
  *changed = false;
  FileHandle spent = std::move(scratch_handle);
  File& scratch = *spent;
  // The target is the entry itself (the file layer has walked any link to
  // it): a link put there since, anything but a regular file, or a file
  // the user may not write, which DOS would not let the program delete, is
  // refused.
  int code = 0;
  const int dest = to_dir.fd;
  const std::string& last = to;

  // The old file's attributes come from the very file the run holds (and
  // has read); the name must still name it when the new file takes it.
  struct stat old {};
  std::string acl;
  bool exists = false;
  if (replaced != nullptr) {
    exists = true;
    code = fstat(replaced->fd, &old) == 0 && S_ISREG(old.st_mode) ? 0 : kAccessDenied;
    if (code == 0 && !Names(dest, last, replaced->fd)) code = kAccessDenied;
    if (code == 0) acl = AccessList(replaced->fd);
  } else {
    int target = OpenRegular(dest, last, O_WRONLY, &code);
    if (target >= 0) {
      exists = true;
      code = fstat(target, &old) == 0 ? 0 : kAccessDenied;
      if (code == 0) acl = AccessList(target);
      close(target);
    } else {
      code = code == kFileNotFound ? 0 : kAccessDenied;
    }
  }
  // A file another user planted in a shared directory under a name of the
  // runner's own choosing gives the new file nothing of its own.
  struct stat holder {};
  const bool planted = keep == Keep::UnlessPlanted && exists && old.st_uid != geteuid() &&
                       fstat(dest, &holder) == 0 && old.st_uid != holder.st_uid && (holder.st_mode & 0022) != 0;
  const bool keep_old = exists && !planted;
  if (code == 0 && keep_old && !CanKeepOwner(old)) code = kAccessDenied;
  if (code == 0) code = TakeAttributes(scratch.fd, keep_old ? &old : nullptr, acl);
  if (code == 0 && fsync(scratch.fd) != 0) code = WriteError(errno);
  // The scratch name must still name the file just prepared: what another
  // user put in its place is never moved over the target.
  if (code == 0 && !Names(from_dir.fd, from, scratch.fd)) code = kAccessDenied;
  if (code != 0) return code;
  if (!SameDirectory(from_dir.fd, dest)) {
    // The target lies elsewhere (where a link led): a name of
    // the scratch file's directory, which others may write, could be swapped
    // between the check and a rename across. The content goes over from the
    // checked descriptor instead, and the scratch name, if still this run's,
    // is removed.
    code = ReplaceByCopy(scratch.fd, from, dest, last, keep_old ? &old : nullptr, acl, changed);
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
  FlushDirectory(dest);
  return 0;
}

}  // namespace dos::hostfs
