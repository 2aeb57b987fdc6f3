/*
 * Reads a command line in two passes and renders the help texts from the same flag descriptions.
 * Parse first looks for the token that names the command, then reads the other tokens against that
 * command's flags, the global ones and help. Values go straight into the variables that StringVar
 * and its siblings bound, so flags have to be declared before Parse runs. Each value's place in
 * the arguments is recorded in the result. Bad input throws Error, and several of the messages
 * pass through masking helpers so that a secret typed on the line is not repeated.
 */
#include "cli/parser.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

#include "core/error.h"
#include "core/strings.h"

namespace xfr::cli {
namespace {

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

// Integer text with an optional sign and a base prefix (0x, 0o, 0b, or a
// leading 0 for octal), as the usual flag libraries accept it.
std::optional<int64_t> ParseInteger(const std::string& text, int bits, std::string& why) {
  auto syntax = [&] {
    why = "parsing " + Quote(text) + ": invalid syntax";
    return std::nullopt;
  };
  if (text.empty()) return syntax();
  size_t i = 0;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    i = 1;
  }
  int base = 10;
  // A lone "0" is too short for a prefix and stays decimal. "0x1F" gives 31 and "010" gives 8.
  if (text.size() - i >= 2 && text[i] == '0') {
    char p = text[i + 1];
    if (p == 'x' || p == 'X') base = 16, i += 2;
    else if (p == 'o' || p == 'O') base = 8, i += 2;
    else if (p == 'b' || p == 'B') base = 2, i += 2;
    else base = 8, i += 1;
  }
  // Reached with nothing left after a sign or a prefix, as in "-" or "0x".
  if (i >= text.size()) return syntax();
  // 128 bits leave room for one more digit: acc is at most 2^63 before it is multiplied by a base
  // of at most 16.
  unsigned __int128 acc = 0;
  const unsigned __int128 limit = (static_cast<unsigned __int128>(1) << (bits - 1));
  bool overflow = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'z') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'Z') d = c - 'A' + 10;
    else return syntax();
    // Letters count up to 35 above, so this test also turns away a "g" in a hexadecimal number or
    // an "8" in an octal one.
    if (d >= base) return syntax();
    if (!overflow) {
      acc = acc * base + d;
      if (acc > limit) overflow = true;
    }
  }
  // The limit itself is allowed only below zero: with 32 bits, -2147483648 passes and 2147483648
  // is out of range.
  if (overflow || (!negative && acc == limit)) {
    why = "parsing " + Quote(text) + ": value out of range";
    return std::nullopt;
  }
  // Zero must leave here, because the negative branch below subtracts 1 from an unsigned number
  // and "-0" would wrap.
  if (acc == 0) return 0;
  // Subtracting 1 before the cast and again after it reaches -2^63, whose magnitude does not fit
  // int64_t.
  return negative ? -static_cast<int64_t>(acc - 1) - 1 : static_cast<int64_t>(acc);
}

// Only these spellings count; "yes" or "tRUE" gives no value, which Flag::Set reports as invalid
// syntax.
std::optional<bool> ParseBool(const std::string& s) {
  if (s == "1" || s == "t" || s == "T" || s == "true" || s == "TRUE" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "false" || s == "FALSE" || s == "False")
    return false;
  return std::nullopt;
}

}  // namespace

// Decides whether Flag::Set masks a value in its failure. The name test is case-sensitive, so a
// new secret-bearing flag needs a lower-case "secret" in its name or the shorthand k.
bool IsSecretFlag(const Flag& f) {
  return f.shorthand == 'k' || f.name.find("secret") != std::string::npos;
}

// Const because only the bound variable changes, not the flag. The pointer that matches the type
// must be set, which the four Var functions see to.
void Flag::Set(const std::string& value) const {
  auto fail = [&](std::string why) {
    std::string shown = value;
    // The value can appear twice in the message, as the argument and quoted inside the reason, so
    // both places are masked.
    if (IsSecretFlag(*this)) {
      shown = kSecretMask;
      const std::string quoted = Quote(value);
      for (size_t at = why.find(quoted); at != std::string::npos; at = why.find(quoted, at + 1))
        why.replace(at, quoted.size(), Quote(kSecretMask));
    }
    throw Error("invalid argument " + Quote(shown) + " for " + Quote(Display()) +
                " flag: " + why);
  };
  std::string why;
  switch (type) {
    case FlagType::String:
      *string_target = value;
      return;
    case FlagType::Bool: {
      auto b = ParseBool(value);
      // The helper throws, so the dereference after it is reached only with a value; the integer
      // cases rely on the same.
      if (!b) fail("parsing " + Quote(value) + ": invalid syntax");
      *bool_target = *b;
      return;
    }
    case FlagType::Int32: {
      auto v = ParseInteger(value, 32, why);
      if (!v) fail(why);
      *int32_target = static_cast<int32_t>(*v);
      return;
    }
    case FlagType::Int64: {
      auto v = ParseInteger(value, 64, why);
      if (!v) fail(why);
      *int64_target = *v;
      return;
    }
  }
}

