#pragma once
// Connection settings: the one BaseOptions record of a run and the
// configuration file in the home directory; the file reading and JSON
// decoding that the --config-path loader (cli/load_config.h) shares.
//
// Precedence per connection field: a non-empty flag, then a non-empty value of
// the configuration file, then the environment variable.
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "cli/envelope.h"
#include "cli/run_context.h"
#include "codec/convert.h"
#include "codec/fields.h"
#include "core/error.h"

namespace xfr::cli {

struct BaseOptions {
  std::string Endpoint;
  std::string Userid;
  std::string AccessKeySecret;
  std::string AccessKeyId;
  std::string RegionId;
  std::string ConfigPath;  // never stored in the configuration file
  std::string LogDir;      // never stored in the configuration file

  // The configuration file's keys, in the order auth-config writes them.
  static constexpr auto Fields() {
    using R = BaseOptions;
    return ::xfr::codec::FieldList{codec::Field("Endpoint", &R::Endpoint), codec::Field("Userid", &R::Userid),
                      codec::Field("AccessKeySecret", &R::AccessKeySecret),
                      codec::Field("AccessKeyId", &R::AccessKeyId),
                      codec::Field("RegionId", &R::RegionId)};
  }
};

inline constexpr const char* kConfigFileName = ".xfrutilconfig";

// Named profiles: files in the configuration file's format, in a folder
// beside it in the same home, one per name. XFR_PROFILE picks one; unset or
// empty, the configuration file is used as it always was.
inline constexpr const char* kProfileFolderName = ".xfrutilconfig.d";
inline constexpr const char* kProfileVariable = "XFR_PROFILE";
inline constexpr size_t kMaxProfileNameBytes = 64;

// The home directory: $HOME, else $USERPROFILE, else what the user database
// gives, without a trailing separator; "" when there is none.
std::string HomeDirectory(const RunContext& ctx);

// $HOME (or $USERPROFILE when HOME is empty) joined with ".xfrutilconfig";
// when both are empty, the home directory that the user database gives. Empty
// when there is no home at all: never a name relative to the working
// directory, where anyone may have left a file that picks the endpoint.
std::string GetConfigFilePath(const RunContext& ctx);

// The folder of the profiles in the home ("" without a home).
std::string GetProfileFolder(const RunContext& ctx);

// Why `name` cannot name a profile, or "" when it can: a profile name is 1 to
// 64 ASCII letters, digits, "-", "_" and ".", starting with a letter or a
// digit, not ending with ".", and not a name Windows keeps for a device
// (CON, NUL, COM1, ...), so that it is the same plain file name everywhere.
std::string ProfileNameFault(std::string_view name);

// The file a run's settings come from and auth-config writes.
struct ConfigFile {
  std::string path;     // "" when there is no home
  std::string profile;  // the selected profile; "" for .xfrutilconfig
};

// The configuration file, or the profile that XFR_PROFILE names. Throws an
// "InvalidProfile" failure naming the variable for a name that is not a plain
// word (ProfileNameFault), or for a profile when there is no home to hold it.
ConfigFile SelectConfigFile(const RunContext& ctx);

// Where each connection setting of a run came from, in words: "flag
// --endpoint", "variable XFR_ENDPOINT", or the path of the file; "" when it
// is set nowhere.
struct SettingSources {
  std::string Endpoint;
  std::string Userid;
  std::string AccessKeyId;
  std::string AccessKeySecret;
};

// Fills the empty Endpoint, Userid, AccessKeyId and AccessKeySecret from the
// configuration file (none without a home), then from XFR_* variables. An unreadable or malformed
// file, or one that is no regular file of at most 1 MiB, throws its raw
// failure (untagged). A selected profile must exist: a missing one is a
// "ProfileNotFound" failure naming the profile and the path, never a quiet
// fall-back to other settings. `sources`, when given, learns where each
// setting came from. `file_failure`, when given, receives the failure of a
// file that cannot be used instead, and the settings are resolved without it.
void CheckoutBaseOption(const RunContext& ctx, BaseOptions& options,
                        SettingSources* sources = nullptr,
                        std::exception_ptr* file_failure = nullptr);

// A key id as listings and diagnoses show it: the mask of the command log
// with the last four characters after it ("******Q7XZ"); a short id is
// masked whole.
std::string MaskKeyId(std::string_view key_id);

// The whole file, which must be a regular file of at most 1 MiB; throws
// xfr::Error naming the path and the reason otherwise.
std::string ReadWholeFile(const std::string& path);

// Decodes a configuration or parameter file's JSON into `out` (keys matched
// without regard to case, unknown keys ignored, null clears). These files hold
// secrets, so a syntax failure names the position but never quotes the text.
template <class R>
void DecodeConfigFile(const std::string& text, R& out);

// The longest line read from standard input: answers to prompts are short.
inline constexpr size_t kMaxAnswerBytes = size_t{64} << 10;

// Writes the prompt, reads one line, returns it trimmed. A line longer than
// kMaxAnswerBytes throws an InvalidInput failure naming the question. End of input or a
// read failure returns whatever was read.
std::string ReadInput(RunContext& ctx, std::string_view prompt);
// The same, without echo when standard input is a terminal.
std::string ReadSecretInput(RunContext& ctx, std::string_view prompt);
// Like ReadInput and ReadSecretInput, but nullopt when input ended (or failed)
// before anything of the line was read, so a missing answer can be told from
// an empty one.
std::optional<std::string> ReadAnswer(RunContext& ctx, std::string_view prompt);
std::optional<std::string> ReadSecretAnswer(RunContext& ctx, std::string_view prompt);

template <class R>
void DecodeConfigFile(const std::string& text, R& out) {
  codec::DecodeConfigJson(text, out);
}

}  // namespace xfr::cli
