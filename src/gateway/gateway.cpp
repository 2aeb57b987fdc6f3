/*
 * Prepares each request for the service and turns failed answers into exceptions. ModifyRequest
 * edits the context's request in place: it settles region and keys, writes the body as XML, works
 * out the host, adds the standard headers, moves query parts out of the path and signs last.
 * ModifyResponse returns only for a 2xx answer whose body is not an error document. Otherwise it
 * throws through one of two helpers, which build the same code, message and data structure from
 * the bare status or from the service's document.
 */
#include "gateway/gateway.h"

#include <cctype>
#include <ctime>

#include "codec/json.h"
#include "codec/xml_reader.h"
#include "codec/xml_writer.h"
#include "core/error.h"
#include "gateway/crypto.h"
#include "gateway/endpoints.h"
#include "gateway/signer.h"
#include "pipeline/invalid_argument.h"
#include "pipeline/sdk_error.h"

namespace xfr::gateway {
namespace {

using codec::Value;
using pipeline::StringMap;

bool NonEmpty(const std::optional<std::string>& s) { return s && !s->empty(); }

std::string_view Before(std::string_view s, std::string_view suffix) {
  // Without the suffix, find returns npos and the whole text comes back; GetRegionIdFromEndpoint
  // checks ends_with first, so its calls do not meet that case.
  return s.substr(0, s.find(suffix));
}

// The user id becomes the first label of the host name, and a dot, slash or colon in it would
// change which host is addressed. The loop takes unsigned char because isalnum is undefined for
// negative values.
bool IsHostLabel(std::string_view s) {
  for (unsigned char c : s) {
    if (!std::isalnum(c) && c != '-') return false;
  }
  return true;
}

// A short printable excerpt of an answer body for failure messages.
std::string Excerpt(std::string_view body) {
  constexpr size_t kMax = 200;
  std::string out;
  for (unsigned char c : body.substr(0, kMax)) {
    // Line breaks, control bytes and bytes from 0x7F up each become one space, so a two-byte UTF-8
    // letter shows as two. A body of 201 bytes gives 200 characters and "...".
    out.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : ' ');
  }
  if (body.size() > kMax) out += "...";
  return out;
}

// Flattens a field to text: a string stays, an object or array becomes its JSON text, and a
// missing field or another kind, such as a number, becomes null.
Value TextOrNull(const Value* v) {
  if (v == nullptr || v->IsNull()) return Value();
  if (v->IsString()) return *v;
  if (v->IsObject() || v->IsArray()) return codec::WriteJson(*v);
  return Value();
}

std::string Header(const std::map<std::string, std::string>& headers, const char* name) {
  // The map compares names exactly, so a header is found only if it is stored in the lower-case
  // spelling the callers ask for.
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

[[noreturn]] void ThrowServiceError(const Value& description) {
  throw pipeline::NewSDKError(description);
}

// An error answer whose body is not an "Error" document: described like the
// empty-body case so the failure keeps its real status and request id.
[[noreturn]] void ThrowStatusError(int status, const std::map<std::string, std::string>& headers,
                                   std::optional<std::string> message) {
  Value data = Value::MakeObject();
  data.Add("ecCode", Header(headers, "x-qbk-ec-code"));
  data.Add("requestId", Header(headers, "x-qbk-request-id"));
  data.Add("statusCode", Value(status));
  Value d = Value::MakeObject();
  d.Add("code", Value(status));
  // For an answer without a body the message key is left out altogether rather than set to null.
  if (message) d.Add("message", *message);
  d.Add("data", std::move(data));
  ThrowServiceError(d);
}

// The service's error document as the uniform service error, with the
// answer's own status; a body that is no such document keeps an excerpt.
[[noreturn]] void ThrowErrorDocument(int status, const std::map<std::string, std::string>& headers,
                                     const std::string& body) {
  std::optional<Value> doc = codec::XmlToMap(body);
  const Value* error = doc ? doc->Find("Error") : nullptr;
  if (error == nullptr || !error->IsObject()) {
    ThrowStatusError(status, headers, "unexpected error answer: " + Excerpt(body));
  }
  Value data = Value::MakeObject();
  // Kept with its nested structure, whereas the text fields below are flattened by TextOrNull.
  data.Add("AccessDeniedDetail", [&]() -> Value {
    const Value* d = error->Find("AccessDeniedDetail");
    if (d == nullptr) return Value();
    return *d;
  }());
  data.Add("Recommend", TextOrNull(error->Find("RecommendDoc")));
  data.Add("ecCode", TextOrNull(error->Find("EC")));
  data.Add("hostId", TextOrNull(error->Find("HostId")));
  data.Add("requestId", TextOrNull(error->Find("RequestId")));
  data.Add("statusCode", Value(status));
  Value d = Value::MakeObject();
  d.Add("code", TextOrNull(error->Find("Code")));
  d.Add("message", TextOrNull(error->Find("Message")));
  d.Add("data", std::move(data));
  ThrowServiceError(d);
}

}  // namespace

// For example "obs-eu-west-1.kestrelcloudapi.com" loses prefix and suffix and gives "eu-west-1",
// and "cn-beijing.xfr.kestrelcloudapi.com" gives "cn-beijing". An empty or unrecognised endpoint
// gives DefaultRegionId.
std::string GetRegionIdFromEndpoint(std::string_view endpoint) {
  if (endpoint.empty()) return std::string(DefaultRegionId);
  if (endpoint.starts_with(StorageEndpointPrefix) && endpoint.ends_with(CloudDomainSuffix)) {
    std::string_view rest = endpoint.substr(StorageEndpointPrefix.size());
    return std::string(Before(rest, CloudDomainSuffix));
  }
  for (std::string_view suffix : {ServiceEndpointSuffix, ServiceInternalEndpointSuffix,
                                  StorageAccelerationInternalSuffix, StorageDataLakeSuffix}) {
    if (endpoint.ends_with(suffix)) return std::string(Before(endpoint, suffix));
  }
  return std::string(DefaultRegionId);
}

std::string GetHost(std::string_view /*endpoint_type*/, std::string_view bucket_name,
                    std::string_view endpoint, const pipeline::InterceptorContext& context) {
  const auto& host_map = context.Request.HostMap;
  auto userid = host_map.find("userid");
  bool has_userid = userid != host_map.end() && userid->second.has_value();
  // The suffix may stand anywhere, so an endpoint with a port after it still gets the user id:
  // "42" and "cn-beijing.xfr.kestrelcloudapi.com" give "42.cn-beijing.xfr.kestrelcloudapi.com".
  // With a custom endpoint the user id is neither checked nor used.
  if (has_userid && (endpoint.find(ServiceEndpointSuffix) != std::string_view::npos ||
                     endpoint.find(ServiceInternalEndpointSuffix) != std::string_view::npos)) {
    if (!IsHostLabel(*userid->second)) {
      throw pipeline::InvalidArgument("invalid user id \"" + *userid->second +
                  "\": a user id may hold only letters, digits and hyphens");
    }
    return *userid->second + "." + std::string(endpoint);
  }
  // Bucket-addressed hosts are never reached: no operation names a bucket.
  (void)bucket_name;
  return std::string(endpoint);
}

std::string HttpDate(std::chrono::system_clock::time_point now) {
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  // Fixed English names, because those of strftime follow the process locale and an HTTP date may
  // not. The epoch gives "Thu, 01 Jan 1970 00:00:00 GMT".
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday],
                tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return buf;
}

