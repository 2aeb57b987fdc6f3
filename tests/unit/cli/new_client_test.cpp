/*
 * Checks how a client is built from command-line options and the environment. Missing values,
 * endpoints with extra parts and control characters are refused with an Error whose JSON text
 * carries an ErrorCode; accepted settings end up in the client's protocol, host, region and
 * credential. FailureOf turns either outcome into a string, so tables can compare refusals
 * directly. Environment variables are process-wide state, so the tests that set them also unset
 * them. Region extraction is tested on its own and accepts a path, which the client refuses.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cli/client_factory.h"
#include "core/error.h"
#include "support/fake_context.h"
#include "support/process_env.h"

namespace xfr::cli {
namespace {

using testing::Tagged;

// Runs NewClient only for its refusal; a client that is built is dropped at once. The marker
// returned on success is not JSON, so a case that unexpectedly succeeds cannot match an expected
// failure. Exceptions other than Error escape to the test.
std::string FailureOf(const BaseOptions& o) {
  try {
    NewClient(o);
  } catch (const Error& e) {
    return e.Text();
  }
  return "<no failure>";
}

// Empty options lack all three settings yet report only the key id, which shows the order: key id,
// then secret, then endpoint.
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
  // An endpoint without a scheme gets https. An empty region option becomes an absent RegionId,
  // not an empty string.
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
    // ASSERT and not EXPECT, because the next lines dereference the pointer.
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
  // The refused endpoint is still quoted, with the user name kept and the password replaced by
  // ***.
  EXPECT_NE(FailureOf({.Endpoint = "http://u:PASSW0RD@h", .AccessKeySecret = "S",
                       .AccessKeyId = "K"})
                .find("http://u:***@h"),
            std::string::npos);
}

// A line break in a setting would reach the wire inside a header (or the
// path): refused before a client exists, naming the setting and never quoting
// a value, since two of them are secrets.
TEST(NewClient, RefusesControlCharactersInEverySetting) {
  // A recognisable marker placed before the bad character, so the last check in the loop would
  // find it if a message quoted the value.
  const std::string secret = "SECRET-VALUE";
  // Must be acceptable as a whole, since each case spoils one field of a copy. The check before
  // the loop proves this, so a later failure comes from the spoiled field alone.
  const BaseOptions good{.Endpoint = "http://127.0.0.1:9", .Userid = "1",
                         .AccessKeySecret = "S", .AccessKeyId = "K", .RegionId = "r1"};
  struct Case {
    std::string what;
    // The key secret row appends its NUL through the counted std::string constructor, because a
    // NUL inside a plain literal would end the text when it is converted to a string.
    std::function<void(BaseOptions&)> spoil;
    std::string message;
  } cases[] = {
      {"key id", [&](BaseOptions& o) { o.AccessKeyId = secret + "\r\nX-Injected: 1"; },
       "invalid access key id (--access-key-id, AccessKeyId, XFR_ACCESSKEYID): it holds the "
       "control character 0x0D, which no request may carry"},
      {"key secret", [&](BaseOptions& o) { o.AccessKeySecret = secret + std::string(1, '\0'); },
       "invalid access key secret (--access-key-secret, AccessKeySecret, XFR_ACCESSKEYSECRET): it "
       "holds the control character 0x00"},
      {"user id", [](BaseOptions& o) { o.Userid = "1\nX-Injected: 1"; },
       "invalid user id (--userid, Userid, XFR_USERID): it holds the control character 0x0A"},
      {"region id", [](BaseOptions& o) { o.RegionId = "r1\t"; },
       "invalid region id (--regionid): it holds the control character 0x09"},
      {"DEL", [](BaseOptions& o) { o.RegionId = "r\x7f"; },
       "invalid region id (--regionid): it holds the control character 0x7F"},
  };
  ASSERT_EQ(FailureOf(good), "<no failure>");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BaseOptions o = good;
    c.spoil(o);
    const std::string failure = FailureOf(o);
    EXPECT_NE(failure.find("\"ErrorCode\":\"InvalidArgument\""), std::string::npos) << failure;
    EXPECT_NE(failure.find(c.message), std::string::npos) << failure;
    EXPECT_EQ(failure.find(secret), std::string::npos) << failure;
  }
}

TEST(NewClient, RefusesControlCharactersInTheUserAgent) {
  const BaseOptions o{.Endpoint = "e", .AccessKeySecret = "S", .AccessKeyId = "K"};
  setenv("KESTREL_CLOUD_USER_AGENT", "tool/1\r\nX-Injected: 1", 1);
  const std::string failure = FailureOf(o);
  // Cleared right after the call, before the comparison, so the bad value does not reach the later
  // clients in this process.
  unsetenv("KESTREL_CLOUD_USER_AGENT");
  EXPECT_EQ(failure, Tagged("KESTREL_CLOUD_USER_AGENT holds the control character 0x0D, which no "
                            "request header may carry",
                            "InvalidArgument"));
  setenv("KESTREL_CLOUD_USER_AGENT", "tool/1 (linux)", 1);
  EXPECT_EQ(NewClient(o)->UserAgent, "tool/1 (linux)");
  unsetenv("KESTREL_CLOUD_USER_AGENT");
}

TEST(NewClient, RetriesOnlyWhenXfrMaxAttemptsAsksForThem) {
  const BaseOptions o{.Endpoint = "e", .AccessKeySecret = "S", .AccessKeyId = "K"};
  // Removes a value inherited from the shell, which would otherwise decide the default case.
  unsetenv("XFR_MAX_ATTEMPTS");
  EXPECT_FALSE(NewClient(o)->RetryOptions);  // the one attempt of every request
  setenv("XFR_MAX_ATTEMPTS", "4", 1);
  auto client = NewClient(o);
  ASSERT_TRUE(client->RetryOptions);
  EXPECT_EQ(client->RetryOptions->RetryCondition.at(0).MaxAttempts, 4);
  setenv("XFR_MAX_ATTEMPTS", "many", 1);
  // The quotes around the bad value are escaped because the message sits inside a JSON string.
  EXPECT_EQ(FailureOf(o), Tagged("XFR_MAX_ATTEMPTS must be a whole number of attempts from 1 to "
                                 "10, not \\\"many\\\"",
                                 "InvalidArgument"));
  unsetenv("XFR_MAX_ATTEMPTS");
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
      EXPECT_EQ(e.Text(),
                "{\"ErrorMsg\":\"" + c.message + "\",\"ErrorCode\":\"InvalidDomain\"}");
    }
  }
}

}  // namespace
}  // namespace xfr::cli
