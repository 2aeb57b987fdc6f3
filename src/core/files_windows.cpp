#include <windows.h>

#include <aclapi.h>

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <memory>
#include <vector>

#include "core/files.h"
#include "core/windows_text.h"

namespace xfr {
namespace {

// The errno of the Windows errors that have one, so that the common failures
// read as they do on other systems ("no such file or directory").
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    default:
      return 0;
  }
}

// The reason for a Windows error, in words.
std::string Reason(DWORD error) {
  if (int err = ErrnoOf(error)) return SystemReason(err);
  return WindowsErrorText(error);
}

Error SysError(const std::string& op, const std::string& path, DWORD error) {
  return Error(op + " " + path + ": " + Reason(error));
}

struct HandleCloser {
  void operator()(HANDLE h) const {
    if (h != INVALID_HANDLE_VALUE && h != nullptr) CloseHandle(h);
  }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// Opens `path` for `access` without ever waiting: device names (CON, NUL,
// COM1) and pipes open at once and are then refused by kind.
Handle OpenPath(const std::wstring& path, DWORD access, DWORD disposition, DWORD flags = 0) {
  HANDLE h = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
  return Handle(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

// "" for a regular file, else what it is, as the error text names it.
std::string KindOf(HANDLE h) {
  switch (GetFileType(h)) {
    case FILE_TYPE_DISK: {
      BY_HANDLE_FILE_INFORMATION info{};
      if (GetFileInformationByHandle(h, &info) &&
          (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return "a directory";
      }
      return "";
    }
    case FILE_TYPE_CHAR:
      return "a character device";
    case FILE_TYPE_PIPE:
      return "a named pipe";
    default:
      return "of an unknown kind";
  }
}

// What a path names when Windows takes it for a device rather than a file:
// the reserved names (CON, NUL, COM1; in any folder on older systems) and
// paths under \\.\ such as a pipe (\\.\pipe\name). "" for a path of the file
// system. Such a path is refused before it is opened: opening a pipe or a
// port can wait.
std::string DeviceKindOfFullPath(std::wstring full) {
  for (auto& c : full) {
    if (c == L'/') c = L'\\';
  }
  if (full.size() < 4 || full.compare(0, 4, L"\\\\.\\") != 0) return "";
  const std::wstring rest = full.substr(4);
  // \\.\C:\... is the drive's own file system.
  if (rest.size() >= 2 && rest[1] == L':' && (rest.size() == 2 || rest[2] == L'\\')) return "";
  if (_wcsnicmp(rest.c_str(), L"pipe\\", 5) == 0) return "a named pipe";
  return "a device";
}

std::string DeviceKind(const std::wstring& path) {
  if (std::string kind = DeviceKindOfFullPath(path); !kind.empty()) return kind;
  DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return "";
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
  full.resize(n);
  return DeviceKindOfFullPath(full);
}

// Windows says "path not found" where a folder on the way is a file; other
// systems say "not a directory", which is no absence.
bool AFolderOnTheWayIsAFile(std::wstring path) {
  while (true) {
    const size_t cut = path.find_last_of(L"/\\");
    if (cut == std::wstring::npos || cut == 0) return false;
    path.resize(cut);
    if (path.size() == 2 && path[1] == L':') return false;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  }
}

// The failure of `op` on `path` for the Windows error `error`.
Error PathError(const std::string& op, const std::string& path, DWORD error) {
  if (error == ERROR_PATH_NOT_FOUND && AFolderOnTheWayIsAFile(Widen(path)))
    return Error(op + " " + path + ": " + SystemReason(ENOTDIR));
  return SysError(op, path, error);
}

Error NotRegular(const std::string& path, const std::string& kind) {
  return Error("open " + path + ": not a regular file (it is " + kind + ")");
}

// An access-control list that grants the current user alone full access to
// the object, and nothing to anyone else (no inherited entries): the Windows
// form of mode 0600.
// The current user's TOKEN_USER (its SID with it); empty when it cannot be read.
std::vector<unsigned char> CurrentUser() {
  std::vector<unsigned char> user;
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return user;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  user.resize(size);
  if (size == 0 || !GetTokenInformation(token, TokenUser, user.data(), size, &size)) user.clear();
  CloseHandle(token);
  return user;
}

class OwnerOnlySecurity {
 public:
  OwnerOnlySecurity() : user_(CurrentUser()) {
    if (user_.empty()) return;
    PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
    const DWORD acl_size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid);
    acl_.resize(acl_size);
    auto* acl = reinterpret_cast<PACL>(acl_.data());
    if (!InitializeAcl(acl, acl_size, ACL_REVISION) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) ||
        !InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
      return;
    }
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
    ok_ = true;
  }
  bool ok() const { return ok_; }
  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

 private:
  std::vector<unsigned char> user_;
  std::vector<unsigned char> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
  bool ok_ = false;
};

}  // namespace

bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }
char PathSeparatorAfter(const std::string& dir) {
  return dir.find('\\') == std::string::npos && dir.find('/') != std::string::npos ? '/' : '\\';
}

