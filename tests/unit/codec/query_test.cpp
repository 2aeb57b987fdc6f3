/*
 * A record or JSON value is flattened in two ways: Query makes text pairs with dotted paths as
 * keys, and ParseToMap makes an object with sorted keys. Absent fields are dropped by both.
 */
#include "codec/query.h"

#include <gtest/gtest.h>

#include "codec/json.h"
#include "service/records.h"

namespace xfr::codec {
namespace {

TEST(Query, FlattensToText) {
  const Value in = ParseJson(
      R"({"count":10,"all":true,"marker":"","gone":null,"k":["a",{"x":1},null],"d":{"b":false,"n":null},)"
      R"("big":12345678901234567890,"":{"top":"t"}})");
  // List positions count from 1, so the object in second place gives k.2.x. Nulls vanish but empty
  // text stays, and an empty key adds no segment, which leaves its child as plain top.
  const QueryMap want = {{"count", "10"}, {"all", "true"},  {"marker", ""}, {"k.1", "a"},
                         {"k.2.x", "1"},  {"d.b", "false"}, {"big", "12345678901234567890"}, {"top", "t"}};
  EXPECT_EQ(Query(in), want);
}

TEST(Query, RequestRecordsUseTheirQueryKeys) {
  service::ListJobRequest only_count;
  only_count.Count = 5;
  EXPECT_EQ(Query(only_count), (QueryMap{{"count", "5"}}));

  service::DeleteJobRequest del;
  del.ForceDelete = true;
  EXPECT_EQ(Query(del), (QueryMap{{"forceDelete", "true"}}));
  EXPECT_TRUE(Query(service::GetReportRequest{}).empty());
}

TEST(ParseToMap, KeepsDigitsSortsKeysAndDropsAbsentFields) {
  service::GetJobResultResp r;
  r.TotalObjectSize = INT64_MAX;
  r.AddressType = "a\xFF";
  auto m = ParseToMap(r);
  ASSERT_TRUE(m);
  EXPECT_EQ(WriteJson(*m), "{\"AddressType\":\"a\xEF\xBF\xBD\",\"TotalObjectSize\":9223372036854775807}");

  // An empty optional, an array and a text have no members to map, so no map comes back, not even
  // an empty one.
  EXPECT_FALSE(ParseToMap(std::optional<service::GetJobResultResp>{}));
  EXPECT_FALSE(ParseToMap(Value::MakeArray()));
  EXPECT_FALSE(ParseToMap(Value("text")));

  Value dup = Value::MakeObject();
  dup.Add("b", 1);
  dup.Add("a", 2);
  dup.Add("b", 3);
  EXPECT_EQ(WriteJson(*ParseToMap(dup)), R"({"a":2,"b":3})");
}

}  // namespace
}  // namespace xfr::codec