std::string Flag::Display() const {
  if (shorthand) return std::string("-") + shorthand + ", --" + name;
  return "--" + name;
}

// Names and shorthands are unique within one set only. A command may reuse a global flag's name,
// and Lookup then finds the command's flag first.
Flag& FlagSet::Add(Flag f) {
  if (FindLong(f.name)) throw Error("flag redefined: " + f.name);
  if (f.shorthand && FindShort(f.shorthand))
    throw Error(std::string("unable to redefine shorthand ") + f.shorthand + " for " + f.name);
  flags_.push_back(std::move(f));
  return flags_.back();
}

const Flag* FlagSet::FindLong(const std::string& name) const {
  for (const auto& f : flags_)
    if (f.name == name) return &f;
  return nullptr;
}

const Flag* FlagSet::FindShort(char c) const {
  for (const auto& f : flags_)
    if (f.shorthand == c) return &f;
  return nullptr;
}

// The default reaches the variable at once, so a flag that is not on the line still leaves a
// defined value. Its text form is kept for the help. The variable must outlive the parsing, since
// the flag stores its address.
void StringVar(FlagSet& fs, std::string* p, const std::string& name, char shorthand,
               const std::string& value, const std::string& usage) {
  *p = value;
  Flag f{name, shorthand, FlagType::String, usage, value};
  f.string_target = p;
  fs.Add(std::move(f));
}

void BoolVar(FlagSet& fs, bool* p, const std::string& name, char shorthand, bool value,
             const std::string& usage) {
  *p = value;
  Flag f{name, shorthand, FlagType::Bool, usage, value ? "true" : "false"};
  f.bool_target = p;
  fs.Add(std::move(f));
}

void Int32Var(FlagSet& fs, int32_t* p, const std::string& name, char shorthand,
              int32_t value, const std::string& usage) {
  *p = value;
  Flag f{name, shorthand, FlagType::Int32, usage, std::to_string(value)};
  f.int32_target = p;
  fs.Add(std::move(f));
}

void Int64Var(FlagSet& fs, int64_t* p, const std::string& name, char shorthand,
              int64_t value, const std::string& usage) {
  *p = value;
  Flag f{name, shorthand, FlagType::Int64, usage, std::to_string(value)};
  f.int64_target = p;
  fs.Add(std::move(f));
}

// Commands sit behind pointers, so the returned reference stays valid while more are added.
Command& CommandTree::AddCommand(std::unique_ptr<Command> c) {
  commands_.push_back(std::move(c));
  return *commands_.back();
}

Command* CommandTree::FindCommand(const std::string& name) const {
  for (const auto& c : commands_)
    if (c->name == name) return c.get();
  return nullptr;
}