void Gateway::ModifyConfiguration(pipeline::InterceptorContext&, pipeline::AttributeMap&) {
  // The endpoint is used as configured; the client factory refuses an empty one.
}

void Gateway::ModifyRequest(pipeline::InterceptorContext& context, pipeline::AttributeMap&) {
  auto& req = context.Request;
  const auto& conf = context.Configuration;
  // Read once, so that the date header and the signature are made from the same moment.
  const auto now = clock_();

  // A configured region wins; only without one is it read out of the endpoint's name.
  std::string region = NonEmpty(conf.RegionId) ? *conf.RegionId
                                               : GetRegionIdFromEndpoint(conf.Endpoint.value_or(""));

  std::string ak, secret, token;
  if (req.Credential) {
    ak = req.Credential->GetAccessKeyId().value_or("");
    secret = req.Credential->GetAccessKeySecret().value_or("");
    token = req.Credential->GetSecurityToken().value_or("");
  }
  if (!token.empty()) req.Headers["x-qbk-security-token"] = token;

  if (req.Body && !req.Body->IsNull()) {
    // Every operation sends XML; any other encoding would silently drop the body.
    if (req.ReqBodyType.value_or("xml") != "xml") {
      throw Error("request body type " + *req.ReqBodyType + " is not supported");
    }
    if (!req.Body->IsObject()) {
      throw Error(codec::WriteJson(*req.Body) + " is not a dictionary of strings to values");
    }
    std::string xml = codec::MapToXml(*req.Body);
    req.Headers["content-type"] = "application/xml";
    // The digest must cover the exact bytes sent, so it is taken from the finished text before
    // that is moved into Stream.
    req.Headers["content-md5"] = MD5SignForBytes(xml);
    req.Stream = std::move(xml);
  }

  std::string bucket;
  if (auto it = req.HostMap.find("bucket"); it != req.HostMap.end() && it->second) {
    bucket = *it->second;
  }
  std::string host = GetHost(conf.EndpointType.value_or(""), bucket, conf.Endpoint.value_or(""),
                             context);

  StringMap base{{"host", host}, {"date", HttpDate(now)}, {"user-agent", req.UserAgent}};
  req.Headers = pipeline::MergeMaps({&base, &req.Headers});

  // A path may carry its own query: "/?jobs&limit=5" leaves the Pathname "/" and adds to Query
  // jobs with an empty value and limit with "5".
  if (NonEmpty(req.Pathname)) {
    std::string path = *req.Pathname;
    size_t q = path.find('?');
    if (q != std::string::npos) {
      std::string markers = path.substr(q + 1);
      req.Pathname = path.substr(0, q);
      size_t start = 0;
      while (start <= markers.size()) {
        size_t amp = markers.find('&', start);
        std::string piece = markers.substr(start, amp == std::string::npos ? amp : amp - start);
        std::vector<std::string> fields;
        size_t fs = 0;
        while (true) {
          size_t eq = piece.find('=', fs);
          fields.push_back(piece.substr(fs, eq == std::string::npos ? eq : eq - fs));
          if (eq == std::string::npos) break;
          fs = eq + 1;
        }
        // Only a piece with exactly one equals sign has a value: "a=b" gives "b", while "a" and
        // "a=b=c" give an empty one.
        std::string value = fields.size() == 2 ? fields[1] : std::string();
        auto it = req.Query.find(fields[0]);
        // A non-empty value already in Query wins over the one in the path.
        if (it == req.Query.end() || !it->second || it->second->empty()) {
          req.Query[fields[0]] = value;
        }
        if (amp == std::string::npos) break;
        start = amp + 1;
      }
    }
  }

  // Has to stay the last step: the signer gets path, query and headers in their final form, and a
  // change made after it would not be covered.
  req.Headers["authorization"] =
      GetAuthorization(req.SignatureVersion.value_or("v4"), bucket, req.Pathname.value_or(""),
                       req.Method.value_or(""), req.Query, req.Headers, ak, secret, region, now);
}

