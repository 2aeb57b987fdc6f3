// The four list commands through the real parser, pre-run, run step, request
// pipeline and envelope, against recorded service exchanges; and the bound of
// the all-pages listing, which no recorded service could reach.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "commands/listing.h"
#include "core/strings.h"
#include "support/recorded_service.h"
#include "support/value_path.h"

namespace xfr::commands {
namespace {

using testing::Exchange;
using testing::Member;
using testing::RunCommand;
using testing::ScratchDir;
using testing::Tagged;
using Query = std::map<std::string, std::string>;

// ---- answers ----

std::string Address(const std::string& name, const std::string& created,
                    const std::string& status = "available") {
  // The status is the only detail a caller can vary; type, data type and agent list are fixed
  // because the expected tables and JSON rows below repeat them.
  return "<ImportAddress><Name>" + name + "</Name><Version>v1</Version><CreateTime>" + created +
         "</CreateTime><Status>" + status +
         "</Status><AddressDetail><AddressType>local</AddressType><DataType>file</DataType>"
         "<AgentList>ag1</AgentList></AddressDetail></ImportAddress>";
}

// The version is derived from the name, so that j1 has version jv-j1 and a row mixing two records
// would be noticed.
std::string Job(const std::string& name, const std::string& created, const std::string& status) {
  return "<ImportJob><Name>" + name + "</Name><Version>jv-" + name + "</Version><CreateTime>" +
         created + "</CreateTime><Status>" + status +
         "</Status><SrcAddress>s</SrcAddress><DestAddress>d</DestAddress></ImportJob>";
}

std::string Agent(const std::string& name, const std::string& created) {
  return "<ImportAgent><Name>" + name + "</Name><Version>av</Version><CreateTime>" + created +
         "</CreateTime><TunnelId>t-1</TunnelId></ImportAgent>";
}

// A page under `root`; nullopt leaves NextMarker or Truncated out.
std::string Page(const std::string& root, const std::string& items,
                 std::optional<std::string> next = std::nullopt,
                 std::optional<bool> truncated = false) {
  std::string xml = "<" + root + ">" + items;
  // An absent element and an empty one are different answers: nullopt writes nothing, while an
  // empty string writes an empty NextMarker. Both kinds occur in the endless-listing cases.
  if (next) xml += "<NextMarker>" + *next + "</NextMarker>";
  // This tests whether the flag is present, not whether it is true; the value itself is looked at
  // one line further on.
  if (truncated)
    xml += std::string("<Truncated>") + (*truncated ? "true" : "false") + "</Truncated>";
  return xml + "</" + root + ">";
}

std::string AddressPage(const std::string& items, std::optional<std::string> next = std::nullopt,
                        std::optional<bool> truncated = false) {
  return Page("ImportAddressList", items, next, truncated);
}

// The request of every page of an all-pages listing.
Query AllPages(const std::string& marker) { return {{"count", "1000"}, {"marker", marker}}; }
// The job listing adds all=true when every page is wanted; the other three families send just
// count and marker.
Query AllJobPages(const std::string& marker) {
  return {{"all", "true"}, {"count", "1000"}, {"marker", marker}};
}

Exchange Get(const std::string& path, Query query, const std::string& answer, int status = 200) {
  return {"GET", path, std::move(query), std::nullopt, status, answer};
}

// An exchange the command may or may not have: a page asked for ahead of need.
Exchange Optional(Exchange e) {
  // Takes a copy, so the caller's exchange stays a required one.
  e.optional = true;
  return e;
}

// The Name members of a JSON list, joined by commas; "null" for null data.
std::string Names(const codec::Value& data) {
  // A listing that kept nothing has null for its data, not an empty array. Keeping the word null
  // apart from an empty string lets the tests tell the two forms from each other.
  if (data.IsNull()) return "null";
  std::string names;
  for (const auto& item : data.AsArray()) {
    names += (names.empty() ? "" : ",") + Member(item, "Name");
  }
  return names;
}

// The comma-separated names of `names` in byte order.
std::vector<std::string> Sorted(const std::string& names) {
  // Used where two runs must keep the same records but print them in different orders.
  std::vector<std::string> v = SplitAll(names, ',');
  std::sort(v.begin(), v.end());
  return v;
}

// The arguments are taken by value, so the shared flag lists of the loops are not changed and
// calls can be nested.
std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// ---- which requests are sent ----

TEST(ListCommands, CountMarkerAndParentChooseOnePageElseEveryPageIsFetched) {
  ScratchDir dir;
  // The file holds both a count and a marker so that a flag can be seen to replace one of them
  // only: with --count 3 the request still carries the marker from-file.
  const std::string count_file = dir.Write("count.json", R"({"count":7,"marker":"from-file"})");
  const std::string parent_file = dir.Write("parent.json", R"({"parentName":"p-file"})");
  const std::string empty_addresses = AddressPage("");
  // A count, a marker or a parent name each limits the command to one request holding just the
  // values given. With none of them, pages of 1000 are fetched from the empty marker on until an
  // answer says that no more follow. The values -9999 and undefined count as not given, but an
  // explicit empty marker is a choice and fetches one page, as the last case shows.
  struct Case {
    std::vector<std::string> args;
    std::vector<Exchange> exchanges;
  } cases[] = {
      {{"list-address"}, {Get("/addresslist", AllPages(""), empty_addresses)}},
      {{"list-address", "--count", "-9999", "--marker", "undefined"},
       {Get("/addresslist", AllPages(""), empty_addresses)}},
      {{"list-address", "--count", "10"},
       {Get("/addresslist", {{"count", "10"}}, empty_addresses)}},
      {{"list-address", "--marker", "m0"},
       {Get("/addresslist", {{"marker", "m0"}}, empty_addresses)}},
      {{"list-address", "-c", count_file},
       {Get("/addresslist", {{"count", "7"}, {"marker", "from-file"}}, empty_addresses)}},
      {{"list-address", "-c", count_file, "--count", "3"},
       {Get("/addresslist", {{"count", "3"}, {"marker", "from-file"}}, empty_addresses)}},
      {{"list-job"},
       {Get("/joblist", AllJobPages(""), Page("ImportJobList", "", "M1", true)),
        Get("/joblist", AllJobPages("M1"), Page("ImportJobList", "", "M2", true)),
        Get("/joblist", AllJobPages("M2"), Page("ImportJobList", ""))}},
      {{"list-job", "--parent-name", "P"},
       {Get("/joblist", {{"parentName", "P"}}, Page("ImportJobList", ""))}},
      {{"list-job", "-c", parent_file},
       {Get("/joblist", {{"parentName", "p-file"}}, Page("ImportJobList", ""))}},
      {{"list-job", "--count", "5", "--parent-name", "P"},
       {Get("/joblist", {{"count", "5"}, {"parentName", "P"}}, Page("ImportJobList", ""))}},
      // A page that does not say whether more follow is followed by the next.
      {{"list-agent"},
       {Get("/agentlist", AllPages(""), Page("ImportAgentList", "", "g1", std::nullopt)),
        Get("/agentlist", AllPages("g1"), Page("ImportAgentList", "", "g2", false))}},
      {{"list-agent", "--count", "2"},
       {Get("/agentlist", {{"count", "2"}}, Page("ImportAgentList", "", "g1", true))}},
      {{"list-tunnel"}, {Get("/tunnellist", AllPages(""), Page("ImportTunnelList", ""))}},
      {{"list-tunnel", "--marker", ""},
       {Get("/tunnellist", {{"marker", ""}}, Page("ImportTunnelList", ""))}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // The recorded pages hold no records, so the only thing under test is the requests. A single
    // page that announces more, as with list-agent --count 2, is not followed up.
    auto run = RunCommand(c.args, c.exchanges);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "") << "an empty text listing prints nothing";
  }
}

// ---- what each mode prints ----

// Out of order across two pages; the last one's time does not convert.
const std::vector<Exchange> kTwoAddressPages = {
    Get("/addresslist", AllPages(""),
        AddressPage(Address("a-old", "2024-01-01T00:00:00Z") +
                        Address("b-new", "2024-03-01T00:00:00Z") +
                        Address("c-mid", "2024-02-01T00:00:00Z"),
                    "c-mid", true)),
    Get("/addresslist", AllPages("c-mid"), AddressPage(Address("d-bad", "yesterday")), 206)};

TEST(ListCommands, TextListingIsATableNewestFirstOverEveryPage) {
  // Both pages end up in one table sorted as a whole, so the order of the service does not show.
  // Each column is as wide as its longest cell, and the last one is padded as well, hence the
  // blanks before the line ends. Times are printed eight hours ahead of UTC; the one that does not
  // convert is left blank and its row goes last.
  auto run = RunCommand({"list-address"}, kTwoAddressPages);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out,
            "CreateTime         \tName \tVersion\tStatus   \tAddressType\tDataType\tAgentList\n"
            "2024-03-01 08:00:00\tb-new\tv1     \tavailable\tlocal      \tfile    \tag1      \n"
            "2024-02-01 08:00:00\tc-mid\tv1     \tavailable\tlocal      \tfile    \tag1      \n"
            "2024-01-01 08:00:00\ta-old\tv1     \tavailable\tlocal      \tfile    \tag1      \n"
            "                   \td-bad\tv1     \tavailable\tlocal      \tfile    \tag1      \n");
}

TEST(ListCommands, JsonOfEveryPageIsAPlainArrayWithTheLastStatus) {
  auto lite = RunCommand({"list-address", "--json"}, kTwoAddressPages);
  EXPECT_EQ(lite.status, 0) << lite.out;
  // The two pages answered 200 and 206. The envelope has room for one status and takes that of the
  // last page.
  EXPECT_EQ(Member(lite.envelope, "StatusCode"), "206");
  // The same newest-first order as in the table: March, February, January, then the record whose
  // time does not convert.
  EXPECT_EQ(Names(*lite.envelope.Find("Data")), "b-new,c-mid,a-old,d-bad");
  EXPECT_EQ(Member(lite.envelope, "Data.0"),
            R"({"CreateTime":"2024-03-01 08:00:00","Name":"b-new","Version":"v1",)"
            R"("Status":"available","AddressType":"local","DataType":"file","AgentList":"ag1"})");
  // The short view blanks a time it cannot convert, whereas the full record further down keeps the
  // text yesterday just as it came.
  EXPECT_EQ(Member(lite.envelope, "Data.3.CreateTime"), "");

  // The full records, in the order the service gave them.
  auto detail = RunCommand({"list-address", "--json", "--detail"}, kTwoAddressPages);
  EXPECT_EQ(detail.status, 0) << detail.out;
  EXPECT_EQ(Member(detail.envelope, "StatusCode"), "206");
  EXPECT_EQ(Names(*detail.envelope.Find("Data")), "a-old,b-new,c-mid,d-bad");
  EXPECT_EQ(Member(detail.envelope, "Data.3.CreateTime"), "yesterday");
  EXPECT_EQ(Member(detail.envelope, "Data.0.AddressDetail.AgentList"), "ag1");

  // An empty listing of all pages gives null in the short and in the full form alike, so a reader
  // of the output must not expect an array there.
  for (const auto& extra : {std::vector<std::string>{}, {"--detail"}}) {
    auto empty = RunCommand(With({"list-tunnel", "--json"}, extra),
                            {Get("/tunnellist", AllPages(""), Page("ImportTunnelList", ""))});
    EXPECT_EQ(empty.status, 0) << empty.out;
    EXPECT_EQ(Member(empty.envelope, "Data"), "null");
  }
}

TEST(ListCommands, JsonOfOnePageIsTheWrapperOrThePageAsReceived) {
  // The same page serves two runs: with the status filter one record is left, and without it both
  // remain and their sorting can be seen. It announces more and names a marker, which the wrapper
  // must hand on for the next call.
  const std::string page = AddressPage(Address("a-old", "2024-01-01T00:00:00Z") +
                                           Address("b-new", "2024-03-01T00:00:00Z", "unavailable"),
                                       "b-new", true);
  auto lite = RunCommand({"list-address", "--count", "2", "--json", "--status", "available"},
                         {Get("/addresslist", {{"count", "2"}}, page, 203)});
  EXPECT_EQ(lite.status, 0) << lite.out;
  EXPECT_EQ(Member(lite.envelope, "StatusCode"), "203");
  // With one page the rows are wrapped together with NextMarker and Truncated, because the caller
  // does the paging and needs both. For addresses the rows sit under the key ImportTunnel, which
  // the lookup further down uses too. Marker and flag are those of the page, untouched by the
  // filter that dropped b-new.
  EXPECT_EQ(Member(lite.envelope, "Data"),
            R"({"ImportTunnel":[{"CreateTime":"2024-01-01 08:00:00","Name":"a-old",)"
            R"("Version":"v1","Status":"available","AddressType":"local","DataType":"file",)"
            R"("AgentList":"ag1"}],"NextMarker":"b-new","Truncated":true})");

  // Sorted newest first within the page.
  auto sorted = RunCommand({"list-address", "--count", "2", "--json"},
                           {Get("/addresslist", {{"count", "2"}}, page)});
  EXPECT_EQ(Names(*sorted.envelope.Find("Data")->Find("ImportTunnel")), "b-new,a-old");

  // Nothing kept, no marker, no flag: every member is null.
  auto none = RunCommand(
      {"list-address", "--count", "2", "--json", "--status", "gone"},
      {Get("/addresslist", {{"count", "2"}}, AddressPage("", std::nullopt, std::nullopt))});
  // Members the service left out are written as null, not dropped, so the wrapper has the same
  // three keys whatever the answer held.
  EXPECT_EQ(Member(none.envelope, "Data"),
            R"({"ImportTunnel":null,"NextMarker":null,"Truncated":null})");

  // The page as received, the records a filter drops included.
  auto detail = RunCommand(
      {"list-agent", "--count", "5", "--json", "--detail", "--name-filter", "keep*"},
      {Get("/agentlist", {{"count", "5"}},
           Page("ImportAgentList",
                Agent("keep-1", "2024-01-01T00:00:00Z") + Agent("drop-1", "2024-01-02T00:00:00Z"),
                "drop-1", true))});
  EXPECT_EQ(detail.status, 0) << detail.out;
  // In this form --name-filter does not change the data: drop-1 is still there, the service's
  // order is kept and the times stay in UTC. The short form of the same call would have filtered,
  // sorted and converted them.
  EXPECT_EQ(Member(detail.envelope, "Data"),
            R"({"ImportAgent":[{"CreateTime":"2024-01-01T00:00:00Z","Name":"keep-1",)"
            R"("TunnelId":"t-1","Version":"av"},{"CreateTime":"2024-01-02T00:00:00Z",)"
            R"("Name":"drop-1","TunnelId":"t-1","Version":"av"}],"NextMarker":"drop-1",)"
            R"("Truncated":true})");
}

// Every family chooses its own columns and wrapper key. The job's time shows why conversion has to
// carry into the date: 16:30 UTC on 26 June is printed as 00:30 on 27 June. A field the service
// did not send, such as ParentVersion, comes out as an empty string.
TEST(ListCommands, EachFamilyHasItsOwnLiteViewAndKey) {
  auto jobs = RunCommand(
      {"list-job", "--json", "--count", "1"},
      {Get("/joblist", {{"count", "1"}},
           Page("ImportJobList", Job("j1", "2024-06-26T16:30:00Z", "IMPORT_JOB_DOING")))});
  EXPECT_EQ(Member(jobs.envelope, "Data"),
            R"({"ImportJob":[{"CreateTime":"2024-06-27 00:30:00","Name":"j1","Version":"jv-j1",)"
            R"("Status":"IMPORT_JOB_DOING","SrcAddress":"s","DestAddress":"d",)"
            R"("ParentVersion":""}],"NextMarker":null,"Truncated":false})");

  auto agents = RunCommand({"list-agent", "--json", "--count", "1"},
                           {Get("/agentlist", {{"count", "1"}},
                                Page("ImportAgentList", Agent("ag", "2024-06-26T16:30:00Z")))});
  EXPECT_EQ(
      Member(agents.envelope, "Data.ImportAgent"),
      R"([{"CreateTime":"2024-06-27 00:30:00","Name":"ag","Version":"av","TunnelId":"t-1"}])");

  // The second tunnel has no TunnelQos at all. Both views then print 0 for its two limits, so 0 in
  // the output can also mean that the service named no limit. It is the newer one and therefore
  // moves to the front.
  const std::string tunnels =
      Page("ImportTunnelList",
           "<ImportTunnel><TunnelId>t-1</TunnelId><CreateTime>2024-01-01T00:00:00Z</CreateTime>"
           "<TunnelQos><MaxBandwidth>1073741824</MaxBandwidth><MaxQps>10</MaxQps></TunnelQos>"
           "</ImportTunnel><ImportTunnel><TunnelId>t-2</TunnelId>"
           "<CreateTime>2024-02-01T00:00:00Z</CreateTime></ImportTunnel>");
  auto json = RunCommand({"list-tunnel", "--json", "--count", "2"},
                         {Get("/tunnellist", {{"count", "2"}}, tunnels)});
  EXPECT_EQ(Member(json.envelope, "Data.ImportTunnel"),
            R"([{"CreateTime":"2024-02-01 08:00:00","TunnelId":"t-2","MaxQps":0,"MaxBandwidth":0},)"
            R"({"CreateTime":"2024-01-01 08:00:00","TunnelId":"t-1","MaxQps":10,)"
            R"("MaxBandwidth":1073741824}])");
  auto text =
      RunCommand({"list-tunnel", "--count", "2"}, {Get("/tunnellist", {{"count", "2"}}, tunnels)});
  // The numbers are padded on the right like text, and the width follows the longer of heading and
  // values: 1073741824 has 10 digits, but the heading MaxBandwidth makes the column 12 wide.
  EXPECT_EQ(text.out,
            "CreateTime         \tTunnelId\tMaxQps\tMaxBandwidth\n"
            "2024-02-01 08:00:00\tt-2     \t0     \t0           \n"
            "2024-01-01 08:00:00\tt-1     \t10    \t1073741824  \n");
}

// ---- filters ----

TEST(ListCommands, FiltersRunStatusThenNameThenCreationTime) {
  // The records are chosen so that near misses show: Src-3 differs from the others in the case of
  // its name and of its status, no-status has no Status element, and dst-1 was created half a
  // second after noon. Status, name and time are all compared exactly, so each of these decides at
  // least one case.
  const std::string records =
      Address("src-1", "2024-01-10T00:00:00Z") +
      Address("src-2", "2024-02-10T00:00:00Z", "unavailable") +
      Address("dst-1", "2024-03-10T12:00:00.5Z") +
      Address("Src-3", "2024-01-31T23:59:59Z", "Available") +
      "<ImportAddress><Name>no-status</Name><CreateTime>2024-01-20T00:00:00Z</CreateTime>"
      "</ImportAddress>";
  // Range ends are inclusive and are compared with the UTC time of the service, not with the
  // printed time: a range from 2024-01-10 00:00:00 to 2024-01-31 23:59:59 keeps src-1 and Src-3,
  // which lie exactly on its ends. For dst-1 an end of 12:00:00 is half a second too early and
  // 12:00:01 is enough. Several ranges are alternatives, and one match suffices. An empty --status
  // is still a test, and it rejects even the record that has none.
  struct Case {
    std::vector<std::string> flags;
    std::string kept;  // names in service order, "null" for none
  } cases[] = {
      {{}, "src-1,src-2,dst-1,Src-3,no-status"},
      {{"--status", "available"}, "src-1,dst-1"},
      {{"--status", "Available"}, "Src-3"},
      {{"--status", ""}, "null"},
      {{"--name-filter", "src*"}, "src-1,src-2"},
      {{"--name-filter", "*-1"}, "src-1,dst-1"},
      {{"--name-filter", "*rc*"}, "src-1,src-2,Src-3"},
      {{"--name-filter", "src-2"}, "src-2"},
      {{"--name-filter", "*"}, "src-1,src-2,dst-1,Src-3,no-status"},
      {{"--createtime-filter", "2024-01-10 00:00:00>2024-01-31 23:59:59"}, "src-1,Src-3,no-status"},
      {{"--createtime-filter",
        "2024-01-01 00:00:00>2024-01-15 00:00:00,2024-03-10 00:00:00>"
        "2024-03-10 12:00:00"},
       "src-1"},
      {{"--createtime-filter", "2024-03-01 00:00:00>2024-03-10 12:00:01"}, "dst-1"},
      {{"--status", "available", "--name-filter", "*-1", "--createtime-filter",
        "2024-03-01 00:00:00>2024-04-01 00:00:00"},
       "dst-1"},
      // A bad pattern is never met when the status test rejects every record.
      {{"--status", "none", "--name-filter", "a*b*c"}, "null"},
      {{"--name-filter", "none", "--createtime-filter", "garbage"}, "null"},
  };
  for (const auto& c : cases) {
    // The second entry merely repeats --json, so that run is the short form. Both forms must keep
    // the same records, which shows that filtering does not depend on what is printed.
    for (const char* detail : {"--detail", "--json"}) {
      const auto args = With({"list-address", "--json", detail}, c.flags);
      SCOPED_TRACE(::testing::PrintToString(args));
      auto run = RunCommand(args, {Get("/addresslist", AllPages(""), AddressPage(records))});
      EXPECT_EQ(run.status, 0) << run.out;
      const std::string kept = Names(*run.envelope.Find("Data"));
      // The full form keeps the service's order and can be compared directly. The short form is
      // sorted by time, so only the set of names is compared; the word null passes through Sorted
      // unchanged.
      if (std::string(detail) == "--detail") {
        EXPECT_EQ(kept, c.kept);
      } else {  // the same records, newest first
        EXPECT_EQ(Sorted(kept), Sorted(c.kept));
      }
    }
  }

  // Jobs are tested by status too; agents by name.
  auto jobs = RunCommand(
      {"list-job", "--json", "--detail", "--status", "IMPORT_JOB_DONE"},
      {Get("/joblist", AllJobPages(""),
           Page("ImportJobList", Job("j1", "2024-01-01T00:00:00Z", "IMPORT_JOB_DONE") +
                                     Job("j2", "2024-01-01T00:00:00Z", "IMPORT_JOB_DOING")))});
  // The two jobs differ only in status and share one creation time, so nothing but the status test
  // can separate them.
  EXPECT_EQ(Names(*jobs.envelope.Find("Data")), "j1");
  auto agents = RunCommand({"list-agent", "--json", "--name-filter", "*2"},
                           {Get("/agentlist", AllPages(""),
                                Page("ImportAgentList", Agent("g1", "2024-01-01T00:00:00Z") +
                                                            Agent("g2", "2024-01-01T00:00:00Z")))});
  EXPECT_EQ(Names(*agents.envelope.Find("Data")), "g2");
}

TEST(ListCommands, ABadPatternOrRangeFailsOnlyWhenARecordReachesIt) {
  // One record is enough to make a filter run. The cases with an empty page use equally bad
  // filters and succeed, because patterns and ranges are not examined until a record gets to them.
  const std::string one = AddressPage(Address("a1", "2024-01-01T00:00:00Z"));
  struct Case {
    // The checks on a pattern have their own messages: empty, a star inside the text, more than
    // two stars, and two stars with nothing between them. A range without a > is reported with the
    // text that was given, so the message for an empty range ends right after the colon.
    std::vector<std::string> flags;
    std::string answer;
    std::string message;  // "": the listing succeeds
  } cases[] = {
      {{"--name-filter", ""}, one, "pattern is not allowed to be empty"},
      {{"--name-filter", "a*1"}, one, "* are permitted only as prefixes or suffixes"},
      {{"--name-filter", "***"}, one, "not allowed to use more than two * characters"},
      {{"--name-filter", "**"}, one, "invalid pattern: '**' is not allowed"},
      {{"--createtime-filter", "2024-01-01 00:00:00"},
       one,
       "invalid time range format provided: 2024-01-01 00:00:00"},
      {{"--createtime-filter", ""}, one, "invalid time range format provided: "},
      {{"--name-filter", ""}, AddressPage(""), ""},
      {{"--createtime-filter", "x"}, AddressPage(""), ""},
  };
  for (const auto& c : cases) {
    // The page printed as received still runs the filter.
    for (const auto& mode : {std::vector<std::string>{},
                             {"--json"},
                             {"--json", "--detail"},
                             {"--count", "1", "--json", "--detail"}}) {
      const auto args = With(With({"list-address"}, mode), c.flags);
      SCOPED_TRACE(::testing::PrintToString(args));
      // Only the mode that sets --count has four arguments. It is answered by a single-page
      // request with count=1, the others by an all-pages request.
      const bool one_page = mode.size() == 4;
      auto run = RunCommand(args, {one_page ? Get("/addresslist", {{"count", "1"}}, c.answer)
                                            : Get("/addresslist", AllPages(""), c.answer)});
      if (c.message.empty()) {
        EXPECT_EQ(run.status, 0) << run.out;
        // The modes without an error differ in what they print, so success is all that is asked of
        // them; the checks below apply to failures only.
        continue;
      }
      EXPECT_EQ(run.status, 1);
      // A bad filter carries the general code UnknownErr, not the code of the listing, because the
      // service's answers were in order.
      EXPECT_EQ(Member(run.envelope, "ErrorCode"), "UnknownErr");
      EXPECT_EQ(Member(run.envelope, "ErrorMsg"), c.message);
    }
  }
}

// ---- failures ----

TEST(ListCommands, DetailInTextModeIsRefusedAfterTheCalls) {
  // The refusal comes after the pages have been fetched, so the exchanges are the full ones of a
  // listing that works. It depends on the mode alone: the tunnel case has no record to print and
  // is refused as well.
  struct Case {
    std::vector<std::string> args;
    std::vector<Exchange> exchanges;
  } cases[] = {
      {{"list-address", "--detail"}, kTwoAddressPages},
      {{"list-address", "--detail", "--text"}, kTwoAddressPages},
      {{"list-tunnel", "--detail", "--count", "1"},
       {Get("/tunnellist", {{"count", "1"}}, Page("ImportTunnelList", ""))}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto run = RunCommand(c.args, c.exchanges);  // every exchange is used
    EXPECT_EQ(run.status, 1);
    // The failure is written as a JSON envelope even though the command runs in text mode, and it
    // is the first thing in the output, so no table was begun.
    EXPECT_TRUE(run.out.starts_with("{\n  \"Code\": \"fail\"")) << run.out;
    EXPECT_EQ(Member(run.envelope, "ErrorCode"), "InvalidArgument");
    EXPECT_EQ(Member(run.envelope, "ErrorMsg"), "--detail is not supported in --text mode");
  }
}

// Pages already read are thrown away when a later one fails, so a partial listing cannot be taken
// for a complete one. A marker seen before ends the listing too, and the empty marker of the first
// request counts as seen.
TEST(ListCommands, AFailedOrEndlessListingPrintsNothingOfIt) {
  const std::string some = Address("a1", "2024-01-01T00:00:00Z");
  struct Case {
    std::string what;
    std::vector<std::string> args;
    std::vector<Exchange> exchanges;
    // A refusal keeps the service's code and status, here InternalError and 500. Failures the
    // command finds by itself, an unreadable page or a repeated marker, carry the code of the
    // family, such as ListJobErr, and status 400, although the recorded answers were 200. In the
    // repeated case m1, m2, m1 come back in turn, so the loop is noticed after page 3 and not only
    // when a marker equals the one just before it. A page with neither marker nor flag counts as
    // leading on to the empty marker.
    std::string code, status, message;
  } cases[] = {
      {"service refuses page 2",
       {"list-address"},
       {Get("/addresslist", AllPages(""), AddressPage(some, "a1", true)),
        Get("/addresslist", AllPages("a1"),
            "<Error><Code>InternalError</Code><Message>try later</Message>"
            "<RequestId>R500</RequestId></Error>",
            500)},
       "InternalError",
       "500",
       "try later"},
      {"garbled page 2",
       {"list-job", "--json"},
       {Get("/joblist", AllJobPages(""),
            Page("ImportJobList", Job("j1", "2024-01-01T00:00:00Z", "s"), "j1", true)),
        Get("/joblist", AllJobPages("j1"), "<ImportJobList><Truncated>maybe</Truncated>")},
       "ListJobErr",
       "400",
       "malformed answer"},
      {"marker handed back again",
       {"list-address", "--json"},
       {Get("/addresslist", AllPages(""), AddressPage(some, "m1", true)),
        Get("/addresslist", AllPages("m1"), AddressPage("", "m2", true)),
        Get("/addresslist", AllPages("m2"), AddressPage("", "m1", true))},
       "ListAddressErr",
       "400",
       "the service repeated the marker 'm1' after 3 pages: the listing would never end"},
      {"more to come without a marker",
       {"list-agent"},
       {Get("/agentlist", AllPages(""),
            Page("ImportAgentList", Agent("g1", "2024-01-01T00:00:00Z"), std::nullopt, true))},
       "ListAgentErr",
       "400",
       "the service repeated the marker '' after 1 page: the listing would never end"},
      {"neither marker nor end",
       {"list-tunnel", "--json", "--detail"},
       {Get("/tunnellist", AllPages(""), Page("ImportTunnelList", "", std::nullopt, std::nullopt))},
       "ListTunnelErr",
       "400",
       "the service repeated the marker '' after 1 page: the listing would never end"},
      {"the first marker again",
       {"list-job"},
       {Get("/joblist", AllJobPages(""), Page("ImportJobList", "", "j9", true)),
        Get("/joblist", AllJobPages("j9"), Page("ImportJobList", "", "", true))},
       "ListJobErr",
       "400",
       "the service repeated the marker '' after 2 pages: the listing would never end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto run = RunCommand(c.args, c.exchanges);
    EXPECT_EQ(run.status, 1);
    // Page 1 of the first case holds a good record. As the output starts with the failure
    // envelope, nothing of that record was printed ahead of it.
    EXPECT_TRUE(run.out.starts_with("{\n  \"Code\": \"fail\"")) << run.out;
    EXPECT_EQ(Member(run.envelope, "ErrorCode"), c.code);
    EXPECT_EQ(Member(run.envelope, "StatusCode"), c.status);
    EXPECT_NE(Member(run.envelope, "ErrorMsg").find(c.message), std::string::npos)
        << Member(run.envelope, "ErrorMsg");
  }
}

// ---- pages asked for ahead of need ----

// The next page is asked for as soon as a page's text has come, its marker
// read from the end of that text; only what the decoded page says counts.
TEST(ListCommands, APageAskedForAheadCountsOnlyWhereThePageReallyLeads) {
  // The creation times fall from a to ghost, so the expected order is a,b and a ghost record taken
  // over by mistake would stand at the end as a third name.
  const std::string a = Job("a", "2024-01-03T00:00:00Z", "s");
  const std::string b = Job("b", "2024-01-02T00:00:00Z", "s");
  const std::string ghost = Job("ghost", "2024-01-01T00:00:00Z", "s");
  // The first page is read on its own; those after it are asked for ahead.
  const Exchange first = Get("/joblist", AllJobPages(""), Page("ImportJobList", a, "p1", true));
  // Each case makes the end of the text of page p1 mislead or say nothing: a nested note carries a
  // false marker zz, a nested note claims the end, the marker holds an entity, or a comment stands
  // before the records. In the first, the page zz may be requested, but its ghost record must not
  // be used and p2 must still be fetched. In the third, p&amp;2 has to be decoded before it is
  // sent, as the service expects p&2.
  struct Case {
    std::string what;
    std::vector<Exchange> exchanges;
  } cases[] = {
      {"the text's last marker is not the page's",
       {first,
        Get("/joblist", AllJobPages("p1"),
            "<ImportJobList><NextMarker>p2</NextMarker><Truncated>true</Truncated>"
            "<Note><NextMarker>zz</NextMarker><Truncated>true</Truncated></Note>"
            "</ImportJobList>"),
        Optional(Get("/joblist", AllJobPages("zz"), Page("ImportJobList", ghost))),
        Get("/joblist", AllJobPages("p2"), Page("ImportJobList", b))}},
      {"the text says the end, the page does not",
       {first,
        Get("/joblist", AllJobPages("p1"),
            "<ImportJobList><NextMarker>p2</NextMarker><Truncated>true</Truncated>"
            "<Note><Truncated>false</Truncated></Note></ImportJobList>"),
        Get("/joblist", AllJobPages("p2"), Page("ImportJobList", b))}},
      {"a marker written with an entity",
       {first, Get("/joblist", AllJobPages("p1"), Page("ImportJobList", "", "p&amp;2", true)),
        Get("/joblist", AllJobPages("p&2"), Page("ImportJobList", b))}},
      {"a page only the document reader takes",
       {first,
        Get("/joblist", AllJobPages("p1"),
            "<ImportJobList><!-- more -->" + b +
                "<NextMarker>p2</NextMarker><Truncated>true</Truncated></ImportJobList>"),
        Get("/joblist", AllJobPages("p2"), Page("ImportJobList", ""))}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto run = RunCommand({"list-job", "--json"}, c.exchanges);
    EXPECT_EQ(run.status, 0) << run.out;
    // Find gives a pointer that the next line follows, so a run without Data has to stop here
    // instead of crashing the test.
    ASSERT_NE(run.envelope.Find("Data"), nullptr) << run.out;
    EXPECT_EQ(Names(*run.envelope.Find("Data")), "a,b");
  }
}

// A page the fast reader declines, though its end looks plain, comes out as
// it does when it is the first page.
TEST(ListCommands, AGarbledPageAskedForAheadEndsAsTheFirstPageWould) {
  // All three garbled pages share this plain ending, which names p2 as the next page, so a request
  // for p2 may already be on its way when the records turn out to be bad.
  const std::string end = "<NextMarker>p2</NextMarker><Truncated>true</Truncated></ImportJobList>";
  // Three kinds of damage: a word where a boolean belongs, a letter where a number belongs, and an
  // ImportJob element that is opened but not closed before the list ends.
  const std::string garbled[] = {
      "<ImportJobList><ImportJob><Name>j</Name><CreateReport>maybe</CreateReport></ImportJob>" + end,
      "<ImportJobList><ImportJob><Name>j</Name><ImportQos><MaxBandWidth>x</MaxBandWidth>"
      "</ImportQos></ImportJob>" + end,
      "<ImportJobList><ImportJob><Name>j</Name></ImportJob><ImportJob>" + end,
  };
  const std::string empty_end = Page("ImportJobList", "");
  for (const auto& page : garbled) {
    SCOPED_TRACE(page);
    // This run sets the standard: the garbled page is the first one and is read on its own. The
    // page after it is optional, since whether it is requested depends on how the garbled one is
    // taken.
    auto alone = RunCommand({"list-job", "--json"},
                            {Get("/joblist", AllJobPages(""), page),
                             Optional(Get("/joblist", AllJobPages("p2"), empty_end))});
    // Here the same page comes second, where it is asked for ahead. The answer for p2 is recorded
    // twice and optional both times, so the run may request it up to twice, for example once ahead
    // of need and once more after the page has been read again.
    auto ahead = RunCommand(
        {"list-job", "--json"},
        {Get("/joblist", AllJobPages(""), Page("ImportJobList", "", "p1", true)),
         Get("/joblist", AllJobPages("p1"), page),
         Optional(Get("/joblist", AllJobPages("p2"), empty_end)),
         Optional(Get("/joblist", AllJobPages("p2"), empty_end))});
    // Only equality with the first run is asked for, not a particular result. The reader may
    // change what it accepts as long as the place of a page in the listing makes no difference.
    EXPECT_EQ(ahead.status, alone.status);
    EXPECT_EQ(Member(ahead.envelope, "ErrorCode"), Member(alone.envelope, "ErrorCode"));
    EXPECT_EQ(Member(ahead.envelope, "ErrorMsg"), Member(alone.envelope, "ErrorMsg"));
    EXPECT_EQ(Member(ahead.envelope, "Data"), Member(alone.envelope, "Data"));
  }
}

// A result is given only when the text ends in a complete flag and, for true, in a nonempty marker
// without entities. Anything else yields nullopt, which means unknown and not the end of the
// listing. The marker taken is the last one in the text even if it is nested, as in the case with
// m0 and m1, so the result is a guess that the decoded page has to confirm.
TEST(ListCommands, PeekPageEndReadsOnlyAPlainEnd) {
  struct Case {
    std::string text;
    std::optional<listing_detail::PageEnd> want;
  } cases[] = {
      {"<L><X/><NextMarker>m1</NextMarker><Truncated>true</Truncated></L>", {{true, "m1"}}},
      {"<L><Truncated>false</Truncated></L>", {{false, ""}}},
      {"<L><NextMarker>m0</NextMarker><I><NextMarker>m1</NextMarker></I><Truncated>true</Truncated></L>",
       {{true, "m1"}}},
      {"<L><NextMarker>m1</NextMarker></L>", std::nullopt},
      {"<L><NextMarker>m1</NextMarker><Truncated>True</Truncated></L>", std::nullopt},
      {"<L><Truncated>true</Truncated></L>", std::nullopt},
      {"<L><NextMarker></NextMarker><Truncated>true</Truncated></L>", std::nullopt},
      {"<L><NextMarker>a&amp;b</NextMarker><Truncated>true</Truncated></L>", std::nullopt},
      {"<L><NextMarker>m1<Truncated>true</Truncated></L>", std::nullopt},
      {"<L><NextMarker>m1</NextMarker><Truncated>true", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = listing_detail::PeekPageEnd(c.text);
    // Stops the case when one side has a value and the other has none; without it the comparison
    // below could read an empty optional.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(got->more, c.want->more);
      EXPECT_EQ(got->next, c.want->next);
    }
  }
}

// ---- the bound of the all-pages listing ----

// An address listing whose service always has one more page, with a fresh
// marker each time, and `per_page` records on each.
struct EndlessAddresses
    : ListFamily<service::ops::ListAddress, service::ListAddressResponse, cli::ListAddressLiteResp,
                 &service::ListAddressResponseBody::ImportAddressList,
                 &service::ListAddressResp::ImportAddress> {};

struct Endless {
  // Counts the requests made, which equals the pages read, as no page in these tests can be asked
  // for ahead.
  size_t calls = 0;
  std::string failure, out;
};

// Runs the listing against a service made up by the lambda below and collects the number of calls,
// the error text and the output. Without bounds the routine is called with its own defaults, so
// the real limits are tested too. With per_page at 0 no record is ever kept and only the page
// bound can end the run.
Endless ListEndlessly(std::optional<ListBounds> bounds, size_t per_page, std::string_view mode) {
  testing::FakeContext fake;
  service::ListAddressRequest request;
  ListChoice choice{.All = true, .Mode = mode};
  Endless e;
  auto call = [&](const service::ListAddressRequest& r) {
    // The first request must carry an empty marker, and each later one the marker of the page
    // before: page 1 hands out m1, so the second call, made while calls is 1, must send m1. A
    // request with no marker at all shows up as a question mark and fails.
    EXPECT_EQ(r.Marker.value_or("?"), e.calls == 0 ? "" : "m" + std::to_string(e.calls));
    // Counted before the page is written, so names and markers start at 1 and the marker of a page
    // is its own number. No marker comes twice, which keeps the check for repeated markers out of
    // these tests.
    ++e.calls;
    pipeline::Answer answer;
    answer.StatusCode = 200;
    std::string& page = answer.Body;
    page = "<ImportAddressList>";
    for (size_t i = 0; i < per_page; ++i) {
      page += "<ImportAddress><Name>a" + std::to_string(e.calls) + "-" + std::to_string(i) +
              "</Name><CreateTime>2024-01-01T00:00:00Z</CreateTime></ImportAddress>";
    }
    // "True" reads as true, but shows no plain end to ask ahead by: the pages
    // are asked for one after the other, so that the calls count the pages read.
    page += "<NextMarker>m" + std::to_string(e.calls) + "</NextMarker><Truncated>True</Truncated>";
    page += "</ImportAddressList>";
    return answer;
  };
  try {
    // The two branches differ only in the last argument. Passing a fixed value in the second would
    // hide a change of the defaults.
    if (bounds) {
      RunListing<EndlessAddresses>(fake.ctx, choice, request, call, *bounds);
    } else {
      RunListing<EndlessAddresses>(fake.ctx, choice, request, call);
    }
  } catch (const Error& e2) {
    e.failure = e2.Text();
  }
  // Taken after the catch, so that output written before a failure would be seen as well.
  e.out = fake.out.str();
  return e;
}

TEST(ListingRoutine, AListingThatNeverEndsIsGivenUpAtThePageBound) {
  for (const auto mode : {cli::kListJsonLite, cli::kListJsonDetail, cli::kListTextLite}) {
    SCOPED_TRACE(mode);
    // Three pages of two records make six, and the record bound is left at its default, so it is
    // the page bound that ends this run.
    Endless small = ListEndlessly(ListBounds{.pages = 3}, 2, mode);
    EXPECT_EQ(small.calls, 3u);
    EXPECT_EQ(small.failure, Tagged("the listing did not end within 3 pages: the service kept "
                                    "answering that more would follow",
                                    "ListAddressErr"));
    EXPECT_EQ(small.out, "");
  }

  // The default page bound: 10000 requests are made and no further one. The pages are empty, so
  // the record bound cannot come first.
  Endless real = ListEndlessly(std::nullopt, 0, cli::kListJsonLite);
  EXPECT_EQ(real.calls, 10000u);
  EXPECT_EQ(real.failure, Tagged("the listing did not end within 10000 pages: the service kept "
                                 "answering that more would follow",
                                 "ListAddressErr"));
  EXPECT_EQ(real.out, "");
}

// The record bound is checked as pages come in, so a listing is not read to its end before it is
// given up. The message tells the user how to go on, with --count and --marker.
TEST(ListingRoutine, AListingIsGivenUpOnceItKeptMoreThanTheRecordBound) {
  const std::string too_many = Tagged(
      "the listing kept more than 5 records and was given up: list it a page at a time with "
      "--count and --marker",
      "ListAddressErr");
  struct Case {
    size_t per_page;
    // With a bound of 5, two a page make 2, 4, 6 and stop at page 3. Five a page are exactly 5
    // after page 1, which is allowed, and stop at page 2. Six a page are past it at once, and one
    // a page needs a sixth page.
    size_t calls;  // the page that took it past the bound is the last asked for
  } cases[] = {{2, 3}, {5, 2}, {6, 1}, {1, 6}};
  for (const auto& c : cases) {
    // Full records in text mode are among the modes here: the bound is met while the pages are
    // being read, so its message comes out and not the refusal of --detail.
    for (const auto mode : {cli::kListJsonLite, cli::kListJsonDetail, cli::kListTextLite,
                            cli::kListTextDetail}) {
      SCOPED_TRACE(std::to_string(c.per_page) + " a page, " + std::string(mode));
      // A page bound of 100 is far above the six pages needed at most, so only the record bound
      // can end these runs.
      Endless e = ListEndlessly(ListBounds{.pages = 100, .records = 5}, c.per_page, mode);
      EXPECT_EQ(e.calls, c.calls);
      EXPECT_EQ(e.failure, too_many);
      EXPECT_EQ(e.out, "");
    }
  }
  // Exactly at the bound is not past it: the page bound ends this one.
  Endless at = ListEndlessly(ListBounds{.pages = 5, .records = 5}, 1, cli::kListJsonLite);
  EXPECT_EQ(at.calls, 5u);
  EXPECT_NE(at.failure.find("did not end within 5 pages"), std::string::npos) << at.failure;

  // The default record bound: 1000 pages of 1000 records make exactly 1000000, which is still
  // allowed, and page 1001 goes past it. That is well below the 10000 pages of the other bound.
  Endless real = ListEndlessly(std::nullopt, 1000, cli::kListJsonLite);
  EXPECT_EQ(real.calls, 1001u);
  EXPECT_EQ(real.failure, Tagged("the listing kept more than 1000000 records and was given up: "
                                 "list it a page at a time with --count and --marker",
                                 "ListAddressErr"));
  EXPECT_EQ(real.out, "");
}

}  // namespace
}  // namespace xfr::commands
