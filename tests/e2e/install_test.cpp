// `cmake --install --strip` puts the two programs, the man page, the licence
// notices and the completion scripts where a Debian system looks for them, for
// the prefix chosen when installing, and the installed program runs; `cpack`
// makes a .deb of the same files under /usr that declares what it needs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "e2e/e2e_support.h"

namespace xfr::e2e {
namespace {

namespace fs = std::filesystem;
using testing::RunProgram;

// Where each file goes for a prefix that is neither /usr nor /usr/local.
const char* const kInstalled[] = {
    "bin/xfrutil",
    "bin/xfr-emulator",
    "share/man/man1/xfrutil.1",
    "share/doc/xfrutil/copyright",
    "share/bash-completion/completions/xfrutil",
    "share/zsh/site-functions/_xfrutil",
    "share/fish/vendor_completions.d/xfrutil.fish",
};

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

Outcome Install(const std::string& prefix, const std::map<std::string, std::string>& env = {}) {
  return RunProgram("/usr/bin/cmake",
                    {"--install", XFR_BUILD_DIR, "--strip", "--prefix", prefix}, env,
                    {.limit = std::chrono::seconds(120)});
}

TEST(Install, IntoAScratchPrefixAndRun) {
  ScratchDir scratch;
  const fs::path prefix = scratch.Path("prefix");
  Outcome installed = Install(prefix.string());
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
  for (const char* f : kInstalled) EXPECT_TRUE(fs::is_regular_file(prefix / f)) << f;

  const std::string xfrutil = (prefix / "bin/xfrutil").string();
  Outcome version = RunProgram(xfrutil, {"--version"}, {});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "xfrutil version 1.0.1\n");

  // Installed without their debugging information.
  for (const char* program : {"bin/xfrutil", "bin/xfr-emulator"}) {
    Outcome kind = RunProgram("/usr/bin/file", {"-b", (prefix / program).string()}, {});
    EXPECT_NE(kind.out.find(", stripped"), std::string::npos) << program << ": " << kind.out;
  }

  // No settings anywhere: the installed program fails with its envelope.
  Outcome failed = RunProgram(xfrutil, {"get-job", "j1"}, {{"HOME", scratch.Path("home")}});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(Member(failed.envelope, "ErrorCode"), "EmptyAccessId") << failed.out;

