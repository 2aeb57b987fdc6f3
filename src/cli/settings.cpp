/*
 * Works out where a run's connection settings come from and fills them in, and also reads typed
 * answers from standard input. Each path starts from the home directory: SelectConfigFile turns it
 * into either the plain configuration file or a named profile's file, and CheckoutBaseOption reads
 * that file and merges it with flags and environment variables. An empty path means there is no
 * home, and callers test for it before touching the disk. Nothing is kept between calls; state
 * comes in through the RunContext. The prompt functions form their own chain, in which the secret
 * variants wrap ReadAnswer with echo control.
 */
#include "cli/settings.h"

#include <istream>
#include <ostream>

#include "cli/envelope.h"
#include "cli/flag_helpers.h"
#include "cli/parser.h"
#include "cli/root.h"
#include "codec/convert.h"
#include "core/error.h"
#include "core/files.h"
#include "core/strings.h"

namespace xfr::cli {

// Trailing separators are dropped only while more than one character is left, so "/home/ann//"
// becomes "/home/ann" but "/" stays "/" and is not mistaken for the "" that means no home.
std::string HomeDirectory(const RunContext& ctx) {
  std::string home = ctx.Env("HOME");
  if (home.empty()) home = ctx.Env("USERPROFILE");
  if (home.empty() && ctx.user_home) home = ctx.user_home();
  while (home.size() > 1 && IsPathSeparator(home.back())) home.pop_back();
  return home;
}

std::string GetConfigFilePath(const RunContext& ctx) {
  const std::string home = HomeDirectory(ctx);
  return home.empty() ? "" : JoinPath(home, kConfigFileName);
}

std::string GetProfileFolder(const RunContext& ctx) {
  const std::string home = HomeDirectory(ctx);
  return home.empty() ? "" : JoinPath(home, kProfileFolderName);
}

namespace {

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '_' || c == '.';
}

// The names Windows gives to devices in every folder, whatever follows a dot.
bool IsDeviceName(std::string_view name) {
  // Without a dot, find gives npos and substr keeps the whole name; "Nul.txt" is reduced to "nul".
  std::string stem = ToLowerAscii(name.substr(0, name.find('.')));
  static constexpr std::string_view kDevices[] = {"con", "prn", "aux", "nul"};
  for (std::string_view d : kDevices)
    if (stem == d) return true;
  // The length test comes first, so reading stem[3] stays in range. "com1.log" matches through its
  // stem "com1"; "com10" does not.
  return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) &&
         stem[3] >= '0' && stem[3] <= '9';
}

// Quotes a name for an error message. The name may be one that was just rejected, so it is cut to
// the length limit and its control characters are escaped before it is shown.
std::string ShownName(std::string_view name) {
  std::string scratch;
  const bool cut = name.size() > kMaxProfileNameBytes;
  std::string shown(EscapeControls(CutUtf8(name, kMaxProfileNameBytes), scratch));
  return "\"" + shown + (cut ? "...\"" : "\"");
}

}  // namespace

std::string ProfileNameFault(std::string_view name) {
  if (name.empty()) return "it is empty";
  if (name.size() > kMaxProfileNameBytes)
    return "it is longer than " + std::to_string(kMaxProfileNameBytes) + " characters";
  // The first character outside the allowed set decides the reason, so "a/b c" is reported for its
  // separator and not for its space.
  for (char c : name) {
    if (IsNameChar(c)) continue;
    // Where char is signed, a byte such as 0xC3 is negative and would pass the "< 0x20" test as a
    // control character; the cast keeps it at 195, which reaches the non-ASCII branch.
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\') return std::string("it holds a path separator (\"") + c + "\")";
    if (u < 0x20 || u == 0x7f) return "it holds a control character";
    if (u >= 0x80) return "it holds a character outside ASCII";
    return std::string("it holds \"") + c + "\"";
  }
  // The empty name was turned away at the top, which makes name[0] and name.back() valid here.
  if (name[0] == '.' || name[0] == '-') return std::string("it starts with \"") + name[0] + "\"";
  if (name.back() == '.') return "it ends with \".\"";
  if (IsDeviceName(name)) return "Windows keeps it for a device";
  return "";
}

