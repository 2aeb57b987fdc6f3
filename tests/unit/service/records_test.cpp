/*
 * Pins the exact JSON text of service records, via the indented String form and via codec::ToValue
 * followed by codec::WriteJson, so a changed key, order or omission rule fails a literal
 * comparison.
 */
#include <gtest/gtest.h>

#include "service/records.h"

namespace xfr::service {
namespace {

TEST(Records, StringIndentsByThreeSpacesAndLeavesAbsentFieldsOut) {
  TunnelQos qos;
  qos.MaxQps = 5;
  EXPECT_EQ(String(qos), "{\n   \"MaxQps\": 5\n}");
  EXPECT_EQ(String(TunnelQos{}), "{}");
}

TEST(Records, WireKeysDifferWhereTheServiceSaysSo) {
  ListJobRequest list;
  list.All = true;
  list.Count = 10;
  // Set but empty still counts as present, so "marker":"" must appear.
  list.Marker = "";
  list.ParentName = "p";
  EXPECT_EQ(codec::WriteJson(codec::ToValue(list)), R"({"all":true,"count":10,"marker":"","parentName":"p"})");

  GetJobResponse resp;
  // Inserted b first; the output must be sorted by key.
  resp.Headers = Headers{{"x-b", "2"}, {"x-a", "1"}};
  resp.StatusCode = 200;
  resp.Body.emplace().ImportJob.emplace().ParentName = "a<b";
  resp.Body->ImportJob->ImportQos.emplace().MaxBandWidth = INT64_MAX;
  EXPECT_EQ(codec::WriteJson(codec::ToValue(resp)),
            R"({"headers":{"x-a":"1","x-b":"2"},"statusCode":200,)"
            R"("body":{"ImportJob":{"ImportQos":{"MaxBandWidth":9223372036854775807},"ParentName":"a\u003cb"}}})");
}

}  // namespace
}  // namespace xfr::service
