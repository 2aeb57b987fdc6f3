// completion: the scripts are made from the command tree as built, and the
// bash one really completes when bash sources it. The zsh and fish scripts
// are checked by their shells where those are installed. No PowerShell can be
// installed here: its script is held to a reviewed copy, and read by a small
// reader of the PowerShell it uses, which checks that every string is closed
// and every bracket matched, and gives back the tables the completer offers.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <cctype>
#include <iterator>
#include <stdexcept>

#include "commands/completion.h"
#include "support/envelope_text.h"
#include "support/fake_context.h"
#include "support/fixtures.h"
#include "support/scratch_dir.h"
#include "support/value_path.h"
#if !defined(_WIN32)
#include "support/run_xfr.h"
#endif

namespace xfr::commands {
namespace {

using testing::Member;
using testing::ScratchDir;

// The script of `shell`, printed by a run that has no connection settings at all.
std::string Script(const std::string& shell) {
  testing::FakeContext fake;
  EXPECT_EQ(cli::Main(Registry(), {"completion", shell}, fake.ctx), 0) << fake.out.str();
  return fake.out.str();
}

TEST(Completion, EveryScriptNamesEveryCommandAndFlagOfTheTree) {
  auto program = testing::ProgramTree();
  for (const std::string shell : {"bash", "zsh", "fish", "powershell"}) {
    SCOPED_TRACE(shell);
    const std::string script = Script(shell);
    auto has = [&](const std::string& word) {
      // Whole words only: "get-job" must not be found inside "get-job-status".
      for (size_t at = script.find(word); at != std::string::npos; at = script.find(word, at + 1)) {
        const char after = at + word.size() < script.size() ? script[at + word.size()] : ' ';
        if (!(std::isalnum(static_cast<unsigned char>(after)) || after == '-')) return true;
      }
      return false;
    };
    const std::string long_flag = shell == "fish" ? "-l " : "--";
    for (const auto& f : program->tree.persistent.All()) EXPECT_TRUE(has(long_flag + f.name)) << f.name;
    for (const auto& c : program->tree.Commands()) {
      EXPECT_TRUE(has(c->name)) << c->name;
      for (const auto& f : c->flags.All()) EXPECT_TRUE(has(long_flag + f.name)) << c->name << " " << f.name;
    }
  }
}

#if !defined(_WIN32)
// The shells themselves are Linux programs. On Windows the scripts are held
// to the Linux program's: scripts/test-windows.sh compares what the two
// programs print for each shell, byte for byte.
using testing::RunProgram;

bool Installed(const char* program) { return access(program, X_OK) == 0; }

TEST(Completion, BashCompletesCommandsFlagsAndValues) {
  ScratchDir dir;
  const std::string script = dir.Write("xfrutil.bash", Script("bash"));
  dir.Write("params.json", "{}");
  // One line per command line completed: what the completion function offers
  // for the last word (COMP_WORDS and COMP_CWORD as bash sets them).
  struct Case {
    std::vector<std::string> words;
    std::string offered;
  } cases[] = {
      {{"get-job"}, "get-job get-job-result get-job-status"},
      {{"-e", "http://h", "wait"}, "wait-job"},
      {{"--endpoint", "=", "http://h", "list-j"}, "list-job-history list-job"},
      {{"wait-job", "j1", "--t"}, "--timeout"},
      {{"get-job", "--by"}, "--by-version"},
      {{"--ver"}, "--version"},
      {{"get-job", "j1", "--ver"}, ""},
      {{"help", "delete-"}, "delete-tunnel delete-agent delete-address delete-job"},
      {{"completion", ""}, "bash zsh fish powershell"},
      {{"completion", "p"}, "powershell"},
      {{"create-job", "--src-address", ""}, ""},  // a value nobody can guess
      {{"-c", "par"}, "params.json"},
  };
  std::string driver = "cd " + dir.Path() + " || exit 1\nsource " + script + "\n";
  driver += R"(t() { COMP_WORDS=(xfrutil "$@"); COMP_CWORD=$#; COMPREPLY=(); _xfrutil; echo "${COMPREPLY[*]}"; })";
  driver += "\n";
  std::string expected;
  for (const auto& c : cases) {
    driver += "t";
    for (const auto& w : c.words) driver += " '" + w + "'";
    driver += "\n";
    expected += c.offered + "\n";
  }
  driver += "complete -p xfrutil\n";
  expected += "complete -F _xfrutil xfrutil\n";
  testing::Outcome o = RunProgram("/bin/bash", {"--norc", "-c", driver}, {});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, expected);
}

TEST(Completion, ZshAndFishScriptsAreReadByTheirShells) {
  ScratchDir dir;
  // scripts/setup.sh installs both shells.
  ASSERT_TRUE(Installed("/usr/bin/zsh"));
  ASSERT_TRUE(Installed("/usr/bin/fish"));
  {
    const std::string script = dir.Write("_xfrutil", Script("zsh"));
    testing::Outcome o = RunProgram("/usr/bin/zsh", {"-n", script}, {});
    EXPECT_EQ(o.status, 0) << o.err;
    // What `completion <TAB>` offers.
    EXPECT_NE(Script("zsh").find("'1:shell:(bash zsh fish powershell)'"), std::string::npos);
    // Loaded after compinit it registers itself for xfrutil.
    o = RunProgram("/usr/bin/zsh", {"-f", "-c",
                                    "autoload -U compinit; compinit -u -d " + dir.Path("dump") +
                                        "; source " + script + "; print $_comps[xfrutil]"},
                   {{"HOME", dir.Path()}});
    EXPECT_EQ(o.out, "_xfrutil\n") << o.err;
  }
  {
    const std::string script = dir.Write("xfrutil.fish", Script("fish"));
    testing::Outcome o = RunProgram(
        "/usr/bin/fish",
        {"--no-config", "-c",
         "source " + script +
             "; complete -C 'xfrutil get-job-s'; complete -C 'xfrutil wait-job j --int';"
             " complete -C 'xfrutil completion z'; complete -C 'xfrutil completion p'"},
        {{"HOME", dir.Path()}});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out,
              "get-job-status\tget job status\n"
              "--interval\tseconds between two looks at the job\n"
              "zsh\n"
              "powershell\n");
  }
}

