// The built binary, run as a user would: exit status and standard output.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "codec/json.h"
#include "support/loopback.h"
#include "support/run_xfr.h"

namespace xfr::clitest {
namespace {

using testing::Outcome;
using testing::RunOptions;
using testing::RunXfr;

namespace fs = std::filesystem;

class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "xfrcli-XXXXXX").string();
    home_ = ::mkdtemp(tmpl.data());
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(home_, fs::perms::owner_all, ec);
    fs::remove_all(home_, ec);
  }
  Outcome Run(const std::vector<std::string>& args, const std::string& input = "") {
    return RunXfr(args, {{"HOME", home_}}, input);
  }
  std::string Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  std::string LogDir() { return home_ + "/logs/nested"; }
  std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    std::ifstream f(LogDir() + "/xfrutil.log");
    for (std::string l; std::getline(f, l);) lines.push_back(l);
    return lines;
  }

  std::string home_;
};

// The whole output must be one JSON document: exactly one envelope.
codec::Value Envelope(const Outcome& o) {
  codec::Value v;
  EXPECT_NO_THROW(v = codec::ParseJson(o.out)) << o.out;
  return v;
}

std::string Member(const codec::Value& v, const char* key) {
  const codec::Value* m = v.IsObject() ? v.Find(key) : nullptr;
  if (!m) return "<absent>";
  return m->IsString() ? m->AsString() : m->NumberLiteral();
}

