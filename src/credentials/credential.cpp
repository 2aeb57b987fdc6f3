/*
 * Turns the client's configuration into the Credential object that requests are signed with.
 * NewCredential picks a builder by the type name; the builder fills empty values from the
 * environment, refuses what is still empty and makes a provider holding fixed strings.
 * CredentialsProviderWrap then answers its key and token getters by asking that provider for a
 * whole Credentials and picking one field. A bearer token takes a shorter way, with neither
 * builder nor provider.
 */
#include "credentials/credential.h"

#include <cstdlib>

#include "core/error.h"

namespace xfr::credentials {
namespace {

// A value given by the caller wins over the variable. getenv returns null for an unset variable,
// which a std::string cannot be built from, so unset and set-but-empty both come back as an empty
// string for the caller to refuse.
std::string FromEnvIfEmpty(std::string value, const char* var) {
  if (!value.empty()) return value;
  const char* env = std::getenv(var);
  return env ? std::string(env) : std::string();
}

// Replaces both strings in place with their final values. The id is settled first, so when both
// are missing the failure names the id.
void RequireKeyPair(std::string& id, std::string& secret) {
  id = FromEnvIfEmpty(std::move(id), "KESTREL_CLOUD_ACCESS_KEY_ID");
  if (id.empty()) throw Error("the access key id is empty");
  secret = FromEnvIfEmpty(std::move(secret), "KESTREL_CLOUD_ACCESS_KEY_SECRET");
  if (secret.empty()) throw Error("the access key secret is empty");
}

}  // namespace

Credentials StaticAKCredentialsProvider::GetCredentials() const {
  // The empty token is what makes the request preparation leave out its security token header.
  return {access_key_id_, access_key_secret_, "", GetProviderName()};
}

Credentials StaticSTSCredentialsProvider::GetCredentials() const {
  return {access_key_id_, access_key_secret_, security_token_, GetProviderName()};
}

StaticAKCredentialsProviderBuilder& StaticAKCredentialsProviderBuilder::WithAccessKeyId(
    std::string v) {
  AccessKeyId = std::move(v);
  return *this;
}
StaticAKCredentialsProviderBuilder& StaticAKCredentialsProviderBuilder::WithAccessKeySecret(
    std::string v) {
  AccessKeySecret = std::move(v);
  return *this;
}
std::shared_ptr<StaticAKCredentialsProvider> StaticAKCredentialsProviderBuilder::Build() const {
  // Works on copies, so values taken from the environment never land in the builder, and a later
  // Build reads the variables again for fields left empty.
  std::string id = AccessKeyId, secret = AccessKeySecret;
  RequireKeyPair(id, secret);
  return std::make_shared<StaticAKCredentialsProvider>(std::move(id), std::move(secret));
}

StaticSTSCredentialsProviderBuilder& StaticSTSCredentialsProviderBuilder::WithAccessKeyId(
    std::string v) {
  AccessKeyId = std::move(v);
  return *this;
}
StaticSTSCredentialsProviderBuilder& StaticSTSCredentialsProviderBuilder::WithAccessKeySecret(
    std::string v) {
  AccessKeySecret = std::move(v);
  return *this;
}
StaticSTSCredentialsProviderBuilder& StaticSTSCredentialsProviderBuilder::WithSecurityToken(
    std::string v) {
  SecurityToken = std::move(v);
  return *this;
}
std::shared_ptr<StaticSTSCredentialsProvider> StaticSTSCredentialsProviderBuilder::Build()
    const {
  std::string id = AccessKeyId, secret = AccessKeySecret;
  RequireKeyPair(id, secret);
  std::string token = FromEnvIfEmpty(SecurityToken, "KESTREL_CLOUD_SECURITY_TOKEN");
  if (token.empty()) throw Error("the security token is empty");
  return std::make_shared<StaticSTSCredentialsProvider>(std::move(id), std::move(secret),
                                                        std::move(token));
}

std::optional<std::string> CredentialsProviderWrap::GetAccessKeyId() const {
  return provider_->GetCredentials().AccessKeyId;
}
std::optional<std::string> CredentialsProviderWrap::GetAccessKeySecret() const {
  return provider_->GetCredentials().AccessKeySecret;
}
std::optional<std::string> CredentialsProviderWrap::GetSecurityToken() const {
  return provider_->GetCredentials().SecurityToken;
}

std::shared_ptr<Credential> NewCredential(const Config* config) {
  if (config == nullptr) {
    throw Error("the default credential chain is not available in this program");
  }
  // An absent type becomes the empty string, which matches no branch and ends at the last throw.
  const std::string type = config->Type.value_or("");
  if (type == "access_key") {
    auto provider = StaticAKCredentialsProviderBuilder{}
                        .WithAccessKeyId(config->AccessKeyId.value_or(""))
                        .WithAccessKeySecret(config->AccessKeySecret.value_or(""))
                        .Build();
    return std::make_shared<CredentialsProviderWrap>("access_key", std::move(provider));
  }
  if (type == "sts") {
    auto provider = StaticSTSCredentialsProviderBuilder{}
                        .WithAccessKeyId(config->AccessKeyId.value_or(""))
                        .WithAccessKeySecret(config->AccessKeySecret.value_or(""))
                        .WithSecurityToken(config->SecurityToken.value_or(""))
                        .Build();
    return std::make_shared<CredentialsProviderWrap>("sts", std::move(provider));
  }
  if (type == "bearer") {
    // Unlike the key types, an empty bearer token has no environment variable to fall back on.
    if (config->BearerToken.value_or("").empty()) throw Error("BearerToken cannot be empty");
    return std::make_shared<BearerTokenCredential>(*config->BearerToken);
  }
  // The commas around both sides make only whole names match: "role_arn" is found, while "role" is
  // not and gets the invalid type failure below.
  if (!type.empty() && ("," + std::string(kSupportedTypes) + ",").find("," + type + ",") !=
                           std::string::npos) {
    // Role, key-pair and URL sources need a token service this program never calls.
    throw Error("credential type " + type + " is not available in this program");
  }
  throw Error("invalid type option, support: " + std::string(kSupportedTypes));
}

}  // namespace xfr::credentials
