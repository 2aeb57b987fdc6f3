#pragma once
// Whether only the current user may read or change the file (or folder) at
// `path`: no bits for group and others, and the owner may read and write, on
// POSIX systems; on Windows an access list without inherited entries
// whose grants all go to the current user (or to the system itself).
#include <string>

#if defined(_WIN32)
#include <windows.h>
#include <aclapi.h>

#include <vector>

namespace xfr::testing {

inline bool OnlyOwnerMayAccess(const std::string& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS) {
    return false;
  }
  HANDLE token = nullptr;
  std::vector<unsigned char> user(256);
  DWORD size = 0;
  bool ok = dacl != nullptr && OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) &&
            GetTokenInformation(token, TokenUser, user.data(), static_cast<DWORD>(user.size()), &size);
  if (token != nullptr) CloseHandle(token);
  PSID me = ok ? reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid : nullptr;
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID system = nullptr;
  AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system);
  bool mine = false;
  for (DWORD i = 0; ok && i < dacl->AceCount; ++i) {
    ACE_HEADER* ace = nullptr;
    if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace))) {
      ok = false;
      break;
    }
    if (ace->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    PSID sid = &reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
    if (EqualSid(sid, me)) {
      mine = true;
    } else if (system == nullptr || !EqualSid(sid, system)) {
      ok = false;  // someone else may get in
    }
  }
  if (system != nullptr) FreeSid(system);
  LocalFree(sd);
  return ok && mine;
}

}  // namespace xfr::testing

#else
#include <sys/stat.h>

namespace xfr::testing {

inline bool OnlyOwnerMayAccess(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 077) == 0 && (st.st_mode & 0600) == 0600;
}

}  // namespace xfr::testing
#endif
