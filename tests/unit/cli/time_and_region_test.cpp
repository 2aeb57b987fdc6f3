/*
 * Checks the pure text conversions of the command line: times between UTC and the display zone,
 * eight hours ahead, and the region taken from an endpoint. Bad times come back as "" from the
 * string functions, while UTCStringToBeijingTime and ExtractRegion throw.
 */
#include <gtest/gtest.h>

#include "cli/client_factory.h"
#include "cli/timeutil.h"
#include "core/error.h"

namespace xfr::cli {
namespace {

// Offsets are applied and fractions dropped. 23:59:59-01:00 on 31 December is 00:59:59 UTC the
// next day, so it shows as 08:59:59 on 1 January.
TEST(TimeUtil, ConvertsBetweenUtcAndTheDisplayZone) {
  struct Case {
    std::string utc, display;
  };
  const std::vector<Case> cases = {
      {"2024-06-26T16:30:00Z", "2024-06-27 00:30:00"},
      {"2024-06-26T16:30:00.123456Z", "2024-06-27 00:30:00"},
      {"2024-06-26T18:30:00+02:00", "2024-06-27 00:30:00"},
      {"2024-12-31T23:59:59-01:00", "2025-01-01 08:59:59"},
      {"2024-06-26 16:30:00", ""},
      {"2024-13-01T00:00:00Z", ""},
      {"2023-02-29T00:00:00Z", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(UTCStringToBeijingString(c.utc), c.display) << c.utc;
  EXPECT_THROW(UTCStringToBeijingTime("nope"), Error);
}

// The strict inverse: midnight on 1 February goes back to 16:00 on 31 January, and unpadded or
// impossible fields are refused.
TEST(TimeUtil, ParseBeijingTimeToUTCISO) {
  struct Case {
    std::string display, utc;
  };
  const std::vector<Case> cases = {
      {"2024-06-27 00:30:00", "2024-06-26T16:30:00Z"},
      {"2024-01-01 08:00:00", "2024-01-01T00:00:00Z"},
      {"2024-02-01 00:00:00", "2024-01-31T16:00:00Z"},
      {"2024-02-30 00:00:00", ""},
      {"2024-01-01 24:00:00", ""},
      {"2024-1-01 00:00:00", ""},
      {"2024-01-01T00:00:00", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseBeijingTimeToUTCISO(c.display), c.utc) << c.display;
}

TEST(ClientFactory, ExtractRegion) {
  struct Case {
    std::string input;
    std::string region;  // empty: InvalidDomain with `message`
    std::string message = "";
  };
  const std::vector<Case> cases = {
      {"https://cn-east.example.com", "cn-east"},
      {"http://cn-east.example.com:8080/path", "cn-east"},
      {"cn-east.example.com", "cn-east"},
      {"cn-east.example.com:443", "cn-east"},
      {"https://127.0.0.1:8443", "127"},
      {"region", "", "region - "},
      {"https://localhost:8443", "", "https://localhost:8443 - localhost"},
      {"", "", " - "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    if (!c.region.empty()) {
      EXPECT_EQ(ExtractRegion(c.input), c.region);
      continue;
    }
    try {
      ExtractRegion(c.input);
      ADD_FAILURE() << "no failure";
    } catch (const Error& e) {
      // Compares the whole text, so the input and the host found in it must both be reported.
      EXPECT_EQ(e.Text(),
                "{\"ErrorMsg\":\"" + c.message + "\",\"ErrorCode\":\"InvalidDomain\"}");
    }
  }
}

}  // namespace
}  // namespace xfr::cli
