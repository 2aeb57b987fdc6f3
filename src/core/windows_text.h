#pragma once
// Windows only: the program's text is UTF-8; the system's wide strings are
// UTF-16. (Built into the Windows program alone, see windows_text_windows.cpp.)
#include <string>
#include <string_view>

namespace xfr {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);
// The system's description of the error code (GetLastError), one line, in
// lower case at its start, without the final period: "the network name cannot
// be found".
std::string WindowsErrorText(unsigned long error);

}  // namespace xfr