namespace {

// The flags visible while parsing: the command's own, then the global ones,
// then help (and version on the root).
struct Lookup {
  // Order is precedence: the first set that knows a name wins.
  std::vector<const FlagSet*> sets;
  const Flag* Long(const std::string& n) const {
    for (auto* s : sets)
      if (auto* f = s->FindLong(n)) return f;
    return nullptr;
  }
  const Flag* Short(char c) const {
    for (auto* s : sets)
      if (auto* f = s->FindShort(c)) return f;
    return nullptr;
  }
};

// Ignores case, unlike IsSecretFlag, because it judges what the user typed, which may not be a
// declared flag at all. Writing the bound as i + 6 keeps names shorter than six characters from
// wrapping below zero.
bool ContainsSecret(std::string_view name) {
  for (size_t i = 0; i + 6 <= name.size(); ++i) {
    if (EqualFold(name.substr(i, 6), "secret")) return true;
  }
  return false;
}

// A cluster of short flags as a failure may quote it: everything after a
// secret-bearing flag's letter (and its "=") is that flag's value.
std::string MaskCluster(const std::string& s, const Lookup& lookup) {
  for (size_t p = 1; p < s.size(); ++p) {
    const Flag* f = lookup.Short(s[p]);
    if (!f || !IsSecretFlag(*f)) continue;
    size_t keep = p + 1;
    if (keep < s.size() && s[keep] == '=') ++keep;
    // With x an unknown letter, "-xkABC" is quoted as "-xk" and the mask. A token that ends at the
    // letter holds no value and is returned whole.
    return keep < s.size() ? s.substr(0, keep) + kSecretMask : s;
  }
  return s;
}

// "--name=value" as a failure may quote it, the value masked when the name
// speaks of a secret.
std::string MaskLongToken(const std::string& s) {
  auto eq = s.find('=');
  if (eq == std::string::npos || !ContainsSecret(std::string_view(s).substr(0, eq))) return s;
  return s.substr(0, eq + 1) + kSecretMask;
}

// Whether args[i] stands right after a secret-bearing flag written on its own
// ("-k", "--access-key-secret"): it is then most likely the secret, even where
// the parser read it otherwise (a flag before took "-k" as its value).
bool FollowsSecretFlag(const std::vector<std::string>& args, size_t i, const Lookup& lookup) {
  if (i == 0 || i > args.size()) return false;
  const std::string& prev = args[i - 1];
  if (prev.size() == 2 && prev[0] == '-' && prev[1] != '-') {
    const Flag* f = lookup.Short(prev[1]);
    return f && IsSecretFlag(*f);
  }
  // With an "=" the value is already inside that token, so the next one is not the secret. The
  // spelling decides here, which covers undeclared flags too.
  return prev.starts_with("--") && prev.find('=') == std::string::npos && ContainsSecret(prev);
}

// Reads flags left to right, collecting positionals; throws on the first failure.
void ParseFlags(const std::vector<std::string>& tokens, const std::vector<size_t>& index,
                const Lookup& lookup, ParseResult& r) {
  size_t i = 0;
  // The span names the argument that holds the value and where in it the value starts: 7 for
  // "--name=value", 0 when the value is the next token. A bool flag without a value gets the end
  // of its own token. Recording comes after Set, so a rejected value leaves no span.
  auto set = [&](const Flag* f, const std::string& value, size_t token, size_t offset) {
    f->Set(value);
    r.values.push_back(ValueSpan{token, offset, f});
  };
  while (i < tokens.size()) {
    const std::string& s = tokens[i];
    const size_t at = index[i];
    ++i;
    // A lone "-" and an empty token are positionals, not flags.
    if (s.size() < 2 || s[0] != '-') {
      r.positional.push_back(s);
      r.positional_tokens.push_back(at);
      continue;
    }
    if (s[1] == '-') {
      if (s.size() == 2) {  // "--": everything after it is positional
        for (; i < tokens.size(); ++i) {
          r.positional.push_back(tokens[i]);
          r.positional_tokens.push_back(index[i]);
        }
        break;
      }
      std::string name = s.substr(2);
      if (name[0] == '-' || name[0] == '=') throw Error("bad flag syntax: " + MaskLongToken(s));
      auto eq = name.find('=');
      std::optional<std::string> value;
      if (eq != std::string::npos) {
        // The value has to be cut out first, as the next line shortens the name. The unknown-flag
        // failure then shows the name without its value.
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
      }
      const Flag* f = lookup.Long(name);
      if (!f) throw Error("unknown flag: --" + name);
      // The order of these cases matters: a bool flag takes a value only after "=", so in "--force
      // false" the second word becomes a positional.
      if (value) {
        set(f, *value, at, 2 + eq + 1);
      } else if (f->type == FlagType::Bool) {
        set(f, "true", at, s.size());
      } else if (i < tokens.size()) {
        set(f, tokens[i], index[i], 0);
        ++i;
      } else {
        throw Error("flag needs an argument: " + s);
      }
      continue;
    }
    // One or more short forms in one token: "-k", "-kVALUE", "-k=VALUE".
    size_t pos = 1;
    while (pos < s.size()) {
      char c = s[pos];
      const Flag* f = lookup.Short(c);
      if (!f)
        throw Error(std::string("unknown shorthand flag: '") + c + "' in " +
                    MaskCluster(s, lookup));
      // Needs at least one character after the "="; in "-k=" the sign itself becomes the value of
      // a value-taking flag. A bool flag moves on by one letter, so others may follow it in the
      // same token.
      if (s.size() - pos > 2 && s[pos + 1] == '=') {
        set(f, s.substr(pos + 2), at, pos + 2);
        pos = s.size();
      } else if (f->type == FlagType::Bool) {
        set(f, "true", at, s.size());
        ++pos;
      } else if (s.size() - pos > 1) {
        set(f, s.substr(pos + 1), at, pos + 1);
        pos = s.size();
      } else if (i < tokens.size()) {
        set(f, tokens[i], index[i], 0);
        ++i;
        pos = s.size();
      } else {
        throw Error(std::string("flag needs an argument: '") + c + "' in " + s);
      }
    }
  }
}

// Finds the command name the way a tree with only global (value-taking) flags
// sees the line: every flag without an inline value takes the next token.
std::optional<size_t> FindCommandToken(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& s = args[i];
    if (s == "--") return std::nullopt;
    if (s.size() >= 2 && s[0] == '-') {
      // "-kVALUE" carries its value, while "-k" and "--name" skip the next token. In "-k abc
      // get-job" the command is therefore found at index 2.
      if (s.find('=') == std::string::npos && (s[1] == '-' || s.size() == 2)) ++i;
      continue;
    }
    if (!s.empty() && s[0] != '-') return i;
  }
  return std::nullopt;
}

}  // namespace

