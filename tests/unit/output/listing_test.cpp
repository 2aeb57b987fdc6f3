/*
 * Checks how list results are filtered, ordered, cut down to fewer members and written out as a
 * table or JSON. The filter tests pass each call through OutcomeOf, which turns a thrown Error
 * into a value, so kept, dropped and failed inputs share one table of cases. The sort tests build
 * records that differ in their times and compare the resulting order. The last tests fill service
 * responses, convert them with ToLite or FromPage and compare the exact JSON, so a member added,
 * lost or moved shows up as a failure.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "codec/json.h"
#include "core/error.h"
#include "output/listing.h"

namespace xfr::cli {
namespace {

// The outcome of a filter call: its answer, or the failure's text.
struct Outcome {
  // Means something only while failure is empty; a failed call leaves it false.
  bool keep = false;
  std::string failure;
  // Compares both members, so a failing case has to match the whole error text, not just the fact
  // that it failed.
  friend bool operator==(const Outcome&, const Outcome&) = default;
  // GoogleTest prints values through this operator, so a mismatch reads as "keep", "drop" or the
  // failure text.
  friend std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    return os << (o.failure.empty() ? (o.keep ? "keep" : "drop") : "failure: " + o.failure);
  }
};
const Outcome kKeep{true, ""};
const Outcome kDrop{false, ""};
Outcome Fails(std::string text) { return {false, std::move(text)}; }

// Runs f inside the try block, so an Error it throws becomes an Outcome. An exception of another
// type is not caught here and fails the test through GoogleTest.
template <class F>
Outcome OutcomeOf(F&& f) {
  try {
    return {f(), ""};
  } catch (const Error& e) {
    return Fails(e.Text());
  }
}

// The first argument picks json over text and the second lite over detail; all four combinations
// are covered because two swapped bools would still compile.
TEST(MatchMode, NamesTheFourOutputModes) {
  EXPECT_EQ(MatchMode(true, true), "list_json_lite");
  EXPECT_EQ(MatchMode(false, true), "list_text_lite");
  EXPECT_EQ(MatchMode(true, false), "list_json_detail");
  EXPECT_EQ(MatchMode(false, false), "list_text_detail");
}

// One star at either end is a wildcard, and what is left is compared literally and by case. For
// "ab**" the last star goes and the name must start with "ab*", so "ab*c" is kept and "abc"
// dropped. With stars at both ends the middle must occur unbroken, which is why "a-b" fails
// "*ab*".
TEST(NameFilter, MatchesWildcardsAtTheEndsOnly) {
  struct Case {
    std::string name, pattern;
    Outcome want;
  };
  // Some bad patterns break two rules, and the expected text fixes which is reported: "**a*" has
  // three stars and one of them inside, yet the count wins. An empty pattern fails even for an
  // empty name, while "*" accepts that name.
  const std::vector<Case> cases = {
      {"abc", "ab*", kKeep},
      {"ab", "ab*", kKeep},
      {"xab", "ab*", kDrop},
      {"xab", "*ab", kKeep},
      {"ab", "*ab", kKeep},
      {"abx", "*ab", kDrop},
      {"xaby", "*ab*", kKeep},
      {"ab", "*ab*", kKeep},
      {"a-b", "*ab*", kDrop},
      {"ab", "ab", kKeep},
      {"abc", "ab", kDrop},
      {"ABC", "ab*", kDrop},
      {"anything", "*", kKeep},
      {"", "*", kKeep},
      {"ab*c", "ab**", kKeep},  // the second star is literal
      {"abc", "ab**", kDrop},
      {"x*ab", "**ab", kKeep},
      {"xab", "**ab", kDrop},
      {"job", "", Fails("pattern is not allowed to be empty")},
      {"", "", Fails("pattern is not allowed to be empty")},
      {"ab", "***", Fails("not allowed to use more than two * characters")},
      {"ab", "*a*b", Fails("* are permitted only as prefixes or suffixes")},
      {"ab", "**a*", Fails("not allowed to use more than two * characters")},
      {"ab", "a*b", Fails("* are permitted only as prefixes or suffixes")},
      {"ab", "a**b", Fails("* are permitted only as prefixes or suffixes")},
      {"ab", "**", Fails("invalid pattern: \"**\" is not allowed")},
  };
  // The call sits in a lambda because it has to run inside OutcomeOf's try block; as a plain
  // argument it would throw before OutcomeOf was entered.
  for (const auto& c : cases) {
    EXPECT_EQ(OutcomeOf([&] { return NameFilter(c.name, c.pattern); }), c.want)
        << "name " << c.name << ", pattern " << c.pattern;
  }
}

// Ranges are separated by commas and the two bounds of a range by ">". Both bounds are inclusive
// and are read as UTC: with the January range, 2024-01-01T00:00:00Z is kept and one second earlier
// is dropped. They are therefore not on the same clock as the display times that ToLite makes,
// which run eight hours ahead.
TEST(CreateTimeFilter, KeepsTimesInsideAnyRange) {
  const std::string jan = "2024-01-01 00:00:00>2024-01-31 23:59:59";
  const std::string mar = "2024-03-01 00:00:00>2024-03-31 23:59:59";
  struct Case {
    std::string target, ranges;
    Outcome want;
  };
  // Fractions are compared in full: 23:59:59.5 lies after an end of 23:59:59 but before one of
  // 23:59:59.9. A reversed range is not an error; it simply holds no time. An empty range list, or
  // an empty piece after a trailing comma, is a format failure once the check reaches it.
  const std::vector<Case> cases = {
      {"2024-01-15T12:00:00Z", jan, kKeep},
      {"2024-01-01T00:00:00Z", jan, kKeep},
      {"2024-01-31T23:59:59Z", jan, kKeep},
      {"2023-12-31T23:59:59Z", jan, kDrop},
      {"2024-01-31T23:59:59.5Z", jan, kDrop},  // the fraction counts
      {"2024-01-31T23:59:59.5Z", "2024-01-01 00:00:00>2024-01-31 23:59:59.9", kKeep},
      {"2024-01-31T23:59:59.123456789123Z", jan, kDrop},
      {"2024-03-10T00:00:00Z", jan + "," + mar, kKeep},
      {"2024-02-10T00:00:00Z", jan + "," + mar, kDrop},
      {"2024-02-10T00:00:00Z", "2024-01-31 00:00:00>2024-01-01 00:00:00", kDrop},  // reversed
      // Ranges are read one by one and the first match ends the check.
      {"2024-01-15T00:00:00Z", jan + ",junk", kKeep},
      {"2024-02-15T00:00:00Z", jan + ",junk", Fails("invalid time range format provided: junk")},
      {"2024-01-15T00:00:00Z", "", Fails("invalid time range format provided: ")},
      {"2024-02-15T00:00:00Z", jan + ",", Fails("invalid time range format provided: ")},
      {"2024-01-15T00:00:00Z", "2024-01-01 00:00:00>2024-01-02 00:00:00>2024-02-01 00:00:00",
       Fails("invalid time range format provided: "
             "2024-01-01 00:00:00>2024-01-02 00:00:00>2024-02-01 00:00:00")},
      // No trimming: blanks around the separators break the bounds.
      {"2024-03-10T00:00:00Z", jan + ", " + mar,
       Fails("failed to parse the start time: \" 2024-03-01 00:00:00\" is not a time written as "
             "YYYY-MM-DD hh:mm:ss")},
      {"2024-01-10T00:00:00Z", "2024-01-01 00:00:00> 2024-01-31 23:59:59",
       Fails("failed to parse the end time: \" 2024-01-31 23:59:59\" is not a time written as "
             "YYYY-MM-DD hh:mm:ss")},
      {"2024-01-10T00:00:00Z", "2024-02-30 00:00:00>2024-03-01 00:00:00",
       Fails("failed to parse the start time: \"2024-02-30 00:00:00\" is not a time written as "
             "YYYY-MM-DD hh:mm:ss")},
      {"2024-01-10T00:00:00Z", "2024-01-01T00:00:00Z>2024-03-01 00:00:00",
       Fails("failed to parse the start time: \"2024-01-01T00:00:00Z\" is not a time written as "
             "YYYY-MM-DD hh:mm:ss")},
      // The target is read first, so its failure wins over a bad range.
      {"2024-01-10 00:00:00", "",
       Fails("failed to parse the target time: \"2024-01-10 00:00:00\" is not a UTC time written "
             "as YYYY-MM-DDThh:mm:ssZ")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OutcomeOf([&] { return CreateTimeFilter(c.target, c.ranges); }), c.want)
        << "target " << c.target << ", ranges " << c.ranges;
  }
}

// Each text departs from YYYY-MM-DDThh:mm:ssZ in one way, such as an offset in place of Z, a
// lower-case letter, a one-digit month, a day or hour that does not exist, or a dot with no digits
// after it.
TEST(CreateTimeFilter, ReadsTheTargetAsStrictUtc) {
  // Covers the whole year, so a bad June target that slipped through the parse would come back as
  // "keep" with an empty failure.
  const std::string ranges = "2024-01-01 00:00:00>2024-12-31 23:59:59";
  for (const std::string bad : {"2024-06-01T08:00:00+08:00", "2024-06-01T08:00:00z",
                                "2024-06-01t08:00:00Z", "2024-06-01T08:00:00", "2024-6-01T08:00:00Z",
                                "2024-02-30T00:00:00Z", "2024-06-01T24:00:00Z",
                                " 2024-06-01T08:00:00Z", "2024-06-01T08:00:00.Z", ""}) {
    const Outcome got = OutcomeOf([&] { return CreateTimeFilter(bad, ranges); });
    // rfind with position 0 can match only at the start, so this is a prefix test. The rest of the
    // message is left open because it depends on the input.
    EXPECT_EQ(got.failure.rfind("failed to parse the target time: ", 0), 0u) << bad << " gave " << got;
  }
  // A comma is accepted before the fraction as well as a dot.
  EXPECT_EQ(OutcomeOf([&] { return CreateTimeFilter("2024-06-01T08:00:00,25Z", ranges); }), kKeep);
}

// Takes the records by value, since the sort works in place and the caller's list should stay as
// it was.
std::vector<std::string> SortedTimes(std::vector<GetAgentLite> items) {
  SortByCreateTimeDesc(items);
  std::vector<std::string> times;
  for (const auto& i : items) times.push_back(i.CreateTime);
  return times;
}

// Gives all records the same other members, so nothing but CreateTime can decide their order.
std::vector<GetAgentLite> AgentsCreatedAt(const std::vector<std::string>& times) {
  std::vector<GetAgentLite> items;
  for (const auto& t : times) items.push_back({t, "n", "v", "t"});
  return items;
}

TEST(SortByCreateTimeDesc, PutsTheNewestFirstAndUnconvertedTimesLast) {
  struct Case {
    std::vector<std::string> times, want;
  };
  // An empty time sorts after the real ones. In the last case bytes decide: "y" is above "2", so
  // "yesterday" leads, and "2024-13" falls between 2025 and "2024-01" because "1" is above "0".
  const std::vector<Case> cases = {
      {{}, {}},
      {{"2024-01-01 00:00:00", "2025-01-01 00:00:00", "2024-06-01 12:00:00"},
       {"2025-01-01 00:00:00", "2024-06-01 12:00:00", "2024-01-01 00:00:00"}},
      {{"", "2024-01-01 00:00:00", "", "2023-01-01 00:00:00"},
       {"2024-01-01 00:00:00", "2023-01-01 00:00:00", "", ""}},
      // Texts that are not times order by their bytes against everything.
      {{"2024-01-01 00:00:00", "yesterday", "2024-13-01 00:00:00", "2025-01-01 00:00:00"},
       {"yesterday", "2025-01-01 00:00:00", "2024-13-01 00:00:00", "2024-01-01 00:00:00"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SortedTimes(AgentsCreatedAt(c.times)), c.want);

  // Times the parse cannot tell apart still get one consistent order, whatever
  // order they come in.
  std::vector<std::string> tricky = {"", "2024-01-01 00:00:00", "2024-01-01 00:00:00.9",
                                     "2024-01-01 00:00:00.5x", "2024-01-01 00:00:00,9",
                                     "2023-12-31 23:59:59"};
  // next_permutation visits every order only when it starts from the ascending one. Six distinct
  // texts give 720 orders.
  std::sort(tricky.begin(), tricky.end());
  // Copied before the loop starts to rearrange tricky. Descending byte order puts ".9" first, then
  // ".5x", then ",9", because "," is a lower byte than "."; the plain second, the 2023 time and ""
  // follow.
  const std::vector<std::string> want(tricky.rbegin(), tricky.rend());
  do {
    EXPECT_EQ(SortedTimes(AgentsCreatedAt(tricky)), want);
  } while (std::next_permutation(tricky.begin(), tricky.end()));
}

TEST(SortByCreateTimeDesc, SortsPointersAndLeavesNullOnesLast) {
  const GetAgentLite old{"2024-01-01 00:00:00", "old", "1", "t"};
  const GetAgentLite recent{"2024-06-01 00:00:00", "recent", "1", "t"};
  const GetAgentLite unknown{"", "unknown", "1", "t"};
  // Holds addresses of the locals above, so the checks below can compare pointers and show that
  // the sort moved the pointers, not the records.
  std::vector<const GetAgentLite*> items = {&unknown, nullptr, &old, &recent};
  SortByCreateTimeDesc(items);
  // Stops the test here if the size is wrong, since the indexing below would then run out of
  // range.
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0], &recent);
  EXPECT_EQ(items[1], &old);
  // "" and a null one tie; both after the real times.
  EXPECT_TRUE((items[2] == &unknown && items[3] == nullptr) ||
              (items[2] == nullptr && items[3] == &unknown));
}

TEST(PrintSucRespText, PrintsTheSortedTable) {
  std::vector<GetAgentLite> items = {
      {"2024-01-01 00:00:00", "old", "1", "t"},
      {"", "unknown", "2", "t"},
      {"2024-06-01 00:00:00", "recent", "3", "t"},
  };
  std::ostringstream out;
  PrintSucRespText(out, items);
  // Each column is as wide as its widest cell or header, here 7 for "unknown" under Name, and the
  // last column is padded too.
  EXPECT_EQ(out.str(),
            "CreateTime         \tName   \tVersion\tTunnelId\n"
            "2024-06-01 00:00:00\trecent \t3      \tt       \n"
            "2024-01-01 00:00:00\told    \t1      \tt       \n"
            "                   \tunknown\t2      \tt       \n");
  // The sort happens in the caller's own vector, so its order has changed after printing.
  EXPECT_EQ(items.front().Name, "recent");

  std::vector<GetAgentLite> none;
  std::ostringstream empty;
  PrintSucRespText(empty, none);
  // With no records not even the header line is written.
  EXPECT_EQ(empty.str(), "");
}

TEST(ToLite, TakesTheListedMembersAndTheDisplayTime) {
  service::GetAddressResp address;
  // The display time is eight hours ahead of UTC, so 16:30 on the 26th becomes 00:30 on the 27th.
  address.CreateTime = "2024-06-26T16:30:00Z";
  address.Name = "src";
  address.Version = "v1";
  address.Status = "available";
  // Members such as this one are filled so that the exact JSON below would expose them if they
  // were copied.
  address.Owner = "not listed";
  address.AddressDetail = service::AddressDetail{};
  address.AddressDetail->AddressType = "ossinv";
  address.AddressDetail->DataType = "file";
  address.AddressDetail->AgentList = "a1,a2";
  address.AddressDetail->AccessSecret = "never listed";
  const GetAddressLite a = ToLite(address);
  EXPECT_EQ(codec::WriteJson(codec::ToValue(a)),
            R"({"CreateTime":"2024-06-27 00:30:00","Name":"src","Version":"v1","Status":"available",)"
            R"("AddressType":"ossinv","DataType":"file","AgentList":"a1,a2"})");
  // Without an AddressDetail the three members taken from it come out as empty strings.
  EXPECT_EQ(codec::WriteJson(codec::ToValue(ToLite(service::GetAddressResp{}))),
            R"({"CreateTime":"","Name":"","Version":"","Status":"","AddressType":"","DataType":"",)"
            R"("AgentList":""})");

  service::GetJobResp job;
  job.CreateTime = "2024-06-26 16:30:00";  // not the service's form: no display time
  job.Name = "j";
  job.Version = "jv";
  job.Status = "IMPORT_JOB_DOING";
  job.SrcAddress = "s";
  job.DestAddress = "d";
  job.ParentName = "not listed";
  job.ParentVersion = "pv";
  EXPECT_EQ(codec::WriteJson(codec::ToValue(ToLite(job))),
            R"({"CreateTime":"","Name":"j","Version":"jv","Status":"IMPORT_JOB_DOING",)"
            R"("SrcAddress":"s","DestAddress":"d","ParentVersion":"pv"})");

  service::GetAgentResp agent;
  // A numeric zero offset is converted here, and the fraction is dropped, not rounded: 23:59:59.5
  // plus eight hours gives 07:59:59 in the next year.
  agent.CreateTime = "2024-12-31T23:59:59.5+00:00";
  agent.Name = "ag";
  agent.ActivationKey = "never listed";
  agent.TunnelId = "tid";
  EXPECT_EQ(codec::WriteJson(codec::ToValue(ToLite(agent))),
            R"({"CreateTime":"2025-01-01 07:59:59","Name":"ag","Version":"","TunnelId":"tid"})");

  service::GetTunnelResp tunnel;
  tunnel.TunnelId = "t";
  // With no TunnelQos both limits are written as 0, the same as limits that were really zero.
  EXPECT_EQ(codec::WriteJson(codec::ToValue(ToLite(tunnel))),
            R"({"CreateTime":"","TunnelId":"t","MaxQps":0,"MaxBandwidth":0})");
  tunnel.TunnelQos = service::TunnelQos{};
  // 2 to the power 40, which a 32-bit member could not hold.
  tunnel.TunnelQos->MaxBandwidth = 1099511627776;
  EXPECT_EQ(codec::WriteJson(codec::ToValue(ToLite(tunnel))),
            R"({"CreateTime":"","TunnelId":"t","MaxQps":0,"MaxBandwidth":1099511627776})");
}

TEST(ListLiteResp, WritesEveryMemberAndNullForWhatIsMissing) {
  service::ListAddressResp page;
  page.NextMarker = "m2";
  page.Truncated = true;
  // The records come from the first argument; only NextMarker and Truncated are taken from the
  // service page.
  const auto one = ListAddressLiteResp::FromPage(
      {GetAddressLite{"2024-06-27 00:30:00", "a<b", "v", "", "ossinv", "file", ""}}, page);
  EXPECT_EQ(codec::WriteJsonIndent(codec::ToValue(one), "  "),
            "{\n"
            "  \"ImportTunnel\": [\n"
            "    {\n"
            "      \"CreateTime\": \"2024-06-27 00:30:00\",\n"
            "      \"Name\": \"a\\u003cb\",\n"
            "      \"Version\": \"v\",\n"
            "      \"Status\": \"\",\n"
            "      \"AddressType\": \"ossinv\",\n"
            "      \"DataType\": \"file\",\n"
            "      \"AgentList\": \"\"\n"
            "    }\n"
            "  ],\n"
            "  \"NextMarker\": \"m2\",\n"
            "  \"Truncated\": true\n"
            "}");

  // An empty record list is written as null, not as [], and so are a marker and a flag that the
  // page never set.
  const auto empty = ListAddressLiteResp::FromPage({}, service::ListAddressResp{});
  EXPECT_EQ(codec::WriteJsonIndent(codec::ToValue(empty), "  "),
            "{\n  \"ImportTunnel\": null,\n  \"NextMarker\": null,\n  \"Truncated\": null\n}");

  service::ListTunnelResp last;
  // Set but empty: "" and false have to be written as they are, distinct from the null of an unset
  // member.
  last.NextMarker = "";
  last.Truncated = false;
  EXPECT_EQ(codec::WriteJson(codec::ToValue(ListTunnelLiteResp::FromPage(
                {GetTunnelLite{"", "t", 5, 6}}, last))),
            R"({"ImportTunnel":[{"CreateTime":"","TunnelId":"t","MaxQps":5,"MaxBandwidth":6}],)"
            R"("NextMarker":"","Truncated":false})");
  EXPECT_EQ(codec::WriteJson(codec::ToValue(ListAgentLiteResp::FromPage({}, service::ListAgentResp{}))),
            R"({"ImportAgent":null,"NextMarker":null,"Truncated":null})");
  EXPECT_EQ(codec::WriteJson(codec::ToValue(ListJobLiteResp::FromPage({}, service::ListJobResp{}))),
            R"({"ImportJob":null,"NextMarker":null,"Truncated":null})");
}

}  // namespace
}  // namespace xfr::cli