void Gateway::ModifyResponse(pipeline::InterceptorContext& context, pipeline::AttributeMap&) {
  auto& res = context.Response;
  // A missing status counts as 0 and so ends as an unexpected status below.
  const int status = res.StatusCode.value_or(0);
  if (status >= 400 && status <= 599) {
    std::string body = res.Body.value_or("");
    if (body.empty()) ThrowStatusError(status, res.Headers, std::nullopt);
    ThrowErrorDocument(status, res.Headers, body);
  }

  if (status < 200 || status > 299) {
    // Only 2xx means the operation ran. Redirects are not followed, so a 3xx
    // answer, like an interim 1xx that reached us or a status past 599, is a
    // failure that keeps its real status, even when its body decodes.
    std::string_view body = res.Body ? std::string_view(*res.Body) : std::string_view();
    std::string message = status >= 300 && status <= 399 ? "redirect not followed"
                                                          : "unexpected answer status";
    // For example a 302 with the body "moved" fails with "redirect not followed: moved".
    if (!body.empty()) message += ": " + Excerpt(body);
    ThrowStatusError(status, res.Headers, message);
  }

  // Some servers report a failure under a good status, with the error
  // document as the body: it is that failure, whatever the operation expects
  // to read (an operation that reads nothing would otherwise succeed).
  if (res.Body && !res.Body->empty() && codec::XmlRootName(*res.Body) == "Error") {
    // The statusCode in the failure then stays the good one, such as 200, while code and message
    // come from the document.
    ThrowErrorDocument(status, res.Headers, *res.Body);
  }
}

}  // namespace xfr::gateway
