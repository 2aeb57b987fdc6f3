#pragma once
// The command-line parser: a flat tree of one root and its sub-commands, with
// POSIX-style flags read by the usual token rules:
//   --name value, --name=value, --name= (empty), -n value, -nvalue, -n=value;
//   a non-bool flag always takes the next token as its value (--count -9999);
//   a bool flag never does (--force, --force=false; "--force false" leaves a
//   positional "false"); "--" ends the flags; the last of a repeated flag wins;
//   the first failure from the left wins.
// Failure texts carry the phrases the failure envelope classifies ("unknown
// command", "accepts 1 arg(s), received 0", "unknown flag", "unknown shorthand
// flag", "flag needs an argument"), so parse failures are thrown untagged.
// Where a text quotes a token, the value of a secret-bearing flag in it is
// masked (a typo such as -xkSECRET must not print the secret).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace xfr::cli {

struct RunContext;

enum class FlagType { String, Bool, Int32, Int64 };

struct Flag {
  std::string name;
  char shorthand = 0;  // 0: no short form
  FlagType type = FlagType::String;
  std::string usage;
  std::string default_text;  // shown in the help
  // Exactly one target is set, matching `type`.
  std::string* string_target = nullptr;
  bool* bool_target = nullptr;
  int32_t* int32_target = nullptr;
  int64_t* int64_target = nullptr;

  // Parses `value` into the target; throws xfr::Error with the usual
  // `invalid argument "v" for "--name" flag: ...` text.
  void Set(const std::string& value) const;
  // "-k, --access-key-secret" or "--count": how failures name the flag.
  std::string Display() const;
};

// -k and every flag whose long name contains "secret": their values never
// appear in a failure text or the command log; kSecretMask stands in for them.
bool IsSecretFlag(const Flag& f);
inline constexpr const char* kSecretMask = "******";

// An ordered set of flags (help lists them in registration order).
class FlagSet {
 public:
  // Throws xfr::Error when the name or the short form is already taken.
  Flag& Add(Flag f);
  const Flag* FindLong(const std::string& name) const;
  const Flag* FindShort(char c) const;
  const std::vector<Flag>& All() const { return flags_; }

 private:
  std::vector<Flag> flags_;
};

// Declaration helpers; each binds the flag to `*p` and stores the default there.
void StringVar(FlagSet& fs, std::string* p, const std::string& name, char shorthand,
               const std::string& value, const std::string& usage);
void BoolVar(FlagSet& fs, bool* p, const std::string& name, char shorthand, bool value,
             const std::string& usage);
void Int32Var(FlagSet& fs, int32_t* p, const std::string& name, char shorthand,
              int32_t value, const std::string& usage);
void Int64Var(FlagSet& fs, int64_t* p, const std::string& name, char shorthand,
              int64_t value, const std::string& usage);

enum class ArgRule { None, ExactlyOne, Any };

// One sub-command. The pre-run step receives the positional arguments (it
// stores them and resolves options); the run step does the work. Both report
// failures by throwing xfr::Error.
struct Command {
  std::string name;
  std::string short_desc;
  ArgRule args = ArgRule::None;
  FlagSet flags;  // local flags
  // True for commands that must not run the root's pre-run hook (auth-config).
  bool skip_root_pre_run = false;
  // True for commands that look at the connection settings rather than use
  // them (the profile listing, doctor): the root's pre-run hook writes the
  // command log but leaves the settings, and their failures, to the command.
  bool resolves_own_settings = false;
  // True when the command reports a command log that cannot be written
  // (RunContext::command_log_failure) instead of the run ending at once.
  bool reports_command_log = false;
  std::function<void(const std::vector<std::string>& args, RunContext& ctx)> pre_run;
  std::function<void(RunContext& ctx)> run;
  // Keeps the command's options record alive as long as the flags point into it.
  std::shared_ptr<void> state;
};

// Where a flag's value came from in the argument list: token index and the
// offset of the value inside that token (the command log masks secrets by it).
struct ValueSpan {
  size_t token = 0;
  size_t offset = 0;
  const Flag* flag = nullptr;
};

struct ParseResult {
  enum class Action { Run, Help, Version };
  Action action = Action::Help;
  // The selected command (Run, or Help for a command); null for the root.
  Command* command = nullptr;
  std::vector<std::string> positional;
  // Where each positional argument stands in the argument list.
  std::vector<size_t> positional_tokens;
  std::vector<ValueSpan> values;
  // Set when `help X` named no command.
  std::string unknown_help_topic;
};

class CommandTree {
 public:
  std::string name;
  std::string short_desc;
  std::string version;
  FlagSet persistent;  // global flags, valid before or after the command name

  Command& AddCommand(std::unique_ptr<Command> c);
  Command* FindCommand(const std::string& name) const;
  const std::vector<std::unique_ptr<Command>>& Commands() const { return commands_; }

  // Selects the command and sets every flag met; throws xfr::Error on the first
  // failure from the left. `args` excludes the program name.
  ParseResult Parse(const std::vector<std::string>& args);

  std::string RootHelp() const;
  std::string CommandHelp(const Command& c) const;

 private:
  std::vector<std::unique_ptr<Command>> commands_;
  // --help and --version live as long as the tree: a parse result's spans
  // point at the flags they set, and are read after the parse (the command
  // log's masking).
  FlagSet help_set_;
  FlagSet version_set_;
  bool help_flag_ = false;
  bool version_flag_ = false;
};

}  // namespace xfr::cli
