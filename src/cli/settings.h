#pragma once
// Connection settings: the one BaseOptions record of a run and the
// configuration file in the home directory; the file reading and JSON
// decoding that the --config-path loader (cli/load_config.h) shares.
//
// Precedence per connection field: a non-empty flag, then a non-empty value of
// the configuration file, then the environment variable.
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

// $HOME (or $USERPROFILE when HOME is empty) joined with ".xfrutilconfig";
// when both are empty, the home directory that the user database gives. Empty
// when there is no home at all: never a name relative to the working
// directory, where anyone may have left a file that picks the endpoint.
std::string GetConfigFilePath(const RunContext& ctx);

// Fills the empty Endpoint, Userid, AccessKeyId and AccessKeySecret from the
// configuration file (none without a home), then from XFR_* variables. An unreadable or malformed
// file, or one that is no regular file of at most 1 MiB, throws its raw
// failure (untagged).
void CheckoutBaseOption(const RunContext& ctx, BaseOptions& options);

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
