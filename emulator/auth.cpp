/*
 * Checks a signed request and throws ApiError at the first check that fails; a normal return means
 * that all of them passed. The order is the authorization header's form, key id, time, credential
 * scope, user id in the host, body digest and last the signature, so a request with several
 * problems reports the earliest one. The signature is recomputed with the gateway's signing code
 * and compared with the one received.
 */
#include "auth.h"

#include <openssl/crypto.h>
#include <re2/re2.h>

#include "api_error.h"
#include "gateway/crypto.h"
#include "gateway/signer.h"
#include "util.h"

namespace xfr::emulator {

namespace {

// A header that is absent and one without a value both give an empty string, so callers test only
// for empty. Names must be passed in lower case, as the map holds them.
std::string Header(const SignedRequest& r, const std::string& name) {
  auto it = r.headers.find(name);
  return it != r.headers.end() && it->second ? *it->second : std::string();
}

// CRYPTO_memcmp takes equally long wherever the bytes differ, so timing does not show how much
// matched. The sizes must agree first, because it reads a.size() bytes from both.
bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

ApiError Denied(const std::string& code, const std::string& message) {
  return ApiError(403, code, message);
}

}  // namespace

std::optional<std::string> UserIdFromHost(const std::string& host) {
  std::string name = host;
  if (!name.empty() && name.front() == '[') return std::nullopt;  // IPv6 literal
  if (auto colon = name.rfind(':'); colon != std::string::npos) name.resize(colon);
  static const RE2 kIpv4(R"(\d+\.\d+\.\d+\.\d+)");
  if (RE2::FullMatch(name, kIpv4)) return std::nullopt;
  auto dot = name.find('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  std::string label = name.substr(0, dot);
  for (char c : label)
    if (c < '0' || c > '9') return std::nullopt;
  return label;
}

void VerifyRequest(const SignedRequest& r, const AuthConfig& config,
                   std::chrono::system_clock::time_point now) {
  const std::string auth = Header(r, "authorization");
  if (auth.empty()) throw Denied("SignatureDoesNotMatch", "The request carries no signature");

  static const RE2 kAuth(
      R"(QBK4-HMAC-SHA256 Credential=([^/]*)/(\d{8})/([^/]*)/qbk/corvid_v4_request, Signature=([0-9a-f]{64}))");
  std::string key_id, date, region, signature;
  if (!RE2::FullMatch(auth, kAuth, &key_id, &date, &region, &signature))
    throw Denied("SignatureDoesNotMatch", "The authorization header is malformed");
  if (!SameText(key_id, config.access_key_id))
    throw Denied("InvalidAccessKeyId", "The access key id does not exist");

  const std::string stamp = Header(r, std::string(gateway::kDateHeader));
  auto when = ParseCompactTime(stamp);
  if (!when) throw Denied("RequestTimeTooSkewed", "The x-qbk-date header is missing or malformed");
  // The smaller time is taken from the larger, so a clock running ahead counts like one running
  // behind. A skew of exactly max_skew still passes.
  auto skew = when > now ? *when - now : now - *when;
  if (skew > config.max_skew)
    throw Denied("RequestTimeTooSkewed",
                 "The difference between the request time and the server's time is too large");
  if (stamp.compare(0, 8, date) != 0)
    throw Denied("SignatureDoesNotMatch", "The credential date differs from x-qbk-date");
  if (region != config.region)
    throw Denied("SignatureDoesNotMatch", "The credential names region " + region +
                                              ", the service is in " + config.region);

  if (!config.userid.empty()) {
    // A host that carries no user id, such as an IP address, passes; only a different id is
    // refused.
    if (auto uid = UserIdFromHost(Header(r, "host")); uid && *uid != config.userid)
      throw Denied("InvalidUserId", "The host names another user id");
  }

  const std::string md5 = Header(r, "content-md5");
  // A content-md5 header sent with an empty body is checked too.
  if (!r.body.empty() || r.headers.count("content-md5")) {
    if (md5.empty()) throw ApiError(400, "InvalidDigest", "A request body needs content-md5");
    if (md5 != gateway::MD5SignForBytes(r.body))
      throw ApiError(400, "InvalidDigest", "The content-md5 does not match the body");
  }

  std::string expected = gateway::GetSignatureV4("", r.path, r.method, r.query, r.headers, date,
                                                 config.region, config.access_key_secret);
  if (!SameText(expected, signature))
    throw Denied("SignatureDoesNotMatch",
                 "The request signature we calculated does not match the signature you provided");
}

}  // namespace xfr::emulator
