// The host file system on Windows: the wide-character Win32 calls, their
// error codes mapped once to DOS error numbers. Host paths here are strings
// of CP437 bytes, as a DOS program sees names, with '/' or '\' between
// components; drive letters are the real drives.
#include "host_files.h"

#include <windows.h>
#include <winternl.h>
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cp437.h"
#include "ioerror.h"

namespace dos::hostfs {

struct File {
  HANDLE handle = INVALID_HANDLE_VALUE;
};

// A directory the run holds: its path (as the walk found it, links
// resolved) and a handle on it, to tell whether the path still names it.
struct Directory {
  std::string path;
  HANDLE handle = INVALID_HANDLE_VALUE;
  ~Directory() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

// An entry held by a handle that opens nothing of it (attributes and
// security only, a reparse point not followed), and the path it was opened
// by.
struct Node {
  std::string path;
  HANDLE handle = INVALID_HANDLE_VALUE;
};

void Discard::operator()(File* file) const {
  if (file->handle != INVALID_HANDLE_VALUE) CloseHandle(file->handle);
  delete file;
}

void DiscardNode::operator()(Node* node) const {
  if (node->handle != INVALID_HANDLE_VALUE) CloseHandle(node->handle);
  delete node;
}

namespace {

// Every open shares reading, writing and deletion, as POSIX opens do, so a
// second run can open the file to find it locked and a replace by rename
// works while the file is open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The lock is taken on one byte far past any real data: Windows locks keep
// other handles from reading and writing the range they cover, and the file's
// own bytes must stay readable through every handle of this run.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

/*** Win32 error codes to DOS error numbers: 2 to 5 are already the DOS ones ***/

int DosError(DWORD err) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
      return kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_NOT_READY:
      return kPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES:
      return kTooManyOpenFiles;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_WRITE_FAULT:
      return kDiskWriteError;
    case ERROR_READ_FAULT:
    case ERROR_CRC:
    case ERROR_SECTOR_NOT_FOUND:
      return kDiskReadError;
    default:  // ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION and the unforeseen
      return kAccessDenied;
  }
}

int LastError() { return DosError(GetLastError()); }

/*** Names: CP437 bytes to UTF-16 and back ***/

std::wstring Wide(const std::string& path) {
  std::wstring out;
  out.reserve(path.size());
  for (unsigned char b : path) {
    out += b < 0x80 ? static_cast<wchar_t>(b) : static_cast<wchar_t>(Cp437ToUnicode(b));
  }
  return out;
}

// A character CP437 lacks becomes '?', which no file name holds, so such a
// name is seen but never matched.
std::string Narrow(const wchar_t* name) {
  std::string out;
  for (; *name != 0; ++name) {
    const wchar_t c = *name;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (auto b = UnicodeToCp437(c)) {
      out += static_cast<char>(*b);
    } else {
      out += '?';
    }
  }
  return out;
}

// Paths handed back use '/', as paths built by the DOS layer do.
std::string HostPath(std::wstring path) {
  const std::wstring kLong = L"\\\\?\\";
  if (path.compare(0, kLong.size(), kLong) == 0) path.erase(0, kLong.size());
  for (wchar_t& c : path) {
    if (c == L'\\') c = L'/';
  }
  return Narrow(path.c_str());
}

/*** Links: reparse points, and whose they are ***/

bool SameSid(PSID a, PSID b) { return a != nullptr && b != nullptr && EqualSid(a, b); }

std::string SidText(PSID sid) {
  char* text = nullptr;
  if (!ConvertSidToStringSidA(sid, &text)) return "";
  std::string result = text;
  LocalFree(text);
  return result;
}

// The user the process runs as, as a SID string; asked once.
std::string ProcessUser() {
  static const std::string user = [] {
    std::string text;
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
      alignas(TOKEN_USER) unsigned char buffer[256];
      DWORD size = 0;
      if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) {
        text = SidText(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
      }
      CloseHandle(token);
    }
    return text;
  }();
  return user;
}