#endif

TEST(Completion, AnUnknownShellIsRefused) {
  // Names are matched exactly: no other spelling, no other name for a shell.
  for (const std::string shell : {"tcsh", "PowerShell", "pwsh", ""}) {
    SCOPED_TRACE(shell);
    testing::FakeContext fake;
    EXPECT_EQ(cli::Main(Registry(), {"completion", shell}, fake.ctx), 1);
    codec::Value envelope = testing::LastEnvelope(fake.out.str());
    EXPECT_EQ(Member(envelope, "ErrorCode"), "InvalidArgument");
    EXPECT_EQ(Member(envelope, "ErrorMsg"),
              "unsupported shell '" + shell + "': choose bash, zsh, fish or powershell");
  }
}

// ---- PowerShell ----

// The PowerShell script read as tokens, and the first fault met: a byte that
// is neither printable ASCII nor a line feed, a string left open, a bracket
// closed by the wrong one or never closed.
struct PsToken {
  enum Kind { Text, Word, Open, Close } kind;
  std::string text;  // a string's value, its quotes undone; a bracket as written
};

struct PsRead {
  std::vector<PsToken> tokens;
  std::string fault;
};

PsRead ReadPowerShell(const std::string& script) {
  PsRead r;
  std::vector<char> awaited;  // the closing brackets, innermost last
  size_t line = 1, i = 0;
  auto fail = [&](const std::string& why) {
    if (r.fault.empty()) r.fault = "line " + std::to_string(line) + ": " + why;
  };
  // A quoted string from script[i], its quote doubled or (in "...") after a
  // backtick taken as itself.
  auto quoted = [&](char quote) {
    std::string value;
    for (++i;; ++i) {
      if (i >= script.size())
        return fail(std::string("a ") + quote + "-quoted string is not closed");
      const char c = script[i];
      if (c == quote && i + 1 < script.size() && script[i + 1] == quote) {
        value += c;
        ++i;
      } else if (c == quote) {
        ++i;
        break;
      } else if (quote == '"' && c == '`' && i + 1 < script.size()) {
        value += script[++i];
      } else if (c == '\n' || (c >= 0x20 && c <= 0x7E)) {
        line += c == '\n';
        value += c;
      } else {
        return fail("byte " + std::to_string(static_cast<unsigned char>(c)) +
                    " is not printable ASCII");
      }
    }
    r.tokens.push_back({PsToken::Text, value});
  };
  while (i < script.size() && r.fault.empty()) {
    const char c = script[i];
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      ++line, ++i;
    } else if (byte < 0x20 || byte > 0x7E) {
      fail("byte " + std::to_string(byte) + " is not printable ASCII");
    } else if (c == ' ') {
      ++i;
    } else if (c == '#') {
      while (i < script.size() && script[i] != '\n') ++i;
    } else if (c == '\'' || c == '"') {
      quoted(c);
    } else if (c == '{' || c == '(' || c == '[' ||
               (c == '@' && i + 1 < script.size() &&
                (script[i + 1] == '{' || script[i + 1] == '('))) {
      const size_t len = c == '@' ? 2 : 1;
      const char open = script[i + len - 1];
      awaited.push_back(open == '{' ? '}' : open == '(' ? ')' : ']');
      r.tokens.push_back({PsToken::Open, script.substr(i, len)});
      i += len;
    } else if (c == '}' || c == ')' || c == ']') {
      if (awaited.empty() || awaited.back() != c) {
        fail(std::string("'") + c + "' closes " +
             (awaited.empty() ? std::string("nothing")
                              : std::string("where '") + awaited.back() + "' was due"));
      } else {
        awaited.pop_back();
        r.tokens.push_back({PsToken::Close, std::string(1, c)});
        ++i;
      }
    } else if (c == ',' || c == ';') {
      r.tokens.push_back({PsToken::Word, std::string(1, c)});
      ++i;
    } else {
      const size_t end = script.find_first_of(" \n'\"{}()[],;", i);
      r.tokens.push_back({PsToken::Word, script.substr(i, end - i)});
      i = end;
    }
  }
  if (!awaited.empty()) fail(std::string("'") + awaited.back() + "' never comes");
  return r;
}

