// Faults as a client meets them: answers replaced, bodies generated, stalled
// or cut short, and faults aimed at one call of a command that makes several.
#include <gtest/gtest.h>

#include "raw_exchange.h"
#include "server_fixture.h"

using namespace xfr::emulator;
using namespace xfr::emulator::test_support;
using xfr::codec::ParseJson;
using namespace std::chrono_literals;

namespace {

class FaultTest : public ServerTest {
 protected:
  void Queue(const std::string& json) {
    auto res = client_->Control("POST", "/__emulator/faults", json);
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
  }
};

constexpr const char* kUnsignedList = "GET /addresslist HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

TEST_F(FaultTest, AnswersArriveAsTheFaultShapesThem) {
  const std::string list = "<ImportAddressList><Truncated>false</Truncated></ImportAddressList>";
  using End = RawAnswer::End;
  struct Case {
    const char* what;
    std::string fault;
    const char* status_line;
    End end;
    size_t declared;  // 0: whatever the service's answer declares
    size_t received;  // with declared 0: the share of it, in halves (2: all, 1: half)
    std::string body_start;
    int stall_ms;
  } cases[] = {
      {"a fault's body closed after half", R"({"status":200,"body":")" + list + R"(","truncateBody":true})",
       "HTTP/1.1 200", End::Closed, list.size(), list.size() / 2, list.substr(0, list.size() / 2), 0},
      {"a fault's body reset after half", R"({"status":200,"body":")" + list + R"(","resetBody":true})",
       "HTTP/1.1 200", End::Reset, list.size(), list.size() / 2, list.substr(0, list.size() / 2), 0},
      {"the service's own answer reset after half", R"({"resetBody":true})", "HTTP/1.1 403", End::Reset,
       0, 1, "<?xml", 0},
      {"the service's own answer stalled after its headers", R"({"stallAfterHeadersMs":300})",
       "HTTP/1.1 403", End::Complete, 0, 2, "<?xml", 300},
      {"a 302 with an XML body", R"({"status":302,"headers":{"Location":"/elsewhere","Content-Type":"application/xml"},"body":"<ImportJob><Name>x</Name></ImportJob>"})",
       "HTTP/1.1 302", End::Complete, 37, 37, "<ImportJob><Name>x</Name></ImportJob>", 0},
      {"a body of 70 MiB made on the fly", R"({"status":200,"bodyBytes":73400320})", "HTTP/1.1 200",
       End::Complete, 73400320, 73400320, "<Padding>", 0},
      {"a generated body repeating the fault's", R"({"status":200,"body":"ab","bodyBytes":5,"truncateBody":true})",
       "HTTP/1.1 200", End::Closed, 5, 2, "ab", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Queue(c.fault);
    RawAnswer a = Exchange(port_, kUnsignedList);
    EXPECT_TRUE(a.head.starts_with(c.status_line)) << a.head;
    EXPECT_EQ(a.end, c.end);
    if (c.declared != 0) {
      EXPECT_EQ(a.declared, c.declared);
      EXPECT_EQ(a.received, c.received);
    } else {
      ASSERT_GT(a.declared, 10u);
      EXPECT_EQ(a.received, c.received == 2 ? a.declared : a.declared / 2);
    }
    EXPECT_TRUE(a.body_start.starts_with(c.body_start)) << a.body_start.substr(0, 80);
    if (c.stall_ms > 0) {
      EXPECT_LT(a.head_after.count(), c.stall_ms);  // the headers did not wait
      EXPECT_GE(a.first_byte_after.count(), c.stall_ms - 20);
    }
  }
  // Each fault served one request: the next answer is the service's, whole.
  RawAnswer after = Exchange(port_, kUnsignedList);
  EXPECT_EQ(after.end, End::Complete);
  EXPECT_TRUE(after.head.starts_with("HTTP/1.1 403")) << after.head;
}

TEST_F(FaultTest, FaultsAimAtOneCallOfSeveral) {
  // The second GetJob from now fails; other operations pass untouched.
  Queue(R"({"operation":"GetJob","skip":1,"status":503,"body":"busy"})");
  ExpectError(Call("GET", "/job/none"), 404, "NoSuchImportJob");
  Expect200(Call("GET", "/joblist"));
  auto second = Call("GET", "/job/none");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 503);
  EXPECT_EQ(second->body, "busy");
  ExpectError(Call("GET", "/job/none"), 404, "NoSuchImportJob");

  // Operations are told apart as the service routes them, not by path alone.
  Queue(R"({"operation":"VerifyAddress","status":500,"body":"down"})");
  ExpectError(Call("GET", "/address/a"), 404, "NoSuchImportAddress");
  EXPECT_EQ(Call("GET", "/address/a", {{"verify", ""}})->status, 500);

  // Method and path prefix.
  Queue(R"({"method":"PUT","path":"/job/","status":502,"body":"<html/>"})");
  ExpectError(Call("GET", "/job/j"), 404, "NoSuchImportJob");
  EXPECT_EQ(Call("PUT", "/job/j", {}, Body("ImportJob", ParseJson(R"({"Status":"IMPORT_JOB_LAUNCHING"})")))->status,
            502);

  // A service clock an hour off for one request.
  Queue(R"({"operation":"ListJob","skewSeconds":3600})");
  ExpectError(Call("GET", "/joblist"), 403, "RequestTimeTooSkewed");
  Expect200(Call("GET", "/joblist"));

  auto stats = ParseJson(client_->Control("GET", "/__emulator/stats")->body);
  EXPECT_EQ(IntAt(stats, {"faults"}), 4);
  EXPECT_EQ(IntAt(stats, {"operations", "GetJob", "requests"}), 4);
}

}  // namespace