// The owner of what the handle holds, and whether it is the system's own:
// the system and the administrators own what the system installed.
bool OwnerOf(HANDLE handle, std::string* owner, bool* system) {
  PSID sid = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &sid, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  *owner = SidText(sid);
  *system = false;
  for (WELL_KNOWN_SID_TYPE type : {WinLocalSystemSid, WinBuiltinAdministratorsSid}) {
    unsigned char known[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof known;
    if (!*system && CreateWellKnownSid(type, nullptr, known, &size)) *system = SameSid(sid, known);
  }
  LocalFree(descriptor);
  return !owner->empty();
}

// Opens the entry itself, never what a link names.
HANDLE OpenEntry(const std::wstring& path, DWORD access) {
  return CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

EntryKind KindOfHandle(HANDLE handle) {
  if (GetFileType(handle) != FILE_TYPE_DISK) return EntryKind::Other;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return EntryKind::Other;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    // Only symbolic links and junctions lead elsewhere; the system's other
    // reparse points (cloud placeholders, deduplicated files) are files and
    // directories as the system resolves them.
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) ||
        tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT) {
      return EntryKind::Link;
    }
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::Directory;
  return EntryKind::Regular;
}

bool SameFile(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION x;
  BY_HANDLE_FILE_INFORMATION y;
  return GetFileInformationByHandle(a, &x) && GetFileInformationByHandle(b, &y) &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

// The path a handle has, links resolved; empty when unknown.
std::string FinalPath(HANDLE handle) {
  wchar_t buffer[MAX_PATH * 4];
  DWORD n = GetFinalPathNameByHandleW(handle, buffer, MAX_PATH * 4, FILE_NAME_NORMALIZED);
  if (n == 0 || n >= MAX_PATH * 4) return "";
  return HostPath(buffer);
}

bool Where(HANDLE handle, LARGE_INTEGER* at) {
  LARGE_INTEGER zero{};
  return SetFilePointerEx(handle, zero, at, FILE_CURRENT) != 0;
}

bool MoveTo(HANDLE handle, std::uint64_t offset) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(handle, to, nullptr, FILE_BEGIN) != 0;
}

bool ReadOnly(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

std::string ParentOf(const std::string& path) {
  std::size_t cut = path.find_last_of("/\\");
  if (cut == std::string::npos) return ".";
  return path.substr(0, cut + 1);
}

// The full path, so no call depends on the working directory.
std::wstring FullPath(const std::wstring& path) {
  wchar_t buffer[MAX_PATH * 4];
  DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH * 4, buffer, nullptr);
  return n == 0 || n >= MAX_PATH * 4 ? path : std::wstring(buffer, n);
}

// An existing file's path with its last component spelt as on disk, so a
// replacement keeps the name the file had (its case included).
std::wstring OnDiskSpelling(const std::wstring& path) {
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW(path.c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return path;
  FindClose(find);
  std::size_t cut = path.find_last_of(L"/\\");
  return (cut == std::wstring::npos ? std::wstring() : path.substr(0, cut + 1)) + entry.cFileName;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A name beside `to` that nothing has, for the replaced file on its way out.
std::wstring BackupName(const std::wstring& to) {
  std::wstring name = to + L".yrk-old";
  for (int n = 1; Exists(name) && n < 100; ++n) name = to + L".yrk-old" + std::to_wstring(n);
  return name;
}

// Takes `to`'s place with `from`, which is on disk already.
int MoveOver(const std::wstring& from, const std::wstring& to, bool exists) {
  if (exists) {
    // ReplaceFileW keeps the replaced file's attributes, security and
    // creation time on the new content. The replaced file leaves by a
    // backup name of its own, so `to` is never without its old or its new
    // content: without one, a replaced file still open elsewhere (this
    // run's own lock holds it) is only marked for deletion, its name stays
    // taken, and the new content could not move in.
    const std::wstring backup = BackupName(to);
    if (ReplaceFileW(to.c_str(), from.c_str(), backup.c_str(), REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
      DeleteFileW(backup.c_str());
      return 0;
    }
    DWORD err = GetLastError();
    // Whatever the replace got done, `to` has its old content back first.
    if (!Exists(to) && Exists(backup)) MoveFileExW(backup.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH);
    // While the new content is still under its own name nothing has been
    // replaced, and a move (copying across volumes) still can be done.
    if (!Exists(from)) return DosError(err);
  }
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH |
                                                 MOVEFILE_COPY_ALLOWED)) {
    return LastError();
  }
  return 0;
}

}  // namespace

/*** Open files ***/

static int DeletePath(const std::string& path);
static EntryKind KindOfPath(const std::string& path);

