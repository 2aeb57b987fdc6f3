#pragma once
// The base API client: one service operation becomes one signed HTTP exchange.
// Execute merges headers and query, builds the interceptor context, lets the
// installed gateway prepare and sign the request and check the answer, and
// sends through the transport, inside the attempt loop of the retry policy.
// The good answer comes back undecoded: reading it is the service layer's.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "codec/value.h"
#include "credentials/credential.h"
#include "pipeline/retry.h"
#include "pipeline/transport.h"

namespace xfr::pipeline {

using codec::Value;

struct GlobalParameters {
  std::optional<StringMap> Headers;
  std::optional<StringMap> Queries;
};

struct ExtendsParameters {
  std::optional<StringMap> Headers;
  std::optional<StringMap> Queries;
};

struct Config {
  std::optional<std::string> AccessKeyId;
  std::optional<std::string> AccessKeySecret;
  std::optional<std::string> SecurityToken;
  std::optional<std::string> BearerToken;
  std::shared_ptr<credentials::Credential> Credential;
  std::optional<std::string> Type;  // written by Init
  std::optional<std::string> Endpoint;
  std::optional<std::string> RegionId;
  std::optional<std::string> Protocol;
  std::optional<std::string> Method;
  std::optional<std::string> Network;
  std::optional<std::string> Suffix;
  std::optional<std::string> EndpointType;
  std::optional<std::string> UserAgent;
  std::optional<int64_t> ReadTimeout;
  std::optional<int64_t> ConnectTimeout;
  std::optional<int64_t> MaxIdleConns;
  std::optional<std::string> HttpProxy;
  std::optional<std::string> HttpsProxy;
  std::optional<std::string> NoProxy;
  std::optional<std::string> Socks5Proxy;
  std::optional<std::string> Socks5NetWork;
  std::optional<std::string> Key;
  std::optional<std::string> Cert;
  std::optional<std::string> Ca;
  std::optional<std::string> SignatureVersion;
  std::optional<std::string> SignatureAlgorithm;
  std::optional<pipeline::GlobalParameters> GlobalParameters;
  std::optional<pipeline::RetryOptions> RetryOptions;
};

// Operation descriptor.
struct Params {
  std::optional<std::string> Action;
  std::optional<std::string> Version;
  std::optional<std::string> Protocol;
  std::optional<std::string> Pathname;
  std::optional<std::string> Method;
  std::optional<std::string> AuthType;
  std::optional<std::string> ReqBodyType;
  std::optional<std::string> Style;
};

struct OpenApiRequest {
  StringMap Headers;
  StringMap Query;
  std::optional<Value> Body;
  std::optional<std::string> Stream;
  StringMap HostMap;
  std::optional<std::string> EndpointOverride;
};

// Per-call options; the service client passes them all absent.
struct RuntimeOptions {
  std::optional<bool> IgnoreSSL;
  std::optional<std::string> Key;
  std::optional<std::string> Cert;
  std::optional<std::string> Ca;
  std::optional<int64_t> ReadTimeout;
  std::optional<int64_t> ConnectTimeout;
  std::optional<std::string> HttpProxy;
  std::optional<std::string> HttpsProxy;
  std::optional<std::string> NoProxy;
  std::optional<int64_t> MaxIdleConns;
  std::optional<std::string> Socks5Proxy;
  std::optional<std::string> Socks5NetWork;
  std::optional<pipeline::ExtendsParameters> ExtendsParameters;
};

struct InterceptorContextRequest {
  StringMap Headers;
  StringMap Query;
  std::optional<Value> Body;
  std::optional<std::string> Stream;  // the encoded request body
  StringMap HostMap;
  std::optional<std::string> Pathname;
  std::optional<std::string> ProductId;
  std::optional<std::string> Action;
  std::optional<std::string> Version;
  std::optional<std::string> Protocol;
  std::optional<std::string> Method;
  std::optional<std::string> AuthType;
  std::optional<std::string> ReqBodyType;
  std::optional<std::string> Style;
  std::shared_ptr<credentials::Credential> Credential;
  std::optional<std::string> SignatureVersion;
  std::optional<std::string> SignatureAlgorithm;
  std::optional<std::string> UserAgent;
};

struct InterceptorContextConfiguration {
  std::optional<std::string> RegionId;
  std::optional<std::string> Endpoint;
  std::optional<std::string> EndpointRule;
  std::optional<StringMap> EndpointMap;
  std::optional<std::string> EndpointType;
  std::optional<std::string> Network;
  std::optional<std::string> Suffix;
};

struct InterceptorContextResponse {
  std::optional<int> StatusCode;
  std::map<std::string, std::string> Headers;
  std::optional<std::string> Body;  // absent: the answer had no body stream
};

struct InterceptorContext {
  InterceptorContextRequest Request;
  InterceptorContextConfiguration Configuration;
  InterceptorContextResponse Response;
};

struct AttributeMap {
  std::map<std::string, Value> Attributes;
  StringMap Key;
};

// The gateway. Each operation throws its failure.
class ClientInterface {
 public:
  virtual ~ClientInterface() = default;
  virtual void ModifyConfiguration(InterceptorContext& context, AttributeMap& attributes) = 0;
  virtual void ModifyRequest(InterceptorContext& context, AttributeMap& attributes) = 0;
  virtual void ModifyResponse(InterceptorContext& context, AttributeMap& attributes) = 0;
};

// Merges dictionaries left to right: a later entry wins, absent values are dropped.
StringMap MergeMaps(std::initializer_list<const StringMap*> maps);

// "KestrelCloud (<os>; <arch>) cpp/<compiler version> Core/0.01 XfrPipeline/2",
// computed once.
const std::string& DefaultUserAgent();

// A good answer (a status the gateway let through), as it came: its text is
// read into the operation's record by the service layer.
struct Answer {
  int StatusCode = 0;
  std::map<std::string, std::string> Headers;  // lower-case names
  std::string Body;
};

class ApiClient {
 public:
  ApiClient() = default;
  virtual ~ApiClient() = default;

