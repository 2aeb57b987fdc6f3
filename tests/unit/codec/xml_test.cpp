/*
 * Tests the XML codec by reading and writing small texts, recorded answers and whole records,
 * mostly comparing the results as strings. Service answers go from text through ParseXml, guided
 * by the shape of the expected record, into a dictionary that Convert turns into a typed response.
 * Request bodies go the other way through MapToXml and are then parsed again to show that nothing
 * was lost. The same parser is also run without a shape, where it has no types to follow, and on
 * very deep, very wide and cut-off input.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "codec/convert.h"
#include "codec/json.h"
#include "codec/query.h"
#include "codec/xml_reader.h"
#include "codec/xml_writer.h"
#include "service/records.h"
#include "support/fixtures.h"

namespace xfr::codec {
namespace {

// An empty fixture is reported with its name but does not stop the test, so later failures in the
// same test may only follow from it.
std::string Fixture(const std::string& name) {
  const std::string text = testing::Fixture("xml/" + name);
  EXPECT_FALSE(text.empty()) << name;
  return text;
}

// What the pipeline hands to Convert: {"body", "headers", "statusCode"}.
// The shape an operation's typed call passes down for its answer.
template <class Response>
const AnswerShape* BodyShape() {
  // Body is an optional record, so value_type names the record inside it. The pointer refers to
  // what ShapeOf returns by reference, and the caller must not free it.
  return &ShapeOf<typename decltype(Response::Body)::value_type>();
}

// Wraps the parsed body in the three-member dictionary that Convert expects, with empty headers
// and a fixed status of 200. If ParseXml yields nothing, the body becomes a null value instead of
// being dereferenced.
template <class Response>
Response Decode(const std::string& xml) {
  Value result = Value::MakeObject();
  auto body = ParseXml(xml, BodyShape<Response>());
  result.Add("body", body ? std::move(*body) : Value());
  result.Add("headers", Value::MakeObject());
  result.Add("statusCode", 200);
  Response out;
  Convert(std::move(result), out);
  return out;
}

// Keys come out sorted, not in input order: b, a, c is written as a, b, c. Nulls are left out,
// both as members and inside lists, while empty objects and strings still give an element. A list
// repeats its key's element for each item, and a top-level array has no key to name an element, so
// the result is empty. The 20-digit number exceeds the signed 64-bit range and must keep its
// digits.
TEST(MapToXml, WritesElementsInKeyOrder) {
  struct Case {
    std::string json;
    std::string xml;
  } cases[] = {
      {R"({"Prefix":"a&b<c>"})", "<Prefix>a&amp;b&lt;c&gt;</Prefix>"},
      {R"({"Tags":null,"Name":"n"})", "<Name>n</Name>"},
      {R"({"ImportTunnel":{"TunnelQos":{"MaxQps":5}}})", "<ImportTunnel><TunnelQos><MaxQps>5</MaxQps></TunnelQos></ImportTunnel>"},
      {R"({"b":true,"a":12345678901234567890,"c":false})", "<a>12345678901234567890</a><b>true</b><c>false</c>"},
      {R"({"Regex":["x",null,"y"]})", "<Regex>x</Regex><Regex>y</Regex>"},
      {R"({"TimeFilter":[{"StartTime":"s"},{"EndTime":"e"}]})",
       "<TimeFilter><StartTime>s</StartTime></TimeFilter><TimeFilter><EndTime>e</EndTime></TimeFilter>"},
      {R"({"Empty":{},"Text":""})", "<Empty></Empty><Text></Text>"},
      {"[1]", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MapToXml(ParseJson(c.json)), c.xml) << c.json;
}

// Only the first start tag has to be complete; its closing tag is not needed. A > inside a quoted
// attribute or a DOCTYPE subset must not end the tag early, and a namespace prefix is dropped from
// the name.
TEST(XmlRootName, SkipsPrologAndReportsMalformedAsEmpty) {
  struct Case {
    std::string text;
    std::string root;
  } cases[] = {
      {"<ImportJob/>", "ImportJob"},
      {"<?xml version=\"1.0\"?>\n<!-- c --><?pi x?><ImportJob a='>'>", "ImportJob"},
      {"<!DOCTYPE x [<!ENTITY e \"v\">]><Error>", "Error"},
      {"\xEF\xBB\xBF  text <ns:ImportJob xmlns:ns=\"u\">", "ImportJob"},
      {"", ""},
      {"plain text", ""},
      {"<!-- never closed <ImportJob>", ""},
      {"</ImportJob>", ""},
      {"<ImportJob", ""},
      {"<1abc>", ""},
      {"<?xml", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(XmlRootName(c.text), c.root) << c.text;
}

TEST(ParseXml, ListAnswerKeepsDocumentOrderAndAbsentMembers) {
  const auto resp = Decode<service::ListJobResponse>(Fixture("list_job.xml"));
  // Stops the test here, because the lines below dereference both optionals.
  ASSERT_TRUE(resp.Body && resp.Body->ImportJobList);
  const auto& list = *resp.Body->ImportJobList;
  ASSERT_TRUE(list.ImportJob);
  ASSERT_EQ(list.ImportJob->size(), 2u);
  const auto& a = (*list.ImportJob)[0];
  const auto& b = (*list.ImportJob)[1];
  EXPECT_EQ(*a.Name, "job-a");
  EXPECT_FALSE(a.ParentName);  // missing, not empty
  EXPECT_TRUE(*a.CreateReport);
  EXPECT_EQ(*a.ImportQos->MaxBandWidth, 1073741824);
  EXPECT_EQ(*a.FilterRule->KeyFilters->Includes->Regex, (std::vector<std::string>{"^logs/.*", ".*\\.gz$"}));
  const auto& times = *a.FilterRule->LastModifiedFilters->Excludes->TimeFilter;
  ASSERT_EQ(times.size(), 2u);
  EXPECT_EQ(*times[0].EndTime, "2024-02-01T00:00:00Z");
  EXPECT_FALSE(times[1].EndTime);
  EXPECT_EQ(*b.Name, "job-b & co");
  EXPECT_EQ(*b.ParentName, "job-a");
  EXPECT_FALSE(*b.CreateReport);
  EXPECT_FALSE(b.ImportQos);
  EXPECT_EQ(*list.NextMarker, "job-b");
  EXPECT_TRUE(*list.Truncated);
}

// Truncated is text in this record but a bool in the job list, so the same element name decodes by
// the record it belongs to. RuntimeId likewise stays the text "1" while TotalCount becomes a
// number.
TEST(ParseXml, HistoryKeepsTruncatedAsText) {
  const auto resp = Decode<service::ListJobHistoryResponse>(Fixture("list_job_history.xml"));
  const auto& list = *resp.Body->JobHistoryList;
  EXPECT_EQ(*list.Truncated, "true");
  EXPECT_EQ(*(*list.JobHistory)[0].RuntimeId, "1");
  EXPECT_EQ(*(*list.JobHistory)[0].TotalCount, 10);
}

TEST(ParseXml, WrongRootMapsToNull) {
  const std::string xml = Fixture("get_job_wrong_root.xml");
  // The key is the root found in the text, not the one the shape asks for, and its content is
  // dropped to null. The converted response therefore has a body whose ImportJob is absent.
  EXPECT_EQ(WriteJson(*ParseXml(xml, BodyShape<service::GetJobResponse>())), R"({"ImportTunnel":null})");
  const auto resp = Decode<service::GetJobResponse>(xml);
  ASSERT_TRUE(resp.Body);
  EXPECT_FALSE(resp.Body->ImportJob);
  EXPECT_EQ(*resp.StatusCode, 200);
}

// Numbers may have surrounding spaces and a plus sign, and an empty number element reads as 0, but
// one holding only a space is rejected. Text keeps its spaces. 2147483648 is one more than a
// signed 32-bit integer can hold. One bad value empties the whole dictionary, not just its own
// member.
TEST(ParseXml, ValuesFollowTheRecordTypes) {
  struct Case {
    std::string xml;
    std::string json;  // the decoded dictionary
  } cases[] = {
      {"<ImportTunnel><TunnelQos><MaxQps> +7 </MaxQps><MaxBandwidth/></TunnelQos><Tags> </Tags></ImportTunnel>",
       R"({"ImportTunnel":{"Tags":" ","TunnelQos":{"MaxBandwidth":0,"MaxQps":7}}})"},
      // A record element given twice is read as one; a repeated scalar keeps the last.
      {"<ImportTunnel><TunnelQos><MaxQps>1</MaxQps></TunnelQos><TunnelQos><MaxBandwidth>2</MaxBandwidth>"
       "</TunnelQos><TunnelId>a</TunnelId><TunnelId>b</TunnelId></ImportTunnel>",
       R"({"ImportTunnel":{"TunnelId":"b","TunnelQos":{"MaxBandwidth":2,"MaxQps":1}}})"},
      {"<ImportTunnel><Tags>a<![CDATA[<b>]]><!-- c -->c<X>skipped</X></Tags></ImportTunnel>",
       R"({"ImportTunnel":{"Tags":"a\u003cb\u003ec"}})"},
      {"<p:ImportTunnel xmlns:p='u'><p:TunnelId>t</p:TunnelId></p:ImportTunnel>", R"({"ImportTunnel":{"TunnelId":"t"}})"},
      // Values the types reject, and malformed text, give an empty dictionary.
      {"<ImportTunnel><TunnelQos><MaxQps>2147483648</MaxQps></TunnelQos></ImportTunnel>", "{}"},
      {"<ImportTunnel><TunnelQos><MaxQps>1.5</MaxQps></TunnelQos></ImportTunnel>", "{}"},
      {"<ImportTunnel><TunnelQos><MaxQps> </MaxQps></TunnelQos></ImportTunnel>", "{}"},
      {"<ImportTunnel><TunnelId>t</ImportTunnel>", "{}"},
      {"<ImportTunnel><TunnelId>t</TunnelId>", "{}"},
      {"garbage", R"({"":null})"},
  };
  for (const auto& c : cases) {
    auto got = ParseXml(c.xml, BodyShape<service::GetTunnelResponse>());
    // With a shape, even rejected text gives a dictionary, so a missing result is a failure in
    // every case here.
    ASSERT_TRUE(got) << c.xml;
    EXPECT_EQ(WriteJson(*got), c.json) << c.xml;
  }
  struct BoolCase {
    std::string text;
    std::string json;
  } bools[] = {{"True", "true"}, {"t", "true"}, {"1", "true"}, {"", "false"}, {"F", "false"}, {"yes", ""}};
  for (const auto& b : bools) {
    const auto got = WriteJson(*ParseXml("<ImportJob><CreateReport>" + b.text + "</CreateReport></ImportJob>", BodyShape<service::GetJobResponse>()));
    // An empty json marks text that is not a bool, which empties the dictionary. Otherwise "True",
    // for example, must give {"ImportJob":{"CreateReport":true}}.
    EXPECT_EQ(got, b.json.empty() ? "{}" : R"({"ImportJob":{"CreateReport":)" + b.json + "}}") << b.text;
  }
}

TEST(ParseXml, GenericReadingOfErrorAnswers) {
  auto m = ParseXml(Fixture("error_answer.xml"), nullptr);
  ASSERT_TRUE(m);
  EXPECT_EQ(WriteJson(*m, JsonStyle{"", false}),
            R"({"Error":{"AccessDeniedDetail":{"AuthAction":"GetJob","PolicyType":"Explicit"},"Code":"NoSuchJob",)"
            R"("EC":"","Message":"The job does not exist <job-x>","RequestId":"5F1A2B3C"}})");
  // Without a shape every leaf stays text, so 1 becomes "1". Repeated elements are gathered into
  // one list even when another element stands between them, and the list may mix text and
  // dictionaries.
  EXPECT_EQ(WriteJson(*XmlToMap("<r><i>1</i><j/><i><k>2</k></i><i>3</i></r>")), R"({"r":{"i":["1",{"k":"2"},"3"],"j":""}})");
  EXPECT_FALSE(XmlToMap("<html><body>oops</html>"));
  EXPECT_FALSE(XmlToMap("not xml"));
  EXPECT_FALSE(XmlToMap(""));
  // Unlike the shaped reading, which answers {}, the generic one returns no value for malformed
  // text.
  EXPECT_FALSE(ParseXml("<Error>", nullptr));
}

TEST(ParseXml, HostileInputNeverCrashes) {
  const int n = 200000;
  std::string deep;
  for (int i = 0; i < n; ++i) deep += "<ImportJob>";
  std::string closed = deep;
  for (int i = 0; i < n; ++i) closed += "</ImportJob>";
  EXPECT_FALSE(XmlToMap(closed));  // too deep for the generic reading
  EXPECT_FALSE(XmlToMap(deep));    // truncated
  EXPECT_EQ(WriteJson(*ParseXml(closed, BodyShape<service::GetJobResponse>())), R"({"ImportJob":{}})");  // unknown children skipped
  EXPECT_EQ(WriteJson(*ParseXml(deep, BodyShape<service::GetJobResponse>())), "{}");

  std::string wide = "<ImportJobList>";
  for (int i = 0; i < 50000; ++i) wide += "<ImportJob><Name>j</Name></ImportJob>";
  wide += "</ImportJobList>";
  const auto resp = Decode<service::ListJobResponse>(wide);
  EXPECT_EQ(resp.Body->ImportJobList->ImportJob->size(), 50000u);
  // The list is 1850031 bytes long, so half is 925015: the 15-byte root tag and exactly 25000
  // whole 37-byte jobs. Only the root's end is missing, yet the result must be {} and not a
  // shortened list.
  const auto truncated = wide.substr(0, wide.size() / 2);
  EXPECT_EQ(WriteJson(*ParseXml(truncated, BodyShape<service::ListJobResponse>())), "{}");
}

// Request bodies travel record -> dictionary -> XML; the service reads them back
// with the same field mapping.
template <class Request>
void ExpectRoundTrip(const Request& req) {
  // The ASSERT lines leave only this helper, so the calling test goes on to its next request.
  // Records are compared through their String form.
  const auto dict = ParseToMap(req);
  ASSERT_TRUE(dict);
  const std::string xml = MapToXml(*dict);
  const auto back = ParseXml(xml, &ShapeOf<Request>());
  ASSERT_TRUE(back) << xml;
  Request out;
  Convert(*back, out);
  EXPECT_EQ(String(out), String(req)) << xml;
}

TEST(XmlRoundTrip, RequestBodies) {
  service::CreateJobRequest job;
  auto& info = job.ImportJob.emplace();
  info.Name = "j<1>&";
  info.SrcAddress = "src";
  info.EnableMultiVersioning = false;
  info.ImportQos.emplace().MaxBandWidth = INT64_MAX;
  // Goes through -> because a second emplace would replace ImportQos and lose MaxBandWidth. Zero,
  // false and empty strings are set on purpose: they must come back as present values, not as
  // absent ones.
  info.ImportQos->MaxImportTaskQps = 0;
  auto& filter = info.FilterRule.emplace();
  filter.KeyFilters.emplace().Excludes.emplace().Regex = std::vector<std::string>{"a", "b*", ""};
  filter.FileTypeFilters.emplace().ExcludeSymlink = true;
  auto& tf = filter.LastModifiedFilters.emplace().Includes.emplace().TimeFilter.emplace();
  tf.push_back(service::TimeFilter{"e1", "s1"});
  // The absent field is left out of the XML and must still be absent afterwards, not filled from
  // the item before it.
  tf.push_back(service::TimeFilter{std::nullopt, "s2"});
  info.ScheduleRule.emplace().MaxScheduleCount = -1;
  info.Audit.emplace().LogMode = "";
  ExpectRoundTrip(job);

  service::CreateTunnelRequest tunnel;
  // The lowest 32-bit value checks that the sign and the full range survive.
  tunnel.ImportTunnel.emplace().TunnelQos.emplace().MaxQps = INT32_MIN;
  tunnel.ImportTunnel->TunnelQos->MaxBandwidth = 1;
  ExpectRoundTrip(tunnel);

  service::UpdateJobRequest update;
  update.ImportJob.emplace().Status = "IMPORT_JOB_SUSPEND";
  update.ImportJob->ImportQos.emplace().MaxBandWidth = 5;
  ExpectRoundTrip(update);
}

}  // namespace
}  // namespace xfr::codec