static int OpenPath(const std::string& path, OpenMode mode, FileHandle* out) {
  out->reset();
  const std::wstring name = Wide(path);
  DWORD access = mode == OpenMode::ReadExisting ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  DWORD disposition = mode == OpenMode::CreateScratch ? CREATE_NEW : OPEN_EXISTING;
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE h = CreateFileW(name.c_str(), access, kShareAll, nullptr, disposition, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE && mode == OpenMode::CreateScratch && GetLastError() == ERROR_FILE_EXISTS) {
    // A scratch name in the way: a file or link of that name is removed
    // (the link, never what it names); anything else is refused.
    HANDLE old = OpenEntry(name, READ_CONTROL | FILE_READ_ATTRIBUTES);
    EntryKind kind = old == INVALID_HANDLE_VALUE ? EntryKind::Other : KindOfHandle(old);
    if (old != INVALID_HANDLE_VALUE) CloseHandle(old);
    if (kind == EntryKind::Directory || kind == EntryKind::Other) return kAccessDenied;
    if (kind == EntryKind::Regular && ReadOnly(name)) return kAccessDenied;
    // A directory link goes with RemoveDirectoryW; what DeleteFileW met is
    // the error to tell (a file in use is 5, as on DOS).
    if (!DeleteFileW(name.c_str())) {
      const DWORD err = GetLastError();
      if (kind == EntryKind::Regular || !RemoveDirectoryW(name.c_str())) return DosError(err);
    }
    h = CreateFileW(name.c_str(), access, kShareAll, nullptr, CREATE_NEW, flags, nullptr);
  }
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    // A directory opens only with backup semantics: DOS refuses it with 5.
    return err == ERROR_FILE_EXISTS ? kAccessDenied : DosError(err);
  }
  // A link is the entry itself here, and refused: the walk above has
  // followed it where the rule lets it.
  if (KindOfHandle(h) != EntryKind::Regular) {
    CloseHandle(h);
    return kAccessDenied;
  }
  BY_HANDLE_FILE_INFORMATION info;
  // Windows refuses to write a read-only file; so does this layer, for an
  // administrator too (and under wine, where root may write anything).
  if (access != GENERIC_READ &&
      (!GetFileInformationByHandle(h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)) {
    CloseHandle(h);
    return kAccessDenied;
  }
  out->reset(new File{h});
  return 0;
}

FileId IdOf(File& file) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file.handle, &info)) return {};
  return {info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

static int DeleteIfSamePath(const std::string& path, FileId id) {
  if (id == FileId{}) return 0;
  HANDLE h = OpenEntry(Wide(path), FILE_READ_ATTRIBUTES);
  if (h == INVALID_HANDLE_VALUE) return 0;
  File named{h};
  FileId now = IdOf(named);
  CloseHandle(h);
  return now == id ? DeletePath(path) : 0;
}

// Opened for writing as the create will open it, so a file another program
// holds without sharing its writing is refused now, not after a
// registration that no uninstall would find.
static int MayWritePath(const std::string& path) {
  const std::wstring name = Wide(path);
  switch (KindOfPath(path)) {
    case EntryKind::Missing:
      return DirectoryError(ParentOf(path));
    case EntryKind::Regular: {
      HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      if (h == INVALID_HANDLE_VALUE) return LastError();
      BY_HANDLE_FILE_INFORMATION info;
      bool writable = KindOfHandle(h) == EntryKind::Regular && GetFileInformationByHandle(h, &info) &&
                      (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
      CloseHandle(h);
      return writable ? 0 : kAccessDenied;
    }
    default:
      return kAccessDenied;
  }
}

int Read(File& file, void* data, std::size_t size, std::size_t* done) {
  auto* bytes = static_cast<char*>(data);
  *done = 0;
  while (*done < size) {
    DWORD got = 0;
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - *done, 1u << 30));
    if (!ReadFile(file.handle, bytes + *done, want, &got, nullptr)) {
      DWORD err = GetLastError();
      return err == ERROR_HANDLE_EOF ? 0 : DosError(err);
    }
    if (got == 0) break;
    *done += got;
  }
  return 0;
}

int Write(File& file, const void* data, std::size_t size, std::size_t* done) {
  const auto* bytes = static_cast<const char*>(data);
  *done = 0;
  while (*done < size) {
    DWORD put = 0;
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - *done, 1u << 30));
    if (!WriteFile(file.handle, bytes + *done, want, &put, nullptr)) return LastError();
    if (put == 0) return kDiskWriteError;  // the device takes no more
    *done += put;
  }
  return 0;
}

