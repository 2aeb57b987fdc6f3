// `cmake --install` into a scratch prefix puts the two programs, the man page
// and the completion scripts where a Debian system looks for them, and the
// installed program runs; `cpack` makes a .deb of the same files under /usr.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "e2e/e2e_support.h"

namespace xfr::e2e {
namespace {

namespace fs = std::filesystem;
using testing::RunProgram;

const char* const kInstalled[] = {
    "bin/xfrutil",
    "bin/xfr-emulator",
    "share/man/man1/xfrutil.1",
    "share/bash-completion/completions/xfrutil",
    "share/zsh/vendor-completions/_xfrutil",
    "share/fish/vendor_completions.d/xfrutil.fish",
};

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Install, IntoAScratchPrefixAndRun) {
  ScratchDir scratch;
  const fs::path prefix = scratch.Path("prefix");
  Outcome installed = RunProgram("/usr/bin/cmake", {"--install", XFR_BUILD_DIR, "--prefix", prefix.string()},
                                 {}, {.limit = std::chrono::seconds(120)});
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
  for (const char* f : kInstalled) EXPECT_TRUE(fs::is_regular_file(prefix / f)) << f;

  const std::string xfrutil = (prefix / "bin/xfrutil").string();
  Outcome version = RunProgram(xfrutil, {"--version"}, {});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "xfrutil version 1.0.1\n");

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

TEST(Install, CpackMakesADebianPackage) {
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
  for (const char* f : kInstalled)
    EXPECT_NE(listed.out.find("./usr/" + std::string(f) + "\n"), std::string::npos) << f << "\n" << listed.out;
  Outcome depends = RunProgram("/usr/bin/dpkg-deb", {"--field", deb.string(), "Depends"}, {});
  EXPECT_NE(depends.out.find("libcurl4"), std::string::npos) << depends.out;
}

}  // namespace
}  // namespace xfr::e2e
