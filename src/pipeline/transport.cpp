/*
 * Works out, without any network access, what the curl transport needs before it sends: the URL,
 * the tag that picks a connection pool, the proxy and the wait limits. CurlTransport::Send builds
 * the URL, reads the limits and computes the tag for each request it goes on to send, while the
 * proxy is chosen only when a tag's settings are first made. Environment variables are read
 * through the EnvLookup passed in, so a caller can substitute its own. The functions share no
 * state and need no call order.
 */
#include "pipeline/transport.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "core/error.h"
#include "core/strings.h"
#include "core/percent_encoding.h"

namespace xfr::pipeline {

// An unset option gives the same tag as its false, 0 or empty value, so both land in the same
// pool.
std::string RuntimeObject::GetClientTag(std::string_view domain) const {
  std::string tag = IgnoreSSL.value_or(false) ? "true" : "false";
  tag += std::to_string(ReadTimeout.value_or(0));
  tag += std::to_string(ConnectTimeout.value_or(0));
  tag += std::to_string(IdleTimeout.value_or(0));
  for (const auto* s : {&LocalAddr, &HttpProxy, &HttpsProxy, &NoProxy, &Socks5Proxy,
                        &Socks5NetWork}) {
    tag += s->value_or("");
  }
  tag += domain;
  return tag;
}

std::string BuildUrl(const Request& request) {
  const std::string protocol = ToLowerAscii(request.Protocol.value_or("http"));
  // The path travels encoded exactly as the signature's canonical URI encodes
  // it, so the service reads back the names the caller gave and the signature
  // it recomputes matches.
  std::string url = protocol + "://" + request.Domain + GetEncodePath(request.Pathname);
  // The map is ordered by key, which is the order the query is written in.
  std::string query;
  for (const auto& [key, value] : request.Query) {
    if (!query.empty()) query.push_back('&');
    query += FormEncode(key);
    query.push_back('=');
    query += FormEncode(value.value_or(""));
  }
  if (!query.empty()) {
    // A '?' already in the URL means a query has begun, so the pairs are joined to it with '&'.
    url += url.find('?') == std::string::npos ? "?" : "&";
    url += query;
  }
  return url;
}

std::optional<std::string> ProcessEnv(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

namespace {

// Empty counts as unset at every step: with NO_PROXY="" and no_proxy="a.test" the result is
// "a.test". An empty result means nothing was set.
std::string FirstNonEmpty(const std::optional<std::string>& configured,
                          std::initializer_list<const char*> vars, EnvLookup env) {
  if (configured && !configured->empty()) return *configured;
  for (const char* var : vars) {
    auto v = env(var);
    if (v && !v->empty()) return *v;
  }
  return {};
}

}  // namespace

// A configured list replaces the one from the environment; the two are not merged.
std::vector<std::string> GetNoProxy(const RuntimeObject& runtime, EnvLookup env) {
  std::string list = FirstNonEmpty(runtime.NoProxy, {"NO_PROXY", "no_proxy"}, env);
  if (list.empty()) return {};
  return SplitAll(list, ',');
}

std::optional<std::string> GetHttpProxy(std::string_view protocol, std::string_view host,
                                        const RuntimeObject& runtime, EnvLookup env) {
  for (const auto& entry : GetNoProxy(runtime, env)) {
    // The entry must equal the whole host: "example.com" does not exempt "api.example.com".
    if (entry == host) return std::nullopt;
  }
  const std::string lower = ToLowerAscii(protocol);
  // Any protocol other than https takes the HTTP pair.
  std::string proxy =
      lower == "https" ? FirstNonEmpty(runtime.HttpsProxy, {"HTTPS_PROXY", "https_proxy"}, env)
                       : FirstNonEmpty(runtime.HttpProxy, {"HTTP_PROXY", "http_proxy"}, env);
  if (proxy.empty()) return std::nullopt;
  return proxy;
}

bool TraceSwitch(std::optional<std::string_view> debug) {
  if (!debug) return false;
  for (const auto& part : SplitAll(*debug, ',')) {
    if (part == "tovi") return true;
  }
  return false;
}

namespace {

int64_t SecondsFrom(EnvLookup env, const char* name, int64_t fallback) {
  auto value = env(name);
  if (!value || value->empty()) return fallback;
  // Checked before parsing so that signs, spaces and units are refused: "-5" and "30s" both throw,
  // while "0" is returned as 0, not as the fallback.
  bool digits = std::all_of(value->begin(), value->end(),
                            [](char c) { return c >= '0' && c <= '9'; });
  std::optional<int64_t> n = digits ? ParseInt64(*value) : std::nullopt;
  if (!n) {
    throw Error(std::string(name) + " must be a whole number of seconds (0 for no limit), not \"" +
                *value + "\"");
  }
  return *n;
}

}  // namespace

// The struct's defaults serve as fallbacks: with only XFR_READ_TIMEOUT=45 set, the limits are 30,
// 45 and 300. The first bad value throws, so later variables go unread.
WaitLimits GetWaitLimits(EnvLookup env) {
  WaitLimits limits;
  limits.connect_seconds = SecondsFrom(env, kConnectLimitVariable, limits.connect_seconds);
  limits.stall_seconds = SecondsFrom(env, kStallLimitVariable, limits.stall_seconds);
  limits.request_seconds = SecondsFrom(env, kRequestLimitVariable, limits.request_seconds);
  return limits;
}

}  // namespace xfr::pipeline
