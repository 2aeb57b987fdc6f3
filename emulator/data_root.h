#pragma once
// Every file the emulator touches lies under one directory, the data root.
// Names and prefixes arrive from requests, so each is checked before use.
#include <filesystem>
#include <string_view>

namespace xfr::emulator {

// The directory that a prefix names under root. Refuses (ApiError 400
// "InvalidArgument", naming `field`) absolute prefixes, ".." components, NUL
// bytes, and prefixes whose existing part resolves (through symbolic links) to
// a place outside root. The directory itself need not exist.
std::filesystem::path ResolveUnderRoot(const std::filesystem::path& root,
                                       std::string_view prefix,
                                       std::string_view field = "Prefix");

// Whether p, with symbolic links resolved as far as it exists, lies in root.
bool StaysUnderRoot(const std::filesystem::path& root, const std::filesystem::path& p);

}  // namespace xfr::emulator
