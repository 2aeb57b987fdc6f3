// The one road by which answers are read (service::ReadAnswer) against the
// reference reading that alone tells failures (ParseXml, then Convert), and
// the fast reader (codec::ReadPlain) inside it against the same reference:
// for every answer shape, on every fixture answer, every fuzzing seed and
// hostile hand-made bodies, the road ends with the reference's record
// (compared as JSON) or its failure text, and whatever the fast reader takes
// it reads as the reference does. The tables say which texts the fast reader
// takes, so that the service's ordinary answers keep taking it.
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
#include "service/answer.h"
#include "service/records.h"
#include "support/fixtures.h"

namespace xfr::codec {
namespace {

// Every response of an operation that answers with a body record.
using Responses =
    std::tuple<service::GetAddressResponse, service::VerifyAddressResponse,
               service::ListAddressResponse, service::GetAgentResponse,
               service::GetAgentStatusResponse, service::ListAgentResponse,
               service::GetTunnelResponse, service::ListTunnelResponse, service::GetJobResponse,
               service::ListJobResponse, service::GetJobResultResponse,
               service::ListJobHistoryResponse, service::GetReportResponse>;

template <class F>
void ForEachResponse(F&& f) {
  std::apply([&](auto... response) { (f(response), ...); }, Responses{});
}

template <class Resp>
using BodyOf = typename decltype(Resp::Body)::value_type;

struct Reading {
  std::string failure;  // the failure text; "" when it succeeded
  std::string record;   // the body record as JSON when it succeeded
};

// The reference reading of a 200 answer, as written out here.
template <class Body>
Reading ReferenceReading(const std::string& xml) {
  const AnswerShape& shape = ShapeOf<Body>();
  std::optional<Value> decoded = ParseXml(xml, &shape);
  Reading r;
  if (!decoded || decoded->AsObject().empty() ||
      (decoded->AsObject().size() == 1 && decoded->AsObject()[0].value.IsNull())) {
    r.failure = "malformed answer: " + (xml.empty() ? std::string("the answer of GetThing is empty")
                                                    : UnreadableReason(xml, "GetThing", shape));
    return r;
  }
  Body body;
  Convert(std::move(*decoded), body);
  r.record = WriteJson(ToValue(body));
  return r;
}

// The road: a 200 answer read the way every typed call reads it.
template <class Resp>
Reading RoadReading(const std::string& xml) {
  Reading r;
  try {
    Resp resp = service::ReadAnswer<Resp>("GetThing", pipeline::Answer{200, {}, xml});
    EXPECT_TRUE(resp.Body.has_value());
    if (resp.Body) r.record = WriteJson(ToValue(*resp.Body));
  } catch (const Error& e) {
    r.failure = e.Text();
    EXPECT_FALSE(r.failure.empty());
  }
  return r;
}

// Reads `xml` with the fast reader; returns whether it took the text, after
// checking that the reference then read the same record.
template <class Body>
bool FastReadsAlike(const std::string& xml) {
  SCOPED_TRACE(std::string(detail::ShortTypeName<Body>()) + " reading: " + xml.substr(0, 300));
  Body fast;
  const bool taken = ReadPlain(xml, fast);
  if (taken) {
    const Reading ref = ReferenceReading<Body>(xml);
    EXPECT_EQ(ref.failure, "");
    EXPECT_EQ(WriteJson(ToValue(fast)), ref.record);
  }
  return taken;
}

// Checks the road against the reference (and the fast reader with it);
// returns whether the answer was readable.
template <class Resp>
bool ExpectSameReading(const std::string& xml) {
  using Body = BodyOf<Resp>;
  SCOPED_TRACE(std::string(detail::ShortTypeName<Body>()) + " reading: " + xml.substr(0, 300));
  const Reading ref = ReferenceReading<Body>(xml);
  const Reading road = RoadReading<Resp>(xml);
  EXPECT_EQ(road.failure, ref.failure);
  EXPECT_EQ(road.record, ref.record);
  FastReadsAlike<Body>(xml);
  return ref.failure.empty();
}

std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(AnswerReading, EveryShapeReadsEveryFixtureAndSeedAsTheReferenceDoes) {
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
    ForEachResponse([&](auto response) {
      using Body = BodyOf<decltype(response)>;
      const bool readable = ExpectSameReading<decltype(response)>(xml);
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

TEST(AnswerReading, HostileJobAnswersReadAlikeOrFailAlike) {
  struct Case {
    std::string xml;
    bool readable;
  };
  const std::string job = "<ImportJob><Name>j</Name>";
  const std::string deep = Nested(kMaxXmlDepth + 10, "Deep", "x");
  const std::vector<Case> cases = {
      // Repeats: the last scalar wins, lists gather, a nested record merges.
      {job + "<Name>second</Name><CreateReport>true</CreateReport><CreateReport>0</CreateReport></"
             "ImportJob>",
       true},
      {job +
           "<FilterRule><KeyFilters><Includes><Regex>a</Regex></Includes></KeyFilters></FilterRule>"
           "<FilterRule><KeyFilters><Includes><Regex>b</Regex></Includes><Excludes><Regex>c</Regex>"
           "</Excludes></KeyFilters></FilterRule></ImportJob>",
       true},
      {job + "<ImportQos><MaxBandWidth>1</MaxBandWidth></ImportQos><ImportQos><MaxImportTaskQps>2"
             "</MaxImportTaskQps><MaxBandWidth>3</MaxBandWidth></ImportQos></ImportJob>",
       true},
      // Numbers and booleans as the strict readers take them.
      {job + "<ImportQos><MaxBandWidth> +42 "
             "</MaxBandWidth><MaxImportTaskQps>-0</MaxImportTaskQps></ImportQos></ImportJob>",
       true},
      {job + "<ImportQos><MaxBandWidth>-9223372036854775808</"
             "MaxBandWidth><MaxImportTaskQps>9223372036854775807"
             "</MaxImportTaskQps></ImportQos></ImportJob>",
       true},
      {job + "<ImportQos><MaxBandWidth>9223372036854775808</MaxBandWidth></ImportQos></ImportJob>",
       false},
      {job + "<ImportQos><MaxBandWidth>12x</MaxBandWidth></ImportQos></ImportJob>", false},
      {job + "<ImportQos><MaxBandWidth>-</MaxBandWidth></ImportQos></ImportJob>", false},
      {job + "<ImportQos><MaxBandWidth></MaxBandWidth></ImportQos></ImportJob>", true},
      {job + "<CreateReport> T "
             "</CreateReport><EnableMultiVersioning>False</EnableMultiVersioning></ImportJob>",
       true},
      {job + "<CreateReport></CreateReport></ImportJob>", true},
      {job + "<CreateReport>yes</CreateReport></ImportJob>", false},
      // A bad value fails even when a later one would replace it, and deep
      // inside a record that occurs twice.
      {job + "<CreateReport>yes</CreateReport><CreateReport>true</CreateReport></ImportJob>",
       false},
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
      {"<?xml version=\"1.0\"?><!DOCTYPE x><!-- c --><p:ImportJob xmlns:p=\"u\" "
       "a=\"1\"><p:Name>n</p:Name>"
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
    EXPECT_EQ(ExpectSameReading<service::GetJobResponse>(c.xml), c.readable)
        << c.xml.substr(0, 300);
  }
}

TEST(AnswerReading, ListPagesGatherTheirRecordsInOrder) {
  const std::string page =
      "<ImportJobList><ImportJob><Name>a</Name></ImportJob><Truncated>true</Truncated>"
      "<ImportJob><Name>b</Name><Audit><LogMode>x</LogMode></Audit></ImportJob>"
      "<NextMarker>b</NextMarker><ImportJob/></ImportJobList>";
  EXPECT_TRUE(ExpectSameReading<service::ListJobResponse>(page));
  service::ListJobResponseBody body;
  ASSERT_TRUE(ReadPlain(page, body));
  ASSERT_TRUE(body.ImportJobList && body.ImportJobList->ImportJob);
  const auto& jobs = *body.ImportJobList->ImportJob;
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_EQ(jobs[1].Name, "b");
  EXPECT_FALSE(jobs[2].Name.has_value());
  EXPECT_EQ(body.ImportJobList->Truncated, true);
}

// A list page read record by record: the records reach the sink in document
// order and the page keeps the rest, on the fast reader's road and on the
// reference's, which starts the page over.
TEST(AnswerReading, AListPageHandsOnItsRecordsInOrderOnEitherRoad) {
  struct Sink : service::PageSink<service::GetJobResp> {
    std::vector<std::string> names;
    int restarts = 0;
    void Add(service::GetJobResp&& job) override { names.push_back(job.Name.value_or("-")); }
    void Restart() override {
      ++restarts;
      names.clear();
    }
  };
  const std::string records =
      "<ImportJob><Name>a</Name></ImportJob><Truncated>true</Truncated>"
      "<ImportJob><Name>b</Name></ImportJob><NextMarker>m</NextMarker>";
  struct Case {
    std::string page;
    int restarts;  // 1: the fast reader declined, after handing on records
  };
  const Case cases[] = {
      {"<ImportJobList>" + records + "<ImportJob/></ImportJobList>", 0},
      {"<ImportJobList>" + records + "<ImportJob/><!-- not plain --></ImportJobList>", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    Sink sink;
    auto resp = service::ReadListPage<service::ListJobResponse,
                                      &service::ListJobResponseBody::ImportJobList,
                                      &service::ListJobResp::ImportJob>(
        "ListJob", pipeline::Answer{200, {{"x-qbk-request-id", "R"}}, c.page}, sink);
    EXPECT_EQ(sink.restarts, c.restarts);
    EXPECT_EQ(sink.names, (std::vector<std::string>{"a", "b", "-"}));
    EXPECT_EQ(resp.StatusCode, 200);
    ASSERT_TRUE(resp.Body && resp.Body->ImportJobList);
    EXPECT_FALSE(resp.Body->ImportJobList->ImportJob.has_value());
    EXPECT_EQ(resp.Body->ImportJobList->NextMarker, "m");
    EXPECT_EQ(resp.Body->ImportJobList->Truncated, true);
  }
}

// A retried call reads each attempt's answer into a fresh record: what a
// refused answer left half read must not leak into the next one.
TEST(AnswerReading, AReadingAfterARefusedAnswerStartsFromAnEmptyRecord) {
  service::GetJobResponseBody body;
  EXPECT_FALSE(ReadPlain(
      "<ImportJob><Owner>o</Owner><Name>a</Name><CreateReport>yes</CreateReport></ImportJob>",
      body));
  ASSERT_TRUE(ReadPlain("<ImportJob><Name>b</Name></ImportJob>", body));
  EXPECT_EQ(WriteJson(ToValue(body)), R"({"ImportJob":{"Name":"b"}})");
}

// ---- the fast reader against the reference -------------------------------------
//
// On every document the fast reader takes, the record is the one the
// reference makes; what it declines is left to the reference.

TEST(FastReader, EveryShapeReadsTheFixturesAsTheReferenceDoes) {
  const std::filesystem::path fixtures(XFR_FIXTURES_DIR);
  std::vector<std::filesystem::path> files = FilesIn(fixtures / "answers");
  const size_t answers = files.size();
  ASSERT_GE(answers, 13u);
  for (const auto& dir :
       {fixtures / "xml", std::filesystem::path(XFR_SOURCE_DIR) / "fuzz" / "corpus" / "xml"}) {
    auto more = FilesIn(dir);
    files.insert(files.end(), more.begin(), more.end());
  }
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string xml = testing::ReadFile(files[i]);
    ForEachResponse([&](auto response) {
      using Body = BodyOf<decltype(response)>;
      const bool read = FastReadsAlike<Body>(xml);
      // The answers are written as the service writes them: the fast
      // reader takes each with its own shape.
      if (i < answers &&
          files[i].stem().string() + "ResponseBody" == detail::ShortTypeName<Body>()) {
        EXPECT_TRUE(read) << files[i];
      }
    });
  }
}

struct PlainCase {
  std::string xml;
  bool plain;  // whether the fast reader takes it (else the reference decides)
};

TEST(FastReader, ReadsThePlainSubsetAsTheReferenceDoes) {
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  const std::string job = "<ImportJob><Name>j</Name>";
  const std::vector<PlainCase> cases = {
      // The prolog, attributes and names.
      {decl + "<ImportJob>\n  <Name>n</Name>\n</ImportJob>\n\n", true},
      {"  \n<ImportJob><Name>n</Name></ImportJob>", true},
      {"<p:ImportJob xmlns:p=\"urn:x\" xmlns='urn:y' a=\"1\"\tb='2'\n><p:Name x=\"&lt;\">n</p:Name>"
       "<Owner/><Version a='1' /><SrcAddress\n/></p:ImportJob >",
       false},  // an entity in an attribute value is left to the reference
      {"<p:ImportJob xmlns:p=\"urn:x\" xmlns='urn:y' a=\"1\"\tb='2'\n><p:Name x=\"\">n</p:Name>"
       "<Owner/><Version a='1' /><SrcAddress\n/></p:ImportJob >",
       true},
      {job + "<a:b:Name>colons</a:b:Name><:Name>c</:Name><Name:>d</Name:><p:>e</p:></ImportJob>",
       true},
      {job + "<name>case</name><NAME>x</NAME><Name\t>tab</Name\n></ImportJob>", true},
      // Text: entities, blanks, UTF-8 (invalid made valid), last one wins.
      {job + "<Name>&lt;a&gt; &amp; &quot;q&quot; &apos;s&apos;</Name></ImportJob>", true},
      {job + "<Name> &amp; </Name><Owner>&amp;</Owner></ImportJob>", true},
      {"<ImportJob><Name>  </Name><Owner>\n\t</Owner><Version></Version><Tags/></ImportJob>", true},
      {job + "<Name>caf\xc3\xa9 "
             "\xe2\x82\xac</Name><Owner>bad\xff\xfe\xc3</Owner><Tags>\xe2\x82</Tags></ImportJob>",
       true},
      {job + "<Name>a longer text of more than sixteen bytes, then \xff and &amp; at its "
             "end</Name></ImportJob>",
       true},
      // Unknown elements are skipped whole, text and all.
      {job + "<Unknown a=\"1\"><Name>not this</Name>text &amp; "
             "more<X/><Y><Z>z</Z></Y></Unknown></ImportJob>",
       true},
      {job + Nested(200, "Deep", "x") + "</ImportJob>", true},
      // Repeats: the last scalar wins, lists gather, nested records merge.
      {job + "<Name>second</Name><CreateReport>true</CreateReport><CreateReport>0</CreateReport></"
             "ImportJob>",
       true},
      {job + "<FilterRule><KeyFilters><Includes><Regex>a</Regex></Includes></KeyFilters></"
             "FilterRule><Owner>o</Owner>"
             "<FilterRule><KeyFilters><Includes><Regex>b</Regex></Includes><Excludes><Regex/></"
             "Excludes>"
             "</KeyFilters></FilterRule></ImportJob>",
       true},
      {job + "<ImportQos><MaxBandWidth>1</MaxBandWidth></ImportQos><ImportQos><MaxImportTaskQps>2"
             "</MaxImportTaskQps><MaxBandWidth>3</MaxBandWidth></ImportQos></ImportJob>",
       true},
      // The strict readers.
      {job + "<ImportQos><MaxBandWidth> +42 "
             "</MaxBandWidth><MaxImportTaskQps>-0</MaxImportTaskQps></ImportQos>"
             "<CreateReport> T "
             "</CreateReport><EnableMultiVersioning>False</EnableMultiVersioning></ImportJob>",
       true},
      {job + "<ImportQos><MaxBandWidth>-9223372036854775808</MaxBandWidth><MaxImportTaskQps>&#50;</"
             "MaxImportTaskQps>"
             "</ImportQos></ImportJob>",
       false},
      {job + "<ImportQos><MaxBandWidth></MaxBandWidth><MaxImportTaskQps/></ImportQos><CreateReport/"
             "></ImportJob>",
       true},
      // Values the strict readers refuse: the reference fails too.
      {job + "<ImportQos><MaxBandWidth>9223372036854775808</MaxBandWidth></ImportQos></ImportJob>",
       false},
      {job + "<ImportQos><MaxBandWidth> </MaxBandWidth></ImportQos></ImportJob>", false},
      {job + "<CreateReport>yes</CreateReport><CreateReport>true</CreateReport></ImportJob>",
       false},
      // Left to the reference: what plain XML leaves out.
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
      // Malformed, or not an answer of GetJob: the reference fails too.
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
  for (const auto& c : cases)
    EXPECT_EQ(FastReadsAlike<service::GetJobResponseBody>(c.xml), c.plain) << c.xml.substr(0, 300);
}

TEST(FastReader, ListsKeepDocumentOrderAcrossOtherElements) {
  const std::string page =
      "<ImportJobList><ImportJob><Name>a</Name></ImportJob><Truncated>true</Truncated>"
      "<ImportJob><Name>b</Name><Audit><LogMode>x</LogMode></Audit></ImportJob>"
      "<NextMarker>b</NextMarker><ImportJob/><x:ImportJob "
      "xmlns:x=\"u\"><Name>d</Name></x:ImportJob></ImportJobList>";
  ASSERT_TRUE(FastReadsAlike<service::ListJobResponseBody>(page));
  service::ListJobResponseBody body;
  ASSERT_TRUE(ReadPlain(page, body));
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
