#pragma once
// The HTTP exchange behind an interface, so that the attempt loop and the
// gateway can be exercised with a fake and the real sender (libcurl,
// transport_curl.h) stays replaceable.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/percent_encoding.h"
#include "pipeline/retry.h"

namespace xfr::pipeline {

// Header or query dictionary; an absent value is not sent.
using StringMap = std::map<std::string, std::optional<std::string>>;

// Connection options of one Execute call.
struct RuntimeObject {
  std::optional<bool> IgnoreSSL;
  std::optional<int64_t> ReadTimeout;     // milliseconds
  std::optional<int64_t> ConnectTimeout;  // seconds
  std::optional<int64_t> IdleTimeout;     // milliseconds
  std::optional<std::string> LocalAddr;
  std::optional<std::string> HttpProxy;
  std::optional<std::string> HttpsProxy;
  std::optional<std::string> NoProxy;
  std::optional<int64_t> MaxIdleConns;
  std::optional<std::string> Key;  // PEM client key
  std::optional<std::string> Cert;  // PEM client certificate
  std::optional<std::string> Ca;  // PEM roots replacing the trusted ones
  std::optional<std::string> Socks5Proxy;
  std::optional<std::string> Socks5NetWork;
  std::optional<pipeline::RetryOptions> RetryOptions;

  // Requests with equal tags share one pooled connection.
  std::string GetClientTag(std::string_view domain) const;
};

struct Request {
  std::optional<std::string> Protocol;
  std::optional<std::string> Method;
  std::string Pathname;
  std::string Domain;
  StringMap Headers;
  StringMap Query;
  std::optional<std::string> Body;  // absent: no body at all
};

struct Response {
  std::string Body;  // read to its end by the transport
  int StatusCode = 0;
  std::string StatusMessage;  // e.g. "200 OK"
  std::map<std::string, std::string> Headers;  // lower-case names, first value
};

// A failure to reach the service or to keep the connection until the answer
// was complete: no connection, refused, reset, closed early. Sending the same
// request again may succeed, which the opt-in retries rely on.
class ConnectionError : public Error {
 public:
  using Error::Error;
};

class Transport {
 public:
  virtual ~Transport() = default;
  // Throws xfr::Error for every failure to obtain a complete answer; HTTP error
  // statuses are answers, not failures.
  virtual Response DoRequest(const Request& request, const RuntimeObject& runtime) = 0;
};

using xfr::FormEncode;
// protocol://domain/path?query: each path segment strictly percent-encoded (as
// the signature's canonical URI), the query form-encoded and sorted by key.
std::string BuildUrl(const Request& request);

// Proxy selection from the options and the environment (never libcurl's own).
using EnvLookup = std::optional<std::string> (*)(const char* name);
std::optional<std::string> ProcessEnv(const char* name);
std::vector<std::string> GetNoProxy(const RuntimeObject& runtime, EnvLookup env = ProcessEnv);
std::optional<std::string> GetHttpProxy(std::string_view protocol, std::string_view host,
                                        const RuntimeObject& runtime,
                                        EnvLookup env = ProcessEnv);

// Whether a DEBUG value switches the request trace on.
bool TraceSwitch(std::optional<std::string_view> debug);

// The largest answer body accepted, 64 MiB. The biggest answers are listing
// pages (1,000 jobs come to about 1 MB), so this leaves wide room while a
// hostile or broken server cannot make the process hold more than this.
inline constexpr size_t kMaxAnswerBytes = size_t{64} << 20;

// Waits bounded on top of the caller's own time limits: how long connecting may
// take, how long an exchange may go without receiving a byte once connected,
// and how long the whole exchange may take, from connecting to the answer's
// last byte (a server trickling a byte now and then never trips the second).
// Whole seconds from XFR_CONNECT_TIMEOUT, XFR_READ_TIMEOUT and
// XFR_REQUEST_TIMEOUT; 0 means no limit; unset or empty means the default.
struct WaitLimits {
  int64_t connect_seconds = 30;
  int64_t stall_seconds = 120;
  int64_t request_seconds = 300;
};
inline constexpr const char* kConnectLimitVariable = "XFR_CONNECT_TIMEOUT";
inline constexpr const char* kStallLimitVariable = "XFR_READ_TIMEOUT";
inline constexpr const char* kRequestLimitVariable = "XFR_REQUEST_TIMEOUT";
// Throws xfr::Error naming the variable when a value is not a whole number of
// seconds.
WaitLimits GetWaitLimits(EnvLookup env = ProcessEnv);

}  // namespace xfr::pipeline