// A value the script assigns: a string, a table of strings or tables, or a
// list of strings.
struct PsValue {
  std::string text;
  std::vector<std::string> keys;  // a table's keys in order ...
  std::vector<PsValue> items;     // ... and their values; a list's items

  const PsValue& operator[](const std::string& key) const {
    for (size_t k = 0; k < keys.size(); ++k)
      if (keys[k] == key) return items[k];
    throw std::runtime_error("no key " + key);
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const auto& v : items) out.push_back(v.text);
    return out;
  }
};

// UTF-16 code units as UTF-8; a lone surrogate fails.
std::string Utf8(const std::vector<unsigned>& units) {
  std::string out;
  for (size_t k = 0; k < units.size(); ++k) {
    unsigned cp = units[k];
    if (cp >= 0xD800 && cp < 0xDC00 && k + 1 < units.size() && units[k + 1] >= 0xDC00 &&
        units[k + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++k] - 0xDC00);
    } else if (cp >= 0xD800 && cp < 0xE000) {
      throw std::runtime_error("a lone surrogate");
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | cp >> 6);
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | cp >> 12);
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | cp >> 18);
      out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// Reads a value from tokens[at]: 'text', ('text' + [char]0xHHHH + ...),
// [ordered]@{ key = value ... }, @{ ... }, @('a', 'b').
class PsValueReader {
 public:
  explicit PsValueReader(const std::vector<PsToken>& tokens) : t_(tokens) {}

  // The value assigned to `variable` (as `$name = ...`).
  PsValue Assigned(const std::string& variable) {
    for (at_ = 0; at_ + 1 < t_.size(); ++at_) {
      if (Is(PsToken::Word, variable) && t_[at_ + 1].kind == PsToken::Word &&
          t_[at_ + 1].text == "=") {
        at_ += 2;
        return Value();
      }
    }
    throw std::runtime_error(variable + " is not assigned");
  }

