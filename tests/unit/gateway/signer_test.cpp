// Each signing stage against reference vectors produced by an independent
// implementation (tests/fixtures/signing/make_vectors.py).
#include "gateway/signer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "codec/json.h"
#include "gateway/crypto.h"

namespace xfr::gateway {
namespace {

using codec::Value;

// One reference case: name is the file stem and v the parsed JSON. In and Map read below its
// "input" object, while Out reads the expected results from the top level. Find's result is
// dereferenced directly, so a fixture has to hold every key the test asks for.
struct Vector {
  std::string name;
  Value v;
  std::string In(const char* key) const { return v.Find("input")->Find(key)->AsString(); }
  std::string Out(const char* key) const { return v.Find(key)->AsString(); }
  StringMap Map(const char* key) const {
    StringMap m;
    for (const auto& member : v.Find("input")->Find(key)->AsObject()) {
      if (member.value.IsNull()) {
        // A JSON null becomes nullopt, which keeps a key without a value distinct from one whose
        // value is "".
        m[member.key] = std::nullopt;
      } else {
        m[member.key] = member.value.AsString();
      }
    }
    return m;
  }
};

std::vector<Vector> LoadVectors() {
  std::vector<Vector> out;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(XFR_FIXTURES_DIR) + "/signing")) {
    if (entry.path().extension() != ".json") continue;
    // Binary mode keeps the bytes as stored, with no newline translation.
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    out.push_back({entry.path().stem().string(), codec::ParseJson(ss.str())});
  }
  return out;
}

// Reads fixed offsets of YYYYMMDDTHHMMSSZ: in "20251231T235959Z" the hour is substr(9, 2), "23".
// The T at 8 and the Z at 15 are skipped without a check. sys_days counts in UTC, so no local zone
// enters.
std::chrono::system_clock::time_point ParseTimestamp(const std::string& ts) {
  using namespace std::chrono;
  const year_month_day date{year{std::stoi(ts.substr(0, 4))},
                            month{static_cast<unsigned>(std::stoi(ts.substr(4, 2)))},
                            day{static_cast<unsigned>(std::stoi(ts.substr(6, 2)))}};
  return sys_days{date} + hours{std::stoi(ts.substr(9, 2))} + minutes{std::stoi(ts.substr(11, 2))} +
         seconds{std::stoi(ts.substr(13, 2))};
}

TEST(SignerVectors, EveryStageMatchesTheReference) {
  auto vectors = LoadVectors();
  // Without a floor on the count, an empty fixture directory would let the loop pass with nothing
  // checked.
  ASSERT_GE(vectors.size(), 4u);
  for (const auto& vec : vectors) {
    SCOPED_TRACE(vec.name);
    std::string ts = vec.In("timestamp");
    std::string date = ts.substr(0, 8);
    StringMap headers = vec.Map("headers");
    // The stage functions work on just the headers they are given, so the two that
    // GetAuthorization adds itself are put in by hand here.
    headers["x-qbk-date"] = ts;
    headers["x-qbk-content-sha256"] = "UNSIGNED-PAYLOAD";
    StringMap query = vec.Map("query");

    std::string uri = GetEncodePath(GetResourcePath("", vec.In("path")));
    EXPECT_EQ(uri, vec.Out("canonical_uri"));
    EXPECT_EQ(BuildCanonicalizedQueryStringV4(query), vec.Out("canonical_query"));
    EXPECT_EQ(BuildCanonicalizedHeadersV4(headers), vec.Out("canonical_headers"));
    std::string creq =
        BuildCanonicalRequestV4(vec.In("method"), uri, BuildCanonicalizedQueryStringV4(query),
                                BuildCanonicalizedHeadersV4(headers));
    EXPECT_EQ(creq, vec.Out("canonical_request"));
    EXPECT_EQ(BuildStringToSignV4(ts, date, vec.In("region"), creq), vec.Out("string_to_sign"));
    EXPECT_EQ(HexEncode(GetSignKey(vec.In("secret"), date, vec.In("region"))),
              vec.Out("sign_key_hex"));
    // Gets the raw path, not uri: encoding an encoded path again would turn its "%" into "%25".
    EXPECT_EQ(GetSignatureV4("", vec.In("path"), vec.In("method"), query, headers, date,
                             vec.In("region"), vec.In("secret")),
              vec.Out("signature"));

    // Starts from the fixture's headers alone, so the checks below show that GetAuthorization
    // wrote both extra headers into the caller's map.
    StringMap fresh = vec.Map("headers");
    std::string auth =
        GetAuthorization("v4", "", vec.In("path"), vec.In("method"), query, fresh, vec.In("ak"),
                         vec.In("secret"), vec.In("region"), ParseTimestamp(ts));
    EXPECT_EQ(auth, vec.Out("authorization"));
    EXPECT_EQ(fresh["x-qbk-date"], ts);
    EXPECT_EQ(fresh["x-qbk-content-sha256"], "UNSIGNED-PAYLOAD");
    // Signing must not alter the value that is sent: only the signed copy is trimmed.
    EXPECT_EQ(fresh, [&] {
      StringMap expected = vec.Map("headers");
      expected["x-qbk-date"] = ts;
      expected["x-qbk-content-sha256"] = "UNSIGNED-PAYLOAD";
      return expected;
    }());
  }
}

