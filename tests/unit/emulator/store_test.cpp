/*
 * Checks a store that keeps codec values under a kind and a key: single and bulk writes, paging,
 * scanning, lookup by an indexed field, and persistence. Most tests use a Store without a file;
 * those on persistence write through one Store on a scratch path and read back through a second
 * one. Expected key lists are compared in order, so they pin the sorting as well as the content.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "codec/json.h"
#include "core/error.h"
#include "emulator/store.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;
using xfr::codec::ParseJson;
using xfr::codec::Value;
using xfr::emulator::Store;

namespace {

// Keeps the page's own order, which the paging tests rely on.
std::vector<std::string> Keys(const Store::Page& page) {
  std::vector<std::string> out;
  for (const auto& [k, v] : page.items) out.push_back(k);
  return out;
}

class StoreTest : public ::testing::Test {
 protected:
  xfr::testing::ScratchDir scratch_;
  // Must stay below scratch_: members are initialised in declaration order, and this one reads
  // scratch_.
  fs::path dir_ = scratch_.Path();
};

TEST_F(StoreTest, InsertRefusesDuplicatesAndPutReplaces) {
  Store s;
  EXPECT_TRUE(s.Insert("job", "a", ParseJson(R"({"Status":"x"})")));
  // The refused insert must also leave the first value in place, which the next Get shows.
  EXPECT_FALSE(s.Insert("job", "a", ParseJson(R"({"Status":"y"})")));
  EXPECT_EQ(*s.Get("job", "a"), ParseJson(R"({"Status":"x"})"));
  s.Put("job", "a", ParseJson(R"({"Status":"z"})"));
  EXPECT_EQ(*s.Get("job", "a"), ParseJson(R"({"Status":"z"})"));
  EXPECT_FALSE(s.Get("address", "a"));  // kinds do not mix
  EXPECT_TRUE(s.Erase("job", "a"));
  EXPECT_FALSE(s.Erase("job", "a"));
  EXPECT_FALSE(s.Get("job", "a"));
}

TEST_F(StoreTest, PagesFollowKeyOrderInBothDirections) {
  Store s;
  // Put in unsorted, so the order of the pages has to come from the store.
  for (std::string k : {"b\n3", "a\n1", "b\n1", "b\n2", "c\n1"}) s.Put("h", k, Value(k));
  auto first = s.List("h", "b\n", "", 2);
  EXPECT_EQ(Keys(first), (std::vector<std::string>{"b\n1", "b\n2"}));
  EXPECT_TRUE(first.more);
  // The marker itself is excluded, so the page starts at "b\n3". More is false although "c\n1"
  // follows, because that key lies outside the prefix.
  auto second = s.List("h", "b\n", "b\n2", 2);
  EXPECT_EQ(Keys(second), (std::vector<std::string>{"b\n3"}));
  EXPECT_FALSE(second.more);

  auto newest = s.List("h", "b\n", "", 2, /*descending=*/true);
  EXPECT_EQ(Keys(newest), (std::vector<std::string>{"b\n3", "b\n2"}));
  EXPECT_TRUE(newest.more);
  // Going down, the marker bounds the page from above: only "b\n1" lies below "b\n2".
  auto older = s.List("h", "b\n", "b\n2", 2, true);
  EXPECT_EQ(Keys(older), (std::vector<std::string>{"b\n1"}));
  EXPECT_FALSE(older.more);

  s.ErasePrefix("h", "b\n");
  EXPECT_EQ(Keys(s.List("h", "", "", 10)), (std::vector<std::string>{"a\n1", "c\n1"}));
}

TEST_F(StoreTest, StateFileSurvivesReopen) {
  const std::string file = (dir_ / "state.db").string();
  // The size is 2^53 + 1, which a double would round to 9007199254740992.
  const Value job = ParseJson(R"({"Name":"j 1","Size":9007199254740993,"Tags":"<&>"})");
  {
    // The inner block destroys this store before the file is opened again, so the values read
    // later come from the file.
    Store s(file);
    s.Put("job", "j 1", job);
    s.Put("job", "gone", Value("x"));
    s.Erase("job", "gone");
    // The quote would end a string literal in SQL pasted together from text; the key has to come
    // back unchanged.
    s.Put("tunnel", "t'; DROP TABLE resources; --", Value("quoted"));
  }
  Store again(file);
  EXPECT_EQ(*again.Get("job", "j 1"), job);  // digits kept exactly
  EXPECT_FALSE(again.Get("job", "gone"));
  EXPECT_EQ(*again.Get("tunnel", "t'; DROP TABLE resources; --"), Value("quoted"));
  again.Clear();
  // Opened while the cleared store still exists, so Clear must have reached the file without
  // waiting for a destructor.
  Store cleared(file);
  EXPECT_TRUE(cleared.All("job").empty());
}