 private:
  bool Is(PsToken::Kind kind, const std::string& text) const {
    return at_ < t_.size() && t_[at_].kind == kind && t_[at_].text == text;
  }
  void Expect(PsToken::Kind kind, const std::string& text) {
    if (!Is(kind, text))
      throw std::runtime_error("'" + text + "' expected, not '" +
                               (at_ < t_.size() ? t_[at_].text : "") + "'");
    ++at_;
  }
  PsValue Value() {
    PsValue v;
    if (at_ < t_.size() && t_[at_].kind == PsToken::Text) {
      v.text = t_[at_++].text;
    } else if (Is(PsToken::Open, "(")) {
      // A concatenation: a string first, then strings and [char] codes.
      ++at_;
      std::vector<unsigned> units;
      for (bool first = true; !Is(PsToken::Close, ")"); first = false) {
        if (!first) Expect(PsToken::Word, "+");
        if (at_ < t_.size() && t_[at_].kind == PsToken::Text) {
          for (char c : t_[at_++].text) units.push_back(static_cast<unsigned char>(c));
        } else if (!first && Is(PsToken::Open, "[")) {
          ++at_;
          Expect(PsToken::Word, "char");
          Expect(PsToken::Close, "]");
          units.push_back(static_cast<unsigned>(std::stoul(t_.at(at_++).text, nullptr, 16)));
        } else {
          throw std::runtime_error("a concatenation holds '" + t_.at(at_).text + "'");
        }
      }
      ++at_;
      v.text = Utf8(units);
    } else if (Is(PsToken::Open, "[") || Is(PsToken::Open, "@{")) {
      if (Is(PsToken::Open, "[")) {
        ++at_;
        Expect(PsToken::Word, "ordered");
        Expect(PsToken::Close, "]");
      }
      Expect(PsToken::Open, "@{");
      while (!Is(PsToken::Close, "}")) {
        v.keys.push_back(Value().text);
        Expect(PsToken::Word, "=");
        v.items.push_back(Value());
      }
      ++at_;
    } else if (Is(PsToken::Open, "@(")) {
      ++at_;
      for (bool first = true; !Is(PsToken::Close, ")"); first = false) {
        if (!first) Expect(PsToken::Word, ",");
        v.items.push_back(Value());
      }
      ++at_;
    } else {
      throw std::runtime_error("no value at '" + (at_ < t_.size() ? t_[at_].text : "") + "'");
    }
    return v;
  }

  const std::vector<PsToken>& t_;
  size_t at_ = 0;
};

// The spellings a flag set offers, with their help, and those that take a value.
struct Offered {
  std::vector<std::string> names, helps, with_value;
};
Offered OfferedFlags(const cli::FlagSet& flags) {
  Offered o;
  for (const auto& f : flags.All()) {
    for (std::string n : {"--" + f.name, f.shorthand ? std::string("-") + f.shorthand : ""}) {
      if (n.empty()) continue;
      o.names.push_back(n);
      o.helps.push_back(f.usage);
      if (f.type != cli::FlagType::Bool) o.with_value.push_back(n);
    }
  }
  return o;
}

TEST(Completion, PowerShellScriptIsTheReviewedOne) {
  EXPECT_EQ(Script("powershell"), testing::Fixture("completion/xfrutil.ps1"))
      << "the PowerShell script changed; when the change is meant, review it and commit\n"
      << "  build/xfrutil completion powershell > tests/fixtures/completion/xfrutil.ps1";
}

