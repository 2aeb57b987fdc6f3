// The plain one-pass reader against the pugixml road it stands before: on
// every document it reads, the record is the one the pugixml road makes; what
// it refuses is left to that road. The tables say which documents it reads, so
// that the service's ordinary answers keep taking the fast road.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "codec/json.h"
#include "codec/xml_reader.h"
#include "service/records.h"
#include "service/responses.h"
#include "support/fixtures.h"

namespace xfr::codec {
namespace {

using Bodies = std::tuple<service::GetAddressResponseBody, service::VerifyAddressResponseBody,
                          service::ListAddressResponseBody, service::GetAgentResponseBody,
                          service::GetAgentStatusResponseBody, service::ListAgentResponseBody,
                          service::GetTunnelResponseBody, service::ListTunnelResponseBody,
                          service::GetJobResponseBody, service::ListJobResponseBody,
                          service::GetJobResultResponseBody, service::ListJobHistoryResponseBody,
                          service::GetReportResponseBody>;

// Reads `xml` both ways; returns whether the plain reader read it, after
// checking that the pugixml road then read the same record.
template <class Body>
bool PlainReadsAlike(const std::string& xml) {
  // One document is tried against many shapes, so a failure has to name the shape; the text is cut
  // to 300 characters.
  SCOPED_TRACE(std::string(detail::ShortTypeName<Body>()) + " reading: " + xml.substr(0, 300));
  // Two separate records keep whatever one reader leaves behind out of the other's result.
  Body plain;
  Body dom;
  const bool plain_read = xml_detail::DecodeIntoPlain<Body>(xml, &plain);
  const bool dom_read = xml_detail::DecodeIntoDom<Body>(xml, &dom);
  // The check runs one way only. If the plain reader succeeds, pugixml must too, but a refusal by
  // the plain reader is no failure here; callers compare the returned flag with what they expect.
  if (plain_read) {
    EXPECT_TRUE(dom_read);
    // Comparing the JSON needs no equality operator on the records, and still tells an absent
    // field, which is left out, from an empty text, which is written.
    EXPECT_EQ(WriteJson(ToValue(plain)), WriteJson(ToValue(dom)));
  }
  return plain_read;
}

// Takes only regular files directly inside dir, without entering subfolders. A missing folder
// throws, which fails the calling test. Sorting is needed because directory_iterator promises no
// order.
std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

// Crosses each file with each body shape. The two readers have to agree whenever the plain one
// succeeds, and an answer file must in addition be read by the shape it is named after.
TEST(XmlPlain, EveryShapeReadsTheFixturesAsThePugixmlRoadDoes) {
  const std::filesystem::path fixtures(XFR_FIXTURES_DIR);
  std::vector<std::filesystem::path> files = FilesIn(fixtures / "answers");
  // Counted before the other folders are appended: the answers stay at the front of files, so an
  // index below this number marks one of them.
  const size_t answers = files.size();
  // Bodies lists 13 shapes, so fewer answers than that would leave some shape without its own
  // file.
  ASSERT_GE(answers, 13u);
  for (const auto& dir : {fixtures / "xml", std::filesystem::path(XFR_SOURCE_DIR) / "fuzz" / "corpus" / "xml"}) {
    auto more = FilesIn(dir);
    files.insert(files.end(), more.begin(), more.end());
  }
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string xml = testing::ReadFile(files[i]);
    // std::apply unpacks a default Bodies into one value per shape, and the comma fold calls the
    // inner lambda on them in turn. The values only carry their types, which decltype takes back.
    std::apply(
        [&](auto... body) {
          ([&](auto b) {
            using Body = decltype(b);
            const bool read = PlainReadsAlike<Body>(xml);
            // The answers are written as the service writes them: the plain
            // reader takes each with its own shape.
            if (i < answers && files[i].stem().string() + "ResponseBody" == detail::ShortTypeName<Body>()) {
              // A file named GetJob.xml has the stem GetJob and gets here only with
              // GetJobResponseBody. Other shapes may refuse it.
              EXPECT_TRUE(read) << files[i];
            }
          }(body),
           ...);
        },
        Bodies{});
  }
}

// Nested(2, "A", "x") gives <A><A>x</A></A>, and a depth of 0 gives inner alone. The table below
// accepts 200 levels inside ImportJob and refuses 300, so the plain reader's depth limit lies
// between them.
std::string Nested(int depth, const std::string& name, const std::string& inner) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += "<" + name + ">";
  s += inner;
  for (int i = 0; i < depth; ++i) s += "</" + name + ">";
  return s;
}