TEST_F(StoreTest, ScanStartsAfterTheMarkerAndStopsWhenTold) {
  Store s;
  for (std::string k : {"d", "a", "c", "b", "e"}) s.Put("job", k, Value(k));
  s.Put("address", "bb", Value("other kind"));
  std::vector<std::string> seen;
  s.Scan("job", "b", [&](const std::string& key, const Value& v) {
    EXPECT_EQ(v, Value(key));
    seen.push_back(key);
    // False ends the scan: after "c" one key is seen and it goes on, after "d" there are two and
    // "e" is not visited.
    return seen.size() < 2;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"c", "d"}));
  seen.clear();
  s.Scan("job", "", [&](const std::string& key, const Value&) {
    seen.push_back(key);
    return true;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  s.Scan("tunnel", "", [&](const std::string&, const Value&) {
    ADD_FAILURE() << "an empty kind has nothing to visit";
    return true;
  });
  EXPECT_EQ(s.Size("job"), 5u);
  EXPECT_EQ(s.Size("tunnel"), 0u);
}

TEST_F(StoreTest, IndexFollowsEveryChange) {
  Store s;
  s.Put("job", "old", ParseJson(R"({"Version":"v0"})"));
  s.AddIndex("job", "Version");  // entries already there are indexed too
  EXPECT_EQ(s.KeyBy("job", "Version", "v0"), "old");

  s.Put("job", "a", ParseJson(R"({"Version":"v1"})"));
  EXPECT_TRUE(s.Insert("job", "b", ParseJson(R"({"Version":"v2"})")));
  EXPECT_FALSE(s.Insert("job", "b", ParseJson(R"({"Version":"v9"})")));  // refused: not indexed
  EXPECT_EQ(s.KeyBy("job", "Version", "v1"), "a");
  EXPECT_EQ(s.KeyBy("job", "Version", "v2"), "b");
  EXPECT_FALSE(s.KeyBy("job", "Version", "v9"));

  s.Put("job", "a", ParseJson(R"({"Version":"v3"})"));  // replaced: the old text is gone
  EXPECT_FALSE(s.KeyBy("job", "Version", "v1"));
  EXPECT_EQ(s.KeyBy("job", "Version", "v3"), "a");
  // A new value without the field takes the key out of the index.
  s.Put("job", "a", ParseJson(R"({"Status":"no version"})"));
  EXPECT_FALSE(s.KeyBy("job", "Version", "v3"));

  s.Erase("job", "b");
  EXPECT_FALSE(s.KeyBy("job", "Version", "v2"));
  s.InsertMany("job", {{"p1", ParseJson(R"({"Version":"w1"})")}, {"p2", ParseJson(R"({"Version":"w2"})")}});
  EXPECT_EQ(s.KeyBy("job", "Version", "w2"), "p2");
  s.ErasePrefix("job", "p");
  EXPECT_FALSE(s.KeyBy("job", "Version", "w1"));
  s.Put("address", "x", ParseJson(R"({"Version":"v0"})"));  // another kind is not indexed
  s.Clear();
  // The index itself outlives Clear: this lookup finds nothing, while the field below, which was
  // given no index, throws.
  EXPECT_FALSE(s.KeyBy("job", "Version", "v0"));
  EXPECT_THROW(s.KeyBy("job", "Name", "a"), xfr::Error);
}

TEST_F(StoreTest, InsertManyKeepsExistingEntriesAndReachesTheStateFile) {
  const std::string file = (dir_ / "state.db").string();
  {
    Store s(file);
    s.Put("job", "j2", Value("first"));
    std::vector<std::pair<std::string, Value>> entries;
    for (int i = 1; i <= 3; ++i) entries.emplace_back("j" + std::to_string(i), Value("many"));
    // Counts only the new entries: j1 and j3 go in, and j2 keeps its first value.
    EXPECT_EQ(s.InsertMany("job", std::move(entries)), 2u);
    EXPECT_EQ(*s.Get("job", "j2"), Value("first"));
  }
  Store again(file);
  EXPECT_EQ(again.Size("job"), 3u);
  EXPECT_EQ(*again.Get("job", "j1"), Value("many"));
  EXPECT_EQ(*again.Get("job", "j2"), Value("first"));
}

TEST_F(StoreTest, UnusableStateFileIsAFailure) {
  // A directory in place of the file makes the constructor itself throw.
  fs::create_directories(dir_ / "adir");
  EXPECT_THROW(Store s((dir_ / "adir").string()), xfr::Error);
}

}  // namespace