// A positioned read moves a synchronous handle's position: it is put back.
int ReadAt(File& file, void* data, std::size_t size, std::uint64_t offset, std::size_t* done) {
  *done = 0;
  LARGE_INTEGER at;
  if (!Where(file.handle, &at)) return LastError();
  if (!MoveTo(file.handle, offset)) return LastError();
  int code = Read(file, data, size, done);
  if (!MoveTo(file.handle, static_cast<std::uint64_t>(at.QuadPart)) && code == 0) code = LastError();
  return code;
}

int Seek(File& file, std::uint64_t offset) { return MoveTo(file.handle, offset) ? 0 : LastError(); }

int Size(File& file, std::uint64_t* size) {
  LARGE_INTEGER n;
  if (!GetFileSizeEx(file.handle, &n)) return LastError();
  *size = static_cast<std::uint64_t>(n.QuadPart);
  return 0;
}

// Windows cuts a file at its position: the position is put back afterwards.
int Truncate(File& file, std::uint64_t size) {
  LARGE_INTEGER at;
  if (!Where(file.handle, &at)) return LastError();
  int code = 0;
  if (!MoveTo(file.handle, size) || !SetEndOfFile(file.handle)) code = LastError();
  MoveTo(file.handle, static_cast<std::uint64_t>(at.QuadPart));
  return code;
}

int Flush(File& file) { return FlushFileBuffers(file.handle) ? 0 : LastError(); }

int Close(FileHandle& file) {
  if (!file) return 0;
  int code = CloseHandle(file->handle) ? 0 : LastError();
  file->handle = INVALID_HANDLE_VALUE;
  file.reset();
  return code;
}

LockResult Lock(File& file) {
  OVERLAPPED where{};
  where.OffsetHigh = kLockOffsetHigh;
  if (LockFileEx(file.handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where)) {
    return LockResult::Locked;
  }
  DWORD err = GetLastError();
  return err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING ? LockResult::Busy : LockResult::Failed;
}

static bool StillNamedPath(File& file, const std::string& path) {
  HANDLE named = CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  bool same = SameFile(file.handle, named);
  CloseHandle(named);
  return same;
}

/*** Whole files by name ***/

// A read-only file is refused as DOS refused it (Windows refuses it too, but
// wine lets root delete it).
static int DeletePath(const std::string& path) {
  const std::wstring name = Wide(path);
  if (ReadOnly(name)) return kAccessDenied;
  return DeleteFileW(name.c_str()) ? 0 : LastError();
}

static int RenamePath(const std::string& from, const std::string& to) {
  const std::wstring source = Wide(from);
  const std::wstring target = Wide(to);
  HANDLE a = OpenEntry(source, FILE_READ_ATTRIBUTES);
  if (a == INVALID_HANDLE_VALUE) return LastError();
  HANDLE b = OpenEntry(target, FILE_READ_ATTRIBUTES);
  if (b != INVALID_HANDLE_VALUE) {
    // Names differing only in case are one name to DOS and Windows alike.
    bool same = SameFile(a, b);
    CloseHandle(a);
    CloseHandle(b);
    return same ? 0 : kAccessDenied;
  }
  CloseHandle(a);
  return MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) ? 0 : LastError();
}