// The flag speaks for the plain reader alone. False covers documents that pugixml goes on to read
// as well as those both readers refuse.
struct Case {
  std::string xml;
  bool plain;  // whether the plain reader reads it (else the pugixml road decides)
};

TEST(XmlPlain, ReadsThePlainSubsetAsThePugixmlRoadDoes) {
  // The declaration has to open the document: with one space before it the plain reader refuses,
  // although blanks before a root without a declaration are read.
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  // Left open on purpose, so that rows can append children and the closing tag. Name is already j
  // here, so a further Name in a row tests that the last one wins.
  const std::string job = "<ImportJob><Name>j</Name>";
  // Some rows depend on exact counts. 9223372036854775808 is one above the largest int64_t, so it
  // is refused, while the lowest value fits and that row is refused for its &#50; instead. The row
  // with a zero byte passes its length, 7 + 3 + 8 + 12 = 30, because a string built from the bare
  // literal would stop at that byte.
  const std::vector<Case> cases = {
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
  // The flag is compared here, while the equality of the two records is checked inside
  // PlainReadsAlike. A row therefore fails if the plain reader refuses too much, accepts too much
  // or reads something different.
  for (const auto& c : cases) EXPECT_EQ(PlainReadsAlike<service::GetJobResponseBody>(c.xml), c.plain) << c.xml.substr(0, 300);
}

// Truncated and NextMarker stand between the ImportJob elements, so a reader that gathered only
// one unbroken run of them would lose the later jobs.
TEST(XmlPlain, ListsKeepDocumentOrderAcrossOtherElements) {
  const std::string page =
      "<ImportJobList><ImportJob><Name>a</Name></ImportJob><Truncated>true</Truncated>"
      "<ImportJob><Name>b</Name><Audit><LogMode>x</LogMode></Audit></ImportJob>"
      "<NextMarker>b</NextMarker><ImportJob/><x:ImportJob xmlns:x=\"u\"><Name>d</Name></x:ImportJob></ImportJobList>";
  ASSERT_TRUE(PlainReadsAlike<service::ListJobResponseBody>(page));
  service::ListJobResponseBody body;
  // Decoded once more because PlainReadsAlike keeps its records to itself.
  ASSERT_TRUE(xml_detail::DecodeIntoPlain<service::ListJobResponseBody>(page, &body));
  // Both optionals are tested before the next line dereferences them; ASSERT leaves the test at
  // once, where EXPECT would go on.
  ASSERT_TRUE(body.ImportJobList && body.ImportJobList->ImportJob);
  const auto& jobs = *body.ImportJobList->ImportJob;
  // The size is settled before the indexing below, which reaches up to 3 and is not range-checked.
  ASSERT_EQ(jobs.size(), 4u);
  EXPECT_EQ(jobs[1].Name, "b");
  // The self-closed ImportJob still takes its place in the list, as a record with nothing set.
  EXPECT_FALSE(jobs[2].Name.has_value());
  // The prefix x is dropped from the element name, so this job joins the same list as the
  // unprefixed ones.
  EXPECT_EQ(jobs[3].Name, "d");
  // Truncated comes after the first job in the text, yet it lands on the list record and not on a
  // job.
  EXPECT_EQ(body.ImportJobList->Truncated, true);
}

}  // namespace
}  // namespace xfr::codec
