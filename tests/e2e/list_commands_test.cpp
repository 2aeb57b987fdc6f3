// The built xfrutil lists what the emulator, running as its own process, holds:
// text tables and JSON of the four families, filters and pages, and the
// envelope of a refused listing.
#include <gtest/gtest.h>
#include <httplib.h>
#include <re2/re2.h>

#include <algorithm>
#include <memory>

#include "core/strings.h"
#include "e2e/e2e_support.h"
#include "e2e/service_seed.h"
#include "support/emulator_process.h"

namespace xfr::e2e {
namespace {

class ListCommandsE2E : public SeededTest {
 protected:
  // Runs the binary with the settings in the environment; it must end in time.
  Outcome Run(const std::vector<std::string>& args) {
    Outcome o = RunXfr(args, ConnectionEnv(home_, endpoint_));
    EXPECT_FALSE(o.timed_out);
    return o;
  }

  // Runs a JSON listing that must succeed and returns its data.
  codec::Value Data(const std::vector<std::string>& args) {
    Outcome o = Run(args);
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(Member(o.envelope, "Code"), "success") << o.out;
    EXPECT_EQ(Member(o.envelope, "StatusCode"), "200");
    const codec::Value* data = o.envelope.IsObject() ? o.envelope.Find("Data") : nullptr;
    return data ? *data : codec::Value();
  }

};

// The values of one member across a JSON list, joined by commas in list order.
std::string Column(const codec::Value& list, const std::string& member) {
  if (!list.IsArray()) return "<not a list: " + codec::WriteJson(list) + ">";
  std::string out;
  for (const auto& item : list.AsArray()) out += (out.empty() ? "" : ",") + Member(item, member);
  return out;
}

// The comma-separated values of `list` in byte order.
std::vector<std::string> Sorted(const std::string& list) {
  std::vector<std::string> v = SplitAll(list, ',');
  std::sort(v.begin(), v.end());
  return v;
}

// The cells of a text-table line, without their padding.
std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells = SplitAll(line, '\t');
  for (auto& c : cells) c.erase(c.find_last_not_of(' ') + 1);
  return cells;
}

TEST_F(ListCommandsE2E, EachFamilyListsAsATableAndAsJson) {
  struct Case {
    std::string command;
    std::vector<std::string> header;
    std::string key_member;  // the member that tells the records apart
    std::string keys;        // their values, in the emulator's (name) order
  } cases[] = {
      {"list-address",
       {"CreateTime", "Name", "Version", "Status", "AddressType", "DataType", "AgentList"},
       "Name",
       std::string(kDestAddress) + "," + kGoneAddress + "," + kAddress},
      {"list-job",
       {"CreateTime", "Name", "Version", "Status", "SrcAddress", "DestAddress", "ParentVersion"},
       "Name",
       kJob},
      {"list-agent", {"CreateTime", "Name", "Version", "TunnelId"}, "Name", kAgent},
      {"list-tunnel",
       {"CreateTime", "TunnelId", "MaxQps", "MaxBandwidth"},
       "TunnelId",
       seeded_.tunnel_id},
  };
  static const RE2 kDisplayTime(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // A table: the header, then one aligned line per record, and no envelope.
    Outcome text = Run({c.command});
    EXPECT_EQ(text.status, 0) << text.out;
    std::vector<std::string> lines = SplitAll(text.out, '\n');
    ASSERT_EQ(lines.back(), "") << text.out;
    lines.pop_back();
    const std::vector<std::string> keys = SplitAll(c.keys, ',');
    ASSERT_EQ(lines.size(), keys.size() + 1) << text.out;
    EXPECT_EQ(Cells(lines[0]), c.header);
    std::vector<std::string> listed;
    for (size_t i = 1; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].size(), lines[0].size()) << "aligned: " << lines[i];
      const auto cells = Cells(lines[i]);
      ASSERT_EQ(cells.size(), c.header.size()) << lines[i];
      EXPECT_TRUE(RE2::FullMatch(cells[0], kDisplayTime)) << cells[0];
      listed.push_back(cells[1]);  // the key member is the second column of each family
    }
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, keys);  // the order among equal creation times is open

    // JSON: every page as one plain array of lite records.
    codec::Value lite = Data({c.command, "--json"});
    EXPECT_EQ(Sorted(Column(lite, c.key_member)), keys);
    EXPECT_TRUE(RE2::FullMatch(Member(lite, "0.CreateTime"), kDisplayTime));

    // The full records as the service keeps them, in its order.
    codec::Value detail = Data({c.command, "--json", "--detail"});
    EXPECT_EQ(Column(detail, c.key_member), c.keys);
    EXPECT_TRUE(Member(detail, "0.CreateTime").ends_with("Z")) << Member(detail, "0.CreateTime");
  }

  codec::Value tunnels = Data({"list-tunnel", "--json"});
  EXPECT_EQ(Member(tunnels, "0.MaxQps"), "10");
  EXPECT_EQ(Member(tunnels, "0.MaxBandwidth"), "1048576");
  codec::Value jobs = Data({"list-job", "--json"});
  EXPECT_EQ(Member(jobs, "0.SrcAddress"), kAddress);
  EXPECT_EQ(Member(jobs, "0.Version"), seeded_.job_version);
}

