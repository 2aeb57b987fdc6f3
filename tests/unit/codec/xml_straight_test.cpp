// The straight road (answer text into the typed body record) against the
// dictionary road it stands in for (ParseXml, then Convert), both taken
// through the gateway as a typed call takes them: for every answer shape, on
// every fixture answer, every fuzzing seed and hostile hand-made bodies, the
// call ends with the same record (compared as JSON) or the same failure text,
// and the straight road is the one taken whenever the answer is readable.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "codec/convert.h"
#include "codec/json.h"
#include "codec/xml_reader.h"
#include "core/error.h"
#include "gateway/gateway.h"
#include "service/records.h"
#include "support/fixtures.h"

namespace xfr::codec {
namespace {

// Every body record an operation answers with.
using Bodies = std::tuple<service::GetAddressResponseBody, service::VerifyAddressResponseBody,
                          service::ListAddressResponseBody, service::GetAgentResponseBody,
                          service::GetAgentStatusResponseBody, service::ListAgentResponseBody,
                          service::GetTunnelResponseBody, service::ListTunnelResponseBody,
                          service::GetJobResponseBody, service::ListJobResponseBody,
                          service::GetJobResultResponseBody, service::ListJobHistoryResponseBody,
                          service::GetReportResponseBody>;

template <class F>
void ForEachBody(F&& f) {
  std::apply([&](auto... body) { (f(body), ...); }, Bodies{});
}

struct Reading {
  std::string failure;  // the call's failure text; "" when it succeeded
  std::string record;   // the body record as JSON when it succeeded
  bool straight = false;
};

// One 200 answer through the gateway, the shape bound to the call's record
// (the straight road) or not (the dictionary road), then read the way the
// service client reads it.
template <class Body>
Reading ReadAnswer(const std::string& xml, bool bound) {
  Body body;
  AnswerTarget target;
  const AnswerShape into = ShapeInto(body, target);
  gateway::Gateway g;
  pipeline::InterceptorContext ctx;
  ctx.Request.Action = "GetThing";
  ctx.Request.AnswerShape = bound ? &into : &ShapeOf<Body>();
  ctx.Request.BodyType = "xml";
  ctx.Response.StatusCode = 200;
  ctx.Response.Body = xml;
  pipeline::AttributeMap attrs;
  Reading r;
  try {
    g.ModifyResponse(ctx, attrs);
  } catch (const Error& e) {
    r.failure = e.Text();
    EXPECT_FALSE(r.failure.empty());
    return r;
  }
  r.straight = target.filled;
  if (!target.filled) Convert(ctx.Response.DeserializedBody.value_or(Value()), body);
  r.record = WriteJson(ToValue(body));
  return r;
}

// Returns whether the answer was readable.
template <class Body>
bool ExpectSameReading(const std::string& xml) {
  SCOPED_TRACE(std::string(detail::ShortTypeName<Body>()) + " reading: " + xml.substr(0, 300));
  const Reading old = ReadAnswer<Body>(xml, false);
  const Reading now = ReadAnswer<Body>(xml, true);
  EXPECT_FALSE(old.straight);
  EXPECT_EQ(now.failure, old.failure);
  EXPECT_EQ(now.record, old.record);
  EXPECT_EQ(now.straight, old.failure.empty());
  return old.failure.empty();
}

std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(XmlStraight, EveryShapeReadsEveryFixtureAndSeedAsTheDictionaryRoadDoes) {
  const std::filesystem::path fixtures(XFR_FIXTURES_DIR);
  std::vector<std::filesystem::path> files = FilesIn(fixtures / "answers");
  const size_t answers = files.size();
  ASSERT_GE(answers, 13u);
  for (const char* dir : {"xml"}) {
    auto more = FilesIn(fixtures / dir);
    files.insert(files.end(), more.begin(), more.end());
  }
  auto seeds = FilesIn(std::filesystem::path(XFR_SOURCE_DIR) / "fuzz" / "corpus" / "xml");
  ASSERT_FALSE(seeds.empty());
  files.insert(files.end(), seeds.begin(), seeds.end());

  for (size_t i = 0; i < files.size(); ++i) {
    const std::string xml = testing::ReadFile(files[i]);
    ASSERT_FALSE(xml.empty()) << files[i];
    ForEachBody([&](auto body) {
      using Body = decltype(body);
      const bool readable = ExpectSameReading<Body>(xml);
      // answers/GetJob.xml is the answer of GetJob: its own shape reads it.
      if (i < answers &&
          files[i].stem().string() + "ResponseBody" == detail::ShortTypeName<Body>()) {
        EXPECT_TRUE(readable) << files[i];
      }
    });
  }
}

std::string Nested(int depth, const std::string& name, const std::string& inner) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += "<" + name + ">";
  s += inner;
  for (int i = 0; i < depth; ++i) s += "</" + name + ">";
  return s;
}

TEST(XmlStraight, HostileJobAnswersReadAlikeOrFailAlike) {
  struct Case {
    std::string xml;
    bool readable;
  };
  const std::string job = "<ImportJob><Name>j</Name>";
  const std::string deep = Nested(kMaxXmlDepth + 10, "Deep", "x");
  const std::vector<Case> cases = {
      // Repeats: the last scalar wins, lists gather, a nested record merges.
      {job + "<Name>second</Name><CreateReport>true</CreateReport><CreateReport>0</CreateReport></ImportJob>", true},
      {job + "<FilterRule><KeyFilters><Includes><Regex>a</Regex></Includes></KeyFilters></FilterRule>"
             "<FilterRule><KeyFilters><Includes><Regex>b</Regex></Includes><Excludes><Regex>c</Regex>"
             "</Excludes></KeyFilters></FilterRule></ImportJob>",
       true},
      {job + "<ImportQos><MaxBandWidth>1</MaxBandWidth></ImportQos><ImportQos><MaxImportTaskQps>2"
             "</MaxImportTaskQps><MaxBandWidth>3</MaxBandWidth></ImportQos></ImportJob>",
       true},
      // Numbers and booleans as the strict readers take them.
      {job + "<ImportQos><MaxBandWidth> +42 </MaxBandWidth><MaxImportTaskQps>-0</MaxImportTaskQps></ImportQos></ImportJob>", true},
      {job + "<ImportQos><MaxBandWidth>-9223372036854775808</MaxBandWidth><MaxImportTaskQps>9223372036854775807"
             "</MaxImportTaskQps></ImportQos></ImportJob>",
       true},
      {job + "<ImportQos><MaxBandWidth>9223372036854775808</MaxBandWidth></ImportQos></ImportJob>", false},
      {job + "<ImportQos><MaxBandWidth>12x</MaxBandWidth></ImportQos></ImportJob>", false},
      {job + "<ImportQos><MaxBandWidth>-</MaxBandWidth></ImportQos></ImportJob>", false},
      {job + "<ImportQos><MaxBandWidth></MaxBandWidth></ImportQos></ImportJob>", true},
      {job + "<CreateReport> T </CreateReport><EnableMultiVersioning>False</EnableMultiVersioning></ImportJob>", true},
      {job + "<CreateReport></CreateReport></ImportJob>", true},
      {job + "<CreateReport>yes</CreateReport></ImportJob>", false},
      // A bad value fails even when a later one would replace it, and deep
      // inside a record that occurs twice.
      {job + "<CreateReport>yes</CreateReport><CreateReport>true</CreateReport></ImportJob>", false},
      {job + "<ImportQos><MaxBandWidth>x</MaxBandWidth></ImportQos><ImportQos><MaxBandWidth>1"
             "</MaxBandWidth></ImportQos></ImportJob>",
       false},
      // Text: CDATA, entities, comments between runs, child elements ignored,
      // blanks kept, invalid UTF-8 made valid.
      {"<ImportJob><Name>a<!-- c --><![CDATA[<b>]]>&amp;<x>skipped</x>d</Name></ImportJob>", true},
      {"<ImportJob><Name><![CDATA[only]]></Name></ImportJob>", true},
      {"<ImportJob><Name>  </Name><Owner/></ImportJob>", true},
      {"<ImportJob><Name>bad\xff\xfe utf-8</Name><Owner>\xc3</Owner></ImportJob>", true},
      // Names: prefixes dropped, unknown elements and attributes ignored,
      // a prolog before the root.
      {"<?xml version=\"1.0\"?><!DOCTYPE x><!-- c --><p:ImportJob xmlns:p=\"u\" a=\"1\"><p:Name>n</p:Name>"
       "<Unknown><Name>not this</Name></Unknown></p:ImportJob>",
       true},
      // Nesting beyond the depth limit, where the record does not reach.
      {job + deep + "</ImportJob>", true},
      {"<ImportJob><Name>" + deep + "t</Name></ImportJob>", true},
      // Not an answer of GetJob: another root, malformed, empty, text only.
      {"<ImportAddress><Name>a</Name></ImportAddress>", false},
      {"<ImportJob><Name>j</Name>", false},
      {"<ImportJob><Name>j</Nam></ImportJob>", false},
      {job + Nested(kMaxXmlDepth + 10, "Deep", "") + "</ImportJob", false},
      {"", false},
      {"   ", false},
      {"just text", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExpectSameReading<service::GetJobResponseBody>(c.xml), c.readable) << c.xml.substr(0, 300);
  }
}

TEST(XmlStraight, ListPagesGatherTheirRecordsInOrder) {
  const std::string page =
      "<ImportJobList><ImportJob><Name>a</Name></ImportJob><Truncated>true</Truncated>"
      "<ImportJob><Name>b</Name><Audit><LogMode>x</LogMode></Audit></ImportJob>"
      "<NextMarker>b</NextMarker><ImportJob/></ImportJobList>";
  EXPECT_TRUE(ExpectSameReading<service::ListJobResponseBody>(page));
  service::ListJobResponseBody body;
  AnswerTarget target;
  ASSERT_TRUE(DecodeIntoTarget(ShapeInto(body, target), page));
  ASSERT_TRUE(body.ImportJobList && body.ImportJobList->ImportJob);
  const auto& jobs = *body.ImportJobList->ImportJob;
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_EQ(jobs[1].Name, "b");
  EXPECT_FALSE(jobs[2].Name.has_value());
  EXPECT_EQ(body.ImportJobList->Truncated, true);

  // An unbound shape decodes nothing straight.
  EXPECT_FALSE(DecodeIntoTarget(ShapeOf<service::ListJobResponseBody>(), page));
}

// A retried call decodes each attempt's answer into the same record: what a
// refused answer left half read must not leak into the next one.
TEST(XmlStraight, AnAttemptAfterARefusedAnswerStartsFromAnEmptyRecord) {
  service::GetJobResponseBody body;
  AnswerTarget target;
  const AnswerShape shape = ShapeInto(body, target);
  EXPECT_FALSE(DecodeIntoTarget(
      shape, "<ImportJob><Owner>o</Owner><Name>a</Name><CreateReport>yes</CreateReport></ImportJob>"));
  EXPECT_FALSE(target.filled);
  ASSERT_TRUE(DecodeIntoTarget(shape, "<ImportJob><Name>b</Name></ImportJob>"));
  EXPECT_TRUE(target.filled);
  EXPECT_EQ(WriteJson(ToValue(body)), R"({"ImportJob":{"Name":"b"}})");
}

}  // namespace
}  // namespace xfr::codec