  // Throws ClientError "ParameterMissing" for an absent config and the
  // credential factory's failures unchanged. Writes config->Type.
  void Init(Config* config);

  // The answer of the first attempt that the gateway lets through; throws
  // the last failure when no attempt succeeds.
  Answer Execute(const Params& params, const OpenApiRequest& request,
                 const RuntimeOptions& runtime);

  // Where requests go (the process-wide libcurl transport unless replaced).
  void SetTransport(Transport* transport) { transport_ = transport; }
  // Sleeps between attempts; replaceable so the loop can be checked without waiting.
  void SetSleeper(std::function<void(int64_t milliseconds)> sleeper) {
    sleeper_ = std::move(sleeper);
  }

  std::optional<bool> DisableSDKError;
  std::optional<std::string> Endpoint;
  std::optional<std::string> RegionId;
  std::optional<std::string> Protocol;
  std::optional<std::string> Method;
  std::optional<std::string> UserAgent;
  std::optional<std::string> EndpointRule;
  std::optional<StringMap> EndpointMap;
  std::optional<std::string> Suffix;
  std::optional<int64_t> ReadTimeout;
  std::optional<int64_t> ConnectTimeout;
  std::optional<std::string> HttpProxy;
  std::optional<std::string> HttpsProxy;
  std::optional<std::string> Socks5Proxy;
  std::optional<std::string> Socks5NetWork;
  std::optional<std::string> NoProxy;
  std::optional<std::string> Network;
  std::optional<std::string> ProductId;
  std::optional<int64_t> MaxIdleConns;
  std::optional<std::string> EndpointType;
  std::shared_ptr<credentials::Credential> Credential;
  std::optional<std::string> SignatureVersion;
  std::optional<std::string> SignatureAlgorithm;
  std::optional<StringMap> Headers;  // extra headers, taken by the first attempt
  std::shared_ptr<ClientInterface> Spi;
  std::optional<pipeline::GlobalParameters> GlobalParameters;
  std::optional<std::string> Key;
  std::optional<std::string> Cert;
  std::optional<std::string> Ca;
  std::optional<pipeline::RetryOptions> RetryOptions;
  std::optional<pipeline::AttributeMap> AttributeMap;

 private:
  Transport* transport_ = nullptr;
  std::function<void(int64_t milliseconds)> sleeper_;
};

}  // namespace xfr::pipeline