static int ReplacePath(const std::string& from, const std::string& to) {
  const std::wstring source = FullPath(Wide(from));
  std::wstring destination = FullPath(Wide(to));
  bool exists = false;
  DWORD attributes = INVALID_FILE_ATTRIBUTES;
  HANDLE target = OpenEntry(destination, READ_CONTROL | FILE_READ_ATTRIBUTES);
  if (target != INVALID_HANDLE_VALUE) {
    exists = true;
    EntryKind kind = KindOfHandle(target);
    CloseHandle(target);
    destination = OnDiskSpelling(destination);
    if (kind != EntryKind::Regular) return kAccessDenied;
    attributes = GetFileAttributesW(destination.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      return kAccessDenied;
    }
  } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
    return LastError();
  }

  HANDLE h = CreateFileW(source.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  const bool regular = KindOfHandle(h) == EntryKind::Regular;
  CloseHandle(h);
  if (!regular) return kAccessDenied;
  if (int moved = MoveOver(source, destination, exists)) return moved;
  // ReplaceFileW keeps them already; a move in its place does not.
  if (attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(destination.c_str(), attributes);
  return 0;
}

/*** Directories and names ***/

static bool ListPath(const std::string& directory, std::vector<std::string>* names) {
  names->clear();
  std::wstring pattern = Wide(directory.empty() ? "." : directory) + L"\\*";
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW(pattern.c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    std::string name = Narrow(entry.cFileName);
    if (name != "." && name != "..") names->push_back(std::move(name));
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return true;
}

static EntryKind KindOfPath(const std::string& path) {
  HANDLE h = OpenEntry(Wide(path), READ_CONTROL | FILE_READ_ATTRIBUTES);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? EntryKind::Missing : EntryKind::Other;
  }
  EntryKind kind = KindOfHandle(h);
  CloseHandle(h);
  return kind;
}

int DirectoryError(const std::string& path) {
  DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD err = GetLastError();
    return err == ERROR_FILE_NOT_FOUND ? kPathNotFound : DosError(err);
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : kPathNotFound;
}

std::string CanonicalPath(const std::string& path) {
  HANDLE h = CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "";
  std::string real = FinalPath(h);
  CloseHandle(h);
  return real;
}

std::string PathOf(Directory& dir) { return FinalPath(dir.handle); }

std::string WorkingDirectory() { return CanonicalPath("."); }

std::string DriveRoot(char letter) {
  if (letter < 'A' || letter > 'Z' || (GetLogicalDrives() & (1u << (letter - 'A'))) == 0) return "";
  return std::string(1, letter) + ":/";
}

bool SlashStartsHostPath() { return false; }
bool NamesIgnoreCase() { return true; }
bool OpenFilesReplace() { return false; }
const char* TextLineEnd() { return "\r\n"; }

std::size_t MaxNameLength() { return 255; }
std::size_t MaxPathLength() { return MAX_PATH; }

/*** Held directories ***/

namespace {

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  char last = dir.back();
  return last == '/' || last == '\\' ? dir + name : dir + "/" + name;
}

// The path names the held directory still (nobody renamed it away or put
// another in its place).
bool Intact(Directory& dir) {
  HANDLE now = OpenEntry(Wide(dir.path), FILE_READ_ATTRIBUTES);
  if (now == INVALID_HANDLE_VALUE) return false;
  bool same = SameFile(now, dir.handle);
  CloseHandle(now);
  return same;
}

int Hold(const std::string& path, DirectoryHandle* out) {
  HANDLE h = OpenEntry(Wide(path), READ_CONTROL | FILE_READ_ATTRIBUTES);
  if (h == INVALID_HANDLE_VALUE) return kPathNotFound;
  auto dir = std::make_shared<Directory>();
  dir->path = path;
  dir->handle = h;
  *out = std::move(dir);
  return 0;
}


// Renames the open file to `to`, which must not exist.
bool RenameByHandle(HANDLE handle, const std::wstring& to) {
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + to.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = FALSE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
  std::copy(to.begin(), to.end(), info->FileName);
  return SetFileInformationByHandle(handle, FileRenameInfo, info, static_cast<DWORD>(buffer.size())) != 0;
}

}  // namespace

/*** Held entries and directories ***/

int OpenStart(const std::string& path, DirectoryHandle* out, std::string* rest, bool* absolute) {
  out->reset();
  *absolute = true;
  std::string p = path;
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  // A link's target as the system stores it: "\??\C:\..." or "\\?\C:\...".
  if (p.rfind("/?\?/", 0) == 0 || p.rfind("//?/", 0) == 0) p.erase(0, 4);
  std::size_t start;
  if (p.size() >= 3 && p[1] == ':' && p[2] == '/') {
    start = 3;
  } else if (p.rfind("//", 0) == 0) {
    // \\server\share: the share is the root.
    std::size_t server = p.find('/', 2);
    std::size_t share = server == std::string::npos ? std::string::npos : p.find('/', server + 1);
    start = share == std::string::npos ? p.size() : share + 1;
  } else if (!p.empty() && p[0] == '/') {
    // The root of the current drive.
    p = HostPath(FullPath(L"/")) + p.substr(1);
    start = 3;
  } else {
    // Relative: from the working directory.
    *absolute = false;
    *rest = path;
    return Hold(HostPath(FullPath(L".")), out);
  }
  *rest = p.substr(std::min(start, p.size()));
  return Hold(p.substr(0, start), out);
}

