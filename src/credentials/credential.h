#pragma once
// Credential sources. The request preparation never sees raw key strings: it
// asks a Credential for the key id, secret and token every time it signs, so a
// refreshing source could be slotted in without touching the signer.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace xfr::credentials {

// What the client initialisation hands to NewCredential.
struct Config {
  std::optional<std::string> Type;
  std::optional<std::string> AccessKeyId;
  std::optional<std::string> AccessKeySecret;
  std::optional<std::string> SecurityToken;
  std::optional<std::string> BearerToken;
};

// What a provider yields.
struct Credentials {
  std::string AccessKeyId;
  std::string AccessKeySecret;
  std::string SecurityToken;
  std::string ProviderName;
};

class CredentialsProvider {
 public:
  virtual ~CredentialsProvider() = default;
  virtual Credentials GetCredentials() const = 0;
  virtual std::string GetProviderName() const = 0;
};

// Fixed key pair ("static_ak").
class StaticAKCredentialsProvider : public CredentialsProvider {
 public:
  StaticAKCredentialsProvider(std::string id, std::string secret)
      : access_key_id_(std::move(id)), access_key_secret_(std::move(secret)) {}
  Credentials GetCredentials() const override;
  std::string GetProviderName() const override { return "static_ak"; }

 private:
  std::string access_key_id_;
  std::string access_key_secret_;
};

// Fixed key pair with a session token ("static_sts").
class StaticSTSCredentialsProvider : public CredentialsProvider {
 public:
  StaticSTSCredentialsProvider(std::string id, std::string secret, std::string token)
      : access_key_id_(std::move(id)),
        access_key_secret_(std::move(secret)),
        security_token_(std::move(token)) {}
  Credentials GetCredentials() const override;
  std::string GetProviderName() const override { return "static_sts"; }

 private:
  std::string access_key_id_;
  std::string access_key_secret_;
  std::string security_token_;
};

// Empty values fall back to KESTREL_CLOUD_ACCESS_KEY_ID / _SECRET; Build throws
// xfr::Error when one stays empty.
struct StaticAKCredentialsProviderBuilder {
  std::string AccessKeyId;
  std::string AccessKeySecret;
  StaticAKCredentialsProviderBuilder& WithAccessKeyId(std::string v);
  StaticAKCredentialsProviderBuilder& WithAccessKeySecret(std::string v);
  std::shared_ptr<StaticAKCredentialsProvider> Build() const;
};

// As above, plus KESTREL_CLOUD_SECURITY_TOKEN for an empty token.
struct StaticSTSCredentialsProviderBuilder {
  std::string AccessKeyId;
  std::string AccessKeySecret;
  std::string SecurityToken;
  StaticSTSCredentialsProviderBuilder& WithAccessKeyId(std::string v);
  StaticSTSCredentialsProviderBuilder& WithAccessKeySecret(std::string v);
  StaticSTSCredentialsProviderBuilder& WithSecurityToken(std::string v);
  std::shared_ptr<StaticSTSCredentialsProvider> Build() const;
};

// The interface the signer uses. Failures are thrown as xfr::Error.
class Credential {
 public:
  virtual ~Credential() = default;
  virtual std::optional<std::string> GetAccessKeyId() const = 0;
  virtual std::optional<std::string> GetAccessKeySecret() const = 0;
  virtual std::optional<std::string> GetSecurityToken() const = 0;
  virtual std::optional<std::string> GetBearerToken() const = 0;
  virtual std::string GetType() const = 0;
  virtual Credentials GetCredential() const = 0;
};

// The credential object that wraps a provider under a type name.
class CredentialsProviderWrap : public Credential {
 public:
  CredentialsProviderWrap(std::string type_name, std::shared_ptr<CredentialsProvider> provider)
      : type_name_(std::move(type_name)), provider_(std::move(provider)) {}
  std::optional<std::string> GetAccessKeyId() const override;
  std::optional<std::string> GetAccessKeySecret() const override;
  std::optional<std::string> GetSecurityToken() const override;
  std::optional<std::string> GetBearerToken() const override { return std::string(); }
  std::string GetType() const override { return type_name_; }
  Credentials GetCredential() const override { return provider_->GetCredentials(); }

 private:
  std::string type_name_;
  std::shared_ptr<CredentialsProvider> provider_;
};

// A bearer token only; it has no key pair.
class BearerTokenCredential : public Credential {
 public:
  explicit BearerTokenCredential(std::string token) : token_(std::move(token)) {}
  std::optional<std::string> GetAccessKeyId() const override { return std::string(); }
  std::optional<std::string> GetAccessKeySecret() const override { return std::string(); }
  std::optional<std::string> GetSecurityToken() const override { return std::string(); }
  std::optional<std::string> GetBearerToken() const override { return token_; }
  std::string GetType() const override { return "bearer"; }
  Credentials GetCredential() const override { return {"", "", "", "bearer"}; }

 private:
  std::string token_;
};

// The type values the factory knows, in the order its failure text lists them.
inline constexpr std::string_view kSupportedTypes =
    "access_key,sts,instance_role,role_arn,rsa_key_pair,bearer,oidc_role_arn,credentials_uri";

// The credential factory. `config` absent would select the default chain, which
// this program never uses and does not build; every refusal is an xfr::Error.
std::shared_ptr<Credential> NewCredential(const Config* config);

}  // namespace xfr::credentials
