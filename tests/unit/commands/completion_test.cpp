// completion: the scripts are made from the command tree as built, and the
// bash one really completes when bash sources it. The zsh and fish scripts
// are checked by their shells where those are installed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>

#include "support/fake_context.h"
#include "support/run_xfr.h"
#include "support/value_path.h"

namespace xfr::commands {
namespace {

using testing::Member;
using testing::RunProgram;
using testing::ScratchDir;

// The script of `shell`, printed by a run that has no connection settings at all.
std::string Script(const std::string& shell) {
  testing::FakeContext fake;
  EXPECT_EQ(cli::Main(Registry(), {"completion", shell}, fake.ctx), 0) << fake.out.str();
  return fake.out.str();
}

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

}  // namespace
}  // namespace xfr::commands