namespace {

// NtCreateFile opens a name relative to a directory handle, as openat does;
// Win32 has no such call. Looked up at run time: ntdll is in every Windows,
// but the programs import from nothing beyond kernel32 and advapi32.
using NtCreateFileCall = LONG(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                                      ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using StatusToErrorCall = ULONG(NTAPI*)(LONG);
constexpr ULONG kFileOpen = 1;                       // FILE_OPEN
constexpr ULONG kOpenForBackup = 0x00004000;         // FILE_OPEN_FOR_BACKUP_INTENT: directories too
constexpr ULONG kOpenReparsePoint = 0x00200000;      // FILE_OPEN_REPARSE_POINT: a link itself
constexpr ULONG kObjectCaseInsensitive = 0x00000040; // OBJ_CASE_INSENSITIVE

template <typename Call>
Call FromNtdll(const char* name) {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll == nullptr ? nullptr : reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(ntdll, name)));
}

// The entry `name` of the held directory, opened relative to its handle (no
// path looked up again), for its attributes and security only, a link not
// followed. False when the system has no such call or takes no such name
// ("..": the object manager knows no parent names); then *h is untouched.
bool OpenBeside(HANDLE dir, const std::wstring& name, HANDLE* h, DWORD* err) {
  static const auto create = FromNtdll<NtCreateFileCall>("NtCreateFile");
  static const auto to_error = FromNtdll<StatusToErrorCall>("RtlNtStatusToDosError");
  if (create == nullptr || to_error == nullptr || name == L".." || name.find_first_of(L"/\\") != std::wstring::npos)
    return false;
  const std::wstring own = name == L"." ? L"" : name;
  UNICODE_STRING text;
  text.Buffer = const_cast<wchar_t*>(own.c_str());
  text.Length = static_cast<USHORT>(own.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES attributes{};
  attributes.Length = sizeof attributes;
  attributes.RootDirectory = dir;
  attributes.ObjectName = &text;
  attributes.Attributes = kObjectCaseInsensitive;
  IO_STATUS_BLOCK io{};
  const LONG status = create(h, READ_CONTROL | FILE_READ_ATTRIBUTES | SYNCHRONIZE, &attributes, &io, nullptr, 0,
                             kShareAll, kFileOpen, kOpenForBackup | kOpenReparsePoint, nullptr, 0);
  if (status < 0) {
    *h = INVALID_HANDLE_VALUE;
    *err = to_error(status);
  }
  return true;
}

}  // namespace

int OpenNode(Directory& dir, const std::string& name, NodeHandle* out) {
  out->reset();
  const std::string path = JoinPath(dir.path, name);
  // The held directory must still have its path: where the system resolves
  // a relative open by the directory's path (wine does), or has no such open
  // and the path is used, a directory renamed away must not lead to the one
  // put under its name.
  if (!Intact(dir)) return kPathNotFound;
  HANDLE h = INVALID_HANDLE_VALUE;
  DWORD err = 0;
  if (!OpenBeside(dir.handle, Wide(name), &h, &err)) {
    h = OpenEntry(Wide(path), READ_CONTROL | FILE_READ_ATTRIBUTES);
    err = GetLastError();
  }
  if (h == INVALID_HANDLE_VALUE) return DosError(err);
  out->reset(new Node{path, h});
  return 0;
}

