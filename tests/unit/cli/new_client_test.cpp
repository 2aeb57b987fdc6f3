#include <gtest/gtest.h>

#include "cli/client_factory.h"
#include "core/error.h"
#include "support/fake_context.h"

namespace xfr::cli {
namespace {

using testing::Tagged;

std::string FailureOf(const BaseOptions& o) {
  try {
    NewClient(o);
  } catch (const Error& e) {
    return e.Text();
  }
  return "<no failure>";
}

TEST(NewClient, RefusesMissingSettingsInOrder) {
  struct Case {
    BaseOptions options;
    std::string failure;
  } cases[] = {
      {{}, Tagged("accessId is empty", "EmptyAccessId")},
      {{.Endpoint = "e", .AccessKeySecret = "S"}, Tagged("accessId is empty", "EmptyAccessId")},
      {{.Endpoint = "e", .AccessKeyId = "K"}, Tagged("accessSecret is empty", "EmptyAccessSecret")},
      {{.AccessKeySecret = "S", .AccessKeyId = "K"}, Tagged("endpoint is empty", "EmptyDomain")},
  };
  for (const auto& c : cases) EXPECT_EQ(FailureOf(c.options), c.failure);
}

TEST(NewClient, SchemeChoosesProtocolAndIsRemoved) {
  struct Case {
    std::string endpoint, region;
    std::string protocol, host;
    std::optional<std::string> client_region;
  } cases[] = {
      {"http://h.example:8080", "", "http", "h.example:8080", std::nullopt},
      {"https://cn-x.example/path", "r9", "https", "cn-x.example/path", "r9"},
      {"HTTPS://h", "", "https", "HTTPS://h", std::nullopt},
      {"plain.host", "", "https", "plain.host", std::nullopt},
      {"http://a.b/http://c", "", "http", "a.b/c", std::nullopt},
  };
  for (const auto& c : cases) {
    BaseOptions o{.Endpoint = c.endpoint, .AccessKeySecret = "S", .AccessKeyId = "K",
                  .RegionId = c.region};
    auto client = NewClient(o);
    EXPECT_EQ(client->Protocol, c.protocol) << c.endpoint;
    EXPECT_EQ(client->Endpoint, c.host) << c.endpoint;
    EXPECT_EQ(client->RegionId, c.client_region) << c.endpoint;
    EXPECT_EQ(client->ProductId, "vdl-xfr");
    EXPECT_EQ(client->EndpointRule, "");
    ASSERT_NE(client->Credential, nullptr);
    EXPECT_EQ(client->Credential->GetAccessKeyId(), "K");
    EXPECT_EQ(client->Credential->GetAccessKeySecret(), "S");
  }
}

TEST(NewClient, RetriesOnlyWhenXfrMaxAttemptsAsksForThem) {
  const BaseOptions o{.Endpoint = "e", .AccessKeySecret = "S", .AccessKeyId = "K"};
  unsetenv("XFR_MAX_ATTEMPTS");
  EXPECT_FALSE(NewClient(o)->RetryOptions);  // the one attempt of every request
  setenv("XFR_MAX_ATTEMPTS", "4", 1);
  auto client = NewClient(o);
  ASSERT_TRUE(client->RetryOptions);
  EXPECT_EQ(client->RetryOptions->RetryCondition.at(0).MaxAttempts, 4);
  setenv("XFR_MAX_ATTEMPTS", "many", 1);
  EXPECT_EQ(FailureOf(o), Tagged("XFR_MAX_ATTEMPTS must be a whole number of attempts from 1 to "
                                 "10, not \\\"many\\\"",
                                 "InvalidArgument"));
  unsetenv("XFR_MAX_ATTEMPTS");
}

}  // namespace
}  // namespace xfr::cli
