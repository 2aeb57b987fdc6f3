// The straight road (answer text into the typed body record) against the
// dictionary road it stands in for (ParseXml, then Convert), both taken
// through the gateway as a typed call takes them: for every answer shape, on
// every fixture answer, every fuzzing seed and hostile hand-made bodies, the
// call ends with the same record (compared as JSON) or the same failure text,
// and the straight road is the one taken whenever the answer is readable.
// Inside the straight road, the plain one-pass reader against pugixml's.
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
#include "service/responses.h"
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

// ---- the plain reader against the pugixml road it stands before ----------------
//
// On every document the plain reader reads, the record is the one the pugixml
// road makes; what it refuses is left to that road. The tables say which
// documents it reads, so that the service's ordinary answers keep taking it.

// Reads `xml` both ways; returns whether the plain reader read it, after
// checking that the pugixml road then read the same record.
template <class Body>
bool PlainReadsAlike(const std::string& xml) {
  SCOPED_TRACE(std::string(detail::ShortTypeName<Body>()) + " reading: " + xml.substr(0, 300));
  Body plain;
  Body dom;
  const bool plain_read = xml_detail::DecodeIntoPlain<Body>(xml, &plain);
  const bool dom_read = xml_detail::DecodeIntoDom<Body>(xml, &dom);
  if (plain_read) {
    EXPECT_TRUE(dom_read);
    EXPECT_EQ(WriteJson(ToValue(plain)), WriteJson(ToValue(dom)));
  }
  return plain_read;
}

TEST(XmlPlain, EveryShapeReadsTheFixturesAsThePugixmlRoadDoes) {
  const std::filesystem::path fixtures(XFR_FIXTURES_DIR);
  std::vector<std::filesystem::path> files = FilesIn(fixtures / "answers");
  const size_t answers = files.size();
  ASSERT_GE(answers, 13u);
  for (const auto& dir : {fixtures / "xml", std::filesystem::path(XFR_SOURCE_DIR) / "fuzz" / "corpus" / "xml"}) {
    auto more = FilesIn(dir);
    files.insert(files.end(), more.begin(), more.end());
  }
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string xml = testing::ReadFile(files[i]);
    ForEachBody([&](auto body) {
      using Body = decltype(body);
      const bool read = PlainReadsAlike<Body>(xml);
      // The answers are written as the service writes them: the plain
      // reader takes each with its own shape.
      if (i < answers && files[i].stem().string() + "ResponseBody" == detail::ShortTypeName<Body>()) {
        EXPECT_TRUE(read) << files[i];
      }
    });
  }
}

struct PlainCase {
  std::string xml;
  bool plain;  // whether the plain reader reads it (else the pugixml road decides)
};