namespace {

int DescribeHandle(HANDLE handle, NodeInfo* info) {
  BY_HANDLE_FILE_INFORMATION file;
  if (!GetFileInformationByHandle(handle, &file)) return LastError();
  info->kind = KindOfHandle(handle);
  if (!OwnerOf(handle, &info->owner, &info->system_owner)) return kAccessDenied;
  info->names = file.nNumberOfLinks;
  // Who besides the owner may change a directory's entries lies in its
  // access list, which this layer does not read.
  info->others_may_change = false;
  info->sticky = false;
  info->read_only = (file.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  info->id = {file.dwVolumeSerialNumber, (static_cast<std::uint64_t>(file.nFileIndexHigh) << 32) | file.nFileIndexLow};
  return 0;
}

// A reparse point's data, as FSCTL_GET_REPARSE_POINT gives it (the SDK keeps
// this layout in a driver header).
struct ReparseData {
  ULONG tag;
  USHORT length;
  USHORT reserved;
  USHORT substitute_offset;
  USHORT substitute_length;
  USHORT print_offset;
  USHORT print_length;
};
constexpr ULONG kSymlinkRelative = 1;

}  // namespace

int Describe(Node& node, NodeInfo* info) { return DescribeHandle(node.handle, info); }

int Describe(Directory& dir, NodeInfo* info) { return DescribeHandle(dir.handle, info); }

int Describe(File& file, NodeInfo* info) { return DescribeHandle(file.handle, info); }

int ReadLink(Node& link, std::string* target) {
  alignas(ULONG) unsigned char buffer[MAXIMUM_REPARSE_DATA_BUFFER_SIZE];
  DWORD got = 0;
  if (!DeviceIoControl(link.handle, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer, sizeof buffer, &got, nullptr) ||
      got < sizeof(ReparseData)) {
    return kPathNotFound;
  }
  ReparseData head;
  std::memcpy(&head, buffer, sizeof head);
  // A symbolic link's names follow its flags; a junction's follow at once.
  std::size_t names = sizeof head;
  ULONG flags = 0;
  if (head.tag == IO_REPARSE_TAG_SYMLINK) {
    std::memcpy(&flags, buffer + sizeof head, sizeof flags);
    names += sizeof flags;
  } else if (head.tag != IO_REPARSE_TAG_MOUNT_POINT) {
    return kPathNotFound;
  }
  const std::size_t from = names + head.substitute_offset;
  if (from + head.substitute_length > got || head.substitute_length == 0) return kPathNotFound;
  std::wstring name(head.substitute_length / sizeof(wchar_t), L'\0');
  std::memcpy(name.data(), buffer + from, head.substitute_length);
  *target = HostPath(name);
  // An absolute target keeps the system's prefix, which OpenStart takes off;
  // a relative one is walked from the link's directory.
  if ((flags & kSymlinkRelative) == 0 && target->rfind("/?\?/", 0) != 0 && target->find(':') == std::string::npos) {
    return kPathNotFound;
  }
  return 0;
}

int HoldDirectory(Node& node, DirectoryHandle* out) {
  out->reset();
  HANDLE copy;
  if (!DuplicateHandle(GetCurrentProcess(), node.handle, GetCurrentProcess(), &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    return LastError();
  }
  auto dir = std::make_shared<Directory>();
  dir->path = node.path;
  dir->handle = copy;
  *out = std::move(dir);
  return 0;
}

int Reopen(Node& node, bool writing, FileHandle* out) {
  out->reset();
  const DWORD access = writing ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  // The held entry itself, opened again by its handle; where the system
  // cannot, by its path, taken only when it is still the held entry.
  HANDLE h = ReOpenFile(node.handle, access, kShareAll, 0);
  if (h == INVALID_HANDLE_VALUE) {
    h = CreateFileW(Wide(node.path).c_str(), access, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                    nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError();
  }
  // Either way only the held file itself is taken (wine reopens by path).
  if (!SameFile(h, node.handle)) {
    CloseHandle(h);
    return kAccessDenied;
  }
  if (KindOfHandle(h) != EntryKind::Regular) {
    CloseHandle(h);
    return kAccessDenied;
  }
  out->reset(new File{h});
  return 0;
}

bool OpenWithoutLinks(Directory&, const std::string&, DirectoryHandle*, int*) { return false; }

std::string RunningUser() { return ProcessUser(); }

void UseSingleNameWalk(bool) {}
void StepBeforeReplaceRename(std::function<void()>) {}

int Open(Directory& dir, const std::string& name, OpenMode mode, FileHandle* out) {
  out->reset();
  if (!Intact(dir)) return kAccessDenied;
  return OpenPath(JoinPath(dir.path, name), mode, out);
}

int Duplicate(File& file, FileHandle* out) {
  HANDLE copy;
  if (!DuplicateHandle(GetCurrentProcess(), file.handle, GetCurrentProcess(), &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    return LastError();
  }
  out->reset(new File{copy});
  return 0;
}

int DeleteIfSame(Directory& dir, const std::string& name, FileId id) {
  return Intact(dir) ? DeleteIfSamePath(JoinPath(dir.path, name), id) : 0;
}

int MayWrite(Directory& dir, const std::string& name) {
  return Intact(dir) ? MayWritePath(JoinPath(dir.path, name)) : kAccessDenied;
}

bool HeldElsewhere(Directory& dir, const std::string& name) {
  HANDLE h = CreateFileW(Wide(JoinPath(dir.path, name)).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return false;
  }
  DWORD err = GetLastError();
  return err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION;
}

bool ReadOnly(File& file) {
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileInformationByHandle(file.handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool StillNamed(File& file, Directory& dir, const std::string& name) {
  return Intact(dir) && StillNamedPath(file, JoinPath(dir.path, name));
}

// The read-only mark is asked above this layer, of every file it writes.
int StillWritable(File& file, Directory& dir, const std::string& name) {
  return StillNamed(file, dir, name) ? 0 : kFileNotFound;
}

int Delete(Directory& dir, const std::string& name) {
  return Intact(dir) ? DeletePath(JoinPath(dir.path, name)) : kAccessDenied;
}

int Rename(Directory& from_dir, const std::string& from, Directory& to_dir, const std::string& to) {
  if (!Intact(from_dir) || !Intact(to_dir)) return kAccessDenied;
  return RenamePath(JoinPath(from_dir.path, from), JoinPath(to_dir.path, to));
}

// The replaced file's security descriptor (owner, list) is kept by
// ReplaceFileW itself; a planted file in a shared directory cannot be told
// here, so `keep` asks nothing more of this host.
int Replace(FileHandle& scratch, Directory& from_dir, const std::string& from, Directory& to_dir,
            const std::string& to, File* replaced, Keep, bool* changed) {
  // Each move here either takes the target's place or fails leaving it.
  *changed = false;
  // On the disk before anything moves.
  const bool flushed = FlushFileBuffers(scratch->handle) != 0;
  const int flush_code = flushed ? 0 : LastError();
  // The scratch name must still name the file this run wrote: another
  // program's file put in its place is never moved over the target, and a
  // target that no longer names the file the run holds is left alone.
  const bool ours = Intact(to_dir) && StillNamed(*scratch, from_dir, from) &&
                    (replaced == nullptr || StillNamed(*replaced, to_dir, to));
  const FileId id = IdOf(*scratch);
  // The move needs the file closed: ReplaceFileW shares it with no writer.
  Close(scratch);
  if (!flushed) return flush_code;
  if (!ours) return kAccessDenied;
  const std::string source = JoinPath(from_dir.path, from);
  const std::string target = JoinPath(to_dir.path, to);
  if (KindOfPath(target) == EntryKind::Missing) {
    // Nothing to keep attributes from: the file, opened again and checked to
    // be the scratch file, is renamed by its handle.
    HANDLE h = CreateFileW(Wide(source).c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError();
    File reopened{h};
    const int code = IdOf(reopened) == id ? 0 : kAccessDenied;
    bool renamed = code == 0 && RenameByHandle(h, FullPath(Wide(target)));
    CloseHandle(h);
    *changed = renamed;
    if (code != 0 || renamed) return code;
    // Another volume, or a system without renames by handle.
  }
  const int code = ReplacePath(source, target);
  *changed = code == 0;
  return code;
}

/*** Writing files ***/

// No unnamed files here: new files are written through a scratch name and
// Replace, whose move by handle renames without replacing.
int CreateUnnamed(Directory&, const std::string&, FileHandle* out) {
  out->reset();
  return 0;
}

int Link(File&) { return kAccessDenied; }

int CopyData(File& from, File& to, std::uint64_t length) {
  std::vector<char> chunk(1 << 16);
  for (std::uint64_t at = 0; at < length;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), length - at));
    std::size_t got = 0;
    if (int code = ReadAt(from, chunk.data(), want, at, &got)) return code;
    if (got == 0) return kDiskReadError;
    std::size_t put = 0;
    if (int code = Seek(to, at)) return code;
    if (int code = Write(to, chunk.data(), got, &put)) return code;
    at += got;
  }
  return Truncate(to, length);
}

bool KeepsOwner(File&) { return true; }

std::string OwnerName(File& file) {
  std::string owner;
  bool system = false;
  return OwnerOf(file.handle, &owner, &system) ? owner : "";
}

int SpaceOf(File& file, std::uint64_t* size, std::uint64_t* held) {
  FILE_STANDARD_INFO info{};
  if (!GetFileInformationByHandleEx(file.handle, FileStandardInfo, &info, sizeof info)) return LastError();
  *size = static_cast<std::uint64_t>(info.EndOfFile.QuadPart);
  *held = static_cast<std::uint64_t>(info.AllocationSize.QuadPart);
  return 0;
}

bool List(Directory& dir, std::vector<std::string>* names) { return ListPath(dir.path, names); }

EntryKind KindOf(Directory& dir, const std::string& name) { return KindOfPath(JoinPath(dir.path, name)); }

}  // namespace dos::hostfs