std::optional<std::string> ReadRegularFile(const std::string& path, bool absent_ok,
                                           size_t max_bytes, std::string_view what) {
  if (std::string kind = DeviceKind(Widen(path)); !kind.empty()) throw NotRegular(path, kind);
  Handle h = OpenPath(Widen(path), GENERIC_READ, OPEN_EXISTING);
  if (!h) {
    const DWORD error = GetLastError();
    const bool on_a_file = error == ERROR_PATH_NOT_FOUND && AFolderOnTheWayIsAFile(Widen(path));
    if (absent_ok && !on_a_file && ErrnoOf(error) == ENOENT) return std::nullopt;
    throw PathError("open", path, error);
  }
  if (std::string kind = KindOf(h.get()); !kind.empty()) throw NotRegular(path, kind);
  auto too_large = [&](const std::string& size) {
    return Error("read " + path + ": the file is larger than " + std::to_string(max_bytes >> 20) +
                 " MiB (" + size + "); " + std::string(what));
  };
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(h.get(), &size)) throw SysError("stat", path, GetLastError());
  if (static_cast<uint64_t>(size.QuadPart) > max_bytes)
    throw too_large(std::to_string(size.QuadPart) + " bytes");
  // The size can change after the check: never read more than the limit.
  std::string out;
  char buf[65536];
  while (true) {
    DWORD n = 0;
    if (!ReadFile(h.get(), buf, sizeof buf, &n, nullptr)) {
      throw SysError("read", path, GetLastError());
    }
    if (n == 0) break;
    out.append(buf, n);
    if (out.size() > max_bytes) throw too_large("it grew while being read");
  }
  return out;
}

void AppendToRegularFile(const std::string& path, std::string_view text, unsigned) {
  if (std::string kind = DeviceKind(Widen(path)); !kind.empty()) throw NotRegular(path, kind);
  // FILE_APPEND_DATA alone: every write lands at the end, as O_APPEND. A link
  // (a reparse point) is opened itself, not what it names, and refused.
  Handle h = OpenPath(Widen(path), FILE_APPEND_DATA | SYNCHRONIZE, OPEN_ALWAYS,
                      FILE_FLAG_OPEN_REPARSE_POINT);
  if (!h) throw SysError("open", path, GetLastError());
  if (std::string kind = KindOf(h.get()); !kind.empty()) throw NotRegular(path, kind);
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &tag, sizeof tag) &&
      (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    throw NotRegular(path, "a symbolic link");
  }
  size_t done = 0;
  while (done < text.size()) {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(text.size() - done, 1u << 30));
    if (!WriteFile(h.get(), text.data() + done, want, &n, nullptr) || n == 0) break;
    done += n;  // best effort once the file is open
  }
}

namespace {

// After CreateDirectoryW of `path` failed with `error`: returns when a folder
// is there already, throws the failure otherwise.
void AcceptFolderThere(const std::string& path, DWORD error) {
  if (error == ERROR_ALREADY_EXISTS) {
    const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      return;
    throw Error("mkdir " + path + ": " + SystemReason(ENOTDIR));
  }
  throw SysError("mkdir", path, error);
}

}  // namespace

void MakeDirectories(const std::string& dir) {
  size_t pos = 0;
  // A drive ("C:") or a share (\\server\share) is there or not; it is never made.
  if (dir.size() >= 2 && dir[1] == ':') pos = 2;
  if (dir.size() >= 2 && IsPathSeparator(dir[0]) && IsPathSeparator(dir[1])) {
    size_t parts = 0;
    pos = 2;
    while (pos < dir.size() && parts < 2) {
      if (IsPathSeparator(dir[pos])) ++parts;
      if (parts < 2) ++pos;
    }
  }
  while (pos <= dir.size()) {
    size_t next = pos;
    while (next < dir.size() && !IsPathSeparator(dir[next])) ++next;
    const std::string path = dir.substr(0, next);
    const bool empty_part = next == pos;
    pos = next + 1;
    if (empty_part) continue;  // a leading or doubled separator
    if (!CreateDirectoryW(Widen(path).c_str(), nullptr)) AcceptFolderThere(path, GetLastError());
  }
}

