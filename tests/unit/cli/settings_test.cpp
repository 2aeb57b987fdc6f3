/*
 * Checks where settings come from and how failures on the way are told to the user. Tests set env
 * or user_home on a FakeContext, put files in a ScratchDir named by HOME, and call the resolver,
 * the loaders or the prompts directly; one also runs auth-config through Main. Values already in
 * BaseOptions stand for flags, and the resolver fills only what is still empty, from the file
 * first and the environment second. Failures are thrown as Error, and the tests look for codes and
 * phrases in its text.
 */
#include "cli/settings.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/load_config.h"
#include "core/files.h"
#include "service/job.h"
#include "support/fake_context.h"
#include "support/owner_only.h"

namespace xfr::cli {
namespace {

using testing::FakeContext;
using testing::ScratchDir;
using testing::Tagged;

// A variable set to "" counts as unset: with HOME="" and USERPROFILE="/p" the path is
// /p/.xfrutilconfig, although the user database offers /db. A trailing slash on the home must not
// be doubled.
TEST(Settings, ConfigFilePathPrefersHomeThenUserProfileThenTheUserDatabase) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string user_home;  // what the user database says
    std::string path;
  };
  const std::vector<Case> cases = {
      {{{"HOME", "/home/u"}, {"USERPROFILE", "/p"}}, "/db", "/home/u/.xfrutilconfig"},
      {{{"HOME", ""}, {"USERPROFILE", "/p"}}, "/db", "/p/.xfrutilconfig"},
      {{{"HOME", "/home/u/"}}, "", "/home/u/.xfrutilconfig"},
      {{}, "/db/u", "/db/u/.xfrutilconfig"},
      {{{"HOME", ""}, {"USERPROFILE", ""}}, "/db/u/", "/db/u/.xfrutilconfig"},
      // No home anywhere: no path, never one relative to the working directory.
      {{}, "", ""},
  };
  for (const auto& c : cases) {
    FakeContext f;
    f.env = c.env;
    // Captures the loop's c by reference, which is fine because f does not outlive the iteration.
    f.ctx.user_home = [&] { return c.user_home; };
    EXPECT_EQ(GetConfigFilePath(f.ctx), c.path) << c.user_home;
  }
}

