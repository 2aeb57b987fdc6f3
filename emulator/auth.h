#pragma once
// Checking that a request was signed with the configured key pair. The
// signature is recomputed with the client's own signing stages from what
// arrived: the decoded path, the decoded query dictionary and the headers.
#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace xfr::emulator {

struct AuthConfig {
  std::string access_key_id;
  std::string access_key_secret;
  std::string userid;  // empty: any user id in the host is accepted
  std::string region = "cn-hangzhou";
  std::chrono::seconds max_skew{15 * 60};
};

struct SignedRequest {
  std::string method;
  std::string path;  // percent-decoded
  std::map<std::string, std::optional<std::string>> query;  // form-decoded
  std::map<std::string, std::optional<std::string>> headers;  // names in lower case
  std::string body;
};

// Throws ApiError: 403 "SignatureDoesNotMatch" without an authorization
// header, 403 "InvalidAccessKeyId" for another key id, 403 "RequestTimeTooSkewed" when
// "x-qbk-date" is missing, malformed or more than max_skew away from `now`,
// 403 "SignatureDoesNotMatch" for a wrong signature, scope or region, 403
// "InvalidUserId" when the host names another user, and 400 "InvalidDigest"
// when "content-md5" is missing for a body or does not match it.
void VerifyRequest(const SignedRequest& request, const AuthConfig& config,
                   std::chrono::system_clock::time_point now);

// The user id that a host of the form "<userid>.<endpoint>" carries: the first
// label when it is all digits and the host is not an IP address. nullopt
// otherwise.
std::optional<std::string> UserIdFromHost(const std::string& host);

}  // namespace xfr::emulator
