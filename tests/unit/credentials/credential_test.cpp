#include "credentials/credential.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/error.h"
#include "support/process_env.h"

namespace xfr::credentials {
namespace {

// The fallback variables are cleared before and after each test that reads them.
struct CleanEnv {
  CleanEnv() { Clear(); }
  ~CleanEnv() { Clear(); }
  static void Clear() {
    unsetenv("KESTREL_CLOUD_ACCESS_KEY_ID");
    unsetenv("KESTREL_CLOUD_ACCESS_KEY_SECRET");
    unsetenv("KESTREL_CLOUD_SECURITY_TOKEN");
  }
};

std::string FailureOf(const Config& c) {
  try {
    NewCredential(&c);
  } catch (const Error& e) {
    return e.Text();
  }
  return "<no failure>";
}

TEST(NewCredential, AccessKeyAndTokenKinds) {
  CleanEnv env;
  Config ak{.Type = "access_key", .AccessKeyId = "K", .AccessKeySecret = "S"};
  auto cred = NewCredential(&ak);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(cred->GetAccessKeyId(), "K");
    EXPECT_EQ(cred->GetAccessKeySecret(), "S");
    EXPECT_EQ(cred->GetSecurityToken(), "");
  }
  EXPECT_EQ(cred->GetType(), "access_key");
  EXPECT_EQ(cred->GetCredential().ProviderName, "static_ak");

  Config sts{.Type = "sts", .AccessKeyId = "K", .AccessKeySecret = "S", .SecurityToken = "T"};
  auto tok = NewCredential(&sts);
  EXPECT_EQ(tok->GetSecurityToken(), "T");
  EXPECT_EQ(tok->GetType(), "sts");
  EXPECT_EQ(tok->GetCredential().ProviderName, "static_sts");

  Config bearer{.Type = "bearer", .BearerToken = "B"};
  EXPECT_EQ(NewCredential(&bearer)->GetBearerToken(), "B");
}

TEST(NewCredential, FailureTexts) {
  CleanEnv env;
  const std::string invalid =
      "invalid type option, support: access_key,sts,instance_role,role_arn,rsa_key_pair,"
      "bearer,oidc_role_arn,credentials_uri";
  struct Case {
    Config config;
    std::string failure;
  } cases[] = {
      {{}, invalid},
      {{.Type = "Access_Key", .AccessKeyId = "K", .AccessKeySecret = "S"}, invalid},
      {{.Type = "bearer"}, "BearerToken cannot be empty"},
      {{.Type = "bearer", .BearerToken = ""}, "BearerToken cannot be empty"},
      {{.Type = "access_key", .AccessKeySecret = "S"}, "the access key id is empty"},
      {{.Type = "access_key", .AccessKeyId = "K"}, "the access key secret is empty"},
      {{.Type = "sts", .AccessKeyId = "K", .AccessKeySecret = "S"}, "the security token is empty"},
  };
  for (const auto& c : cases) EXPECT_EQ(FailureOf(c.config), c.failure);
  Config role{.Type = "oidc_role_arn"};
  EXPECT_NE(FailureOf(role).find("not available"), std::string::npos);
}

TEST(NewCredential, EmptyValuesFallBackToEnvironment) {
  CleanEnv env;
  setenv("KESTREL_CLOUD_ACCESS_KEY_ID", "EK", 1);
  setenv("KESTREL_CLOUD_ACCESS_KEY_SECRET", "ES", 1);
  setenv("KESTREL_CLOUD_SECURITY_TOKEN", "ET", 1);
  Config given{.Type = "access_key", .AccessKeyId = "K", .AccessKeySecret = ""};
  auto cred = NewCredential(&given);
  EXPECT_EQ(cred->GetAccessKeyId(), "K");
  EXPECT_EQ(cred->GetAccessKeySecret(), "ES");
  Config sts{.Type = "sts"};
  EXPECT_EQ(NewCredential(&sts)->GetSecurityToken(), "ET");
}

}  // namespace
}  // namespace xfr::credentials
