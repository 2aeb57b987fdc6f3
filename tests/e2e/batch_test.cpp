// batch against the emulator: every line does what the same command does
// alone, records come out whole and in input order whatever finishes first,
// the lines share connections, and the batch stops where it is told to.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <regex>

#include "codec/json.h"
#include "e2e/e2e_support.h"
#include "e2e/service_seed.h"
#include "support/emulator_control.h"
#include "support/emulator_process.h"
#include "support/under_wine.h"

namespace xfr::e2e {
namespace {

namespace fs = std::filesystem;

// The records of a batch's standard output, one JSON object per line.
std::vector<codec::Value> Records(const std::string& out) {
  std::vector<codec::Value> records;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    try {
      records.push_back(codec::ParseJson(line));
    } catch (const std::exception& e) {
      ADD_FAILURE() << "not one JSON object: " << line << " (" << e.what() << ")";
    }
  }
  return records;
}

// What a run printed, as a batch record holds it, with the two members that
// change from run to run (the time, the request id) and the ids a composite
// makes masked.
std::string Comparable(const codec::Value& v) {
  std::string text = codec::WriteJson(v, codec::JsonStyle{.escape_html = false});
  text = std::regex_replace(text, std::regex(R"("LogTime":"[^"]*")"), R"("LogTime":"T")");
  text = std::regex_replace(text, std::regex(R"("RequestId":"[^"]*")"), R"("RequestId":"R")");
  text = std::regex_replace(text, std::regex(R"('requestId':'[^']*')"), "'requestId':'R'");
  text = std::regex_replace(text, std::regex(R"(tnl[A-Za-z0-9]{8,})"), "tnl-id");
  return text;
}
std::string Comparable(const std::string& printed) {
  if (!printed.empty() && printed[0] == '{') return Comparable(codec::ParseJson(printed));
  return Comparable(codec::Value(printed));
}

class BatchE2E : public SeededTest {
 protected:
  std::string WriteLines(const std::string& text) {
    const fs::path p = scratch_.Path("lines-" + std::to_string(++files_) + ".txt");
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  void Fault(const std::string& json) {
    EmulatorControl(endpoint_, "POST", "/__emulator/faults", json);
  }
  int files_ = 0;
};

// One command of every family, and failures of every kind: each record holds
// the status, output and error output of the same command run alone.
TEST_F(BatchE2E, EachLineDoesWhatTheCommandDoesAlone) {
  const std::vector<std::vector<std::string>> lines = {
      {"get-tunnel", seeded_.tunnel_id},
      {"get-agent", kAgent},
      {"get-address", kAddress},
      {"get-job", kJob},
      {"get-job-status", kJob},
      {"list-address", "--json"},
      {"list-job"},
      {"list-tunnel", "--count", "1", "--json"},
      {"get-job"},                                   // the parser's failure
      {"get-job", kJob, "--no-such-flag"},
      {"create-job", "half"},                        // a required flag missing
      {"get-job", "no such job"},                    // the service's refusal
      {"get-job", kJob, "-k", "Wrong-Secret-31"},    // a wrong secret
      {"delete-job", kJob},                          // a question, with no one to answer
      {"help", "get-job"},                           // text, not an envelope
      {"--version"},
  };
  std::string text = "# every family, one line each\n\n";
  for (const auto& args : lines) {
    std::string line;
    for (const auto& a : args) line += (line.empty() ? "'" : " '") + a + "'";
    text += line + "\n";
  }
  Outcome batch = RunXfr({"batch", WriteLines(text)}, Env());
  EXPECT_FALSE(batch.timed_out);
  EXPECT_EQ(batch.status, 1);  // some lines fail
  const std::vector<codec::Value> records = Records(batch.out);
  ASSERT_EQ(records.size(), lines.size()) << batch.out;
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i].front() + " (line " + std::to_string(i + 3) + ")");
    const codec::Value& r = records[i];
    EXPECT_EQ(Member(r, "Line"), std::to_string(i + 3));
    Outcome alone = RunXfr(lines[i], Env());
    EXPECT_EQ(Member(r, "ExitStatus"), std::to_string(alone.status)) << alone.out;
    EXPECT_EQ(Comparable(Member(r, "Stderr")), Comparable(alone.err));
    // Alone, the question is asked (and input ends); in a batch it is refused unasked.
    if (lines[i].front() != "delete-job") {
      EXPECT_EQ(Comparable(*r.Find("Stdout")), Comparable(alone.out));
    }
    // The arguments are the line's, secrets masked.
    const auto& args = r.Find("Args")->AsArray();
    ASSERT_EQ(args.size(), lines[i].size());
    for (size_t k = 0; k < args.size(); ++k) {
      EXPECT_EQ(args[k].AsString(), lines[i][k] == "Wrong-Secret-31" ? "******" : lines[i][k]);
    }
  }
  // The question was refused without being asked.
  EXPECT_NE(Member(records[13], "Stdout.ErrorMsg").find("give --force"), std::string::npos);

  // A composite that fails midway (its agent cannot be created, once in the
  // batch and once alone) says the same of the tunnel it left, new ids aside.
  Fault(R"({"count": 2, "operation": "CreateAgent", "status": 500, "body": ""})");
  const std::vector<std::string> deploy = {"deploy-agent", "agent two", "--agent-endpoint",
                                           "http://127.0.0.1:1", "--deploy-method", "default",
                                           "--force"};
  Outcome in_batch = RunXfr({"batch"}, Env(),
                            "deploy-agent 'agent two' --agent-endpoint http://127.0.0.1:1 "
                            "--deploy-method default --force\n");
  Outcome alone = RunXfr(deploy, Env());
  const std::vector<codec::Value> composite = Records(in_batch.out);
  ASSERT_EQ(composite.size(), 1u) << in_batch.out;
  EXPECT_EQ(alone.status, 1);
  EXPECT_EQ(Member(composite[0], "ExitStatus"), "1");
  EXPECT_EQ(Comparable(*composite[0].Find("Stdout")), Comparable(alone.out));
  EXPECT_EQ(Comparable(Member(composite[0], "Stderr")), Comparable(alone.err));
  EXPECT_NE(alone.err.find("left it in place"), std::string::npos) << alone.err;
}

// Lines that cannot be read, and commands that cannot run as a line, fail on
// their own; the batch goes on. A line may be a JSON array of words.
TEST_F(BatchE2E, BadLinesFailAloneAndTheBatchGoesOn) {
  const std::string text = std::string("get-job 'job one\n") +         // 1: unbalanced
                           "[\"get-job\", \"job one\"]\n" +          // 2: JSON words
                           "[\"get-job\", 5]\n" +                    // 3: not all strings
                           "auth-config\n" +                         // 4
                           "batch other.txt\n" +                     // 5
                           std::string("get-job a\0b\n", 12) +       // 6: a NUL
                           "get-job \"job one\"\n";                  // 7
  Outcome o = RunXfr({"batch", WriteLines(text)}, Env());
  EXPECT_EQ(o.status, 1);
  const std::vector<codec::Value> records = Records(o.out);
  ASSERT_EQ(records.size(), 7u) << o.out;
  const struct {
    std::string status, code, text;
  } expected[] = {
      {"1", "InvalidBatchLine", "quote"},
      {"0", "<missing>", ""},
      {"1", "InvalidBatchLine", "element"},
      {"1", "NotInBatch", "standard input"},
      {"1", "NotInBatch", "inside a batch"},
      {"1", "InvalidBatchLine", "NUL"},
      {"0", "<missing>", ""},
  };
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(Member(records[i], "Line"), std::to_string(i + 1));
    EXPECT_EQ(Member(records[i], "ExitStatus"), expected[i].status);
    EXPECT_EQ(Member(records[i], "Stdout.ErrorCode"), expected[i].code);
    EXPECT_NE(Member(records[i], "Stdout.ErrorMsg").find(expected[i].text), std::string::npos)
        << codec::WriteJson(records[i]);
  }
  EXPECT_EQ(Member(records[1], "Stdout.Data.Name"), kJob) << codec::WriteJson(records[1]);
}

// With --parallel the slow lines finish last and are still written in input
// order, each record whole; --stop-on-error reads no line after a failure.
TEST_F(BatchE2E, ParallelLinesKeepTheirOrderAndStopOnErrorStops) {
  // Every get-job answer comes 300 ms late; get-tunnel answers at once.
  Fault(R"({"count": 100, "operation": "GetJob", "delayMs": 300})");
  std::string text;
  for (int i = 0; i < 4; ++i) text += "get-job 'job one'\nget-tunnel " + seeded_.tunnel_id + "\n";
  Outcome o = RunXfr({"batch", "--parallel", "8", WriteLines(text)}, Env());
  EXPECT_EQ(o.status, 0) << o.out;
  const std::vector<codec::Value> records = Records(o.out);
  ASSERT_EQ(records.size(), 8u) << o.out;
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(Member(records[i], "Line"), std::to_string(i + 1));
    EXPECT_EQ(Member(records[i], i % 2 == 0 ? "Stdout.Data.Name" : "Stdout.Data.TunnelId"),
              i % 2 == 0 ? std::string(kJob) : seeded_.tunnel_id);
  }
  EmulatorControl(endpoint_, "DELETE", "/__emulator/faults");

  const std::string stops = WriteLines("get-job 'job one'\nget-job 'no such job'\nget-job 'job one'\n");
  Outcome stopped = RunXfr({"batch", "--stop-on-error", stops}, Env());
  EXPECT_EQ(stopped.status, 1);
  const std::vector<codec::Value> ran = Records(stopped.out);
  ASSERT_EQ(ran.size(), 2u) << stopped.out;
  EXPECT_EQ(Member(ran[1], "Stdout.ErrorCode"), "NoSuchImportJob");
  Outcome all = RunXfr({"batch", stops}, Env());
  EXPECT_EQ(Records(all.out).size(), 3u);

  // A folder, or a file that is not there, is no batch.
  for (const std::string& file : {scratch_.Path(), scratch_.Path("none.txt")}) {
    Outcome bad = RunXfr({"batch", file}, Env());
    EXPECT_EQ(bad.status, 1) << bad.out;
    EXPECT_EQ(Member(bad.envelope, "ErrorCode"), "FileReadErr") << bad.out;
  }
  // Out of range.
  for (const char* n : {"0", "17"}) {
    Outcome bad = RunXfr({"batch", "--parallel", n, stops}, Env());
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(Member(bad.envelope, "ErrorCode"), "InvalidArgument");
  }
}

// Lines come from standard input as they are written, and the batch's own
// flags (here --log-dir) reach every line: one masked log line per line run.
TEST_F(BatchE2E, StandardInputAndTheBatchsFlagsReachEveryLine) {
  const fs::path logs = scratch_.Path("logs");
  std::string text;
  // The secret in every spelling a flag may have.
  const std::string spellings[] = {"-k ", "-k", "--access-key-secret ", "--access-key-secret=",
                                   "-k="};
  for (const std::string& k : spellings) text += "get-job 'job one' " + k + kSecret + "\n";
  auto env = Env();
  env.erase("XFR_ENDPOINT");
  Outcome o = RunXfr({"batch", "-e", endpoint_, "--log-dir", logs.string()}, env, text);
  EXPECT_EQ(o.status, 0) << o.out;
  EXPECT_EQ(Records(o.out).size(), 5u);
  EXPECT_EQ(o.out.find(kSecret), std::string::npos);
  const std::string log = testing::capture::ReadWhole(logs / "xfrutil.log");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 6) << log;  // the batch and its lines
  EXPECT_EQ(log.find(kSecret), std::string::npos) << log;
}

