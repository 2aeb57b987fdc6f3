// Which requests a queued fault serves, and which fault descriptions are
// refused before anything is queued.
#include <gtest/gtest.h>

#include "core/error.h"
#include "emulator/faults.h"

using namespace xfr::emulator;

namespace {

// Knows two operations only, which is why "GetJobs" is refused below. RequestInfo values are built
// by hand and do not pass through it.
bool KnownOperation(std::string_view name) { return name == "GetJob" || name == "ListJob"; }

Fault Parse(const std::string& json) { return ParseFault(json, KnownOperation); }

TEST(FaultsTest, DescriptionsAreReadWithTheirDefaults) {
  Fault f = Parse(R"({"count":2,"skip":1,"method":"put","path":"/job/","operation":"GetJob",
      "status":302,"headers":{"Location":"/elsewhere"},"body":"<ImportJob/>","bodyBytes":70,
      "delayMs":5,"stallAfterHeadersMs":7,"resetBody":true,"skewSeconds":-3600})");
  EXPECT_EQ(f.count, 2);
  EXPECT_EQ(f.skip, 1);
  // The method was given in lower case; it is stored in upper case, the form that requests carry.
  EXPECT_EQ(f.method, "PUT");
  EXPECT_EQ(f.path, "/job/");
  EXPECT_EQ(f.operation, "GetJob");
  EXPECT_EQ(f.status, 302);
  EXPECT_EQ(f.headers, (std::vector<std::pair<std::string, std::string>>{{"Location", "/elsewhere"}}));
  EXPECT_EQ(f.body_bytes, 70);
  EXPECT_EQ(f.delay_ms, 5);
  EXPECT_EQ(f.stall_ms, 7);
  // resetBody and truncateBody both end up in this one field, so a description that sets both is
  // refused.
  EXPECT_EQ(f.cut, BodyCut::Reset);
  EXPECT_EQ(f.skew_seconds, -3600);

  Fault plain = Parse("{}");
  EXPECT_EQ(plain.count, 1);
  EXPECT_EQ(plain.skip, 0);
  // Status 0 stands for no answer of the fault's own: the service's answer goes out, possibly
  // delayed or cut.
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.cut, BodyCut::None);
  // The service's own answer may be cut, whatever its body.
  EXPECT_EQ(Parse(R"({"truncateBody":true})").cut, BodyCut::Truncate);
}

TEST(FaultsTest, BadDescriptionsAreRefusedNamingTheMember) {
  // The second member is text that the error message must contain, so that whoever wrote the fault
  // can tell which part was refused. Some rows sit just past a limit, such as bodyBytes at 1 GiB
  // plus one byte. A one-byte body cannot be cut in half with something left to send, hence "two
  // bytes".
  struct Case {
    const char* json;
    const char* names;
  } cases[] = {
      {"[]", "object"},
      {"{", ""},
      {R"({"count":0})", "count"},
      {R"({"skip":-1})", "skip"},
      {R"({"status":"x"})", "status"},
      {R"({"status":42})", "status"},
      {R"({"delayMs":600001})", "delayMs"},
      {R"({"stallAfterHeadersMs":-5})", "stallAfterHeadersMs"},
      {R"({"status":200,"bodyBytes":1073741825})", "bodyBytes"},
      {R"({"bodyBytes":10})", "bodyBytes"},
      {R"({"skewSeconds":"1h"})", "skewSeconds"},
      {R"({"operation":"GetJobs"})", "GetJobs"},
      {R"({"method":1})", "method"},
      {R"({"headers":{"a":1}})", "headers"},
      {R"({"truncateBody":"yes"})", "truncateBody"},
      {R"({"truncateBody":true,"resetBody":true})", "resetBody"},
      {R"({"status":502,"body":"x","resetBody":true})", "two bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    try {
      Parse(c.json);
      // Does not leave the test, so the remaining rows are still tried.
      ADD_FAILURE() << "accepted";
    } catch (const xfr::Error& e) {
      EXPECT_NE(e.Text().find(c.names), std::string::npos) << e.Text();
    }
  }
}

TEST(FaultsTest, FaultsServeTheMatchingRequestsTheyAreDueFor) {
  FaultQueue q;
  const RequestInfo get_job{"GET", "/job/a", "GetJob"};
  const RequestInfo put_job{"PUT", "/job/a", "UpdateJob"};
  const RequestInfo list_job{"GET", "/joblist", "ListJob"};
  const RequestInfo unknown{"GET", "/nowhere", ""};

  // The third GetJob from now, whatever comes between.
  q.Add(Parse(R"({"operation":"GetJob","skip":2,"status":503})"));
  // Only matching requests use up the skip: it goes from 2 to 1 here, stays at 1 for the ListJob,
  // and reaches 0 with the next GetJob, so the one after that is served.
  EXPECT_FALSE(q.Take(get_job));
  EXPECT_FALSE(q.Take(list_job));
  EXPECT_FALSE(q.Take(get_job));
  auto third = q.Take(get_job);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->status, 503);
  EXPECT_FALSE(q.Take(get_job));  // used up
  EXPECT_EQ(q.Pending(), 0u);

  // Method and path prefix; two requests.
  q.Add(Parse(R"({"method":"PUT","path":"/job/","count":2,"status":500})"));
  // The path matches but the method does not, so the count of 2 stays whole for the two PUT
  // requests.
  EXPECT_FALSE(q.Take(get_job));
  EXPECT_TRUE(q.Take(put_job));
  EXPECT_TRUE(q.Take(put_job));
  EXPECT_FALSE(q.Take(put_job));

  // Faults count independently; of those due, the oldest serves.
  q.Add(Parse(R"({"skip":1,"status":501})"));
  q.Add(Parse(R"({"path":"/job","status":502})"));
  q.Add(Parse(R"({"status":503})"));
  // This request brings the 501 fault's skip from 1 to 0. The prefix "/job" also fits "/joblist",
  // so the 502 fault serves, and the 503 fault, though due, keeps its count.
  EXPECT_EQ(q.Take(list_job)->status, 502);  // the first is skipping this one
  EXPECT_EQ(q.Take(unknown)->status, 501);   // now due; the third still waits
  EXPECT_EQ(q.Take(unknown)->status, 503);
  EXPECT_FALSE(q.Take(unknown));

  q.Add(Parse(R"({"status":504})"));
  q.Clear();
  EXPECT_FALSE(q.Take(get_job));
}

}  // namespace
