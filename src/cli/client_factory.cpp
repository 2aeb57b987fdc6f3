#include "cli/client_factory.h"

#include <cctype>
#include <optional>
#include <vector>

#include "cli/envelope.h"
#include "core/mask.h"
#include "core/strings.h"
#include "gateway/gateway.h"
#include "pipeline/invalid_argument.h"
#include "pipeline/retry.h"
#include "pipeline/transport.h"

namespace xfr::cli {
namespace {

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The host part ("name:port") of a URL the way a strict URL reader finds it:
// empty for a scheme-less text, nullopt when the text is not a valid URL.
std::optional<std::string> UrlHost(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
  std::string_view rest = s;
  bool has_scheme = false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (IsAlpha(c)) continue;
    if ((IsDigit(c) || c == '+' || c == '-' || c == '.') && i > 0) continue;
    if (c == ':') {
      if (i == 0) return std::nullopt;  // missing protocol scheme
      has_scheme = true;
      rest = s.substr(i + 1);
    }
    break;
  }
  if (auto q = rest.find_first_of("?#"); q != std::string_view::npos) rest = rest.substr(0, q);
  if (rest.substr(0, 2) != "//") {
    if (!has_scheme) {
      auto seg = rest.substr(0, rest.find('/'));
      if (seg.find(':') != std::string_view::npos) return std::nullopt;
    }
    return std::string();
  }
  std::string_view authority = rest.substr(2);
  authority = authority.substr(0, authority.find('/'));
  if (auto at = authority.rfind('@'); at != std::string_view::npos)
    authority = authority.substr(at + 1);
  // A port must be digits only.
  size_t close = authority.rfind(']');
  size_t colon = authority.rfind(':');
  if (colon != std::string_view::npos && (close == std::string_view::npos || colon > close)) {
    if (close == std::string_view::npos && authority.find(':') != colon) return std::nullopt;
    for (char c : authority.substr(colon + 1))
      if (!IsDigit(c)) return std::nullopt;
  }
  return std::string(authority);
}

// The host name of "name:port"; nullopt when there is no port to split off.
std::optional<std::string> SplitHostPort(const std::string& hostport) {
  if (!hostport.empty() && hostport[0] == '[') {
    auto end = hostport.find(']');
    if (end == std::string::npos || end + 1 >= hostport.size() || hostport[end + 1] != ':')
      return std::nullopt;
    return hostport.substr(1, end - 1);
  }
  auto colon = hostport.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  std::string host = hostport.substr(0, colon);
  if (host.find(':') != std::string::npos) return std::nullopt;
  return host;
}

bool IsHostChar(char c) { return IsAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '_'; }

// Why `rest` (the endpoint without its "http://" or "https://") is not a host
// with an optional port, or "" when it is. A path, query, fragment or user part
// would silently change every request's target (or put a password into it).
std::string EndpointFault(const std::string& rest) {
  if (rest.find("://") != std::string::npos)
    return "its scheme is neither \"http://\" nor \"https://\"";
  const size_t authority_end = rest.find_first_of("/?#");
  const std::string authority = rest.substr(0, authority_end);
  std::vector<std::string> parts;
  if (authority.find('@') != std::string::npos) parts.push_back("a user part");
  if (authority_end != std::string::npos) {
    const std::string tail = rest.substr(authority_end);
    const size_t q = tail.find('?'), h = tail.find('#');
    if (tail[0] == '/') parts.push_back("a path");
    if (q != std::string::npos && (h == std::string::npos || q < h)) parts.push_back("a query");
    if (h != std::string::npos) parts.push_back("a fragment");
  }
  if (!parts.empty()) {
    std::string list = parts[0];
    for (size_t i = 1; i < parts.size(); ++i)
      list += (i + 1 == parts.size() ? " and " : ", ") + parts[i];
    return "it holds " + list;
  }
  std::string host = authority, port;
  if (!host.empty() && host[0] == '[') {
    const size_t close = host.find(']');
    if (close == std::string::npos || close == 1) return "its host is not valid";
    for (char c : host.substr(1, close - 1))
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.')
        return "its host is not valid";
    if (close + 1 < host.size()) {
      if (host[close + 1] != ':') return "its host is not valid";
      port = host.substr(close + 2);
      if (port.empty()) return "its port is empty";
    }
  } else {
    if (const size_t colon = host.rfind(':'); colon != std::string::npos) {
      port = host.substr(colon + 1);
      host = host.substr(0, colon);
      if (port.empty()) return "its port is empty";
    }
    if (host.empty()) return "it names no host";
    for (char c : host)
      if (!IsHostChar(c)) return "its host is not valid";
  }
  if (!port.empty()) {
    bool digits = port.size() <= 5;
    for (char c : port) digits = digits && IsDigit(c);
    if (!digits || std::stoi(port) < 1 || std::stoi(port) > 65535)
      return "its port is not a number from 1 to 65535";
  }
  return "";
}

void RemoveAll(std::string& s, std::string_view what) {
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at)) {
    s.erase(at, what.size());
  }
}

}  // namespace