TEST_F(Cli, VersionAndHelp) {
  Outcome v = Run({"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "xfrutil version 1.0.1\n");

  for (std::vector<std::string> args : {std::vector<std::string>{}, {"help"}, {"-h"}, {"--help"}}) {
    Outcome h = Run(args);
    EXPECT_EQ(h.status, 0);
    EXPECT_NE(h.out.find("get-job-status"), std::string::npos) << h.out;
    EXPECT_NE(h.out.find("--access-key-secret"), std::string::npos);
  }
  for (std::vector<std::string> args :
       {std::vector<std::string>{"help", "get-job"}, {"get-job", "--help"}, {"get-job", "-h"}}) {
    Outcome h = Run(args);
    EXPECT_EQ(h.status, 0);
    EXPECT_EQ(h.out.rfind("get job\n", 0), 0u) << h.out;
    EXPECT_NE(h.out.find("--by-version"), std::string::npos);
  }
}

TEST_F(Cli, ParserFailuresGiveOneEnvelope) {
  struct Case {
    std::vector<std::string> args;
    std::string code, message;
  };
  const std::vector<Case> cases = {
      {{"get-job"}, "InvalidArgument", "accepts 1 arg(s), received 0"},
      {{"get-job", "a", "b"}, "InvalidArgument", "accepts 1 arg(s), received 2"},
      {{"list-job", "x"}, "InvalidCommand", "unknown command 'x' for 'xfrutil list-job'"},
      {{"create-tunnel", "x"}, "InvalidCommand", "unknown command 'x' for 'xfrutil create-tunnel'"},
      {{"nope"}, "InvalidCommand", "unknown command 'nope' for 'xfrutil'"},
      {{"get-job", "a", "--nope"}, "InvalidArgument", "unknown flag: --nope"},
      {{"list-tunnel", "--name-filter", "x"}, "InvalidArgument", "unknown flag: --name-filter"},
      {{"get-job", "a", "-z"}, "InvalidArgument", "unknown shorthand flag: 'z' in -z"},
      {{"list-job", "--count"}, "InvalidArgument", "flag needs an argument: --count"},
      {{"get-job", "a", "-e"}, "InvalidArgument", "flag needs an argument: 'e' in -e"},
      {{"list-job", "--count", "abc"}, "UnknownErr",
       "invalid argument 'abc' for '--count' flag: parsing 'abc': invalid "
       "syntax"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Outcome o = Run(c.args);
    EXPECT_EQ(o.status, 1);
    codec::Value e = Envelope(o);
    EXPECT_EQ(Member(e, "Code"), "fail");
    EXPECT_EQ(Member(e, "StatusCode"), "400");
    EXPECT_EQ(Member(e, "ErrorCode"), c.code);
    EXPECT_EQ(Member(e, "ErrorMsg"), c.message);
    EXPECT_EQ(Member(e, "RequestId"), "");
  }
}

// Global flags work on either side of the command name.
TEST_F(Cli, GlobalFlagsWorkOnEitherSideOfTheCommand) {
  for (std::vector<std::string> args :
       {std::vector<std::string>{"-e", "localhost", "deploy-agent", "a"},
        {"deploy-agent", "a", "-e", "localhost"}}) {
    Outcome o = Run(args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(Member(Envelope(o), "ErrorMsg"), "localhost - ");
  }
}

TEST_F(Cli, BrokenConfigurationFileStopsTheRun) {
  std::ofstream(home_ + "/.xfrutilconfig") << "{\"Endpoint\": ";
  Outcome o = Run({"get-job", "a"});
  EXPECT_EQ(o.status, 1);
  codec::Value e = Envelope(o);
  EXPECT_EQ(Member(e, "ErrorCode"), "UnknownErr");
  Outcome param = Run({"get-job-result", "a", "-c", home_ + "/.xfrutilconfig"});
  EXPECT_EQ(Member(Envelope(param), "ErrorCode"), "UnknownErr");  // the home file fails first
  fs::remove(home_ + "/.xfrutilconfig");
  std::ofstream(home_ + "/p.json") << "[1,";
  Outcome bad_param = Run({"get-job-result", "a", "-c", home_ + "/p.json"});
  EXPECT_EQ(Member(Envelope(bad_param), "ErrorCode"), "JsonUnmarshalErr");
}

TEST_F(Cli, AuthConfigWritesTheFileOwnerOnly) {
  const std::string path = home_ + "/.xfrutilconfig";
  std::ofstream(path) << "old";
  ::chmod(path.c_str(), 0644);
  Outcome o = Run({"auth-config", "--log-dir", LogDir(), "ignored"}, "AK\nS&K\n https://e.x \nu1\n");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out,
            "please input Access Key (AK): please input Secret Key (SK): please input Endpoint: "
            "please input User ID: config has been saved to " + path + "\n");
  EXPECT_EQ(Read(path),
            "{\n  \"Endpoint\": \"https://e.x\",\n  \"Userid\": \"u1\",\n"
            "  \"AccessKeySecret\": \"S\\u0026K\",\n  \"AccessKeyId\": \"AK\",\n"
            "  \"RegionId\": \"\"\n}");
  EXPECT_TRUE(testing::OnlyOwnerMayAccessForProgram(path));
  EXPECT_FALSE(fs::exists(LogDir()));  // auth-config never logs

  // The settings written are the ones later runs use.
  Run({"auth-config"}, "AK\nSK\nlocalhost\nu1\n");
  Outcome used = Run({"deploy-agent", "a"});
  EXPECT_EQ(Member(Envelope(used), "ErrorMsg"), "localhost - ");
}

// A profile is written by auth-config with XFR_PROFILE, in an owner-only
// folder, used in place of .xfrutilconfig, and listed; a missing or misnamed
// one fails before anything else is read.
TEST_F(Cli, ProfilesAreWrittenUsedAndListed) {
  const std::string folder = home_ + "/.xfrutilconfig.d";
  auto run = [&](const std::vector<std::string>& args, const std::string& profile,
                 const std::string& input = "") {
    return RunXfr(args, {{"HOME", home_}, {"XFR_PROFILE", profile}}, input);
  };
  Outcome saved = run({"auth-config"}, "prod", "AKIDPROD7890\nPROD-SECRET\nlocalhost\nu1\n");
  EXPECT_EQ(saved.status, 0) << saved.out;
  EXPECT_NE(saved.out.find("config has been saved to " + folder), std::string::npos) << saved.out;
  EXPECT_NE(saved.out.find(" (profile prod)\n"), std::string::npos) << saved.out;
  EXPECT_TRUE(testing::OnlyOwnerMayAccessForProgram(folder + "/prod"));
  EXPECT_TRUE(testing::OnlyOwnerMayAccessForProgram(folder));
  EXPECT_FALSE(fs::exists(home_ + "/.xfrutilconfig"));
  Run({"auth-config"}, "AKIDDEFAULT1\nDEF-SECRET\nbackup\nu2\n");

  // Each run reads its own file: the region error quotes the endpoint in use.
  EXPECT_EQ(Member(Envelope(run({"deploy-agent", "a"}, "prod")), "ErrorMsg"), "localhost - ");
  EXPECT_EQ(Member(Envelope(run({"deploy-agent", "a"}, "")), "ErrorMsg"),
            "backup - ");

  const struct {
    std::string profile, code, text;
  } refused[] = {
      {"staging", "ProfileNotFound", folder + "/staging"},
      {"a/b", "InvalidProfile", "path separator"},
      {"..", "InvalidProfile", "starts with"},
      {"-x", "InvalidProfile", "starts with"},
      {"CON", "InvalidProfile", "device"},
      {"a\x1b[31m", "InvalidProfile", "control character"},
      {std::string(65, 'p'), "InvalidProfile", "longer than 64"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.profile);
    Outcome o = run({"get-job", "j"}, r.profile);
    EXPECT_EQ(o.status, 1);
    codec::Value v = Envelope(o);
    EXPECT_EQ(Member(v, "ErrorCode"), r.code);
    EXPECT_NE(Member(v, "ErrorMsg").find(r.text), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find('\x1b'), std::string::npos);
    // auth-config refuses the name before asking anything, and writes nothing.
    if (r.code == "InvalidProfile") {
      Outcome a = run({"auth-config"}, r.profile, "A\nS\nE\nU\n");
      EXPECT_EQ(a.status, 1);
      EXPECT_EQ(a.out.find("please input"), std::string::npos) << a.out;
    }
  }
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++files;
  EXPECT_EQ(files, 1u);

  // The listing: both files, the selected one marked, key ids masked, no secret.
  std::ofstream(folder + "/notes~") << "not a profile";
  Outcome table = run({"list-profile"}, "prod");
  EXPECT_EQ(table.status, 0) << table.out;
  EXPECT_EQ(table.out.find("SECRET"), std::string::npos) << table.out;
  EXPECT_EQ(table.out.find("AKIDPROD7890"), std::string::npos) << table.out;
  EXPECT_EQ(table.out.find("notes~"), std::string::npos) << table.out;
  Outcome json = run({"list-profile", "--json"}, "prod");
  codec::Value v = Envelope(json);
  const codec::Value* rows = v.Find("Data");
  ASSERT_TRUE(rows != nullptr && rows->IsArray()) << json.out;
  const auto& list = rows->AsArray();
  ASSERT_EQ(list.size(), 2u) << json.out;
  EXPECT_EQ(Member(list[0], "Name"), "(default)");
  EXPECT_EQ(list[0].Find("Selected")->AsBool(), false);
  EXPECT_EQ(Member(list[1], "Name"), "prod");
  EXPECT_EQ(list[1].Find("Selected")->AsBool(), true);
  EXPECT_EQ(Member(list[1], "AccessKeyId"), "******7890");
  EXPECT_EQ(Member(list[1], "Endpoint"), "localhost");
  EXPECT_EQ(json.out.find("SECRET"), std::string::npos);
  // A selected profile that is missing is listed as such; the listing still works.
  Outcome missing = run({"list-profile", "--json"}, "staging");
  EXPECT_EQ(missing.status, 0) << missing.out;
  EXPECT_NE(missing.out.find("\"Problem\": \"no such file\""), std::string::npos) << missing.out;
}

// Input that ends before the last question is answered must not replace good
// settings with empty ones; answered questions are stored as typed, even empty.
TEST_F(Cli, AuthConfigStoresOnlyAnsweredQuestions) {
  const std::string path = home_ + "/.xfrutilconfig";
  const std::string good =
      "{\n  \"Endpoint\": \"https://e.x\",\n  \"Userid\": \"u1\",\n"
      "  \"AccessKeySecret\": \"SK\",\n  \"AccessKeyId\": \"AK\",\n  \"RegionId\": \"\"\n}";
  struct Case {
    std::string input;
    bool close_stdin;
    std::string unanswered;  // "" when every question was answered
    std::string saved;       // the file afterwards
  } cases[] = {
      {"", true, "Access Key (AK)", good},
      {"", false, "Access Key (AK)", good},
      {"AK2\nSK2\n", false, "Endpoint", good},
      {"AK2\nSK2\nhttps://f.x\n", false, "User ID", good},
      {"\n\n\n\n", false, "",
       "{\n  \"Endpoint\": \"\",\n  \"Userid\": \"\",\n  \"AccessKeySecret\": \"\",\n"
       "  \"AccessKeyId\": \"\",\n  \"RegionId\": \"\"\n}"},
      // The last answer still counts without its line feed.
      {"AK2\nSK2\nhttps://f.x\nu2", false, "",
       "{\n  \"Endpoint\": \"https://f.x\",\n  \"Userid\": \"u2\",\n"
       "  \"AccessKeySecret\": \"SK2\",\n  \"AccessKeyId\": \"AK2\",\n  \"RegionId\": \"\"\n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.input));
    std::ofstream(path, std::ios::trunc) << good;
    Outcome o = RunXfr({"auth-config"}, {{"HOME", home_}}, c.input, c.close_stdin);
    EXPECT_EQ(Read(path), c.saved);
    if (c.unanswered.empty()) {
      EXPECT_EQ(o.status, 0) << o.out;
      EXPECT_NE(o.out.find("config has been saved to " + path), std::string::npos) << o.out;
      continue;
    }
    EXPECT_EQ(o.status, 1) << o.out;
    EXPECT_EQ(o.out.find("saved"), std::string::npos) << o.out;
    EXPECT_EQ(Member(o.envelope, "ErrorCode"), "InvalidInput") << o.out;
    EXPECT_EQ(Member(o.envelope, "ErrorMsg"),
              "input ended before the question '" + c.unanswered +
                  "' was answered; the configuration file is left unchanged");
    // The prompts, then the one envelope and nothing else.
    EXPECT_TRUE(o.out.ends_with("}\n")) << o.out;
    EXPECT_EQ(o.out.find("{"), o.out.rfind("{\n  \"Code\""));
  }
}

// An endless line (standard input from /dev/zero, or a line that never ends)
// is refused at the bound, naming the question, and nothing is written.
TEST_F(Cli, AuthConfigRefusesAnAnswerPastTheBound) {
  const std::string path = home_ + "/.xfrutilconfig";
  const std::string good = "{\"Endpoint\": \"https://e.x\"}";
  const std::string endless(70000, 'x');
  struct Case {
    std::string input, question;
  } cases[] = {
      {endless, "Access Key (AK)"},
      {"AK\n" + endless + "\n", "Secret Key (SK)"},
      {"AK\nSK\n" + std::string(70000, '\0'), "Endpoint"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.question);
    std::ofstream(path, std::ios::trunc) << good;
    // Standard input stays open: the run must not wait for the rest.
    Outcome o = RunXfr({"auth-config"}, {{"HOME", home_}}, c.input, /*close_stdin=*/false);
    EXPECT_FALSE(o.timed_out);
    EXPECT_EQ(o.status, 1) << o.out;
    EXPECT_EQ(Read(path), good);
    EXPECT_EQ(Member(o.envelope, "ErrorCode"), "InvalidInput") << o.out;
    EXPECT_EQ(Member(o.envelope, "ErrorMsg"), "the answer to 'please input " + c.question +
                                                  "' is longer than 64 KiB; nothing was changed");
  }
}

TEST_F(Cli, AuthConfigReportsAnUnwritableHome) {
  std::ofstream(home_ + "/file") << "x";
  Outcome o = RunXfr({"auth-config"}, {{"HOME", home_ + "/file"}}, "a\nb\nc\nd\n");
  EXPECT_EQ(o.status, 1);
  // The prompts come first, then the one envelope.
  auto json_at = o.out.find('{');
  ASSERT_NE(json_at, std::string::npos) << o.out;
  Outcome tail;
  tail.out = o.out.substr(json_at);
  EXPECT_EQ(Member(Envelope(tail), "ErrorCode"), "OsWriteFileErr");
  EXPECT_EQ(Read(home_ + "/file"), "x");
}

TEST_F(Cli, CommandLogOneMaskedLinePerRun) {
  const std::vector<std::vector<std::string>> runs = {
      {"get-job", "a", "-k", "SECRET1"},
      {"get-job", "a", "-kSECRET2"},
      {"get-job", "a", "-k=SECRET3"},
      {"get-job", "a", "--access-key-secret", "SECRET4"},
      {"get-job", "a", "--access-key-secret=SECRET5"},
      {"create-address", "a", "--access-secret", "SECRET6", "--inv-access-secret=SECRET7"},
      {"retry-job", "j", "--access-secret", "SECRET8"},
  };
  std::string printed;  // what the runs printed, to tell a missing line's run
  for (auto args : runs) {
    args.insert(args.begin(), {"--log-dir", LogDir()});
    Outcome o = Run(args);
    EXPECT_EQ(o.status, 1);
    printed += o.out + o.err;
  }
  // Parse failures and help never reach the pre-run hook.
  Run({"get-job", "--log-dir", LogDir()});
  Run({"get-job", "a", "--nope", "--log-dir", LogDir()});
  Run({"get-job", "--help", "--log-dir", LogDir()});

  std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), runs.size()) << Read(LogDir() + "/xfrutil.log") << printed;
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_NE(lines[i].find(" Running command: --log-dir " + LogDir() + " " + runs[i][0]),
              std::string::npos)
        << lines[i];
    EXPECT_EQ(lines[i].find("SECRET"), std::string::npos) << lines[i];
    EXPECT_NE(lines[i].find("******"), std::string::npos) << lines[i];
  }
  struct stat st {};
  ASSERT_EQ(::stat((LogDir() + "/xfrutil.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_EQ(::stat(LogDir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST_F(Cli, UnwritableLogDirectoryEndsWithStatus255) {
  std::ofstream(home_ + "/file") << "x";
  Outcome o = Run({"get-job", "a", "--log-dir", home_ + "/file/sub"});
  EXPECT_EQ(o.status, 255);
  codec::Value e = Envelope(o);
  EXPECT_EQ(Member(e, "Code"), "fail");
  EXPECT_NE(Member(e, "ErrorMsg").find(home_ + "/file"), std::string::npos) << o.out;
}

// Connection flags that would reach nothing: whatever a row shows happens
// before a request is sent, or fails fast.
const std::vector<std::string> kConnection = {"-e", "http://127.0.0.1:9", "-u", "1",
                                              "-i", "AK", "-k", "SK"};

std::vector<std::string> With(std::vector<std::string> args,
                              const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Configuration, parameter and log files: a named pipe used to block the run
// for ever and /dev/zero to eat all memory. Each is refused at once, naming
// the file and why.
TEST_F(Cli, InputFilesMustBeSmallRegularFiles) {
  const std::string config = home_ + "/.xfrutilconfig";
  const std::string param = home_ + "/p.json";
  const std::string logs = home_ + "/logs";
  const std::string log = logs + "/xfrutil.log";
  fs::create_directories(logs);
  // Valid JSON, only too large.
  const std::string big = "{\"Endpoint\": \"" + std::string(size_t{2} << 20, 'e') + "\"}";
  auto fifo = [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0) << p; };
  auto link_to = [](const char* target) {
    return [target](const std::string& p) { fs::create_symlink(target, p); };
  };
  auto directory = [](const std::string& p) { fs::create_directory(p); };
  auto large = [&](const std::string& p) { std::ofstream(p) << big; };

  struct Case {
    std::string what;
    std::string path;
    std::function<void(const std::string&)> make;
    std::vector<std::string> args;
    int status;
    std::string code, reason;
  };
  const std::vector<std::string> get_job = With(kConnection, {"get-job", "x"});
  const std::vector<std::string> with_param =
      With(kConnection, {"get-job-result", "x", "--runtime-id", "1", "-c", param});
  const std::vector<std::string> with_log = With(kConnection, {"get-job", "x", "--log-dir", logs});
  std::vector<Case> cases = {
      {"configuration file: named pipe", config, fifo, get_job, 1, "UnknownErr",
       "not a regular file (it is a named pipe)"},
      {"configuration file: /dev/zero", config, link_to("/dev/zero"), get_job, 1, "UnknownErr",
       "not a regular file (it is a character device)"},
      {"configuration file: directory", config, directory, get_job, 1, "UnknownErr",
       "not a regular file (it is a directory)"},
      {"configuration file: 2 MiB", config, large, get_job, 1, "UnknownErr",
       "the file is larger than 1 MiB (" + std::to_string(big.size()) + " bytes)"},
      {"parameter file: named pipe", param, fifo, with_param, 1, "FileReadErr",
       "not a regular file (it is a named pipe)"},
      {"parameter file: /dev/zero", param, link_to("/dev/zero"), with_param, 1, "FileReadErr",
       "not a regular file (it is a character device)"},
      {"parameter file: directory", param, directory, with_param, 1, "FileReadErr",
       "not a regular file (it is a directory)"},
      {"parameter file: 2 MiB", param, large, with_param, 1, "FileReadErr",
       "the file is larger than 1 MiB"},
      {"command log: named pipe", log, fifo, with_log, 255, "UnknownErr", "not a regular file"},
      // A link: refused as one here, by what it names under Wine.
      {"command log: /dev/null", log, link_to("/dev/null"), with_log, 255, "UnknownErr",
       "not a regular file (it is a"},
      {"command log: directory", log, directory, with_log, 255, "UnknownErr", "is a directory"},
  };
  // A link in the log's place is not followed: the file it names stays as it
  // was. (Wine shows a program the files behind links, not the links.)
  const std::string elsewhere = home_ + "/elsewhere.txt";
  if (!testing::ProgramRunsUnderWine()) {
    cases.push_back({"command log: link to a regular file", log,
                     [&](const std::string& p) {
                       std::ofstream(elsewhere) << "keep\n";
                       fs::create_symlink(elsewhere, p);
                     },
                     with_log, 255, "UnknownErr", "not a regular file (it is a symbolic link)"});
  }
  if (testing::ProgramRunsUnderWine()) {
    // Windows' own names of devices and pipes, which open at once or wait
    // for a peer: refused by what they name, before they are opened.
    auto param_at = [](const std::string& p) {
      return With(kConnection, {"get-job-result", "x", "--runtime-id", "1", "-c", p});
    };
    const std::string pipe = "\\\\.\\pipe\\xfr-nobody-listens";
    for (const std::string device : {"NUL", "CON", "COM1"}) {
      cases.push_back({"parameter file: " + device, device, nullptr, param_at(device), 1,
                       "FileReadErr", "not a regular file (it is a device)"});
    }
    cases.push_back({"parameter file: a pipe", pipe, nullptr, param_at(pipe), 1, "FileReadErr",
                     "not a regular file (it is a named pipe)"});
    cases.push_back({"command log: among the pipes", "\\\\.\\pipe\\xfrutil.log", nullptr,
                     With(kConnection, {"get-job", "x", "--log-dir", "\\\\.\\pipe"}), 255,
                     "UnknownErr", "not a regular file (it is a named pipe)"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.make) c.make(c.path);
    Outcome o = RunXfr(c.args, {{"HOME", home_}}, RunOptions{.limit = std::chrono::seconds(20)});
    if (c.make) fs::remove_all(c.path);
    EXPECT_FALSE(o.timed_out);
    EXPECT_EQ(o.status, c.status) << o.out;
    codec::Value e = Envelope(o);
    EXPECT_EQ(Member(e, "Code"), "fail");
    EXPECT_EQ(Member(e, "StatusCode"), "400");
    EXPECT_EQ(Member(e, "ErrorCode"), c.code);
    const std::string message = Member(e, "ErrorMsg");
    EXPECT_NE(message.find(c.path + ": "), std::string::npos) << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
  }
  if (fs::exists(elsewhere)) {
    EXPECT_EQ(Read(elsewhere), "keep\n");
  }
  // A file of exactly 1 MiB is still read: the run gets as far as the
  // (unreachable) service.
  std::ofstream(param) << "{" << std::string((size_t{1} << 20) - 2, ' ') << "}";
  ASSERT_EQ(fs::file_size(param), size_t{1} << 20);
  Outcome read = RunXfr(with_param, {{"HOME", home_}});
  EXPECT_EQ(Member(Envelope(read), "ErrorCode"), "GetJobResultErr") << read.out;
}

// What a request is sent to: never the collection (an empty name), never a
// path, query or fragment smuggled in through the endpoint.
TEST_F(Cli, RequestTargetsAreRefusedBeforeSending) {
  struct Case {
    std::vector<std::string> args;
    std::string code, message;
  };
  auto at = [](const std::string& endpoint, std::vector<std::string> rest) {
    return With({"-e", endpoint, "-u", "1", "-i", "AK", "-k", "SK"}, rest);
  };
  const std::vector<Case> cases = {
      {With(kConnection, {"get-job", ""}), "InvalidArgument",
       "invalid job name '' for GetJob: a name must not be empty"},
      {With(kConnection, {"get-job-result", "", "--runtime-id", "1"}), "InvalidArgument",
       "invalid job name '' for GetJobResult"},
      {With(kConnection, {"list-job-history", ""}), "InvalidArgument",
       "invalid job name '' for ListJobHistory"},
      {With(kConnection, {"delete-job", "", "--force"}), "InvalidArgument",
       "invalid job name '' for DeleteJob"},
      {With(kConnection, {"get-address", ""}), "InvalidArgument",
       "invalid address name '' for GetAddress"},
      {With(kConnection, {"get-agent-status", ""}), "InvalidArgument",
       "invalid agent name '' for GetAgentStatus"},
      {With(kConnection, {"get-tunnel", ""}), "InvalidArgument",
       "invalid tunnel id '' for GetTunnel"},
      {With(kConnection, {"get-job", "a?b"}), "InvalidArgument", "invalid job name 'a?b'"},
      {at("http://127.0.0.1:9/x?y=1#", {"get-job", "x"}), "InvalidDomain",
       "invalid endpoint 'http://127.0.0.1:9/x?y=1#': it holds a path, a query and a fragment"},
      {at("http://127.0.0.1:9?y", {"get-job", "x"}), "InvalidDomain", "it holds a query"},
      {at("https://127.0.0.1:9#", {"get-job", "x"}), "InvalidDomain", "it holds a fragment"},
      {at("http://u:PASSW0RD@127.0.0.1:9", {"get-job", "x"}), "InvalidDomain",
       "invalid endpoint 'http://u:***@127.0.0.1:9': it holds a user part"},
      {at("HTTP://127.0.0.1:9", {"get-job", "x"}), "InvalidDomain", "its scheme is neither"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // With the trace on, a request that went out would show before the envelope.
    Outcome o = RunXfr(c.args, {{"HOME", home_}, {"DEBUG", "tovi"}});
    EXPECT_EQ(o.status, 1);
    codec::Value e = Envelope(o);
    EXPECT_EQ(Member(e, "Code"), "fail");
    EXPECT_EQ(Member(e, "StatusCode"), "400");
    EXPECT_EQ(Member(e, "ErrorCode"), c.code);
    EXPECT_NE(Member(e, "ErrorMsg").find(c.message), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("PASSW0RD"), std::string::npos) << o.out;
  }
}

// A line break in any connection setting, from a flag, the environment or
// the configuration file, would reach the wire inside a header: the run is
// refused before anything is sent, naming the setting, never quoting a secret.
TEST_F(Cli, ControlCharactersInSettingsAreRefusedBeforeSending) {
  xfr::testing::MiniHttpServer srv([](const xfr::testing::RawRequest&) {
    return xfr::testing::MiniHttpServer::Answer(200, "OK", "<ImportJob/>");
  });
  const std::string endpoint = "http://" + srv.host();
  const std::string injected = "\r\nX-Injected: 1";
  const std::string secret = "S3CR3T";
  struct Case {
    std::string what;
    std::vector<std::string> flags;
    std::map<std::string, std::string> env;
    std::string config;  // the configuration file, when there is one
    std::string message;
  };
  const std::vector<Case> cases = {
      {"-i", {"-u", "1", "-i", secret + injected, "-k", "SK"}, {}, "",
       "invalid access key id (--access-key-id, AccessKeyId, XFR_ACCESSKEYID)"},
      {"--access-key-id", {"-u", "1", "--access-key-id=" + secret + "\n", "-k", "SK"}, {}, "",
       "invalid access key id"},
      {"XFR_ACCESSKEYID", {"-u", "1", "-k", "SK"}, {{"XFR_ACCESSKEYID", secret + injected}}, "",
       "invalid access key id"},
      {"AccessKeyId in the file", {"-u", "1", "-k", "SK"}, {},
       "{\"AccessKeyId\": \"" + secret + "\\r\\nX-Injected: 1\"}", "invalid access key id"},
      {"-k", {"-u", "1", "-i", "AK", "-k", secret + injected}, {}, "",
       "invalid access key secret (--access-key-secret, AccessKeySecret, XFR_ACCESSKEYSECRET)"},
      {"-r", {"-u", "1", "-i", "AK", "-k", "SK", "-r", "r1" + injected}, {}, "",
       "invalid region id (--regionid)"},
      {"-u", {"-u", "1" + injected, "-i", "AK", "-k", "SK"}, {}, "",
       "invalid user id (--userid, Userid, XFR_USERID)"},
      {"KESTREL_CLOUD_USER_AGENT", {"-u", "1", "-i", "AK", "-k", "SK"},
       {{"KESTREL_CLOUD_USER_AGENT", "tool/1" + injected}}, "",
       "KESTREL_CLOUD_USER_AGENT holds the control character 0x0D"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.config.empty()) std::ofstream(home_ + "/.xfrutilconfig") << c.config;
    auto env = c.env;
    env["HOME"] = home_;
    env["DEBUG"] = "tovi";  // a request that went out would show in the trace
    Outcome o = RunXfr(With({"-e", endpoint}, With(c.flags, {"get-job", "x"})), env);
    fs::remove(home_ + "/.xfrutilconfig");
    EXPECT_EQ(o.status, 1);
    codec::Value e = Envelope(o);
    EXPECT_EQ(Member(e, "Code"), "fail");
    EXPECT_EQ(Member(e, "ErrorCode"), "InvalidArgument");
    EXPECT_NE(Member(e, "ErrorMsg").find(c.message), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find(secret), std::string::npos) << o.out;
    EXPECT_EQ(o.err.find(secret), std::string::npos) << o.err;
  }
  EXPECT_TRUE(srv.requests().empty());
  // The same run with clean settings does reach the server.
  Outcome o = RunXfr({"-e", endpoint, "-u", "1", "-i", "AK", "-k", "SK", "get-job", "x"},
                     {{"HOME", home_}});
  EXPECT_EQ(srv.requests().size(), 1u) << o.out;
}

// Commands that ignore the answer's body once its status is good: an answer
// cut off in its header, or one whose length is no number, is still a failure.
TEST_F(Cli, CutOrMisframedAnswersFailCommandsThatIgnoreTheBody) {
  xfr::testing::MiniHttpServer srv([](const xfr::testing::RawRequest& r) -> xfr::testing::Reply {
    const bool cut = r.target.find("cut") != std::string::npos;
    return {cut ? "HTTP/1.1 200 OK\r\n"
                : "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n",
            true};
  });
  const std::vector<std::vector<std::string>> commands = {
      {"update-tunnel", "NAME", "--max-bandwidth", "10"},
      {"delete-job", "NAME", "--force"},
      {"delete-address", "NAME", "--force"},
      {"delete-agent", "NAME", "--force"},
      {"delete-tunnel", "NAME", "--force"},
      {"start-job", "NAME"},
      {"pause-job", "NAME"},
      {"close-job", "NAME"},
      {"update-qos", "NAME", "--max-qps", "5"},
  };
  struct Shape {
    std::string name, message;
  } shapes[] = {
      {"cut", "the answer ended early, before the end of its header"},
      {"length", "the answer's Content-Length is not one plain decimal number of bytes"},
  };
  for (const auto& shape : shapes) {
    for (auto args : commands) {
      std::replace(args.begin(), args.end(), std::string("NAME"), shape.name);
      SCOPED_TRACE(::testing::PrintToString(args));
      Outcome o = RunXfr(
          With({"-e", "http://" + srv.host(), "-u", "1", "-i", "AK", "-k", "SK"}, args),
          {{"HOME", home_}}, RunOptions{.limit = std::chrono::seconds(30)});
      EXPECT_EQ(o.status, 1);
      codec::Value e = Envelope(o);
      EXPECT_EQ(Member(e, "Code"), "fail");
      EXPECT_NE(Member(e, "ErrorMsg").find(shape.message), std::string::npos) << o.out;
    }
  }
  EXPECT_EQ(srv.requests().size(), commands.size() * 2);
}

// A secret given on the command line never shows: not through a typo the
// parser quotes, not in a URL's password, not in the command log.
TEST_F(Cli, SecretsNeverShow) {
  const std::string secret = "S3CR3T-VALUE";
  const std::string logs = home_ + "/logs";
  const int closed = ::xfr::testing::FreePort();
  const std::string nowhere = "http://127.0.0.1:" + std::to_string(closed);
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string code, message;
  };
  const std::vector<Case> cases = {
      {{"get-job", "x", "-xk" + secret}, {}, "InvalidArgument",
       "unknown shorthand flag: 'x' in -xk******"},
      {{"get-job", "x", "-hxk=" + secret}, {}, "InvalidArgument",
       "unknown shorthand flag: 'x' in -hxk=******"},
      {{"get-job", "x", "---access-key-secret=" + secret}, {}, "UnknownErr",
       "bad flag syntax: ---access-key-secret=******"},
      {{"create-address", "a", "---access-secret=" + secret}, {}, "UnknownErr",
       "bad flag syntax: ---access-secret=******"},
      {{"list-job", "-e", "-k", secret}, {}, "InvalidCommand",
       "unknown command '******' for 'xfrutil list-job'"},
      {With(kConnection, {"get-job", "x", "-e", "http://u:" + secret + "@127.0.0.1:9/"}), {},
       "InvalidDomain", "http://u:***@127.0.0.1:9/"},
      // Refused by the region check before any client exists.
      {With(kConnection, {"deploy-agent", "a", "-e", "http://u:" + secret + "@nodot"}), {},
       "InvalidDomain", "http://u:***@nodot - nodot"},
      // A proxy's password: the connection fails and the failure quotes it.
      {{"-e", nowhere, "-u", "1", "-i", "AK", "-k", secret, "get-job", "x"},
       {{"HTTP_PROXY", "http://u:" + secret + "@127.0.0.1:" + std::to_string(closed)}},
       "GetJobErr", "127.0.0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto env = c.env;
    env["HOME"] = home_;
    env["DEBUG"] = "tovi";  // the trace is output too: it must not show the secret either
    Outcome o = RunXfr(With({"--log-dir", logs}, c.args), env,
                       RunOptions{.limit = std::chrono::seconds(30)});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(Member(o.envelope, "ErrorCode"), c.code) << o.out;
    EXPECT_NE(Member(o.envelope, "ErrorMsg").find(c.message), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find(secret), std::string::npos) << o.out;
    EXPECT_EQ(o.err.find(secret), std::string::npos) << o.err;
  }
  // Only runs that got past the parser are logged; none shows the secret, and
  // URLs keep their user.
  const std::string log = Read(logs + "/xfrutil.log");
  EXPECT_EQ(Count(log, "Running command: "), 3u) << log;
  EXPECT_EQ(log.find(secret), std::string::npos) << log;
  EXPECT_NE(log.find("http://u:***@127.0.0.1:9/"), std::string::npos) << log;
  EXPECT_NE(log.find("-k ******"), std::string::npos) << log;
}

// A result that cannot be written is no success, whatever the command.
TEST_F(Cli, UnwritableOutputEndsWithStatus1) {
  ASSERT_TRUE(fs::exists("/dev/full"));
  std::ofstream(home_ + "/file") << "x";
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int status;
  } cases[] = {
      {{"--version"}, "", 1},
      {{"help"}, "", 1},
      {{"get-job"}, "", 1},  // a failure envelope that is lost as well
      {{"auth-config"}, "AK\nSK\nhttps://e.x\nu1\n", 1},
      // The command log's own status stays.
      {{"get-job", "x", "--log-dir", home_ + "/file/sub"}, "", 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Outcome o = RunXfr(c.args, {{"HOME", home_}},
                       RunOptions{.input = c.input, .stdout_path = "/dev/full"});
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.err, "xfrutil: standard output could not be written; the result is lost\n");
  }
  // The same runs with a writable output are quiet on standard error.
  Outcome fine = RunXfr({"--version"}, {{"HOME", home_}});
  EXPECT_EQ(fine.status, 0);
  EXPECT_EQ(fine.err, "");
}

// A standard descriptor closed by the caller is not handed to the connection:
// the envelope never goes to the service, and a result that cannot be printed
// is no success.
TEST_F(Cli, ClosedStandardDescriptorsAreNotReused) {
  std::ifstream fixture(std::string(XFR_FIXTURES_DIR) + "/answers/GetJob.xml", std::ios::binary);
  std::stringstream answer;
  answer << fixture.rdbuf();
  ASSERT_FALSE(answer.str().empty());
  ::xfr::testing::MiniHttpServer server([&](const ::xfr::testing::RawRequest&) {
    return ::xfr::testing::Reply(::xfr::testing::MiniHttpServer::Answer(
        200, "OK", answer.str(), {"Content-Type: application/xml"}));
  });
  const std::vector<std::string> args = {"-e", "http://" + server.host(), "-u", "1", "-i", "AK",
                                         "-k", "SK", "get-job", "j1"};
  struct Case {
    const char* name;
    RunOptions options;
    int status;
    bool envelope_printed;
    std::string err;
  } cases[] = {
      {"stdout", RunOptions{.close_stdout = true}, 1, false,
       "xfrutil: standard output could not be written; the result is lost\n"},
      {"stderr", RunOptions{.close_stderr = true}, 0, true, ""},
      {"stdin", RunOptions{.close_stdin = true}, 0, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = RunXfr(args, {{"HOME", home_}}, c.options);
    EXPECT_EQ(o.status, c.status) << o.out << o.err;
    EXPECT_EQ(Member(o.envelope, "Code"), c.envelope_printed ? "success" : "<absent>") << o.out;
    EXPECT_EQ(o.err, c.err);
  }
  // Every request the server saw is the one GET; nothing was written after it.
  for (const auto& r : server.requests()) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.body, "");
  }
  EXPECT_EQ(server.requests().size(), std::size(cases));
}

}  // namespace
}  // namespace xfr::clitest
