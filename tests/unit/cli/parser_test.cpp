/*
 * Exercises the command-line parser on a small tree of two commands. Parse writes flag values
 * straight into the fields bound at registration and returns the action, the command, the
 * positional arguments and the place where each value was written. Failures are thrown as an Error
 * whose exact text is compared, which also shows where secret values are masked. Since results
 * stay in the bound fields, the table tests build a new tree for each row.
 */
#include "cli/parser.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "core/error.h"

namespace xfr::cli {
namespace {

// A small tree: global -e/--endpoint and -k/--access-key-secret; "get" takes
// one argument and has a bool and two numbers; "list" takes none.
struct Tree {
  std::string endpoint, secret;
  bool force = false;
  int32_t count = -9999;
  int64_t big = -9999;
  int32_t pin = 0;
  std::string name;
  CommandTree tree;

  // The flags hold pointers to this object's fields, so a Tree must stay where it was built: a
  // moved or copied one would still write into the first.
  Tree() {
    tree.name = "xfrutil";
    tree.version = "1.0.1";
    StringVar(tree.persistent, &endpoint, "endpoint", 'e', "", "endpoint");
    StringVar(tree.persistent, &secret, "access-key-secret", 'k', "", "secret");
    auto get = std::make_unique<Command>();
    get->name = "get";
    get->args = ArgRule::ExactlyOne;
    BoolVar(get->flags, &force, "force", 0, false, "force");
    Int32Var(get->flags, &count, "count", 0, -9999, "count");
    Int64Var(get->flags, &big, "big", 0, -9999, "big");
    StringVar(get->flags, &name, "name", 0, "undefined", "name");
    // Secret-bearing by its name; a number, so that its value can be refused.
    Int32Var(get->flags, &pin, "pin-secret", 0, 0, "pin");
    // Ownership passes to the tree, so the command is filled in before the move and not touched
    // after it.
    tree.AddCommand(std::move(get));
    auto list = std::make_unique<Command>();
    list->name = "list";
    list->args = ArgRule::None;
    tree.AddCommand(std::move(list));
  }
};

// A row with a failure text can leave the rest out, because the loop then skips the state checks.
// The defaults repeat those registered in Tree, so a successful row spells out fields only up to
// the last one it changes.
struct Case {
  std::vector<std::string> args;
  std::string failure;  // empty: parsing succeeds
  // Expected state after a successful parse.
  std::vector<std::string> positional = {};
  std::string endpoint = "";
  bool force = false;
  int32_t count = -9999;
  std::string name = "undefined";
};

TEST(Parser, TokenRulesAndFailureTexts) {
  // A text or number flag takes the next token whatever it looks like: --name --force stores
  // --force and leaves the bool off. A bool takes a value only after an equals sign, so in --force
  // false the word false is positional. What follows the letter of a short value flag is its
  // value, so -ez gives z, while -5 where no value is expected is read as a short flag.
  const std::vector<Case> cases = {
      {{"get", "a", "--endpoint", "x"}, "", {"a"}, "x"},
      {{"get", "a", "--endpoint=x"}, "", {"a"}, "x"},
      {{"get", "a", "--endpoint="}, "", {"a"}, ""},
      {{"get", "a", "-e", "x"}, "", {"a"}, "x"},
      {{"get", "a", "-ex"}, "", {"a"}, "x"},
      {{"get", "a", "-e=x"}, "", {"a"}, "x"},
      {{"-e", "x", "get", "a"}, "", {"a"}, "x"},
      {{"--endpoint", "get", "get", "a"}, "", {"a"}, "get"},
      {{"get", "a", "-e", "one", "-e", "two"}, "", {"a"}, "two"},
      {{"get", "a", "--count", "-9999"}, "", {"a"}, "", false, -9999},
      {{"get", "a", "--count", "-5"}, "", {"a"}, "", false, -5},
      {{"get", "a", "--count=0x10"}, "", {"a"}, "", false, 16},
      {{"get", "a", "--name", "--force"}, "", {"a"}, "", false, -9999, "--force"},
      {{"get", "a", "--force"}, "", {"a"}, "", true},
      {{"get", "a", "--force=false"}, "", {"a"}, "", false},
      {{"get", "--force", "false"}, "", {"false"}, "", true},
      {{"get", "--", "--force"}, "", {"--force"}, "", false},
      {{"get", "-"}, "", {"-"}},
      {{"get"}, "accepts 1 arg(s), received 0"},
      {{"get", "a", "b"}, "accepts 1 arg(s), received 2"},
      {{"list", "x"}, "unknown command \"x\" for \"xfrutil list\""},
      {{"nope"}, "unknown command \"nope\" for \"xfrutil\""},
      {{"get", "a", "--foo"}, "unknown flag: --foo"},
      {{"get", "a", "-z"}, "unknown shorthand flag: 'z' in -z"},
      {{"get", "a", "-ez"}, "", {"a"}, "z"},
      {{"get", "-5"}, "unknown shorthand flag: '5' in -5"},
      {{"get", "a", "--count"}, "flag needs an argument: --count"},
      {{"get", "a", "-e"}, "flag needs an argument: 'e' in -e"},
      {{"get", "a", "--=x"}, "bad flag syntax: --=x"},
      {{"get", "a", "--count", "abc"},
       "invalid argument \"abc\" for \"--count\" flag: parsing \"abc\": "
       "invalid syntax"},
      {{"get", "a", "--count", "2147483648"},
       "invalid argument \"2147483648\" for \"--count\" flag: parsing "
       "\"2147483648\": value out of range"},
      {{"get", "a", "--count", "-2147483648"}, "", {"a"}, "", false, INT32_MIN},
      {{"get", "a", "--force=maybe"},
       "invalid argument \"maybe\" for \"--force\" flag: parsing \"maybe\": "
       "invalid syntax"},
      // The first failure from the left wins.
      {{"get", "a", "--foo", "--count", "x"}, "unknown flag: --foo"},
      {{"get", "a", "--count", "x", "--foo"},
       "invalid argument \"x\" for \"--count\" flag: parsing \"x\": "
       "invalid syntax"},
      // Flag failures come before the argument count.
      {{"get", "--foo"}, "unknown flag: --foo"},
      // A quoted token never shows the value of a secret-bearing flag.
      {{"get", "a", "-xkS3CR3T"}, "unknown shorthand flag: 'x' in -xk******"},
      {{"get", "a", "-xk=S3CR3T"}, "unknown shorthand flag: 'x' in -xk=******"},
      {{"get", "a", "-hxkS3CR3T"}, "unknown shorthand flag: 'x' in -hxk******"},
      {{"get", "a", "-xk"}, "unknown shorthand flag: 'x' in -xk"},
      {{"get", "a", "-xeS3CR3T"}, "unknown shorthand flag: 'x' in -xeS3CR3T"},
      {{"get", "a", "---access-key-secret=S3CR3T"},
       "bad flag syntax: ---access-key-secret=******"},
      {{"get", "a", "--access-key-secrt=S3CR3T"}, "unknown flag: --access-key-secrt"},
      {{"get", "a", "--pin-secret", "S3CR3T"},
       "invalid argument \"******\" for \"--pin-secret\" flag: parsing \"******\": invalid "
       "syntax"},
      // A token right after "-k" that another flag's value made positional.
      {{"list", "-e", "-k", "S3CR3T"}, "unknown command \"******\" for \"xfrutil list\""},
      {{"-x", "-k", "S3CR3T", "get"}, "unknown command \"******\" for \"xfrutil\""},
      {{"list", "-e", "-i", "id"}, "unknown command \"id\" for \"xfrutil list\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Tree t;
    if (!c.failure.empty()) {
      try {
        t.tree.Parse(c.args);
        ADD_FAILURE() << "parsed without failure";
      } catch (const Error& e) {
        // An exact match checks masking from both sides: text after -xk is hidden because k is the
        // secret's letter, while text after -xe is shown.
        EXPECT_EQ(e.Text(), c.failure);
      }
      continue;
    }
    ParseResult r = t.tree.Parse(c.args);
    EXPECT_EQ(r.action, ParseResult::Action::Run);
    EXPECT_EQ(r.positional, c.positional);
    EXPECT_EQ(t.endpoint, c.endpoint);
    EXPECT_EQ(t.force, c.force);
    EXPECT_EQ(t.count, c.count);
    EXPECT_EQ(t.name, c.name);
  }
}

TEST(Parser, HelpAndVersion) {
  struct HelpCase {
    std::vector<std::string> args;
    ParseResult::Action action;
    // The root is reported as a null command pointer, which the loop maps to this empty name.
    std::string command;  // "" for the root
    // An unknown topic is no failure: help nope gives the root's help and hands the word back
    // here.
    std::string unknown_topic = "";
  };
  // A help request skips the argument count, so get -h works although get requires one. Flags
  // without a command, as in -e x, also lead to the root's help.
  const std::vector<HelpCase> cases = {
      {{}, ParseResult::Action::Help, ""},
      {{"-e", "x"}, ParseResult::Action::Help, ""},
      {{"--help"}, ParseResult::Action::Help, ""},
      {{"--version"}, ParseResult::Action::Version, ""},
      {{"help"}, ParseResult::Action::Help, ""},
      {{"help", "get"}, ParseResult::Action::Help, "get"},
      {{"help", "nope"}, ParseResult::Action::Help, "", "nope"},
      {{"get", "-h"}, ParseResult::Action::Help, "get"},
      {{"get", "--help"}, ParseResult::Action::Help, "get"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Tree t;
    ParseResult r = t.tree.Parse(c.args);
    EXPECT_EQ(r.action, c.action);
    EXPECT_EQ(r.command ? r.command->name : "", c.command);
    EXPECT_EQ(r.unknown_help_topic, c.unknown_topic);
  }
  Tree t;
  // The version flag belongs to the root only.
  EXPECT_THROW(t.tree.Parse({"get", "a", "--version"}), Error);
  // A bad flag wins over a help request.
  EXPECT_THROW(t.tree.Parse({"get", "--help", "--foo"}), Error);
}

TEST(Parser, RecordsWhereEachValueWasWritten) {
  Tree t;
  std::vector<std::string> args = {"-kS1", "get", "a", "--access-key-secret=S2", "-k", "S3",
                                   "-k=S4", "--endpoint", "E"};
  ParseResult r = t.tree.Parse(args);
  std::vector<std::string> seen;
  // token is an index into args and offset is where the value starts in that token: 2 for -kS1, 3
  // for -k=S4 to step over the equals sign, 20 for --access-key-secret=S2, and 0 for a value in a
  // token of its own. The positions hold only for the vector that was parsed.
  for (const auto& v : r.values) seen.push_back(args[v.token].substr(v.offset));
  // A repeated flag leaves one entry for each occurrence, in the order written, although its field
  // keeps only the last value.
  EXPECT_EQ(seen, (std::vector<std::string>{"S1", "S2", "S3", "S4", "E"}));
}

}  // namespace
}  // namespace xfr::cli