void MakePrivateDirectory(const std::string& dir) {
  size_t cut = dir.size();
  while (cut > 0 && !IsPathSeparator(dir[cut - 1])) --cut;
  if (cut > 1) MakeDirectories(dir.substr(0, cut - 1));
  OwnerOnlySecurity owner_only;
  if (!owner_only.ok()) throw Error("mkdir " + dir + ": cannot make an owner-only access list");
  if (!CreateDirectoryW(Widen(dir).c_str(), owner_only.attributes()))
    AcceptFolderThere(dir, GetLastError());
}

std::string OthersWhoMayRead(const std::string& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  const DWORD got = GetNamedSecurityInfoW(Widen(path).c_str(), SE_FILE_OBJECT,
                                          DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                          nullptr, &sd);
  if (got != ERROR_SUCCESS) throw SysError("stat", path, got);
  std::unique_ptr<void, decltype(&LocalFree)> hold(sd, &LocalFree);
  if (dacl == nullptr) return "everyone (the file has no access list)";
  std::vector<unsigned char> user = CurrentUser();
  PSID me = user.empty() ? nullptr : reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  std::string others;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    ACE_HEADER* ace = nullptr;
    if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace)) || ace->AceType != ACCESS_ALLOWED_ACE_TYPE)
      continue;
    auto* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace);
    if ((allowed->Mask & (FILE_READ_DATA | GENERIC_READ | GENERIC_ALL)) == 0) continue;
    PSID sid = &allowed->SidStart;
    // The system and the machine's administrators may read every file.
    if ((me != nullptr && EqualSid(sid, me)) || IsWellKnownSid(sid, WinLocalSystemSid) ||
        IsWellKnownSid(sid, WinBuiltinAdministratorsSid)) {
      continue;
    }
    wchar_t name[256], domain[256];
    DWORD name_size = 256, domain_size = 256;
    SID_NAME_USE use;
    std::string who = "an unnamed account";
    if (LookupAccountSidW(nullptr, sid, name, &name_size, domain, &domain_size, &use)) {
      who = domain_size > 0 && domain[0] != L'\0' ? Narrow(domain) + "\\" + Narrow(name)
                                                  : Narrow(name);
    }
    if (others.find(who) != std::string::npos) continue;
    others += others.empty() ? who : ", " + who;
  }
  return others;
}

bool Exists(const std::string& path) {
  // A device is there; reading it is refused by kind.
  if (!DeviceKind(Widen(path)).empty()) return true;
  if (GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD error = GetLastError();
  // An entry that the file system lists but gives no attributes for (a POSIX
  // named pipe or device on a drive mapped from another system) is there as
  // well: reading it is refused by kind.
  if (error == ERROR_INVALID_PARAMETER) {
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(Widen(path).c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      FindClose(search);
      return true;
    }
  }
  if (error == ERROR_PATH_NOT_FOUND && AFolderOnTheWayIsAFile(Widen(path)))
    throw PathError("stat", path, error);
  if (ErrnoOf(error) == ENOENT) return false;
  throw SysError("stat", path, error);
}

void WriteFileAtomic(const std::string& path, std::string_view content, unsigned mode) {
  // Owner-only permissions become an access list for the current user alone,
  // set when the file is made, so there is no moment when others may read it.
  OwnerOnlySecurity owner_only;
  const bool private_file = (mode & 077) == 0;
  if (private_file && !owner_only.ok()) {
    throw SysError("chmod", path, GetLastError());
  }
  std::wstring tmp;
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
    tmp = Widen(path + ".tmp" + std::to_string(GetCurrentProcessId()) + "." +
                std::to_string(GetTickCount64() % 1000000 + static_cast<unsigned>(attempt)));
    h = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, private_file ? owner_only.attributes() : nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (h == INVALID_HANDLE_VALUE) throw SysError("open", path, GetLastError());
  auto fail = [&](const char* op, DWORD error) {
    CloseHandle(h);
    DeleteFileW(tmp.c_str());
    return SysError(op, path, error);
  };
  size_t done = 0;
  while (done < content.size()) {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(content.size() - done, 1u << 30));
    if (!WriteFile(h, content.data() + done, want, &n, nullptr)) throw fail("write", GetLastError());
    done += n;
  }
  if (!FlushFileBuffers(h)) throw fail("sync", GetLastError());
  if (!CloseHandle(h)) {
    const DWORD error = GetLastError();
    DeleteFileW(tmp.c_str());
    throw SysError("close", path, error);
  }
  // Replaces the old file in one step; WRITE_THROUGH returns once it is on disk.
  if (!MoveFileExW(tmp.c_str(), Widen(path).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    DeleteFileW(tmp.c_str());
    throw SysError("rename", path, error);
  }
}

}  // namespace xfr