TEST_F(ListCommandsE2E, FiltersAndPages) {
  const std::string all = std::string(kDestAddress) + "," + kGoneAddress + "," + kAddress;
  EXPECT_EQ(Column(Data({"list-address", "--json", "--detail", "--name-filter", "*place"}), "Name"),
            all);
  EXPECT_EQ(Column(Data({"list-address", "--json", "--name-filter", "source*"}), "Name"), kAddress);
  EXPECT_EQ(Column(Data({"list-address", "--json", "--detail", "--createtime-filter",
                         "2000-01-01 00:00:00>2999-12-31 23:59:59"}),
                   "Name"),
            all);
  EXPECT_EQ(codec::WriteJson(Data({"list-address", "--json", "--createtime-filter",
                                   "2000-01-01 00:00:00>2000-12-31 23:59:59"})),
            "null");

  const std::string status = Member(Data({"list-job", "--json"}), "0.Status");
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(Column(Data({"list-job", "--json", "--status", status}), "Name"), kJob);
  EXPECT_EQ(codec::WriteJson(Data({"list-job", "--json", "--status", status + "x"})), "null");

  // One page at a time, following the marker.
  codec::Value first = Data({"list-address", "--json", "--count", "2"});
  EXPECT_EQ(Sorted(Column(*first.Find("ImportTunnel"), "Name")),
            Sorted(std::string(kDestAddress) + "," + kGoneAddress));
  EXPECT_EQ(Member(first, "Truncated"), "true");
  const std::string marker = Member(first, "NextMarker");
  EXPECT_EQ(marker, kGoneAddress);
  codec::Value rest = Data({"list-address", "--json", "--marker", marker});
  EXPECT_EQ(Column(*rest.Find("ImportTunnel"), "Name"), kAddress);
  EXPECT_EQ(Member(rest, "Truncated"), "false");
}

TEST_F(ListCommandsE2E, ARefusedListingPrintsOnlyTheFailureEnvelope) {
  httplib::Client control("127.0.0.1", emulator_->Port());
  control.set_connection_timeout(5, 0);
  control.set_read_timeout(10, 0);
  auto res = control.Post(
      "/__emulator/faults",
      R"({"path":"/tunnellist","status":503,"headers":{"content-type":"application/xml",)"
      R"("x-qbk-request-id":"RQ503busy"},"body":"<Error><Code>ServiceBusy</Code>)"
      R"(<Message>try again later</Message><RequestId>RQ503busy</RequestId></Error>"})",
      "application/json");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;

  Outcome o = Run({"list-tunnel"});
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(o.out.starts_with("{\n  \"Code\": \"fail\"")) << o.out;
  EXPECT_EQ(Member(o.envelope, "ErrorCode"), "ServiceBusy") << o.out;
  EXPECT_EQ(Member(o.envelope, "StatusCode"), "503");
  EXPECT_EQ(Member(o.envelope, "RequestId"), "RQ503busy");
  EXPECT_NE(Member(o.envelope, "ErrorMsg").find("try again later"), std::string::npos);

  // The fault is spent: the same listing now succeeds.
  EXPECT_EQ(Column(Data({"list-tunnel", "--json"}), "TunnelId"), seeded_.tunnel_id);
}

}  // namespace
}  // namespace xfr::e2e
