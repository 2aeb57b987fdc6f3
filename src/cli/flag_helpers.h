#pragma once
// Flag helpers shared by every command: flags declared with a sentinel default
// that means "not given", and the resolution of each option against the record
// read from the --config-path file.
//
// Life of one option: registration binds the flag to an optional member (made
// present, holding the sentinel); parsing overwrites the sentinel; the pre-run
// step calls Checkout...Var with the file record's member, after which the
// member is absent when the option was given nowhere (and so is not sent).
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/parser.h"

namespace xfr::cli {

inline constexpr const char* kUndefined = "undefined";
inline constexpr int32_t kUndefinedInt32 = -9999;
inline constexpr int64_t kUndefinedInt64 = -9999;

inline constexpr int64_t Mb = 1048576;
inline constexpr int64_t Gb = 1073741824;

// The result of commands without a result of their own: printed as "Data": {}.
const std::map<std::string, std::string>& EmptyBody();

// Flags with short forms (global ones) and free defaults.
inline void StringVarPlus(Command& cmd, std::string* p, const std::string& name,
                          char shorthand, const std::string& value, const std::string& usage) {
  StringVar(cmd.flags, p, name, shorthand, value, usage);
}
inline void BoolVarPlus(Command& cmd, bool* p, const std::string& name, char shorthand,
                        bool value, const std::string& usage) {
  BoolVar(cmd.flags, p, name, shorthand, value, usage);
}
inline void Int32VarPlus(Command& cmd, int32_t* p, const std::string& name, char shorthand,
                         int32_t value, const std::string& usage) {
  Int32Var(cmd.flags, p, name, shorthand, value, usage);
}
inline void Int64VarPlus(Command& cmd, int64_t* p, const std::string& name, char shorthand,
                         int64_t value, const std::string& usage) {
  Int64Var(cmd.flags, p, name, shorthand, value, usage);
}

// Local option flags: long name only, sentinel default, and a one-line help
// text (the flag's name when none is given). The member is made present first;
// it must not move afterwards (options records live behind a pointer owned by
// their command).
void RegisterStringVarPlus(Command& cmd, const std::string& name,
                           std::optional<std::string>& option, std::string_view usage = {});
void RegisterInt32VarPlus(Command& cmd, const std::string& name, std::optional<int32_t>& option,
                          std::string_view usage = {});
void RegisterInt64VarPlus(Command& cmd, const std::string& name, std::optional<int64_t>& option,
                          std::string_view usage = {});
void RegisterBoolVarPlus(Command& cmd, const std::string& name, std::optional<bool>& option,
                         bool default_value = false, std::string_view usage = {});
inline void RegisterBoolVarPlus(Command& cmd, const std::string& name,
                                std::optional<bool>& option, const char* usage) {
  RegisterBoolVarPlus(cmd, name, option, false, usage);
}

// A sentinel (or absent) option takes the file's member, which may be absent.
void CheckoutStringVar(std::optional<std::string>& option,
                       const std::optional<std::string>& config_option);
void CheckoutInt32Var(std::optional<int32_t>& option, const std::optional<int32_t>& config_option);
void CheckoutInt64Var(std::optional<int64_t>& option, const std::optional<int64_t>& config_option);
// A false option takes the file's value when it has one, else stays a present
// false; a true option stays true.
void CheckoutBoolVar(std::optional<bool>& option, const std::optional<bool>& config_option);

template <class T>
void AssignSliceIfNil(std::optional<std::vector<T>>& dst,
                      const std::optional<std::vector<T>>& src) {
  if (!dst && src) dst = src;
}

std::vector<std::string> RemoveDuplicates(const std::vector<std::string>& list);
// Splits at every delimiter and trims each part; empty parts are kept.
std::vector<std::string> SplitPlus(std::string_view s, std::string_view delimiter);
// Signed decimal text (64-bit range) kept to its low 32 bits; failure is tagged
// "ConvertErr" with "<str> - <reason>".
std::optional<int32_t> StrconvInt32(const std::string& str);

inline std::string SafeDerefString(const std::optional<std::string>& p) {
  return p ? *p : std::string();
}
template <class T>
T DerefOrZero(const std::optional<T>& p) {
  return p ? *p : T{};
}
inline bool IsEnabled(const std::optional<bool>& p) { return p && *p; }
inline bool IsDisabled(const std::optional<bool>& p) { return p && !*p; }

}  // namespace xfr::cli