// Only the help and version switches are reset on each call; other bound variables keep what an
// earlier call wrote.
ParseResult CommandTree::Parse(const std::vector<std::string>& args) {
  ParseResult r;
  // Declared on the first call only, since declaring them again would throw "flag redefined".
  if (help_set_.All().empty()) {
    BoolVar(help_set_, &help_flag_, "help", 'h', false, "help for this command");
    BoolVar(version_set_, &version_flag_, "version", 0, false, "version for " + name);
  }
  help_flag_ = false;
  version_flag_ = false;

  auto cmd_at = FindCommandToken(args);
  if (!cmd_at) {
    std::vector<size_t> index(args.size());
    for (size_t i = 0; i < args.size(); ++i) index[i] = i;
    // Flags are read even without a command, so an unknown or malformed one fails instead of
    // bringing up the help.
    ParseFlags(args, index, Lookup{{&persistent, &help_set_, &version_set_}}, r);
    // Words can still land here, for example "get-job" in "--help get-job": the search above took
    // it for the flag's value, while the bool flag left it alone. The root help has no use for
    // them.
    r.positional.clear();
    r.positional_tokens.clear();
    // Help wins when both switches are given, and is also the answer to an empty line.
    r.action = (version_flag_ && !help_flag_) ? ParseResult::Action::Version
                                              : ParseResult::Action::Help;
    return r;
  }
  const std::string& cname = args[*cmd_at];
  // Tested before the command list, so a command registered as "help" would not be reached. The
  // words after it are searched for a topic but their flags are not read; an unknown topic is
  // handed back in the result, not thrown.
  if (cname == "help") {
    r.action = ParseResult::Action::Help;
    std::vector<std::string> rest(args.begin() + *cmd_at + 1, args.end());
    if (auto t = FindCommandToken(rest)) {
      r.command = FindCommand(rest[*t]);
      if (!r.command) r.unknown_help_topic = rest[*t];
    }
    return r;
  }
  Command* c = FindCommand(cname);
  if (!c) {
    const Lookup global{{&persistent}};
    // The word may be a misplaced secret: in "--name -k abc" the first flag takes "-k" and "abc"
    // is read as the command.
    const std::string shown = FollowsSecretFlag(args, *cmd_at, global) ? kSecretMask : cname;
    throw Error("unknown command \"" + shown + "\" for \"" + name + "\"");
  }
  r.command = c;

  // Dropping the command name lets flags stand on either side of it, while index keeps the
  // original places: for "-k v get-job x" the tokens are "-k", "v", "x" and the index is 0, 1, 3.
  std::vector<std::string> tokens;
  std::vector<size_t> index;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i == *cmd_at) continue;
    tokens.push_back(args[i]);
    index.push_back(i);
  }
  // The version set is left out, so "--version" after a command is unknown unless the command or
  // the global set declares it.
  const Lookup lookup{{&c->flags, &persistent, &help_set_}};
  ParseFlags(tokens, index, lookup, r);
  // Comes before the argument count, so "get-job --help" works without a name; a faulty flag still
  // fails first.
  if (help_flag_) {
    r.action = ParseResult::Action::Help;
    return r;
  }
  switch (c->args) {
    case ArgRule::None:
      if (!r.positional.empty()) {
        const std::string shown = FollowsSecretFlag(args, r.positional_tokens[0], lookup)
                                      ? std::string(kSecretMask)
                                      : r.positional[0];
        throw Error("unknown command \"" + shown + "\" for \"" + name + " " + c->name + "\"");
      }
      break;
    case ArgRule::ExactlyOne:
      if (r.positional.size() != 1)
        throw Error("accepts 1 arg(s), received " + std::to_string(r.positional.size()));
      break;
    case ArgRule::Any:
      break;
  }
  r.action = ParseResult::Action::Run;
  return r;
}

