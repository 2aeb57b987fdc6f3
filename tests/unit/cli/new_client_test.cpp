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
      {"https://cn-x.example", "r9", "https", "cn-x.example", "r9"},
      {"plain.host", "", "https", "plain.host", std::nullopt},
      {"https://[::1]:8443", "", "https", "[::1]:8443", std::nullopt},
      {"http://h_1.example", "", "http", "h_1.example", std::nullopt},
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

// Anything besides scheme, host and port would change every request's target
// (or carry a password along): refused before a client exists.
TEST(NewClient, RefusesAnEndpointThatIsMoreThanSchemeHostAndPort) {
  struct Case {
    std::string endpoint, why;
  } cases[] = {
      {"http://h:8080/x?y=1#", "it holds a path, a query and a fragment"},
      {"https://cn-x.example/path", "it holds a path"},
      {"http://a.b/http://c", "it holds a path"},
      {"h?verify", "it holds a query"},
      {"h#top", "it holds a fragment"},
      {"http://user:PASSW0RD@h:1", "it holds a user part"},
      {"user:PASSW0RD@h", "it holds a user part"},
      {"HTTPS://h", "its scheme is neither"},
      {"ftp://h", "its scheme is neither"},
      {"http://", "it names no host"},
      {"http://:80", "it names no host"},
      {"h:", "its port is empty"},
      {"h:http", "its port is not a number from 1 to 65535"},
      {"h:65536", "its port is not a number from 1 to 65535"},
      {"h:0", "its port is not a number from 1 to 65535"},
      {"h\r\nX-Injected: 1", "its host is not valid"},
      {"a b", "its host is not valid"},
      {"[::1", "its host is not valid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.endpoint);
    const std::string failure =
        FailureOf({.Endpoint = c.endpoint, .AccessKeySecret = "S", .AccessKeyId = "K"});
    EXPECT_NE(failure.find("\"ErrorCode\":\"InvalidDomain\""), std::string::npos) << failure;
    EXPECT_NE(failure.find("invalid endpoint"), std::string::npos) << failure;
    EXPECT_NE(failure.find(c.why), std::string::npos) << failure;
    EXPECT_EQ(failure.find("PASSW0RD"), std::string::npos) << failure;
  }
  EXPECT_NE(FailureOf({.Endpoint = "http://u:PASSW0RD@h", .AccessKeySecret = "S",
                       .AccessKeyId = "K"})
                .find("http://u:***@h"),
            std::string::npos);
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