TEST(XmlPlain, ReadsThePlainSubsetAsThePugixmlRoadDoes) {
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  const std::string job = "<ImportJob><Name>j</Name>";
  const std::vector<PlainCase> cases = {
      // The prolog, attributes and names.
      {decl + "<ImportJob>\n  <Name>n</Name>\n</ImportJob>\n\n", true},
      {"  \n<ImportJob><Name>n</Name></ImportJob>", true},
      {"<p:ImportJob xmlns:p=\"urn:x\" xmlns='urn:y' a=\"1\"\tb='2'\n><p:Name x=\"&lt;\">n</p:Name>"
       "<Owner/><Version a='1' /><SrcAddress\n/></p:ImportJob >",
       false},  // an entity in an attribute value is left to pugixml
      {"<p:ImportJob xmlns:p=\"urn:x\" xmlns='urn:y' a=\"1\"\tb='2'\n><p:Name x=\"\">n</p:Name>"
       "<Owner/><Version a='1' /><SrcAddress\n/></p:ImportJob >",
       true},
      {job + "<a:b:Name>colons</a:b:Name><:Name>c</:Name><Name:>d</Name:><p:>e</p:></ImportJob>", true},
      {job + "<name>case</name><NAME>x</NAME><Name\t>tab</Name\n></ImportJob>", true},
      // Text: entities, blanks, UTF-8 (invalid made valid), last one wins.
      {job + "<Name>&lt;a&gt; &amp; &quot;q&quot; &apos;s&apos;</Name></ImportJob>", true},
      {job + "<Name> &amp; </Name><Owner>&amp;</Owner></ImportJob>", true},
      {"<ImportJob><Name>  </Name><Owner>\n\t</Owner><Version></Version><Tags/></ImportJob>", true},
      {job + "<Name>caf\xc3\xa9 \xe2\x82\xac</Name><Owner>bad\xff\xfe\xc3</Owner><Tags>\xe2\x82</Tags></ImportJob>", true},
      {job + "<Name>a longer text of more than sixteen bytes, then \xff and &amp; at its end</Name></ImportJob>", true},
      // Unknown elements are skipped whole, text and all.
      {job + "<Unknown a=\"1\"><Name>not this</Name>text &amp; more<X/><Y><Z>z</Z></Y></Unknown></ImportJob>", true},
      {job + Nested(200, "Deep", "x") + "</ImportJob>", true},
      // Repeats: the last scalar wins, lists gather, nested records merge.
      {job + "<Name>second</Name><CreateReport>true</CreateReport><CreateReport>0</CreateReport></ImportJob>", true},
      {job + "<FilterRule><KeyFilters><Includes><Regex>a</Regex></Includes></KeyFilters></FilterRule><Owner>o</Owner>"
             "<FilterRule><KeyFilters><Includes><Regex>b</Regex></Includes><Excludes><Regex/></Excludes>"
             "</KeyFilters></FilterRule></ImportJob>",
       true},
      {job + "<ImportQos><MaxBandWidth>1</MaxBandWidth></ImportQos><ImportQos><MaxImportTaskQps>2"
             "</MaxImportTaskQps><MaxBandWidth>3</MaxBandWidth></ImportQos></ImportJob>",
       true},
      // The strict readers.
      {job + "<ImportQos><MaxBandWidth> +42 </MaxBandWidth><MaxImportTaskQps>-0</MaxImportTaskQps></ImportQos>"
             "<CreateReport> T </CreateReport><EnableMultiVersioning>False</EnableMultiVersioning></ImportJob>",
       true},
      {job + "<ImportQos><MaxBandWidth>-9223372036854775808</MaxBandWidth><MaxImportTaskQps>&#50;</MaxImportTaskQps>"
             "</ImportQos></ImportJob>",
       false},
      {job + "<ImportQos><MaxBandWidth></MaxBandWidth><MaxImportTaskQps/></ImportQos><CreateReport/></ImportJob>", true},
      // Values the strict readers refuse: both roads fail.
      {job + "<ImportQos><MaxBandWidth>9223372036854775808</MaxBandWidth></ImportQos></ImportJob>", false},
      {job + "<ImportQos><MaxBandWidth> </MaxBandWidth></ImportQos></ImportJob>", false},
      {job + "<CreateReport>yes</CreateReport><CreateReport>true</CreateReport></ImportJob>", false},
      // Left to pugixml: what plain XML leaves out.
      {" " + decl + "<ImportJob/>", false},
      {"<?xml-stylesheet href=\"a\"?><ImportJob/>", false},
      {"<?xml version=\"1.0\"?><?pi x?><ImportJob/>", false},
      {"\xef\xbb\xbf<ImportJob/>", false},
      {"<!DOCTYPE x><ImportJob/>", false},
      {"<!-- c --><ImportJob/>", false},
      {job + "<!-- c --></ImportJob>", false},
      {job + "<Owner><![CDATA[o]]></Owner></ImportJob>", false},
      {job + "<Owner>a&#65;</Owner></ImportJob>", false},
      {job + "<Owner>a&#x41;</Owner></ImportJob>", false},
      {job + "<Owner>a&nbsp;</Owner></ImportJob>", false},
      {job + "<Owner>a & b</Owner></ImportJob>", false},
      {job + "<Unknown>&bad;</Unknown></ImportJob>", false},
      {job + "<Owner>a\r\nb</Owner></ImportJob>", false},
      {job + "<Owner>a</Owner></ImportJob>\r\n", false},
      {job + std::string("<Owner>a\0b</Owner></ImportJob>", 30), false},
      {job + "<Own\xc3\xa9r>o</Own\xc3\xa9r></ImportJob>", false},
      {job + "<Name>a<b/>c</Name></ImportJob>", false},
      {job + "<Name><b>only a child</b></Name></ImportJob>", false},
      {"<ImportJob>text<Name>n</Name></ImportJob>", false},
      {job + Nested(300, "Deep", "x") + "</ImportJob>", false},
      {job + "<Owner a=1>o</Owner></ImportJob>", false},
      {job + "<Owner a = \"1\">o</Owner></ImportJob>", false},
      {job + "<Owner a=\"1\"b=\"2\">o</Owner></ImportJob>", false},
      {job + "<Owner a=\"<\">o</Owner></ImportJob>", false},
      {job + "<Owner a=\"x>\">o</Owner></ImportJob>", false},
      {job + "<Owner/ >o</ImportJob>", false},
      // Malformed, or not an answer of GetJob: both roads fail.
      {"<ImportJob><Name>j</Name>", false},
      {"<ImportJob><Name>j</Nam></ImportJob>", false},
      {"<ImportJob><Name>j</Namex></ImportJob>", false},
      {job + "<Unknown><A></B></Unknown></ImportJob>", false},
      {"<ImportJob><Name>j</Name></ImportJob><ImportJob/>", false},
      {"<ImportJob/>trailing", false},
      {"<ImportAddress><Name>a</Name></ImportAddress>", false},
      {"<?xml version=\"1.0\"", false},
      {"", false},
      {"just text", false},
  };
  for (const auto& c : cases) EXPECT_EQ(PlainReadsAlike<service::GetJobResponseBody>(c.xml), c.plain) << c.xml.substr(0, 300);
}

TEST(XmlPlain, ListsKeepDocumentOrderAcrossOtherElements) {
  const std::string page =
      "<ImportJobList><ImportJob><Name>a</Name></ImportJob><Truncated>true</Truncated>"
      "<ImportJob><Name>b</Name><Audit><LogMode>x</LogMode></Audit></ImportJob>"
      "<NextMarker>b</NextMarker><ImportJob/><x:ImportJob xmlns:x=\"u\"><Name>d</Name></x:ImportJob></ImportJobList>";
  ASSERT_TRUE(PlainReadsAlike<service::ListJobResponseBody>(page));
  service::ListJobResponseBody body;
  ASSERT_TRUE(xml_detail::DecodeIntoPlain<service::ListJobResponseBody>(page, &body));
  ASSERT_TRUE(body.ImportJobList && body.ImportJobList->ImportJob);
  const auto& jobs = *body.ImportJobList->ImportJob;
  ASSERT_EQ(jobs.size(), 4u);
  EXPECT_EQ(jobs[1].Name, "b");
  EXPECT_FALSE(jobs[2].Name.has_value());
  EXPECT_EQ(jobs[3].Name, "d");
  EXPECT_EQ(body.ImportJobList->Truncated, true);
}

}  // namespace
}  // namespace xfr::codec