namespace {

// Builds the left column first to learn its width, then pads each entry to the widest plus three
// blanks. Next to "      --name string" with 19 characters, "  -h, --help" with 12 gets 10 blanks.
std::string FlagLines(const std::vector<const Flag*>& flags) {
  std::vector<std::string> left;
  size_t width = 0;
  for (const Flag* f : flags) {
    std::string l = f->shorthand ? std::string("  -") + f->shorthand + ", --" + f->name
                                 : "      --" + f->name;
    if (f->type == FlagType::String) l += " string";
    if (f->type == FlagType::Int32) l += " int32";
    if (f->type == FlagType::Int64) l += " int";
    width = std::max(width, l.size());
    left.push_back(std::move(l));
  }
  std::string out;
  for (size_t i = 0; i < flags.size(); ++i) {
    const Flag* f = flags[i];
    out += left[i] + std::string(width - left[i].size() + 3, ' ') + f->usage;
    // Defaults that say nothing, namely an empty string, 0 and false, are not shown.
    bool show_default = (f->type == FlagType::String && !f->default_text.empty()) ||
                        ((f->type == FlagType::Int32 || f->type == FlagType::Int64) &&
                         f->default_text != "0") ||
                        (f->type == FlagType::Bool && f->default_text == "true");
    if (show_default) {
      out += f->type == FlagType::String ? " (default \"" + f->default_text + "\")"
                                         : " (default " + f->default_text + ")";
    }
    out += "\n";
  }
  return out;
}

// The pointers lead into the set itself, which has to outlive their use.
std::vector<const Flag*> Pointers(const FlagSet& fs) {
  std::vector<const Flag*> v;
  for (const auto& f : fs.All()) v.push_back(&f);
  return v;
}

}  // namespace

std::string CommandTree::RootHelp() const {
  std::string out = short_desc + "\n\nUsage:\n  " + name + " [flags]\n  " + name +
                    " [command]\n\nAvailable Commands:\n";
  // Starts at the length of "help", the entry added after the commands; with shorter names alone,
  // the padding below would wrap below zero.
  size_t width = 4;
  for (const auto& c : commands_) width = std::max(width, c->name.size());
  auto line = [&](const std::string& n, const std::string& d) {
    out += "  " + n + std::string(width - n.size() + 2, ' ') + d + "\n";
  };
  for (const auto& c : commands_) line(c->name, c->short_desc);
  line("help", "Help about any command");
  // Described here again because Parse fills the real sets only when it first runs, and the help
  // must not depend on that. The pointers to these locals are used up before the function returns.
  Flag help{"help", 'h', FlagType::Bool, "help for " + name, "false"};
  Flag version{"version", 0, FlagType::Bool, "version for " + name, "false"};
  auto flags = Pointers(persistent);
  flags.push_back(&help);
  flags.push_back(&version);
  out += "\nFlags:\n" + FlagLines(flags);
  out += "\nUse \"" + name + " [command] --help\" for more information about a command.\n";
  return out;
}

// Lists help among the command's own flags and the global flags apart. Only a command that takes
// exactly one argument shows "<name>" in its usage line.
std::string CommandTree::CommandHelp(const Command& c) const {
  std::string use = name + " " + c.name;
  if (c.args == ArgRule::ExactlyOne) use += " <name>";
  use += " [flags]";
  std::string out = c.short_desc + "\n\nUsage:\n  " + use + "\n";
  Flag help{"help", 'h', FlagType::Bool, "help for " + c.name, "false"};
  auto local = Pointers(c.flags);
  local.push_back(&help);
  out += "\nFlags:\n" + FlagLines(local);
  out += "\nGlobal Flags:\n" + FlagLines(Pointers(persistent));
  return out;
}

}  // namespace xfr::cli
