/*
 * Builds the version-4 signature of a request and the authorization value that carries it.
 * GetAuthorization drives the run: it stamps the date and payload headers, then GetSignatureV4
 * joins method, path, query and headers into one canonical text, whose hash goes into the string
 * to sign. The last HMAC uses a key derived from secret, date and region. A verifier must rebuild
 * the same bytes, so a change of order, separator or encoding changes the signature.
 */
#include "gateway/signer.h"

#include <algorithm>
#include <ctime>
#include <utility>
#include <vector>

#include "core/strings.h"
#include "gateway/crypto.h"

namespace xfr::gateway {
namespace {

// All-blank input gives an empty view. For "  ab " b is 2 and e is 3, so two characters are kept.
std::string_view TrimBlanks(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

bool IsSignedHeader(std::string_view name) {
  // Lower case serves the comparison only; the canonical text keeps the name as written.
  const std::string lower = ToLowerAscii(name);
  return lower.starts_with(kSignedHeaderPrefix) || lower == "content-type" ||
         lower == "content-md5";
}

}  // namespace

std::string BuildCanonicalizedQueryStringV4(const StringMap& query) {
  std::vector<std::pair<std::string, std::optional<std::string>>> encoded;
  encoded.reserve(query.size());
  for (const auto& [key, value] : query) {
    std::optional<std::string> v;
    if (value && !value->empty()) v = PercentEncode(*value);
    encoded.emplace_back(PercentEncode(key), std::move(v));
  }
  // The map is ordered by raw keys, and encoding can change that order: "ab" comes before "a{",
  // but "a%7B" comes before "ab".
  std::stable_sort(encoded.begin(), encoded.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [key, value] : encoded) {
    if (!out.empty()) out.push_back('&');
    out += key;
    if (value) {
      out.push_back('=');
      out += *value;
    }
  }
  return out;
}

std::string BuildCanonicalizedHeadersV4(const StringMap& headers) {
  // std::map already orders the names by their bytes as written.
  std::string out;
  for (const auto& [name, value] : headers) {
    if (!IsSignedHeader(name)) continue;
    out += name;
    out.push_back(':');
    if (value) out += TrimBlanks(*value);
    out.push_back('\n');
  }
  return out;
}

std::string GetResourcePath(std::string_view bucket_name, std::string_view pathname) {
  if (bucket_name.empty()) return pathname.empty() ? "/" : std::string(pathname);
  std::string out = "/" + std::string(bucket_name);
  // No slash is added in between, so a non-empty path must bring its own: "b" with "/k" gives
  // "/b/k", "b" with "" gives "/b/".
  out += pathname.empty() ? std::string_view("/") : pathname;
  return out;
}

std::string BuildCanonicalRequestV4(std::string_view method, std::string_view canonical_uri,
                                    std::string_view canonical_query,
                                    std::string_view canonical_headers) {
  std::string out;
  out.append(method).append("\n");
  out.append(canonical_uri).append("\n");
  out.append(canonical_query).append("\n");
  out.append(canonical_headers);
  // Each header line already ends in a newline, so with headers present this leaves two blank
  // lines before the payload marker.
  out.append("\n\n");
  out.append(kUnsignedPayload);
  return out;
}

std::string BuildScopeV4(std::string_view only_date, std::string_view region_id) {
  std::string out(only_date);
  out.append("/").append(region_id).append("/").append(kSignService).append("/");
  out.append(kScopeTerminator);
  return out;
}

std::string BuildStringToSignV4(std::string_view timestamp, std::string_view only_date,
                                std::string_view region_id,
                                std::string_view canonical_request) {
  std::string out(kSignScheme);
  out.append("\n").append(timestamp).append("\n");
  out.append(BuildScopeV4(only_date, region_id)).append("\n");
  out.append(HexEncode(Sha256(canonical_request)));
  return out;
}

std::string GetSignKey(std::string_view secret, std::string_view only_date,
                       std::string_view region_id) {
  std::string key = std::string(kSignKeyPrefix) + std::string(secret);
  // Each digest is the key of the next step, so the order is fixed. The result depends on secret,
  // day and region, not on the request.
  key = HmacSha256(key, only_date);
  key = HmacSha256(key, region_id);
  key = HmacSha256(key, kSignService);
  return HmacSha256(key, kScopeTerminator);
}

std::string GetSignatureV4(std::string_view bucket_name, std::string_view pathname,
                           std::string_view method, const StringMap& query,
                           const StringMap& headers, std::string_view only_date,
                           std::string_view region_id, std::string_view secret) {
  std::string sign_key = GetSignKey(secret, only_date, region_id);
  std::string canonical = BuildCanonicalRequestV4(
      method, GetEncodePath(GetResourcePath(bucket_name, pathname)),
      BuildCanonicalizedQueryStringV4(query), BuildCanonicalizedHeadersV4(headers));
  std::string timestamp;
  // Taken from the headers so that the time signed is the time sent; without the header an empty
  // text is signed.
  if (auto it = headers.find(std::string(kDateHeader)); it != headers.end() && it->second) {
    timestamp = *it->second;
  }
  return HexEncode(
      HmacSha256(sign_key, BuildStringToSignV4(timestamp, only_date, region_id, canonical)));
}

std::string GetTimestamp(std::chrono::system_clock::time_point now) {
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

std::string GetAuthorization(std::string_view /*signature_version*/,
                             std::string_view bucket_name, std::string_view pathname,
                             std::string_view method, const StringMap& query,
                             StringMap& headers, std::string_view ak, std::string_view secret,
                             std::string_view region_id,
                             std::chrono::system_clock::time_point now) {
  // Versions other than v4 are never configured by this program; they sign as v4.
  std::string timestamp = GetTimestamp(now);
  // Both headers must be stored before signing: their prefix puts them among the signed headers,
  // and GetSignatureV4 reads the date back from here.
  headers[std::string(kDateHeader)] = timestamp;
  headers[std::string(kContentSha256Header)] = std::string(kUnsignedPayload);
  // Cut from the same timestamp, so scope and date header agree even around midnight:
  // "20250603T080910Z" gives "20250603".
  std::string only_date = timestamp.substr(0, 8);
  std::string signature = GetSignatureV4(bucket_name, pathname, method, query, headers,
                                         only_date, region_id, secret);
  std::string out(kSignScheme);
  // The value does not list the signed headers, so a verifier has to select them by the rule in
  // IsSignedHeader.
  out.append(" Credential=").append(ak).append("/");
  out.append(BuildScopeV4(only_date, region_id));
  out.append(", Signature=").append(signature);
  return out;
}

}  // namespace xfr::gateway