std::unique_ptr<service::Client> NewClient(const BaseOptions& options,
                                           pipeline::Transport* transport) {
  if (options.AccessKeyId.empty()) throw ErrorfPlus("accessId is empty", "EmptyAccessId");
  if (options.AccessKeySecret.empty()) {
    throw ErrorfPlus("accessSecret is empty", "EmptyAccessSecret");
  }
  if (options.Endpoint.empty()) throw ErrorfPlus("endpoint is empty", "EmptyDomain");
  std::string endpoint = options.Endpoint;
  std::string protocol = "https";
  if (endpoint.starts_with("http://")) {
    RemoveAll(endpoint, "http://");
    protocol = "http";
  } else if (endpoint.starts_with("https://")) {
    RemoveAll(endpoint, "https://");
  }
  if (std::string why = EndpointFault(endpoint); !why.empty()) {
    throw ErrorfPlus("invalid endpoint \"" + MaskUrlPasswords(options.Endpoint) +
                         "\": " + why + "; an endpoint is \"http://\" or \"https://\", a host "
                         "and an optional port, nothing else",
                     "InvalidDomain");
  }
  // No setting may bring a line break (or any other control character) into
  // a request: the key id and the region id travel in the authorization
  // header, the user id in the path or the host. The secret is only signed
  // with, but follows the same rule. The endpoint's own check above admits no
  // control character either. No value is quoted: two of them are secrets.
  const struct {
    const std::string& value;
    const char* name;
  } settings[] = {
      {options.Userid, "user id (--userid, Userid, XFR_USERID)"},
      {options.AccessKeyId, "access key id (--access-key-id, AccessKeyId, XFR_ACCESSKEYID)"},
      {options.AccessKeySecret,
       "access key secret (--access-key-secret, AccessKeySecret, XFR_ACCESSKEYSECRET)"},
      {options.RegionId, "region id (--regionid)"},
  };
  for (const auto& s : settings) {
    if (auto c = pipeline::FirstControlCharacter(s.value)) {
      throw ErrorfPlus(std::string("invalid ") + s.name + ": it holds the control character " +
                           pipeline::ByteName(*c) + ", which no request may carry",
                       "InvalidArgument");
    }
  }
  pipeline::Config config;
  config.AccessKeyId = options.AccessKeyId;
  config.AccessKeySecret = options.AccessKeySecret;
  config.Endpoint = endpoint;
  config.Protocol = protocol;
  if (!options.RegionId.empty()) config.RegionId = options.RegionId;
  // Retries are the user's choice: one attempt unless XFR_MAX_ATTEMPTS says more.
  try {
    config.RetryOptions =
        pipeline::IdempotentRetries(pipeline::ParseMaxAttempts(pipeline::ProcessEnv(pipeline::kMaxAttemptsVariable)));
  } catch (const std::exception& e) {
    throw ErrorfPlus(e, "InvalidArgument");
  }
  auto client = std::make_unique<service::Client>();
  try {
    client->Init(&config, std::make_shared<gateway::Gateway>());
  } catch (const pipeline::InvalidArgument& e) {
    throw ErrorfPlus(e, "InvalidArgument");
  } catch (const std::exception& e) {
    throw ErrorfPlus(e, "NewClientErr");
  }
  if (transport != nullptr) client->SetTransport(transport);
  return client;
}

std::string ExtractRegion(std::string_view input) {
  std::string host(input);
  if (auto h = UrlHost(input)) host = *h;
  std::string name = SplitHostPort(host).value_or(host);
  bool with_scheme = input.substr(0, 7) == "http://" || input.substr(0, 8) == "https://";
  auto parts = with_scheme ? SplitAll(name, '.') : SplitAll(input, '.');
  if (parts.size() >= 2) return parts[0];
  throw ErrorfPlus(std::string(input) + " - " + name, "InvalidDomain");
}

}  // namespace xfr::cli
