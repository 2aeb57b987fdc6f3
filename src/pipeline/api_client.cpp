/*
 * Turns one API call into HTTP attempts and either a decoded answer or an exception. Init copies a
 * Config into the client once, choosing the credential and user agent, and Execute then reads
 * those members on every call. Each attempt builds a fresh context, passes it through the Spi
 * hooks, sends the result over the transport and lets the last hook read the answer. A failure is
 * caught, reduced by AsSeenByPolicy to what the retry policy should judge, and fed back into the
 * loop condition. The original exception is kept separately for the caller.
 */
#include "pipeline/api_client.h"

#include <absl/time/clock.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/error.h"
#include "pipeline/invalid_argument.h"
#include "pipeline/sdk_error.h"
#include "pipeline/transport_curl.h"

namespace xfr::pipeline {
namespace {

// Defaulting rule: the first value when present and not its type's zero value.
template <class T>
std::optional<T> Prefer(const std::optional<T>& first, const std::optional<T>& second) {
  // An explicit zero counts as unset: a call's ReadTimeout of 0 with 5000 on the client yields
  // 5000. The result always holds a value, T{} when both sides are absent.
  if (first && *first != T{}) return first;
  if (second) return second;
  return T{};
}

constexpr const char* OsName() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "darwin";
#else
  // Every platform other than Windows and Apple's is reported as linux.
  return "linux";
#endif
}

constexpr const char* ArchName() {
#if defined(__x86_64__) || defined(_M_X64)
  return "amd64";
#elif defined(__aarch64__)
  return "arm64";
#elif defined(__i386__)
  return "386";
#else
  return "unknown";
#endif
}

// Clang defines __GNUC__ as well, so its own macro has to be tested first.
std::string CompilerVersion() {
#if defined(__clang__)
  return std::to_string(__clang_major__) + "." + std::to_string(__clang_minor__) + "." +
         std::to_string(__clang_patchlevel__);
#elif defined(__GNUC__)
  return std::to_string(__GNUC__) + "." + std::to_string(__GNUC_MINOR__) + "." +
         std::to_string(__GNUC_PATCHLEVEL__);
#else
  return "0";
#endif
}

void SleepMilliseconds(int64_t ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// What the retry policy is shown of a failed attempt. A failure that is a
// BaseError speaks for itself; a connection failure and a failed answer are
// described (name, status, the service's code, Retry-After); anything else
// (preparing, signing, decoding a good answer) is shown as it is and so is
// never retried.
std::exception_ptr AsSeenByPolicy(std::exception_ptr failure, const Response* answer) {
  // An exception_ptr cannot be inspected directly, so the failure is rethrown here and sorted by
  // the first handler that matches. `answer` is null when the attempt failed before the transport
  // returned.
  try {
    std::rethrow_exception(failure);
  } catch (const BaseError&) {
    return failure;
  } catch (const ConnectionError& e) {
    // With an answer in hand the failure arose after the exchange, so it is not presented as a
    // connection failure.
    if (answer) return failure;
    return std::make_exception_ptr(AttemptFailure(e.Text(), "ConnectionError"));
  } catch (const Error& e) {
    // A 200 whose processing threw is passed on unchanged, while a 503 becomes a ServiceError
    // description carrying its status.
    if (!answer || answer->StatusCode < 400) return failure;
    AttemptFailure seen(e.Text(), "ServiceError");
    seen.StatusCode = answer->StatusCode;
    if (auto* sdk = dynamic_cast<const SDKError*>(&e)) seen.Code = sdk->Code;
    if (auto it = answer->Headers.find("retry-after"); it != answer->Headers.end())
      seen.RetryAfter = RetryAfterMillis(it->second, absl::Now());
    return std::make_exception_ptr(std::move(seen));
  } catch (...) {
    return failure;
  }
}

}  // namespace

// Later maps override earlier ones key by key. A key without a value is skipped, so it neither
// appears in the result nor erases a value set by an earlier map. Null map pointers are allowed.
StringMap MergeMaps(std::initializer_list<const StringMap*> maps) {
  StringMap out;
  for (const StringMap* m : maps) {
    if (m == nullptr) continue;
    for (const auto& [k, v] : *m) {
      if (v) out[k] = v;
    }
  }
  return out;
}

const std::string& DefaultUserAgent() {
  static const std::string ua = std::string("KestrelCloud (") + OsName() + "; " + ArchName() +
                                ") cpp/" + CompilerVersion() + " Core/0.01 XfrPipeline/2";
  return ua;
}

// Credential sources are tried in order: a complete key pair, then a bearer token, then a
// ready-made credential object. A key id without its secret falls through to the next source, and
// when none applies the client's present Credential stays.
void ApiClient::Init(Config* config) {
  if (config == nullptr) {
    ClientError e;
    e.Code = "ParameterMissing";
    e.Message = "'config' can not be unset";
    throw e;
  }
  const std::string id = config->AccessKeyId.value_or("");
  const std::string secret = config->AccessKeySecret.value_or("");
  if (!id.empty() && !secret.empty()) {
    // This writes the chosen type back into the caller's Config; a non-empty security token makes
    // it "sts".
    config->Type = config->SecurityToken.value_or("").empty() ? "access_key" : "sts";
    credentials::Config cc;
    cc.Type = config->Type;
    cc.AccessKeyId = id;
    cc.AccessKeySecret = secret;
    cc.SecurityToken = config->SecurityToken;
    Credential = credentials::NewCredential(&cc);
  } else if (!config->BearerToken.value_or("").empty()) {
    credentials::Config cc;
    cc.Type = "bearer";
    cc.BearerToken = config->BearerToken;
    Credential = credentials::NewCredential(&cc);
  } else if (config->Credential) {
    Credential = config->Credential;
  }

  // A configured user agent, even an empty one, keeps the environment variable from being read.
  if (!config->UserAgent) {
    const char* env = std::getenv("KESTREL_CLOUD_USER_AGENT");
    UserAgent = env ? std::string(env) : std::string();
  } else {
    UserAgent = config->UserAgent;
  }
  // The text ends up in the User-Agent header of every request: a line break
  // in it would start a header of its own.
  if (auto c = FirstControlCharacter(UserAgent.value_or(""))) {
    throw InvalidArgument(std::string(config->UserAgent ? "the configured user agent"
                                                        : "KESTREL_CLOUD_USER_AGENT") +
                          " holds the control character " + ByteName(*c) +
                          ", which no request header may carry");
  }

  // These are plain overwrites: a field unset in `config` also replaces whatever the client held
  // before.
  Endpoint = config->Endpoint;
  EndpointType = config->EndpointType;
  Network = config->Network;
  Suffix = config->Suffix;
  Protocol = config->Protocol;
  Method = config->Method;
  RegionId = config->RegionId;
  ReadTimeout = config->ReadTimeout;
  ConnectTimeout = config->ConnectTimeout;
  HttpProxy = config->HttpProxy;
  HttpsProxy = config->HttpsProxy;
  NoProxy = config->NoProxy;
  Socks5Proxy = config->Socks5Proxy;
  Socks5NetWork = config->Socks5NetWork;
  MaxIdleConns = config->MaxIdleConns;
  SignatureVersion = config->SignatureVersion;
  SignatureAlgorithm = config->SignatureAlgorithm;
  GlobalParameters = config->GlobalParameters;
  Key = config->Key;
  Cert = config->Cert;
  Ca = config->Ca;
  RetryOptions = config->RetryOptions;
}

Answer ApiClient::Execute(const Params& params, const OpenApiRequest& request,
                         const RuntimeOptions& runtime) {
  RuntimeObject rt;
  // Settings given for this call win over the client's, by the rule of Prefer. RetryOptions below
  // come from the client alone.
  rt.Key = Prefer(runtime.Key, Key);
  rt.Cert = Prefer(runtime.Cert, Cert);
  rt.Ca = Prefer(runtime.Ca, Ca);
  rt.HttpProxy = Prefer(runtime.HttpProxy, HttpProxy);
  rt.HttpsProxy = Prefer(runtime.HttpsProxy, HttpsProxy);
  rt.NoProxy = Prefer(runtime.NoProxy, NoProxy);
  rt.Socks5Proxy = Prefer(runtime.Socks5Proxy, Socks5Proxy);
  rt.Socks5NetWork = Prefer(runtime.Socks5NetWork, Socks5NetWork);
  rt.ReadTimeout = Prefer(runtime.ReadTimeout, ReadTimeout);
  rt.ConnectTimeout = Prefer(runtime.ConnectTimeout, ConnectTimeout);
  rt.MaxIdleConns = Prefer(runtime.MaxIdleConns, MaxIdleConns);
  rt.RetryOptions = RetryOptions;
  rt.IgnoreSSL = runtime.IgnoreSSL.value_or(false);
  // Points into `rt`, which outlives the loop; null when no retry options are set.
  const pipeline::RetryOptions* retry = rt.RetryOptions ? &*rt.RetryOptions : nullptr;

  Transport& transport = transport_ ? *transport_ : DefaultTransport();
  const std::function<void(int64_t)> sleep =
      sleeper_ ? sleeper_ : std::function<void(int64_t)>(SleepMilliseconds);
  RetryPolicyContext retry_context;
  std::shared_ptr<const Response> last_response;
  std::exception_ptr last_failure;

  // The policy is consulted before the first attempt too, with an empty context. If it refuses at
  // once, no failure is recorded and the check after the loop throws.
  while (ShouldRetry(retry, retry_context)) {
    sleep(GetBackoffDelay(retry, retry_context));
    // Created outside the try block so that the handler can show it to the policy. Its fields are
    // filled only after the request hooks have run, so a failure before that leaves them at their
    // defaults.
    auto http_request = std::make_shared<Request>();
    // Kept apart from last_response, which survives across attempts. If attempt one gets a 503 and
    // attempt two cannot connect, the policy still sees the 503 as HttpResponse, but the exception
    // is described as a connection failure.
    std::shared_ptr<const Response> answer;  // this attempt's, once it came
    try {
      const StringMap empty;
      const StringMap* global_headers =
          GlobalParameters && GlobalParameters->Headers ? &*GlobalParameters->Headers : &empty;
      const StringMap* global_queries =
          GlobalParameters && GlobalParameters->Queries ? &*GlobalParameters->Queries : &empty;
      const StringMap* ext_headers = runtime.ExtendsParameters && runtime.ExtendsParameters->Headers
                                         ? &*runtime.ExtendsParameters->Headers
                                         : &empty;
      const StringMap* ext_queries = runtime.ExtendsParameters && runtime.ExtendsParameters->Queries
                                         ? &*runtime.ExtendsParameters->Queries
                                         : &empty;
      // The client's extra headers ride on the first attempt that reads them only.
      StringMap extra;
      if (Headers) {
        extra = std::move(*Headers);
        Headers.reset();
      }

      InterceptorContext context;
      InterceptorContextRequest& req = context.Request;
      // Lowest precedence first: a header in `extra` beats the same one in the request, which
      // beats the call's extended parameters, which beat the global ones.
      req.Headers = MergeMaps({global_headers, ext_headers, &request.Headers, &extra});
      req.Query = MergeMaps({global_queries, ext_queries, &request.Query});
      req.Body = request.Body;
      req.Stream = request.Stream;
      req.HostMap = request.HostMap;
      req.Pathname = params.Pathname;
      req.Action = params.Action;
      req.Version = params.Version;
      req.AuthType = params.AuthType;
      req.ReqBodyType = params.ReqBodyType;
      req.Style = params.Style;
      // Here the client's own setting comes first and the operation's is the fallback; with
      // neither set the value is an empty string.
      req.Protocol = Prefer(Protocol, params.Protocol);
      req.Method = Prefer(Method, params.Method);
      req.ProductId = ProductId;
      req.Credential = Credential;
      req.SignatureVersion = SignatureVersion;
      req.SignatureAlgorithm = SignatureAlgorithm;
      std::string ua = DefaultUserAgent();
      if (!UserAgent.value_or("").empty()) ua += " " + *UserAgent;
      req.UserAgent = ua;

      InterceptorContextConfiguration& conf = context.Configuration;
      conf.RegionId = RegionId;
      conf.EndpointRule = EndpointRule;
      conf.EndpointMap = EndpointMap;
      conf.EndpointType = EndpointType;
      conf.Network = Network;
      conf.Suffix = Suffix;
      conf.Endpoint = request.EndpointOverride ? request.EndpointOverride : Endpoint;

      pipeline::AttributeMap fresh_attributes;
      // A map set on the client is shared by all attempts and keeps what the hooks store in it;
      // otherwise each attempt starts with an empty one.
      pipeline::AttributeMap& attributes = AttributeMap ? *AttributeMap : fresh_attributes;

      if (!Spi) throw Error("the service client has no gateway installed");
      // Both hooks must finish before the copy into http_request, or their changes to `req` would
      // not be sent.
      Spi->ModifyConfiguration(context, attributes);
      Spi->ModifyRequest(context, attributes);

      http_request->Protocol = req.Protocol;
      http_request->Method = req.Method;
      http_request->Pathname = req.Pathname.value_or("");
      http_request->Query = req.Query;
      http_request->Headers = req.Headers;
      // The transport receives Stream, not req.Body, so content held only in Body is sent only if
      // a hook moves it into Stream.
      http_request->Body = req.Stream;

      auto response = std::make_shared<Response>(transport.DoRequest(*http_request, rt));
      last_response = response;
      answer = response;
      context.Response.StatusCode = response->StatusCode;
      context.Response.Headers = response->Headers;
      // The answer's text moves on to be read; the retry policy reads only
      // the status and headers of the answer it keeps.
      context.Response.Body = std::move(response->Body);

      // The status is not checked here: an error answer counts as a failure only when this hook
      // throws, and otherwise is returned like any other.
      Spi->ModifyResponse(context, attributes);
      Answer good;
      good.StatusCode = context.Response.StatusCode.value_or(0);
      good.Headers = std::move(context.Response.Headers);
      good.Body = std::move(context.Response.Body).value_or(std::string());
      return good;
    } catch (...) {
      last_failure = std::current_exception();
      RetryPolicyContext next;
      // The count grows by one per failed attempt, so the policy sees 1 after the first failure.
      next.RetriesAttempted = retry_context.RetriesAttempted + 1;
      next.HttpRequest = http_request;
      next.HttpResponse = last_response;
      next.Exception = AsSeenByPolicy(last_failure, answer.get());
      retry_context = std::move(next);
    }
  }
  if (!last_failure) throw Error("no attempt was made");
  // Only the last attempt's failure reaches the caller, either exactly as thrown or converted by
  // ToSDKError.
  if (DisableSDKError.value_or(false)) std::rethrow_exception(last_failure);
  std::rethrow_exception(ToSDKError(last_failure));
}

}  // namespace xfr::pipeline