TEST(Completion, PowerShellOffersEveryCommandAndFlagWithItsHelp) {
  auto program = testing::ProgramTree();
  const cli::CommandTree& tree = program->tree;
  const std::string script = Script("powershell");
  EXPECT_NE(script.find("\nRegister-ArgumentCompleter -Native -CommandName xfrutil,xfrutil.exe "
                        "-ScriptBlock {\n  param($wordToComplete, $commandAst, $cursorPosition)\n"),
            std::string::npos);
  const PsRead read = ReadPowerShell(script);
  ASSERT_EQ(read.fault, "");
  PsValueReader reader(read.tokens);
  try {
    const PsValue commands = reader.Assigned("$commands");
    std::vector<std::string> names, helps;
    for (const auto& c : tree.Commands()) names.push_back(c->name), helps.push_back(c->short_desc);
    names.push_back("help"), helps.push_back("Help about any command");
    EXPECT_EQ(commands.keys, names);
    EXPECT_EQ(commands.Texts(), helps);
    EXPECT_EQ(reader.Assigned("$shells").keys,
              (std::vector<std::string>{"bash", "zsh", "fish", "powershell"}));

    Offered global = OfferedFlags(tree.persistent);
    global.names.insert(global.names.end(), {"--help", "-h"});
    global.helps.insert(global.helps.end(), {"help", "help"});
    EXPECT_EQ(reader.Assigned("$global").keys, global.names);
    EXPECT_EQ(reader.Assigned("$global").Texts(), global.helps);
    EXPECT_EQ(reader.Assigned("$globalValue").Texts(), global.with_value);

    const PsValue local = reader.Assigned("$local"), local_value = reader.Assigned("$localValue");
    for (const auto& c : tree.Commands()) {
      SCOPED_TRACE(c->name);
      const Offered own = OfferedFlags(c->flags);
      EXPECT_EQ(local[c->name].keys, own.names);
      EXPECT_EQ(local[c->name].Texts(), own.helps);
      EXPECT_EQ(local_value[c->name].Texts(), own.with_value);
    }
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
  // The tree's own help text with a ' in it, as PowerShell spells it.
  EXPECT_NE(script.find("'--cascade-delete' = 'also delete the job''s child jobs'\n"),
            std::string::npos);
}

TEST(Completion, PowerShellHelpTextsSurviveQuotingAndTheScriptStaysAscii) {
  // Help texts that a careless quoting breaks: quotes at either end, the
  // typographic quotes that PowerShell also closes a '...' string with,
  // characters outside ASCII or below the space, a malformed UTF-8 byte,
  // and what only another kind of string would expand.
  const std::pair<std::string, std::string> texts[] = {
      {"the job's child jobs", "the job's child jobs"},
      {"'", "'"},
      {"''quoted''", "''quoted''"},
      {"it\u2019s \u2018so\u2019", "it\u2019s \u2018so\u2019"},
      {"caf\u00e9 \u4e2d\u6587", "caf\u00e9 \u4e2d\u6587"},
      {"\U0001F600 outside the BMP", "\U0001F600 outside the BMP"},
      {"tab\there\nand a line", "tab\there\nand a line"},
      {"bad \xFF byte", "bad \uFFFD byte"},
      {"$env:HOME `n \"x\" # { ( [", "$env:HOME `n \"x\" # { ( ["},
      {"", "--f9"},  // a tooltip may not be empty: the spelling stands in
  };
  cli::CommandTree tree;
  tree.name = "xfrutil";
  std::string values[std::size(texts)];
  auto command = std::make_unique<cli::Command>();
  command->name = "odd";
  command->short_desc = "l'\u00e9t\u00e9";
  for (size_t k = 0; k < std::size(texts); ++k)
    cli::StringVar(command->flags, &values[k], "f" + std::to_string(k), 0, "", texts[k].first);
  tree.AddCommand(std::move(command));

  const std::string script = CompletionScript("powershell", tree);
  const PsRead read = ReadPowerShell(script);
  ASSERT_EQ(read.fault, "");
  PsValueReader reader(read.tokens);
  try {
    EXPECT_EQ(reader.Assigned("$commands")["odd"].text, "l'\u00e9t\u00e9");
    const PsValue flags = reader.Assigned("$local")["odd"];
    for (size_t k = 0; k < std::size(texts); ++k)
      EXPECT_EQ(flags["--f" + std::to_string(k)].text, texts[k].second) << texts[k].first;
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
  // A typographic quote is never written as itself.
  EXPECT_NE(script.find("('it' + [char]0x2019 + 's ' + [char]0x2018 + 'so' + [char]0x2019)"),
            std::string::npos);
}

TEST(Completion, PowerShellReaderFindsWhatWouldBreakTheScript) {
  const std::pair<std::string, std::string> broken[] = {
      {"$a = 'it\\'s'\n", "string is not closed"},  // quoted as for bash
      {"$a = 'it's'\n", "string is not closed"},
      {"$a = @{ 'k' = 'v'\n", "'}' never comes"},
      {"$a = @('k' }\n", "'}' closes where ')' was due"},
      {"$a = 'x')\n", "')' closes nothing"},
      {"$a = 'x'\r\n", "not printable ASCII"},
      {"$a = 'caf\u00e9'\n", "not printable ASCII"},
  };
  for (const auto& [script, fault] : broken)
    EXPECT_NE(ReadPowerShell(script).fault.find(fault), std::string::npos)
        << script << ": " << ReadPowerShell(script).fault;
  EXPECT_EQ(ReadPowerShell("# it's a comment\n$a = @{ 'k' = 'it''s'; \"b\" = \"`\"\" }\n").fault,
            "");
}

}  // namespace
}  // namespace xfr::commands