ConfigFile SelectConfigFile(const RunContext& ctx) {
  const std::string name = ctx.Env(kProfileVariable);
  if (name.empty()) return {GetConfigFilePath(ctx), ""};
  // The name becomes a path component below, so it has to be checked before the join: "../x" stops
  // here at its slash and cannot lead out of the profile folder.
  if (std::string why = ProfileNameFault(name); !why.empty()) {
    throw ErrorfPlus("invalid profile name " + ShownName(name) + " (" + kProfileVariable +
                         "): " + why + "; a profile name is 1 to " +
                         std::to_string(kMaxProfileNameBytes) +
                         " letters, digits, \"-\", \"_\" and \".\", starting with a letter "
                         "or a digit",
                     "InvalidProfile");
  }
  const std::string folder = GetProfileFolder(ctx);
  if (folder.empty()) {
    throw ErrorfPlus("profile \"" + name + "\" (" + kProfileVariable +
                         ") cannot be used: there is no home directory to hold it (HOME and "
                         "USERPROFILE are empty and the user database names none)",
                     "InvalidProfile");
  }
  // Whether the file exists is not checked here; CheckoutBaseOption does that when it reads it.
  return {JoinPath(folder, name), name};
}

// Options and sources are changed only after the file step has succeeded or its failure has been
// handed over, so a throw leaves both as they were. file_failure is written only on failure; the
// caller must start it as null to tell the two outcomes apart.
void CheckoutBaseOption(const RunContext& ctx, BaseOptions& options, SettingSources* sources,
                        std::exception_ptr* file_failure) {
  const std::string env_userid = ctx.Env("XFR_USERID");
  const std::string env_endpoint = ctx.Env("XFR_ENDPOINT");
  const std::string env_key_id = ctx.Env("XFR_ACCESSKEYID");
  const std::string env_secret = ctx.Env("XFR_ACCESSKEYSECRET");

  BaseOptions file;
  ConfigFile config;
  try {
    config = SelectConfigFile(ctx);
    std::optional<std::string> text;
    if (!config.path.empty()) text = ReadInputFile(config.path, /*absent_ok=*/true);
    // An absent default file is normal and leaves `file` empty; absence is an error only when a
    // profile was asked for by name.
    if (!text && !config.profile.empty()) {
      throw ErrorfPlus("profile \"" + config.profile + "\" (" + kProfileVariable +
                           ") does not exist: there is no file " + config.path + "; \"" +
                           kProgramName + " auth-config\" with " + kProfileVariable + "=" +
                           config.profile + " makes it",
                       "ProfileNotFound");
    }
    if (text) DecodeConfigFile(*text, file);
  } catch (const std::exception& e) {
    // The try block also covers SelectConfigFile, so a bad profile name is reported the same way
    // as an unreadable file.
    if (!file_failure) throw;
    *file_failure = std::current_exception();
    // Decoding may have filled some fields before it failed; starting afresh keeps half a file
    // from mixing with the environment's values.
    file = BaseOptions();
  }

  SettingSources found;
  // Settles one field and records its origin. With no flag, "a" in the file and "b" in the
  // variable, the field becomes "a" and the source is the file's path. If all three are empty, the
  // source stays empty too.
  auto pick = [&](std::string& field, const std::string& from_file, const std::string& env,
                  const char* flag, const char* variable, std::string& source) {
    if (!field.empty()) {
      source = std::string("flag --") + flag;
    } else if (!from_file.empty()) {
      field = from_file;
      source = config.path;
    } else {
      field = env;
      if (!env.empty()) source = std::string("variable ") + variable;
    }
  };
  pick(options.Userid, file.Userid, env_userid, "userid", "XFR_USERID", found.Userid);
  pick(options.Endpoint, file.Endpoint, env_endpoint, "endpoint", "XFR_ENDPOINT", found.Endpoint);
  pick(options.AccessKeyId, file.AccessKeyId, env_key_id, "access-key-id", "XFR_ACCESSKEYID",
       found.AccessKeyId);
  pick(options.AccessKeySecret, file.AccessKeySecret, env_secret, "access-key-secret",
       "XFR_ACCESSKEYSECRET", found.AccessKeySecret);
  if (sources) *sources = std::move(found);
}