  // What was installed is what the installed program makes.
  EXPECT_EQ(Read(prefix / "share/bash-completion/completions/xfrutil"),
            RunProgram(xfrutil, {"completion", "bash"}, {}).out);
  EXPECT_EQ(Read(prefix / "share/man/man1/xfrutil.1"),
            Read(fs::path(XFR_SOURCE_DIR) / "docs/xfrutil.1"));
}

// For /usr (the package's prefix) and /usr/local (cmake's default), each
// completion script lands in a folder that its shell itself says it searches,
// and the shell, reading that folder, completes xfrutil's commands.
TEST(Install, CompletionsLandWhereEachShellLooks) {
  struct Case {
    std::string prefix, bash, zsh, fish;
  } cases[] = {
      {"/usr", "/usr/share/bash-completion/completions", "/usr/share/zsh/vendor-completions",
       "/usr/share/fish/vendor_completions.d"},
      {"/usr/local", "/usr/local/share/bash-completion/completions",
       "/usr/local/share/zsh/site-functions", "/etc/fish/completions"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    ScratchDir scratch;
    const std::string root = scratch.Path("root");  // DESTDIR
    const std::map<std::string, std::string> home = {{"HOME", scratch.Path()}};
    Outcome installed = Install(c.prefix, {{"DESTDIR", root}});
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
    EXPECT_TRUE(fs::is_regular_file(root + c.bash + "/xfrutil"));
    EXPECT_TRUE(fs::is_regular_file(root + c.zsh + "/_xfrutil"));
    EXPECT_TRUE(fs::is_regular_file(root + c.fish + "/xfrutil.fish"));

    // bash-completion loads a command's script on first use from
    // <each of XDG_DATA_DIRS>/bash-completion/completions, by default
    // /usr/local/share and /usr/share: here the same two under DESTDIR.
    Outcome bash = RunProgram(
        "/bin/bash",
        {"--norc", "-c",
         "source /usr/share/bash-completion/bash_completion && __load_completion xfrutil && "
         "complete -p xfrutil"},
        {{"HOME", scratch.Path()},
         {"XDG_DATA_DIRS", root + "/usr/local/share:" + root + "/usr/share"}});
    EXPECT_EQ(bash.status, 0) << bash.err;
    EXPECT_NE(bash.out.find(" xfrutil\n"), std::string::npos) << bash.out;
    EXPECT_TRUE(c.bash == "/usr/local/share/bash-completion/completions" ||
                c.bash == "/usr/share/bash-completion/completions");

    Outcome zsh_path = RunProgram("/usr/bin/zsh", {"-f", "-c", "print -rl -- $fpath"}, home);
    EXPECT_NE(("\n" + zsh_path.out).find("\n" + c.zsh + "\n"), std::string::npos) << zsh_path.out;
    Outcome zsh = RunProgram("/usr/bin/zsh",
                             {"-f", "-c",
                              "fpath=(" + root + c.zsh + " $fpath); autoload -U compinit; "
                              "compinit -u -d " + scratch.Path("dump") + "; print $_comps[xfrutil]"},
                             home);
    EXPECT_EQ(zsh.out, "_xfrutil\n") << zsh.err;

    Outcome fish_path =
        RunProgram("/usr/bin/fish", {"-c", "printf '%s\\n' $fish_complete_path"}, home);
    EXPECT_NE(("\n" + fish_path.out).find("\n" + c.fish + "\n"), std::string::npos)
        << fish_path.out;
    // fish loads a command's completions only for a command on the PATH.
    Outcome fish = RunProgram(
        "/usr/bin/fish",
        {"-c", "set -p fish_complete_path " + root + c.fish + "; complete -C 'xfrutil get-job-s'"},
        {{"HOME", scratch.Path()}, {"PATH", root + c.prefix + "/bin:/usr/bin:/bin"}});
    EXPECT_EQ(fish.out, "get-job-status\tget job status\n") << fish.err;
  }
}

TEST(Install, CpackMakesADebianPackageThatDeclaresItsLibraries) {
  ScratchDir scratch;
  Outcome packed = RunProgram(
      "/usr/bin/cpack",
      {"-G", "DEB", "--config", std::string(XFR_BUILD_DIR) + "/CPackConfig.cmake", "-B", scratch.Path()},
      {}, {.limit = std::chrono::seconds(240)});
  ASSERT_EQ(packed.status, 0) << packed.out << packed.err;
  fs::path deb;
  for (const auto& e : fs::directory_iterator(scratch.Path()))
    if (e.path().extension() == ".deb") deb = e.path();
  ASSERT_FALSE(deb.empty()) << packed.out;
  EXPECT_TRUE(deb.filename().string().starts_with("xfrutil_1.0.1")) << deb;
  Outcome listed = RunProgram("/usr/bin/dpkg-deb", {"--contents", deb.string()}, {});
  ASSERT_EQ(listed.status, 0) << listed.err;
  const char* const kPackaged[] = {
      "bin/xfrutil", "bin/xfr-emulator", "share/man/man1/xfrutil.1",
      "share/doc/xfrutil/copyright", "share/bash-completion/completions/xfrutil",
      "share/zsh/vendor-completions/_xfrutil", "share/fish/vendor_completions.d/xfrutil.fish"};
  for (const char* f : kPackaged)
    EXPECT_NE(listed.out.find("./usr/" + std::string(f) + "\n"), std::string::npos) << f << "\n" << listed.out;

  // The HTTP and TLS libraries come from the dependency scan; the trust store
  // is recommended.
  auto field = [&](const char* name) {
    return RunProgram("/usr/bin/dpkg-deb", {"--field", deb.string(), name}, {}).out;
  };
  const std::string depends = field("Depends");
  for (const char* library : {"libcurl4", "libssl3", "libc6"})
    EXPECT_NE(depends.find(library), std::string::npos) << library << " in " << depends;
  EXPECT_EQ(field("Recommends"), "ca-certificates\n");
}

// A package whose dependency scan did not happen (here switched off) is not
// left behind: cpack fails instead of making a .deb without Depends.
TEST(Install, CpackRefusesAPackageWithoutDepends) {
  ScratchDir scratch;
  Outcome packed = RunProgram(
      "/usr/bin/cpack",
      {"-G", "DEB", "--config", std::string(XFR_BUILD_DIR) + "/CPackConfig.cmake", "-B",
       scratch.Path(), "-D", "CPACK_DEBIAN_PACKAGE_SHLIBDEPS=OFF"},
      {}, {.limit = std::chrono::seconds(240)});
  EXPECT_NE(packed.status, 0);
  EXPECT_NE((packed.out + packed.err).find("declares no dependencies"), std::string::npos)
      << packed.out << packed.err;
  for (const auto& e : fs::directory_iterator(scratch.Path()))
    EXPECT_NE(e.path().extension(), ".deb") << e.path();
}

}  // namespace
}  // namespace xfr::e2e