// Without a home, a configuration file in the working directory is not read,
// and auth-config saves nothing there.
TEST(Settings, NoHomeMeansNoConfigurationFile) {
  ScratchDir cwd;
  cwd.Write(".xfrutilconfig", R"({"Endpoint": "http://planted.example", "AccessKeyId": "x"})");
  // The working directory belongs to the whole process, so later tests depend on its being put
  // back. The checks made in between are EXPECT, which carry on after a failure and so still reach
  // the restore.
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(cwd.Path());
  // Four lines of input for auth-config's questions, so that the run gets as far as saving and
  // fails there.
  FakeContext f("AK\nSK\nhttps://e.x\nu1\n");
  f.ctx.user_home = [] { return std::string(); };
  // Differs from the planted Endpoint on purpose: a file beats the environment, so seeing env-ep
  // proves that the planted file was not read.
  f.env = {{"XFR_ENDPOINT", "env-ep"}};
  BaseOptions b;
  CheckoutBaseOption(f.ctx, b);
  EXPECT_EQ(b.Endpoint, "env-ep");
  EXPECT_EQ(b.AccessKeyId, "");

  const int status = Main(commands::Registry(), {"auth-config"}, f.ctx);
  std::filesystem::current_path(previous);
  EXPECT_EQ(status, 1);
  const std::string out = f.out.str();
  // The printed envelope has a space after the colon; the text of an Error, matched in other
  // tests, has none.
  EXPECT_NE(out.find("\"ErrorCode\": \"OsWriteFileErr\""), std::string::npos) << out;
  EXPECT_NE(out.find("no home directory"), std::string::npos) << out;
  std::ifstream planted(cwd.Path(".xfrutilconfig"));
  std::stringstream left;
  left << planted.rdbuf();
  EXPECT_EQ(left.str(), R"({"Endpoint": "http://planted.example", "AccessKeyId": "x"})");
}

TEST(Settings, CheckoutBaseOptionPrecedence) {
  ScratchDir home;
  // AccessKeyId is given by flag, file and environment at once, Endpoint by file and environment,
  // each with its own value, so a result tells which source it came from.
  home.Write(".xfrutilconfig",
             R"({"endpoint":"file-ep","Userid":"","AccessKeyId":"file-id",)"
             R"("RegionId":"file-region","ConfigPath":"x","LogDir":"y"})");
  FakeContext f;
  f.env = {{"HOME", home.Path()},
           {"XFR_ENDPOINT", "env-ep"},
           {"XFR_USERID", "env-user"},
           {"XFR_ACCESSKEYID", "env-id"}};
  BaseOptions b;
  b.AccessKeyId = "flag-id";
  CheckoutBaseOption(f.ctx, b);
  EXPECT_EQ(b.AccessKeyId, "flag-id");   // flag wins over file and environment
  EXPECT_EQ(b.Endpoint, "file-ep");      // file (key in lower case) wins over environment
  EXPECT_EQ(b.Userid, "env-user");       // an empty file value counts as missing
  EXPECT_EQ(b.AccessKeySecret, "");      // given nowhere
  EXPECT_EQ(b.RegionId, "");             // never read back from the file
  EXPECT_EQ(b.ConfigPath, "");
  EXPECT_EQ(b.LogDir, "");
}

TEST(Settings, CheckoutBaseOptionFailsOnABrokenFileAndIgnoresAMissingOne) {
  ScratchDir home;
  FakeContext f;
  // The same home serves the whole test. Its file is written anew between the calls, and each call
  // has to read it again.
  f.env = {{"HOME", home.Path()}, {"XFR_ENDPOINT", "env-ep"}};
  BaseOptions b;
  CheckoutBaseOption(f.ctx, b);
  EXPECT_EQ(b.Endpoint, "env-ep");

  home.Write(".xfrutilconfig", "{not json");
  // A fresh record, because b already holds an Endpoint from the first call.
  BaseOptions broken;
  try {
    CheckoutBaseOption(f.ctx, broken);
    FAIL() << "no failure";
  } catch (const Error& e) {
    // Untagged, so the envelope reports it as UnknownErr.
    EXPECT_EQ(e.Text().find("ErrorCode"), std::string::npos) << e.Text();
  }
  // The file holds the secret: a syntax failure must not quote it.
  home.Write(".xfrutilconfig", R"({"AccessKeySecret": "topsecret" x})");
  try {
    CheckoutBaseOption(f.ctx, broken);
    FAIL() << "no failure";
  } catch (const Error& e) {
    EXPECT_EQ(e.Text().find("topsecret"), std::string::npos) << e.Text();
  }
  // Well-formed JSON with a number where text belongs is a failure too; it is neither converted to
  // "5" nor skipped in favour of env-ep.
  home.Write(".xfrutilconfig", R"({"Endpoint": 5})");
  EXPECT_THROW(CheckoutBaseOption(f.ctx, broken), Error);
}

TEST(Settings, LoadConfigFailureCodes) {
  ScratchDir dir;
  service::ListJobRequest r;
  // An empty path and a path where no file exists are both accepted silently and leave the request
  // as it was.
  LoadConfig("", r);
  LoadConfig(dir.Path("missing.json"), r);
  EXPECT_FALSE(r.Count || r.Marker);

  struct Case {
    std::string path;
    std::string code;
  };
  // Each code marks the step that failed. A directory can be examined but not read as a file,
  // hence FileReadErr. A path below a regular file fails already when examined, and differs from a
  // plain absent file, which is no failure. secret.json holds a raw control character inside a
  // string, which JSON forbids, right after the text that must not leak.
  const std::vector<Case> cases = {
      {dir.Write("bad.json", "{\"count\": \"ten\"}"), "JsonUnmarshalErr"},
      {dir.Write("broken.json", "{"), "JsonUnmarshalErr"},
      {dir.Write("secret.json", "{\"AccessSecret\": \"topsecret\x01\"}"), "JsonUnmarshalErr"},
      {dir.Path(), "FileReadErr"},
      {dir.Write("file", "") + "/below", "FileStatErr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      service::ListJobRequest t;
      LoadConfig(c.path, t);
      ADD_FAILURE() << "no failure";
    } catch (const Error& e) {
      EXPECT_NE(e.Text().find("\"ErrorCode\":\"" + c.code + "\""), std::string::npos) << e.Text();
      EXPECT_EQ(e.Text().find("topsecret"), std::string::npos) << e.Text();
    }
  }
  service::ListJobRequest ok;
  // Keys match without regard to case, null leaves the member absent, and unknown keys are
  // ignored.
  LoadConfig(dir.Write("ok.json", R"({"COUNT": 5, "marker": null, "other": 1})"), ok);
  EXPECT_EQ(ok.Count, 5);
  EXPECT_FALSE(ok.Marker);
}

TEST(Settings, WriteFileAtomicReplacesWithOwnerOnlyMode) {
  ScratchDir dir;
  // Longer than the new content, so that overwriting in place without truncation would leave a
  // tail and fail the comparison.
  std::string path = dir.Write("cfg", "old content that is longer");
  ::chmod(path.c_str(), 0644);
  // Makes sure the file starts out open to others; otherwise the check after the write would prove
  // nothing about the mode.
  ASSERT_FALSE(testing::OnlyOwnerMayAccess(path));
  WriteFileAtomic(path, "new", 0600);
  EXPECT_TRUE(testing::OnlyOwnerMayAccess(path));
  EXPECT_EQ(ReadWholeFile(path), "new");
  // A failed replacement (here: the target is a non-empty directory) leaves
  // the target alone and no temporary file behind.
  std::filesystem::create_directory(dir.Path("sub"));
  dir.Write("sub/keep", "k");
  EXPECT_THROW(WriteFileAtomic(dir.Path("sub"), "lost?", 0600), Error);
  EXPECT_EQ(ReadWholeFile(dir.Path("sub/keep")), "k");
  // The two entries are cfg and sub. The iterator does not descend, so sub/keep is not counted,
  // and a leftover temporary file would make it three.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                          std::filesystem::directory_iterator()),
            2);
}

TEST(Settings, ReadInputTrimsAndSurvivesEndOfInput) {
  // The last line has no line feed and still counts as an answer. ReadInput turns the end of input
  // into "", so its callers cannot tell it from an empty line; ReadAnswer below can.
  FakeContext f(" answer \nsecond");
  EXPECT_EQ(ReadInput(f.ctx, "q1: "), "answer");
  EXPECT_EQ(ReadInput(f.ctx, "q2: "), "second");
  EXPECT_EQ(ReadInput(f.ctx, "q3: "), "");
  EXPECT_EQ(f.out.str(), "q1: q2: q3: ");

  // An empty line is an answer; the end of input is none.
  FakeContext answers("\n last");
  EXPECT_EQ(ReadAnswer(answers.ctx, "a: "), "");
  EXPECT_EQ(ReadAnswer(answers.ctx, "b: "), "last");
  EXPECT_EQ(ReadAnswer(answers.ctx, "c: "), std::nullopt);
  EXPECT_EQ(ReadSecretAnswer(answers.ctx, "d: "), std::nullopt);

  FakeContext tty("s3cret\n");
  // Records the calls to set_echo in order: off before the secret is read, on again afterwards.
  // The terminal flag is set as well, since echo matters only on a terminal.
  std::vector<bool> echo;
  tty.ctx.stdin_is_terminal = [] { return true; };
  tty.ctx.set_echo = [&](bool on) { echo.push_back(on); };
  EXPECT_EQ(ReadSecretInput(tty.ctx, "secret: "), "s3cret");
  EXPECT_EQ(echo, (std::vector<bool>{false, true}));
  EXPECT_EQ(tty.out.str().find("s3cret"), std::string::npos);
}

// A line is read up to a bound: at the bound it is an answer, past it a
// failure that names the question, whether the line feed would come or not.
TEST(Settings, AnAnswerLongerThanTheBoundIsRefused) {
  const std::string longest(kMaxAnswerBytes, 'a');
  // The line feed does not count towards the bound, and the next question starts right behind it.
  FakeContext at_bound(longest + "\nnext\n");
  EXPECT_EQ(ReadAnswer(at_bound.ctx, "q: "), longest);
  EXPECT_EQ(ReadAnswer(at_bound.ctx, "q: "), "next");

  // One byte too many with a line feed, one too many at the end of input, and a whole MiB too
  // many.
  for (const std::string& input : {longest + "b\n", longest + "b", longest + std::string(1 << 20, 'c')}) {
    FakeContext f(input);
    try {
      ReadAnswer(f.ctx, "please input Endpoint: ");
      ADD_FAILURE() << "an over-long answer was taken";
    } catch (const Error& e) {
      const std::string text = e.Text();  // {"ErrorMsg":...,"ErrorCode":...}
      EXPECT_NE(text.find("please input Endpoint"), std::string::npos) << text;
      EXPECT_NE(text.find("is longer than 64 KiB; nothing was changed"), std::string::npos) << text;
      EXPECT_NE(text.find("\"ErrorCode\":\"InvalidInput\""), std::string::npos) << text;
    }
  }

  // Without echo, the terminal gets its echo back all the same.
  FakeContext tty(std::string(kMaxAnswerBytes + 1, 's'));
  std::vector<bool> echo;
  tty.ctx.stdin_is_terminal = [] { return true; };
  tty.ctx.set_echo = [&](bool on) { echo.push_back(on); };
  EXPECT_THROW(ReadSecretAnswer(tty.ctx, "secret: "), Error);
  EXPECT_EQ(echo, (std::vector<bool>{false, true}));
}

// Bounds and near misses: 64 bytes pass and 65 do not; device names are refused in any case and
// with an extension (lpt9.txt), while console and com10 only resemble them. Where two rules fit,
// the table fixes which is named: ".." is reported for its start, not its end. The name with a NUL
// needs its explicit length 3, or the string would stop at "a".
TEST(Profiles, ANameIsAPlainWordTheSameOnEverySystem) {
  const std::string long_name(kMaxProfileNameBytes + 1, 'a');
  struct Case {
    std::string name;
    std::string fault;  // a part of the reason; "" for a good name
  } cases[] = {
      {"prod", ""},
      {"eu-west_2.test", ""},
      {"9", ""},
      {std::string(kMaxProfileNameBytes, 'a'), ""},
      {"", "empty"},
      {long_name, "longer than 64"},
      {"a/b", "path separator"},
      {"a\\b", "path separator"},
      {"..", "starts with \".\""},
      {".hidden", "starts with \".\""},
      {"-p", "starts with \"-\""},
      {"prod.", "ends with \".\""},
      {"a\nb", "control character"},
      {std::string("a\0b", 3), "control character"},
      {"caf\xc3\xa9", "outside ASCII"},
      {"a b", "holds \" \""},
      {"a:b", "holds \":\""},
      {"CON", "device"},
      {"nul", "device"},
      {"Com1", "device"},
      {"lpt9.txt", "device"},
      {"console", ""},
      {"com10", ""},
  };
  for (const auto& c : cases) {
    // Returns the reason as text instead of throwing; an empty result means the name is good.
    const std::string fault = ProfileNameFault(c.name);
    if (c.fault.empty()) {
      EXPECT_EQ(fault, "") << c.name;
    } else {
      EXPECT_NE(fault.find(c.fault), std::string::npos) << c.name << ": " << fault;
    }
  }
}

// XFR_PROFILE puts the profile's file in the configuration file's place: the
// same precedence, the sources named, and a missing or misnamed profile is a
// failure, never the default file.
TEST(Profiles, TheProfileTakesTheConfigurationFilesPlace) {
  ScratchDir home;
  home.Write(".xfrutilconfig", R"({"Endpoint":"default-ep","AccessKeyId":"default-id"})");
  std::filesystem::create_directories(home.Path() + "/.xfrutilconfig.d");
  // The empty Userid sends the resolver on to the environment. Its Endpoint differs from the
  // default file's, so a mix-up of the two files would show.
  home.Write(".xfrutilconfig.d/prod", R"({"Endpoint":"prod-ep","Userid":""})");
  const std::string prod_path = JoinPath(JoinPath(home.Path(), ".xfrutilconfig.d"), "prod");
  struct Case {
    std::string profile;
    std::string endpoint, key_id, userid;
    SettingSources sources;
  } cases[] = {
      {"", "default-ep", "flag-id", "env-user",
       {JoinPath(home.Path(), ".xfrutilconfig"), "variable XFR_USERID", "flag --access-key-id",
        ""}},
      {"prod", "prod-ep", "flag-id", "env-user",
       {prod_path, "variable XFR_USERID", "flag --access-key-id", ""}},
  };
  for (const auto& c : cases) {
    FakeContext f;
    // An empty XFR_PROFILE means no profile, so the first row reads the default file.
    f.env = {{"HOME", home.Path()}, {"XFR_PROFILE", c.profile}, {"XFR_USERID", "env-user"},
             {"XFR_ENDPOINT", "env-ep"}};
    BaseOptions b;
    b.AccessKeyId = "flag-id";
    SettingSources s;
    // The optional third argument receives, for each setting, the path of the file, the variable
    // or the flag that supplied it, or "" if nothing did.
    CheckoutBaseOption(f.ctx, b, &s);
    EXPECT_EQ(b.Endpoint, c.endpoint) << c.profile;
    EXPECT_EQ(b.AccessKeyId, c.key_id);
    EXPECT_EQ(b.Userid, c.userid);
    EXPECT_EQ(s.Endpoint, c.sources.Endpoint);
    EXPECT_EQ(s.Userid, c.sources.Userid);
    EXPECT_EQ(s.AccessKeyId, c.sources.AccessKeyId);
    EXPECT_EQ(s.AccessKeySecret, "");
  }

  // Joined as it stands, "../.xfrutilconfig" would lead from the profile directory back to the
  // default file, which exists here; the name has to be refused before any path is built from it.
  const struct {
    std::string profile, code, text;
  } refused[] = {
      {"staging", "ProfileNotFound", JoinPath(JoinPath(home.Path(), ".xfrutilconfig.d"), "staging")},
      {"../.xfrutilconfig", "InvalidProfile", "path separator"},
      {"NUL", "InvalidProfile", "device"},
  };
  for (const auto& r : refused) {
    FakeContext f;
    f.env = {{"HOME", home.Path()}, {"XFR_PROFILE", r.profile}, {"XFR_ENDPOINT", "env-ep"}};
    BaseOptions b;
    try {
      CheckoutBaseOption(f.ctx, b);
      ADD_FAILURE() << r.profile << ": no failure";
    } catch (const Error& e) {
      EXPECT_NE(e.Text().find(r.code), std::string::npos) << e.Text();
      EXPECT_NE(e.Text().find(r.text), std::string::npos) << e.Text();
    }
    EXPECT_EQ(b.Endpoint, "");  // nothing was resolved from elsewhere
    // Asked to, the resolution goes on without the file and keeps its failure.
    std::exception_ptr failure;
    // With somewhere to store the failure, the call no longer throws. Reusing b works because the
    // refused call left its Endpoint empty.
    CheckoutBaseOption(f.ctx, b, nullptr, &failure);
    EXPECT_TRUE(failure);
    EXPECT_EQ(b.Endpoint, "env-ep");
  }
}

// Eight characters are hidden entirely, since showing four would give away half of the id; fifteen
// keep their last four. The number of stars stays six, so the length is not revealed, and an empty
// id stays empty to show that none is set.
TEST(Profiles, KeyIdsAreMaskedButForTheirEnd) {
  EXPECT_EQ(MaskKeyId(""), "");
  EXPECT_EQ(MaskKeyId("AK123456"), "******");
  EXPECT_EQ(MaskKeyId("AKIDEXAMPLE7890"), "******7890");
}

}  // namespace
}  // namespace xfr::cli