std::string MaskKeyId(std::string_view key_id) {
  if (key_id.empty()) return "";
  // Four visible characters would be at least half of an id this short. A nine-character id is the
  // shortest to show its ending: "ABCDE1234" gives the mask followed by "1234".
  if (key_id.size() <= 8) return kSecretMask;
  return kSecretMask + std::string(key_id.substr(key_id.size() - 4));
}

std::string ReadWholeFile(const std::string& path) {
  // The dereference relies on absent_ok being false: a missing file must then throw and not come
  // back as an empty optional.
  return *ReadInputFile(path, /*absent_ok=*/false);
}

namespace {

// "please input Endpoint" of the prompt "please input Endpoint: ".
std::string QuestionOf(std::string_view prompt) {
  std::string_view question = TrimSpace(prompt);
  if (question.ends_with(':')) question.remove_suffix(1);
  return std::string(question);
}

}  // namespace

std::optional<std::string> ReadAnswer(RunContext& ctx, std::string_view prompt) {
  // Checked before the prompt is written, so a question that cannot be answered is never
  // displayed; its text appears in the failure instead.
  if (ctx.input_refusal != nullptr) {
    throw ErrorfPlus("the question \"" + QuestionOf(prompt) + "\" cannot be answered: " +
                         ctx.input_refusal,
                     "InvalidInput");
  }
  *ctx.out << prompt << std::flush;
  if (!ctx.in) return std::nullopt;
  // A line counts as answered once anything of it was read, even without its
  // line feed; an empty line is an (empty) answer. An endless line (standard
  // input from /dev/zero) must not take the run's memory: past the bound the
  // answer is refused.
  std::string line;
  bool answered = false;
  char c;
  while (ctx.in->get(c)) {
    answered = true;
    if (c == '\n') break;
    // Tested after the line feed and before the append, so a line of exactly 65536 bytes followed
    // by a line feed is accepted, and one more byte is refused.
    if (line.size() == kMaxAnswerBytes) {
      throw ErrorfPlus("the answer to \"" + QuestionOf(prompt) + "\" is longer than " +
                           std::to_string(kMaxAnswerBytes >> 10) + " KiB; nothing was changed",
                       "InvalidInput");
    }
    line.push_back(c);
  }
  if (!answered) return std::nullopt;
  return std::string(TrimSpace(line));
}

std::optional<std::string> ReadSecretAnswer(RunContext& ctx, std::string_view prompt) {
  if (!ctx.stdin_is_terminal()) return ReadAnswer(ctx, prompt);
  ctx.set_echo(false);
  std::optional<std::string> answer;
  // ReadAnswer can throw, on a refusal or an overlong line. Echo must be turned back on before the
  // exception leaves, or the user's terminal would stay silent after the run.
  try {
    answer = ReadAnswer(ctx, prompt);
  } catch (...) {
    ctx.set_echo(true);
    throw;
  }
  ctx.set_echo(true);
  *ctx.out << "\n" << std::flush;  // the user's Enter was not echoed
  return answer;
}

std::string ReadInput(RunContext& ctx, std::string_view prompt) {
  return ReadAnswer(ctx, prompt).value_or("");
}

std::string ReadSecretInput(RunContext& ctx, std::string_view prompt) {
  return ReadSecretAnswer(ctx, prompt).value_or("");
}

}  // namespace xfr::cli
