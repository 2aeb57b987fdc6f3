/*
 * Drives the emulator over HTTP and checks what it answers and what it leaves on disk. Each test
 * starts with the fixture's fresh server, creates addresses, jobs or tunnels through signed calls,
 * and reads them back by element path. Refusals are checked by tables of requests run through one
 * loop. Requests under /__emulator go through the client's Control and change how the server
 * behaves: faults, clock offset, seeded jobs. Steps inside a test build on one another, since run
 * ids count up from 1 and later checks rely on earlier state.
 */
#include <gtest/gtest.h>

#include <re2/re2.h>

#include <cstdio>
#include <thread>

#include "codec/json.h"
#include "emulator/values.h"
#include "server_fixture.h"

namespace fs = std::filesystem;
using namespace xfr::emulator;
using namespace xfr::emulator::test_support;
using xfr::codec::ParseJson;
using xfr::codec::Value;
using namespace std::chrono_literals;

namespace {

// <ImportAddress><a><a>…</a></a></ImportAddress>
std::string Nested(int depth) {
  // Each level adds seven characters, so the 200000 levels used below make about 1.4 MB, far less
  // than the 9 MB body that is refused for its size.
  std::string xml = "<ImportAddress>";
  for (int i = 0; i < depth; ++i) xml += "<a>";
  for (int i = 0; i < depth; ++i) xml += "</a>";
  return xml + "</ImportAddress>";
}

// Follows one job from its addresses through two runs, a report and the paged history. The run ids
// 1 and 2 expected below depend on the job being launched exactly twice, in this order.
TEST_F(ServerTest, LocalJobRunsThroughTheOperations) {
  Write("src/keep.txt", "payload");
  Write("src/skip.tmp", "scratch");
  fs::create_directories(root_ / "dst");
  CreateLocalAddress("source dir", "src");
  CreateLocalAddress("dest", "dst");
  // The space in the name has to survive the URL path and the signature. An empty "verify" value
  // is enough to select the verification answer, which has a different root element from the plain
  // read.
  auto verify = Call("GET", "/address/source dir", {{"verify", ""}});
  Expect200(verify);
  EXPECT_EQ(Field(verify, {"VerifyAddressResponse", "Status"}), "available");
  EXPECT_EQ(Field(Call("GET", "/address/source dir"), {"ImportAddress", "Status"}), "available");

  // Inside the raw string the JSON text \\.tmp$ decodes to the pattern \.tmp$, the same value the
  // escaped C++ literal in the check below stands for. The pattern excludes skip.tmp and leaves
  // keep.txt.
  Expect200(Call("POST", "/job", {}, Body("ImportJob", ParseJson(R"({
      "Name":"my job","SrcAddress":"source dir","DestAddress":"dest",
      "OverwriteMode":"always","TransferMode":"all","CreateReport":false,
      "FilterRule":{"KeyFilters":{"Excludes":{"Regex":["\\.tmp$"]}}}})"))));
  auto job = Call("GET", "/job/my job");
  EXPECT_EQ(Field(job, {"ImportJob", "Status"}), "IMPORT_JOB_BEGIN");
  EXPECT_EQ(Field(job, {"ImportJob", "FilterRule", "KeyFilters", "Excludes", "Regex"}), "\\.tmp$");
  // Reports are looked up by version and run id instead of by job name, so the version is kept for
  // the calls further down.
  const std::string version = Field(job, {"ImportJob", "Version"});
  EXPECT_TRUE(RE2::FullMatch(version, "[A-Za-z0-9]+"));
  EXPECT_TRUE(RE2::FullMatch(Field(job, {"ImportJob", "CreateTime"}),
                             R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"));

  Expect200(Call("PUT", "/job/my job", {},
                 Body("ImportJob", ParseJson(R"({"ImportQos":{},"Status":"IMPORT_JOB_LAUNCHING"})"))));
  AwaitStatus("my job", "IMPORT_JOB_FINISHED");
  EXPECT_EQ(Read("dst/keep.txt"), "payload");
  EXPECT_FALSE(fs::exists(root_ / "dst/skip.tmp"));

  // The excluded file is not counted: TotalCount is 1 although src holds two files, and CopiedSize
  // is 7, the length of "payload".
  auto history = Call("GET", "/jobhistory/my job", {{"count", "1"}});
  Expect200(history);
  EXPECT_EQ(Field(history, {"JobHistoryList", "JobHistory", "RuntimeId"}), "1");
  EXPECT_EQ(Field(history, {"JobHistoryList", "JobHistory", "ListStatus"}), "Finished");
  EXPECT_EQ(Field(history, {"JobHistoryList", "JobHistory", "TotalCount"}), "1");
  EXPECT_EQ(Field(history, {"JobHistoryList", "JobHistory", "CopiedSize"}), "7");
  EXPECT_EQ(Field(history, {"JobHistoryList", "Truncated"}), "false");

  auto result = Call("GET", "/job/my job", {{"jobResult", ""}, {"runtimeId", "1"}});
  // With no failed object there is nothing to retry, hence "NoNeed"; the test after this one
  // reaches "Ready".
  EXPECT_EQ(Field(result, {"ImportJobResult", "ReadyRetry"}), "NoNeed");
  EXPECT_EQ(Field(result, {"ImportJobResult", "CopiedObjectCount"}), "1");

  Expect200(Call("POST", "/report", {}, Body("CreateReport", ParseJson(R"({"JobName":"my job","RuntimeId":1,"Version":")" + version + R"("})"))));
  auto report = Call("GET", "/report", {{"runtimeId", "1"}, {"version", version}});
  Expect200(report);
  EXPECT_EQ(Field(report, {"GetReportResponse", "TotalCount"}), "1");
  // A run has at most one report, so repeating the same creation request conflicts.
  ExpectError(Call("POST", "/report", {}, Body("CreateReport", ParseJson(R"({"JobName":"my job","RuntimeId":1,"Version":")" + version + R"("})"))),
              409, "ImportReportAlreadyExist");
  EXPECT_EQ(Field(Call("GET", "/job/" + version, {{"byVersion", "byVersion"}}), {"ImportJob", "Name"}),
            "my job");

  // A second run comes first in the history; the marker pages to older runs.
  Expect200(Call("PUT", "/job/my job", {},
                 Body("ImportJob", ParseJson(R"({"Status":"IMPORT_JOB_LAUNCHING"})"))));
  AwaitStatus("my job", "IMPORT_JOB_FINISHED");
  // An empty marker starts at the newest run. NextMarker is the id of the last run on the page and
  // the next page begins after it, so marker 2 leads to run 1, where the list ends.
  auto newest = Call("GET", "/jobhistory/my job", {{"count", "1"}, {"marker", ""}});
  EXPECT_EQ(Field(newest, {"JobHistoryList", "JobHistory", "RuntimeId"}), "2");
  EXPECT_EQ(Field(newest, {"JobHistoryList", "Truncated"}), "true");
  EXPECT_EQ(Field(newest, {"JobHistoryList", "NextMarker"}), "2");
  auto older = Call("GET", "/jobhistory/my job", {{"count", "1"}, {"marker", "2"}});
  EXPECT_EQ(Field(older, {"JobHistoryList", "JobHistory", "RuntimeId"}), "1");
  EXPECT_EQ(Field(older, {"JobHistoryList", "Truncated"}), "false");
  auto only = Call("GET", "/jobhistory/my job", {{"runtimeId", "1"}});
  EXPECT_EQ(Field(only, {"JobHistoryList", "JobHistory", "RuntimeId"}), "1");
}

// Makes one of two objects fail, then repeats only that one through a child job. The child's
// source is the inventory that the first run's result points to, so the values read from that
// result feed the requests after it.
TEST_F(ServerTest, FailedObjectIsRetriedByAChildJobOverItsInventory) {
  Write("src/a", "1");
  // Until the link's target is written, reading src/b fails while src/a copies normally, which
  // gives the expected FailedCount of 1.
  fs::create_symlink(root_ / "later", root_ / "src/b");  // dangling until "later" exists
  fs::create_directories(root_ / "dst");
  CreateLocalAddress("s", "src");
  CreateLocalAddress("d", "dst");
  Expect200(Call("POST", "/job", {}, Body("ImportJob", ParseJson(
      R"({"Name":"root","SrcAddress":"s","DestAddress":"d","OverwriteMode":"never","TransferMode":"all"})"))));
  Expect200(Call("PUT", "/job/root", {}, Body("ImportJob", ParseJson(R"({"Status":"IMPORT_JOB_LAUNCHING"})"))));
  AwaitStatus("root", "IMPORT_JOB_FINISHED");
  auto history = Call("GET", "/jobhistory/root", {{"count", "1"}, {"marker", ""}});
  EXPECT_EQ(Field(history, {"JobHistoryList", "JobHistory", "FailedCount"}), "1");

  auto result = Call("GET", "/job/root", {{"jobResult", ""}, {"runtimeId", "1"}});
  // The element is copied out within the same expression, so r does not depend on the temporary
  // document that Doc returns.
  Value r = *At(Doc(result), {"ImportJobResult"});
  EXPECT_EQ(TextAt(r, {"ReadyRetry"}), "Ready");
  EXPECT_EQ(TextAt(r, {"AddressType"}), "inv");
  const std::string inv_path = TextAt(r, {"InvPath"}).value_or("");
  ASSERT_FALSE(inv_path.empty());

  // What a retry does: an inventory address with the source's prefix, then a
  // child job that names the run's version as its parent.
  Write("later", "arrived");
  // The link now resolves, so the same object can succeed this time. InvLocation and InvPath are
  // passed on exactly as the result gave them.
  Expect200(Call("POST", "/address", {}, Body("ImportAddress", ParseJson(
      R"({"Name":"s-retry","AddressDetail":{"AddressType":"inv","InvLocation":")" +
      TextAt(r, {"InvLocation"}).value_or("") + R"(","InvPath":")" + inv_path +
      R"(","Prefix":"src","AccessSecret":""}})"))));
  EXPECT_EQ(Field(Call("GET", "/address/s-retry", {{"verify", ""}}), {"VerifyAddressResponse", "Status"}),
            "available");
  // The parent is given by its version, and the server turns that into the ParentName checked
  // next.
  Expect200(Call("POST", "/job", {}, Body("ImportJob", ParseJson(
      R"({"Name":"root-retry","SrcAddress":"s-retry","DestAddress":"d","OverwriteMode":"never",
          "TransferMode":"all","ParentVersion":")" + TextAt(r, {"Version"}).value_or("") + R"("})"))));
  EXPECT_EQ(Field(Call("GET", "/job/root-retry"), {"ImportJob", "ParentName"}), "root");

  auto children = Call("GET", "/joblist", {{"parentName", "root"}, {"marker", ""}});
  EXPECT_EQ(Field(children, {"ImportJobList", "ImportJob", "Name"}), "root-retry");
  // A job without children gives a list that has no ImportJob element at all, so the path is
  // absent rather than empty.
  EXPECT_EQ(Field(Call("GET", "/joblist", {{"parentName", "root-retry"}}), {"ImportJobList", "ImportJob"}),
            "<absent>");
  EXPECT_EQ(Field(Call("GET", "/joblist", {{"count", "10"}}), {"ImportJobList", "ImportJob", "Name"}),
            "root");  // retry jobs only with "all" or under their parent
  auto all = Doc(Call("GET", "/joblist", {{"all", "true"}, {"count", "1000"}, {"marker", ""}}));
  // Checked before the dereference below. Two jobs come back as repeated elements and are read as
  // an array, whereas the single-job lists above are read directly by path.
  ASSERT_TRUE(At(all, {"ImportJobList", "ImportJob"}));
  EXPECT_EQ(At(all, {"ImportJobList", "ImportJob"})->AsArray().size(), 2u);

  Expect200(Call("PUT", "/job/root-retry", {}, Body("ImportJob", ParseJson(R"({"Status":"IMPORT_JOB_LAUNCHING"})"))));
  AwaitStatus("root-retry", "IMPORT_JOB_FINISHED");
  auto retried = Call("GET", "/jobhistory/root-retry");
  // The total is 1, not 2: the inventory lists the failed src/b and leaves out src/a, which had
  // been copied already.
  EXPECT_EQ(Field(retried, {"JobHistoryList", "JobHistory", "TotalCount"}), "1");
  EXPECT_EQ(Field(retried, {"JobHistoryList", "JobHistory", "CopiedCount"}), "1");
  EXPECT_EQ(Read("dst/b"), "arrived");
}

// Sends requests that differ from a correctly signed one in a single respect. A few rows are valid
// on purpose, so that a server refusing everything would fail as well.
TEST_F(ServerTest, RequestsThatAreNotProperlySignedAreRefused) {
  auto tamper = [](xfr::gateway::StringMap& h) {
    // Swaps the last character of the header for a different one: '0' becomes '1' and anything
    // else becomes '0', so the value is sure to change. The header must be present and not empty.
    std::string& auth = *h["authorization"];
    auth.back() = auth.back() == '0' ? '1' : '0';
  };
  // An empty code marks a row that must succeed; the loop then calls Expect200 and does not look
  // at the status field.
  struct Case {
    const char* name;
    std::string method, path;
    std::map<std::string, std::string> query;
    std::string body;
    Spoil spoil;
    int status;
    std::string code;  // empty: success
  };
  // A well-formed digest of different bytes. It is put in after signing, and the row still expects
  // InvalidDigest with 400 instead of a signature error.
  const std::string digest_of_other = xfr::gateway::MD5SignForBytes("other");
  // The clock rows fix the tolerance between two points: 600 seconds off is accepted, 1200 seconds
  // off is refused. The row that alters one character of the date expects a signature mismatch, so
  // that change has to stay within the tolerated time. In the host rows the first label names the
  // user: the configured id passes, while 987 gives InvalidUserId.
  std::vector<Case> cases = {
      {"well signed", "GET", "/addresslist", {{"count", "5"}}, "", {}, 200, ""},
      {"ten minutes off is tolerated", "GET", "/addresslist", {}, "", {.clock_offset = 600s}, 200, ""},
      {"tampered signature", "GET", "/addresslist", {}, "", {.after_signing = tamper}, 403, "SignatureDoesNotMatch"},
      {"another secret", "GET", "/addresslist", {}, "", {.secret = "guess"}, 403, "SignatureDoesNotMatch"},
      {"another region", "GET", "/addresslist", {}, "", {.region = "cn-beijing"}, 403, "SignatureDoesNotMatch"},
      {"another key id", "GET", "/addresslist", {}, "", {.key_id = "intruder"}, 403, "InvalidAccessKeyId"},
      {"skewed date", "GET", "/addresslist", {}, "", {.clock_offset = -1200s}, 403, "RequestTimeTooSkewed"},
      {"date changed after signing", "GET", "/addresslist", {}, "",
       {.after_signing = [](auto& h) { (*h["x-qbk-date"])[14] = (*h["x-qbk-date"])[14] == '0' ? '1' : '0'; }},
       403, "SignatureDoesNotMatch"},
      {"query changed after signing", "GET", "/addresslist", {{"count", "5"}}, "",
       {.query_after_signing = {{"count", "6"}}}, 403, "SignatureDoesNotMatch"},
      {"no authorization", "GET", "/addresslist", {}, "",
       {.after_signing = [](auto& h) { h.erase("authorization"); }}, 403, "SignatureDoesNotMatch"},
      {"bad content-md5", "POST", "/tunnel", {}, Body("ImportTunnel", ParseJson(R"({"Tags":"t"})")),
       {.after_signing = [&](auto& h) { h["content-md5"] = digest_of_other; }}, 400, "InvalidDigest"},
      {"host of another user", "GET", "/addresslist", {}, "",
       {.after_signing = [](auto& h) { h["host"] = "987.emulator.example"; }}, 403, "InvalidUserId"},
      {"host of this user", "GET", "/addresslist", {}, "",
       {.after_signing = [](auto& h) { h["host"] = std::string(kUserId) + ".emulator.example"; }}, 200, ""},
      {"unknown operation path", "GET", "/joblists", {}, "", {}, 404, "NoSuchOperation"},
      {"method the path does not offer", "POST", "/addresslist", {}, "", {}, 405, "MethodNotAllowed"},
      {"unknown query key", "GET", "/addresslist", {{"colour", "red"}}, "", {}, 400, "InvalidArgument"},
  };
  for (const auto& c : cases) {
    // Names the row in any failure message. The helpers' assertions return only from the helpers,
    // so the remaining rows still run.
    SCOPED_TRACE(c.name);
    auto res = Call(c.method, c.path, c.query, c.body, c.spoil);
    if (c.code.empty()) {
      Expect200(res);
    } else {
      ExpectError(res, c.status, c.code);
    }
  }
}

// Every row must come back as an error document whose code and message name the problem. The
// address "here" is created first because the duplicate row and several job rows need one that
// exists.
TEST_F(ServerTest, BadInputGetsErrorDocuments) {
  Write("outside-not/x", "");
  // "exit" lies inside the data root but leads to a directory that does not, so the prefix
  // "exit/in" looks harmless as text and has to be resolved to be refused.
  fs::create_directories(base_ / "elsewhere");
  fs::create_symlink(base_ / "elsewhere", root_ / "exit");
  CreateLocalAddress("here", "here");
  auto address = [](const std::string& name, const std::string& prefix) {
    return Body("ImportAddress", ParseJson(R"({"Name":")" + name +
                                           R"(","AddressDetail":{"AddressType":"local","Prefix":")" +
                                           prefix + R"("}})"));
  };
  // message_part is a fragment that the error message must contain. An empty one matches any text,
  // because find returns 0 for it.
  struct Case {
    const char* name;
    std::string method, path;
    std::map<std::string, std::string> query;
    std::string body;
    int status;
    std::string code;
    std::string message_part;
  };
  // Some rows depend on the order of checks. An unknown state sent to the missing job "none" gives
  // 404, so the job is looked up before the state is judged. The deeply nested body is well-formed
  // XML, so the parser has to get through 200000 levels before the missing Name is reported.
  const std::vector<Case> cases = {
      {"prefix with ..", "POST", "/address", {}, address("a", "../up"), 400, "InvalidArgument", "Prefix"},
      {"absolute prefix", "POST", "/address", {}, address("a", "/etc"), 400, "InvalidArgument", "Prefix"},
      {"prefix through a link", "POST", "/address", {}, address("a", "exit/in"), 400, "InvalidArgument", "Prefix"},
      {"name with a slash", "POST", "/address", {}, address("a/b", "x"), 400, "InvalidArgument", "Name"},
      {"duplicate", "POST", "/address", {}, address("here", "x"), 409, "ImportAddressAlreadyExist", "here"},
      {"malformed XML", "POST", "/address", {}, "<ImportAddress><Name>x</Name", 400, "InvalidArgument", ""},
      {"another root", "POST", "/address", {}, "<ImportJob><Name>x</Name></ImportJob>", 400, "InvalidArgument", "ImportAddress"},
      {"bool that is no bool", "POST", "/job", {},
       "<ImportJob><Name>j</Name><CreateReport>yes</CreateReport></ImportJob>", 400, "InvalidArgument", ""},
      {"unknown overwrite mode", "POST", "/job", {},
       Body("ImportJob", ParseJson(R"({"Name":"j","SrcAddress":"here","DestAddress":"here","OverwriteMode":"sometimes"})")),
       400, "InvalidArgument", "OverwriteMode"},
      {"malformed time filter", "POST", "/job", {},
       Body("ImportJob", ParseJson(R"({"Name":"j","SrcAddress":"here","DestAddress":"here",
            "FilterRule":{"LastModifiedFilters":{"Includes":{"TimeFilter":[{"StartTime":"last week"}]}}}})")),
       400, "InvalidArgument", "StartTime"},
      {"job over a missing address", "POST", "/job", {},
       Body("ImportJob", ParseJson(R"({"Name":"j","SrcAddress":"here","DestAddress":"nowhere"})")),
       404, "NoSuchImportAddress", "nowhere"},
      {"agent over a missing tunnel", "POST", "/agent", {},
       Body("ImportAgent", ParseJson(R"({"Name":"ag","TunnelId":"tnlmissing"})")), 404, "NoSuchImportTunnel", ""},
      {"missing job", "GET", "/job/none", {}, "", 404, "NoSuchImportJob", "none"},
      {"missing agent", "GET", "/agent/none", {{"status", ""}}, "", 404, "NoSuchImportAgent", ""},
      {"missing tunnel", "DELETE", "/tunnel/none", {}, "", 404, "NoSuchImportTunnel", ""},
      {"missing address", "GET", "/address/none", {{"verify", ""}}, "", 404, "NoSuchImportAddress", ""},
      {"count out of range", "GET", "/joblist", {{"count", "0"}}, "", 400, "InvalidArgument", "count"},
      {"count not a number", "GET", "/tunnellist", {{"count", "ten"}}, "", 400, "InvalidArgument", "count"},
      {"unknown job state", "PUT", "/job/none", {},
       Body("ImportJob", ParseJson(R"({"Status":"IMPORT_JOB_DOING"})")), 404, "NoSuchImportJob", ""},
      {"report without version", "GET", "/report", {{"runtimeId", "1"}}, "", 400, "InvalidArgument", "version"},
      {"deeply nested body", "POST", "/address", {},
       Nested(200000), 400, "InvalidArgument", "Name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = Call(c.method, c.path, c.query, c.body);
    ExpectError(res, c.status, c.code);
    EXPECT_NE(Field(res, {"Error", "Message"}).find(c.message_part), std::string::npos);
  }
  // Refusing the linked prefix must also leave no trace: no directory may have been created on the
  // far side of the link.
  EXPECT_FALSE(fs::exists(base_ / "elsewhere/in"));

  // Broken percent-encoding in the path is refused before anything else.
  httplib::Client raw("127.0.0.1", port_);
  // With encoding on, the client could rewrite the stray percent sign into a valid escape. This
  // client does not sign either, so 400 rather than 403 shows that the path is decoded before the
  // signature is checked.
  raw.set_url_encode(false);
  auto broken = raw.Get("/job/%zz");
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->status, 400);
  EXPECT_EQ(Field(broken, {"Error", "Code"}), "InvalidArgument");

  // An oversized body is refused before it is read.
  auto huge = Call("POST", "/address", {}, std::string(9 * 1024 * 1024, 'x'));
  // The body is 9437184 bytes of 'x' and is not XML, so a server that parsed it first would answer
  // 400 like the malformed row above.
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->status, 413);
  EXPECT_EQ(Field(huge, {"Error", "Code"}), "EntityTooLarge");
}

// Creates three tunnels and pages through them two at a time. The server picks the ids, so the
// expected order is worked out from the ids it returned.
TEST_F(ServerTest, ListsPageByCountAndMarker) {
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    auto res = Call("POST", "/tunnel", {},
                    Body("ImportTunnel", ParseJson(R"({"TunnelQos":{"MaxQps":)" + std::to_string(i + 1) + "}}")));
    Expect200(res);
    // Creation answers with an empty body; the new id is found only in a response header.
    EXPECT_TRUE(res->body.empty());
    ids.push_back(res->get_header_value("x-qbk-import-tunnel-id"));
    EXPECT_TRUE(RE2::FullMatch(ids.back(), "[A-Za-z0-9]+"));
  }
  // The list is ordered by id, not by creation. After sorting, the first page holds ids[0] and
  // ids[1], the marker is ids[1], and the second page starts after it with ids[2].
  std::sort(ids.begin(), ids.end());
  auto first = Doc(Call("GET", "/tunnellist", {{"count", "2"}}));
  EXPECT_EQ(At(first, {"ImportTunnelList", "ImportTunnel"})->AsArray().size(), 2u);
  EXPECT_EQ(TextAt(first, {"ImportTunnelList", "Truncated"}), "true");
  EXPECT_EQ(TextAt(first, {"ImportTunnelList", "NextMarker"}), ids[1]);
  auto second = Doc(Call("GET", "/tunnellist", {{"count", "2"}, {"marker", ids[1]}}));
  EXPECT_EQ(TextAt(second, {"ImportTunnelList", "ImportTunnel", "TunnelId"}), ids[2]);
  EXPECT_EQ(TextAt(second, {"ImportTunnelList", "Truncated"}), "false");

  Expect200(Call("PUT", "/tunnel/" + ids[0], {}, Body("ImportTunnel", ParseJson(R"({"TunnelQos":{"MaxBandwidth":1048576}})"))));
  auto t = Call("GET", "/tunnel/" + ids[0]);
  EXPECT_EQ(Field(t, {"ImportTunnel", "TunnelQos", "MaxBandwidth"}), "1048576");
  // Updating one limit must keep the other. Only its presence is checked, because after sorting it
  // is not known whether ids[0] was created with 1, 2 or 3.
  EXPECT_FALSE(Field(t, {"ImportTunnel", "TunnelQos", "MaxQps"}) == "<absent>");
}

// Walks one job through its states, with each request relying on the state left by the one before
// it. Refusals are placed between the valid changes to show that they do not move the job.
TEST_F(ServerTest, JobStatesFollowStartPauseCloseAndDelete) {
  server_->Stop();
  // At the default 5 ms step the job could finish before the second launch or the plain delete
  // arrives, and those would no longer conflict.
  StartServer("", 3s);  // runs slow enough to be caught in the act
  for (const char* a : {"s", "d"})
    Expect200(Call("POST", "/address", {}, Body("ImportAddress", ParseJson(std::string(R"({"Name":")") + a + R"(","AddressDetail":{"AddressType":"qbk","Bucket":"b"}})"))));
  Expect200(Call("POST", "/job", {}, Body("ImportJob", ParseJson(R"({"Name":"j","SrcAddress":"s","DestAddress":"d"})"))));
  auto set = [&](const std::string& body) { return Call("PUT", "/job/j", {}, Body("ImportJob", ParseJson(body))); };

  Expect200(set(R"({"ImportQos":{"MaxBandWidth":2048}})"));  // update-qos: limits only
  EXPECT_EQ(Field(Call("GET", "/job/j"), {"ImportJob", "ImportQos", "MaxBandWidth"}), "2048");
  EXPECT_EQ(Field(Call("GET", "/job/j"), {"ImportJob", "Status"}), "IMPORT_JOB_BEGIN");

  Expect200(set(R"({"ImportQos":{},"Status":"IMPORT_JOB_LAUNCHING"})"));
  // While the job is running, both a second launch and a delete without force conflict with its
  // state and answer 409.
  ExpectError(set(R"({"Status":"IMPORT_JOB_LAUNCHING"})"), 409, "InvalidImportJobStatus");
  ExpectError(Call("DELETE", "/job/j", {{"forceDelete", "false"}}), 409, "InvalidImportJobStatus");
  Expect200(set(R"({"ImportQos":{},"Status":"IMPORT_JOB_SUSPEND"})"));
  EXPECT_EQ(Field(Call("GET", "/job/j"), {"ImportJob", "Status"}), "IMPORT_JOB_SUSPEND");
  // The state exists, but a client may not set it, so this is a bad argument (400) and not a
  // conflict (409).
  ExpectError(set(R"({"Status":"IMPORT_JOB_FINISHED"})"), 400, "InvalidArgument");
  // A suspended job can be launched again. The forced delete that follows therefore hits a running
  // job, the case refused above without force.
  Expect200(set(R"({"Status":"IMPORT_JOB_LAUNCHING"})"));
  Expect200(Call("DELETE", "/job/j", {{"forceDelete", "true"}}));
  ExpectError(Call("GET", "/job/j"), 404, "NoSuchImportJob");
  // The history goes with the job: the answer is that the job is missing, not an empty list.
  ExpectError(Call("GET", "/jobhistory/j"), 404, "NoSuchImportJob");
}

// Queues prepared answers and checks that ordinary calls receive them. Each block uses up its
// fault before queuing the next, since one left over would be served to a later call.
TEST_F(ServerTest, FaultsReplaceTheNextAnswers) {
  auto fault = [&](const std::string& json) {
    auto res = client_->Control("POST", "/__emulator/faults", json);
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
  };
  fault(R"({"status":502,"headers":{"Content-Type":"text/html"},"body":"<html><body>Bad Gateway</body></html>"})");
  auto html = Call("GET", "/addresslist");
  ASSERT_TRUE(html);
  EXPECT_EQ(html->status, 502);
  EXPECT_EQ(html->get_header_value("Content-Type"), "text/html");
  EXPECT_EQ(html->body, "<html><body>Bad Gateway</body></html>");
  Expect200(Call("GET", "/addresslist"));  // used up

  // With a count of 2 the same answer is given twice. No body was specified, so the body must be
  // empty, and the request id is the one from the fault.
  fault(R"({"count":2,"status":403,"headers":{"x-qbk-request-id":"FAULT1"}})");
  for (int i = 0; i < 2; ++i) {
    auto empty = Call("GET", "/addresslist");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->status, 403);
    EXPECT_TRUE(empty->body.empty());
    EXPECT_EQ(empty->get_header_value("x-qbk-request-id"), "FAULT1");
  }

  // The unclosed XML has to arrive exactly as given; the server does not check or repair a fault's
  // body.
  fault(R"({"status":200,"body":"<ImportAddressList><ImportAddress>"})");
  auto broken = Call("GET", "/addresslist");
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->status, 200);
  EXPECT_EQ(broken->body, "<ImportAddressList><ImportAddress>");

  // A fault bound to a path stays queued while other paths are served normally, until a call to
  // that path takes it.
  fault(R"({"path":"/tunnellist","status":500,"body":"x"})");
  Expect200(Call("GET", "/addresslist"));  // other paths are not served by it
  EXPECT_EQ(Call("GET", "/tunnellist")->status, 500);

  fault(R"({"status":200,"body":"<ImportAddressList></ImportAddressList>","truncateBody":true})");
  auto cut = Call("GET", "/addresslist");
  // The complete body is 39 characters long. A cut answer may appear as a failed request or as a
  // shorter body, and both pass; testing cut first avoids reading a missing answer.
  EXPECT_FALSE(cut && cut->status == 200 && cut->body.size() == 39);

  // Status 0 means that no answer is substituted: the call waits and then gets its normal result.
  fault(R"({"delayMs":1,"status":0})");
  Expect200(Call("GET", "/addresslist"));  // delayed, then served

  // These cover a wrong top-level type, a wrong field type, a count below 1, truncation with no
  // body to cut, and broken JSON.
  for (const char* bad : {"[]", R"({"status":"x"})", R"({"count":0})", R"({"status":502,"truncateBody":true})", "{"}) {
    SCOPED_TRACE(bad);
    auto res = client_->Control("POST", "/__emulator/faults", bad);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
  }
  EXPECT_EQ(client_->Control("GET", "/__emulator/nothing")->status, 404);

  // The service's clock can be set off, which makes the client's time skewed.
  ASSERT_EQ(client_->Control("PUT", "/__emulator/clock", R"({"offsetSeconds":3600})")->status, 200);
  ExpectError(Call("GET", "/addresslist"), 403, "RequestTimeTooSkewed");
  // The control paths still answer while signed calls are refused for their time, which is what
  // allows the offset to be read and then reset.
  auto clock = ParseJson(client_->Control("GET", "/__emulator/clock")->body);
  EXPECT_EQ(IntAt(clock, {"offsetSeconds"}), 3600);
  ASSERT_EQ(client_->Control("POST", "/__emulator/reset")->status, 200);
  Expect200(Call("GET", "/addresslist"));
}

// Runs two servers in turn over one state file; the second must know an address that only the
// first was told about.
TEST_F(ServerTest, StateFileKeepsResourcesAcrossRestarts) {
  const std::string state = (base_ / "state.db").string();
  // The server from SetUp runs without a state file, so it is replaced by one that has it.
  server_->Stop();
  StartServer(state);
  CreateLocalAddress("kept", "k");
  // The old server object still exists while StartServer constructs the next one, so it is stopped
  // explicitly before the same file is opened again.
  server_->Stop();
  StartServer(state);
  EXPECT_EQ(Field(Call("GET", "/address/kept"), {"ImportAddress", "Name"}), "kept");
  ExpectError(Call("GET", "/address/other"), 404, "NoSuchImportAddress");
}

}  // namespace

namespace {

// Fills the server with 2500 jobs and reads them all back in pages of up to 1000, checking that
// none is skipped, repeated or out of order.
TEST_F(ServerTest, SeededJobsPageInNameOrder) {
  auto seed = client_->Control("POST", "/__emulator/seed", R"({"jobs":2500})");
  ASSERT_TRUE(seed);
  ASSERT_EQ(seed->status, 200) << seed->body;
  Value answer = ParseJson(seed->body);
  EXPECT_EQ(IntAt(answer, {"added"}), 2500);
  EXPECT_EQ(IntAt(answer, {"jobs"}), 2500);
  EXPECT_EQ(TextAt(answer, {"srcAddress"}), "seed-src");

  std::string marker;
  std::vector<size_t> sizes;
  int expected = 0;
  // The limit of five pages ends the loop even if the server never stops reporting more. Three are
  // expected, and the sizes checked afterwards expose any other number.
  for (int page = 0; page < 5; ++page) {
    auto res = Call("GET", "/joblist", {{"count", "1000"}, {"marker", marker}});
    Expect200(res);
    Value list = *At(Doc(res), {"ImportJobList"});
    const auto& jobs = At(list, {"ImportJob"})->AsArray();
    sizes.push_back(jobs.size());
    for (const Value& job : jobs) {
      char name[32];
      // The counter runs on across pages, so a gap or a repeat at a page boundary shows up as a
      // wrong name. Padding to seven digits makes name order equal number order: 0000002 sorts
      // before 0000010.
      std::snprintf(name, sizeof name, "seed-job-%07d", ++expected);
      ASSERT_EQ(TextAt(job, {"Name"}), name);
      EXPECT_EQ(TextAt(job, {"SrcAddress"}), "seed-src");
      EXPECT_EQ(TextAt(job, {"DestAddress"}), "seed-dst");
    }
    if (TextAt(list, {"Truncated"}) != "true") break;
    marker = TextAt(list, {"NextMarker"}).value_or("");
    // The marker must be the last name on the page, because the next page starts right after it.
    EXPECT_EQ(marker, TextAt(jobs.back(), {"Name"}));
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{1000, 1000, 500}));

  // Seeded jobs are jobs like any other: found by version, their addresses there.
  auto job = Call("GET", "/job/seed-job-0001234");
  const std::string version = Field(job, {"ImportJob", "Version"});
  EXPECT_EQ(Field(Call("GET", "/job/" + version, {{"byVersion", "byVersion"}}), {"ImportJob", "Name"}),
            "seed-job-0001234");
  EXPECT_EQ(Field(Call("GET", "/address/seed-dst", {{"verify", ""}}), {"VerifyAddressResponse", "Status"}),
            "available");

  // Seeding again adds only names not there yet.
  auto again = client_->Control("POST", "/__emulator/seed", R"({"jobs":2501})");
  // The number asked for is a target for that prefix, not an increment: with 2500 jobs present,
  // asking for 2501 adds one.
  EXPECT_EQ(IntAt(ParseJson(again->body), {"added"}), 1);
  auto other = client_->Control("POST", "/__emulator/seed", R"({"jobs":3,"namePrefix":"bulk "})");
  // "jobs" in the answer counts every job on the server: 2501 from the first prefix plus 3 from
  // the second makes 2504.
  EXPECT_EQ(IntAt(ParseJson(other->body), {"jobs"}), 2504);
  Expect200(Call("GET", "/job/bulk 0000003"));
  // The counts 0 and 1000001 lie outside the accepted range. A prefix with a slash is refused, as
  // an address name with one is.
  for (const char* bad : {R"({"jobs":0})", R"({"jobs":1000001})", R"({"jobs":"many"})", "{}",
                          R"({"jobs":1,"namePrefix":"a/b"})", R"({"jobs":1,"namePrefix":7})", "[1]"}) {
    SCOPED_TRACE(bad);
    auto res = client_->Control("POST", "/__emulator/seed", bad);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400) << res->body;
  }
}

// Runs two jobs that differ only in CreateReport, over the same source and destination, and
// expects a report for the run of the first one only.
TEST_F(ServerTest, JobsThatAskForReportsGetOneWhenTheirRunEnds) {
  fs::create_directories(root_ / "dst");
  Write("src/one", "1");
  CreateLocalAddress("s", "src");
  CreateLocalAddress("d", "dst");
  for (const char* name : {"reported", "quiet"}) {
    const bool report = std::string(name) == "reported";
    // The flag is spliced in without quotes so that it is a JSON boolean.
    Expect200(Call("POST", "/job", {}, Body("ImportJob", ParseJson(
        std::string(R"({"Name":")") + name + R"(","SrcAddress":"s","DestAddress":"d","CreateReport":)" +
        (report ? "true" : "false") + "}"))));
    Expect200(Call("PUT", std::string("/job/") + name, {},
                   Body("ImportJob", ParseJson(R"({"Status":"IMPORT_JOB_LAUNCHING"})"))));
    AwaitStatus(name, "IMPORT_JOB_FINISHED");
  }
  const std::string version = Field(Call("GET", "/job/reported"), {"ImportJob", "Version"});
  // Fetched without polling, so the report must be in place once the job has been seen as
  // finished. The run id is 1 because the job was launched once.
  auto report = Call("GET", "/report", {{"runtimeId", "1"}, {"version", version}});
  Expect200(report);
  EXPECT_EQ(Field(report, {"GetReportResponse", "TotalCount"}), "1");
  EXPECT_EQ(Field(report, {"GetReportResponse", "CopiedCount"}), "1");
  EXPECT_EQ(Field(report, {"GetReportResponse", "Status"}), "Finished");
  EXPECT_EQ(Field(report, {"GetReportResponse", "TotalListPrefix"}), "report/reported/1/total/");
  // The automatic report counts as the run's one report, so creating it by hand conflicts.
  ExpectError(Call("POST", "/report", {}, Body("CreateReport", ParseJson(
                  R"({"JobName":"reported","RuntimeId":1,"Version":")" + version + R"("})"))),
              409, "ImportReportAlreadyExist");

  const std::string quiet = Field(Call("GET", "/job/quiet"), {"ImportJob", "Version"});
  // This job did run, so the missing thing is the report; a run that never took place gives
  // NoSuchImportJobRun instead, as the next test shows.
  ExpectError(Call("GET", "/report", {{"runtimeId", "1"}, {"version", quiet}}), 404, "NoSuchImportReport");
}

// The job is created but never launched, so it has no runs and any run id is unknown. Such ids
// must give 404, while text that is not a number stays a 400.
TEST_F(ServerTest, RunsTheServiceNeverIssuedAreNotFound) {
  CreateLocalAddress("s", "src");
  Expect200(Call("POST", "/job", {}, Body("ImportJob", ParseJson(
      R"({"Name":"j","SrcAddress":"s","DestAddress":"s"})"))));
  const std::string version = Field(Call("GET", "/job/j"), {"ImportJob", "Version"});
  // The run id is placed in the JSON without quotes, so it has to be the text of a number.
  auto report_of = [&](const std::string& runtime_id) {
    return Body("CreateReport", ParseJson(R"({"JobName":"j","RuntimeId":)" + runtime_id +
                                          R"(,"Version":")" + version + R"("})"));
  };
  struct Case {
    const char* what;
    std::string method, path;
    std::map<std::string, std::string> query;
    std::string body;
    int status;
    std::string code;
  };
  // Zero, negative and very large ids are still numbers, so they count as unknown runs.
  // 99999999999 does not fit in 32 bits and would wrap to 1215752191 if narrowed. "1x" checks that
  // the whole text is parsed, since reading only the leading digit would turn it into run 1. An
  // unknown version is reported as a missing job, not a missing run.
  const std::vector<Case> cases = {
      {"result of run 7", "GET", "/job/j", {{"jobResult", ""}, {"runtimeId", "7"}}, "", 404, "NoSuchImportJobRun"},
      {"result of run 0", "GET", "/job/j", {{"jobResult", ""}, {"runtimeId", "0"}}, "", 404, "NoSuchImportJobRun"},
      {"result of run -1", "GET", "/job/j", {{"jobResult", ""}, {"runtimeId", "-1"}}, "", 404, "NoSuchImportJobRun"},
      {"result of a run past 32 bits", "GET", "/job/j", {{"jobResult", ""}, {"runtimeId", "99999999999"}}, "", 404,
       "NoSuchImportJobRun"},
      {"result without any run", "GET", "/job/j", {{"jobResult", ""}}, "", 404, "NoSuchImportJobRun"},
      {"history of run 7", "GET", "/jobhistory/j", {{"runtimeId", "7"}}, "", 404, "NoSuchImportJobRun"},
      {"report of run 7", "GET", "/report", {{"runtimeId", "7"}, {"version", version}}, "", 404, "NoSuchImportJobRun"},
      {"report of an unknown version", "GET", "/report", {{"runtimeId", "1"}, {"version", "nope"}}, "", 404,
       "NoSuchImportJob"},
      {"creating the report of run 7", "POST", "/report", {}, report_of("7"), 404, "NoSuchImportJobRun"},
      {"creating the report of run 0", "POST", "/report", {}, report_of("0"), 404, "NoSuchImportJobRun"},
      // What is no number at all is still a malformed request.
      {"run id that is no number", "GET", "/jobhistory/j", {{"runtimeId", "seven"}}, "", 400, "InvalidArgument"},
      {"run id with a tail", "GET", "/report", {{"runtimeId", "1x"}, {"version", version}}, "", 400, "InvalidArgument"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectError(Call(c.method, c.path, c.query, c.body), c.status, c.code);
  }
}

}  // namespace
