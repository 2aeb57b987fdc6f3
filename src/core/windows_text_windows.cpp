/*
 * Converts text between UTF-8 and the system's UTF-16, and builds readable messages from Windows
 * error codes with the same conversion.
 */
#include <windows.h>

#include "core/windows_text.h"

namespace xfr {

std::wstring Widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  // This first call, given no buffer, only measures; as the length is passed explicitly, n counts
  // no terminator.
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()),
                                    nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

std::string WindowsErrorText(unsigned long error) {
  wchar_t* text = nullptr;
  // ALLOCATE_BUFFER makes the system allocate the message and store its address in text, hence the
  // cast here and LocalFree below. IGNORE_INSERTS leaves placeholders such as %1 alone, as no
  // arguments are passed.
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<wchar_t*>(&text),
      0, nullptr);
  std::string s = n > 0 && text != nullptr ? Narrow(std::wstring_view(text, n)) : "";
  if (text != nullptr) LocalFree(text);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.'))
    s.pop_back();
  if (s.empty()) return "Windows error " + std::to_string(error);
  // A second capital marks an abbreviation, which is kept: "The network" becomes "the network",
  // "DNS name" stays.
  if (s.size() > 1 && s[0] >= 'A' && s[0] <= 'Z' && !(s[1] >= 'A' && s[1] <= 'Z'))
    s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s + " (Windows error " + std::to_string(error) + ")";
}

}  // namespace xfr