// Both functions escape byte by byte in upper-case hex, so the two bytes of "\xC3\xA9" give
// "%C3%A9". They differ over "/", which GetEncodePath leaves as a separator.
TEST(Signer, PercentEncodingIsStrict) {
  struct Case {
    std::string in, encoded, path;
  } cases[] = {
      {"AZaz09-_.~", "AZaz09-_.~", "AZaz09-_.~"},
      {"a b", "a%20b", "a%20b"},
      {"/job/x+y", "%2Fjob%2Fx%2By", "/job/x%2By"},
      {"\xC3\xA9?#=&%", "%C3%A9%3F%23%3D%26%25", "%C3%A9%3F%23%3D%26%25"},
      {"", "", ""},
      {"//", "%2F%2F", "//"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PercentEncode(c.in), c.encoded) << c.in;
    EXPECT_EQ(GetEncodePath(c.in), c.path) << c.in;
  }
}

TEST(Signer, TimestampAndScopeAgreeAndChangeWithTheClock) {
  // The last second of a year: one second more changes day, month and year in both the header and
  // the credential scope.
  auto t0 = ParseTimestamp("20251231T235959Z");
  StringMap h1, h2;
  std::string a1 = GetAuthorization("v4", "", "/job/a", "GET", {}, h1, "AK", "S", "r", t0);
  std::string a2 = GetAuthorization("v4", "", "/job/a", "GET", {}, h2, "AK", "S", "r",
                                    t0 + std::chrono::seconds(1));
  EXPECT_EQ(*h1["x-qbk-date"], "20251231T235959Z");
  EXPECT_EQ(*h2["x-qbk-date"], "20260101T000000Z");
  // If "Signature=" were absent, find would give npos and substr would throw, so the test cannot
  // pass by comparing nothing.
  EXPECT_NE(a1.substr(a1.find("Signature=")), a2.substr(a2.find("Signature=")));
  EXPECT_NE(a2.find("Credential=AK/20260101/r/qbk/corvid_v4_request, "), std::string::npos);
}

// Base64 pads to a multiple of four: three bytes need no "=", two need one, one needs two. The
// 16-byte MD5 digest is encoded raw, not as hex, hence 24 characters ending in "==".
TEST(Crypto, DigestEncodings) {
  EXPECT_EQ(MD5SignForBytes(""), "1B2M2Y8AsgTpgAmY7PhCfg==");
  EXPECT_EQ(Base64Encode("u:p"), "dTpw");
  EXPECT_EQ(Base64Encode("ab"), "YWI=");
  EXPECT_EQ(Base64Encode("a"), "YQ==");
  EXPECT_EQ(HexEncode(Sha256("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace xfr::gateway