// 200 lines over HTTPS, one after another, make one connection and one TLS
// handshake; with --parallel 4 at most four of each.
TEST(BatchTlsE2E, TheLinesShareTheirConnections) {
  ScratchDir scratch;
  ASSERT_FALSE(scratch.Path().empty());
  const fs::path home = scratch.Path("home");
  fs::create_directories(home);
  emulator::TlsFiles tls = emulator::MakeSelfSignedCertificate(scratch.Path());
  auto emu = StartEmulator(scratch.Path("data"), &tls, {"--seed-jobs", "3"});
  const std::string endpoint = "https://127.0.0.1:" + std::to_string(emu->Port());
  auto env = ConnectionEnv(home, endpoint);
  env["SSL_CERT_FILE"] = tls.cert.string();
  std::string text;
  for (int i = 0; i < 200; ++i) text += "get-job seed-job-000000" + std::to_string(i % 3 + 1) + "\n";
  for (const char* parallel : {"1", "4"}) {
    SCOPED_TRACE(parallel);
    EmulatorControl(endpoint, "DELETE", "/__emulator/stats", "", tls.cert.string());
    Outcome o = RunXfr({"batch", "--parallel", parallel}, env, text);
    EXPECT_EQ(o.status, 0) << o.out.substr(0, 2000);
    EXPECT_EQ(Records(o.out).size(), 200u);
    const codec::Value stats = codec::ParseJson(
        EmulatorControl(endpoint, "GET", "/__emulator/stats", "", tls.cert.string()));
    // Reading the counters is one more connection.
    const int connections = std::stoi(Member(stats, "connections")) - 1;
    const int handshakes = std::stoi(Member(stats, "tlsHandshakes")) - 1;
    EXPECT_EQ(Member(stats, "requests"), "200");
    if (std::string(parallel) == "1") {
      EXPECT_EQ(connections, 1);
      EXPECT_EQ(handshakes, 1);
    } else {
      EXPECT_GE(connections, 1);
      EXPECT_LE(connections, 4);
      EXPECT_EQ(handshakes, connections);
    }
  }
}

// A signal stops the batch: no further line starts, the line in flight ends
// as interrupted, every record written is whole.
TEST_F(BatchE2E, ASignalStopsTheBatchBetweenWholeRecords) {
  Fault(R"({"count": 100, "operation": "GetJob", "delayMs": 1000})");
  std::string text;
  for (int i = 0; i < 20; ++i) text += "get-job 'job one'\n";
  testing::RunOptions run;
  run.input = text;
  run.signal = SIGINT;
  run.signal_when = [](const std::string& out) { return out.find('\n') != std::string::npos; };
  Outcome o = RunXfr({"batch"}, Env(), run);
  EXPECT_FALSE(o.timed_out);
  EXPECT_TRUE(o.status == testing::InterruptedStatus(SIGINT)) << o.status;
  const std::vector<codec::Value> records = Records(o.out);
  ASSERT_GE(records.size(), 1u);
  EXPECT_LT(records.size(), 5u) << o.out;
  EXPECT_EQ(o.out.back(), '\n');
  const codec::Value& last = records.back();
  if (Member(last, "ExitStatus") != "0") {
    EXPECT_EQ(Member(last, "Stdout.ErrorCode"), "Interrupted") << o.out;
  }
}

}  // namespace
}  // namespace xfr::e2e
