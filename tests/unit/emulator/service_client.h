/*
 * Builds, signs and sends HTTP requests to an emulator on 127.0.0.1. Send signs headers, path and
 * query first and only then applies the later changes a Spoil asks for, so a test can make what
 * travels differ from what was signed. Control uses the same connection settings without a
 * signature, and Body makes the XML text that Send takes.
 */
#pragma once
// Requests to a running emulator, signed the way the client signs them (with
// the program's own signing stages), plus knobs to spoil them on purpose.
#include <httplib.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "codec/value.h"
#include "codec/xml_reader.h"
#include "codec/xml_writer.h"
#include "gateway/crypto.h"
#include "gateway/signer.h"

namespace xfr::emulator::test_support {

inline constexpr const char* kKeyId = "test-key-id";
inline constexpr const char* kKeySecret = "test-key-secret";
inline constexpr const char* kUserId = "1234567890";

// The offset, secret, key id and region go into the signature itself; the other two fields act
// after it. A default Spoil leaves the request as signed.
struct Spoil {
  std::chrono::seconds clock_offset{0};
  std::function<void(gateway::StringMap& headers)> after_signing;
  std::string secret = kKeySecret;
  std::string key_id = kKeyId;
  std::string region = "cn-hangzhou";
  // Query entries sent in place of the signed ones.
  std::map<std::string, std::string> query_after_signing;
};

class ServiceClient {
 public:
  explicit ServiceClient(int port) : port_(port), http_("127.0.0.1", port) {
    // Send hands over a target that is already encoded; encoding it again would turn %20 into
    // %2520.
    http_.set_url_encode(false);
    http_.set_read_timeout(10, 0);
    http_.set_connection_timeout(5, 0);
  }

  // Keeps one connection for every request instead of one per request.
  void KeepAlive() { http_.set_keep_alive(true); }

  // path unencoded ("/job/my job"), query as the client's dictionary, body an
  // XML text (empty: no body).
  httplib::Result Send(const std::string& method, const std::string& path,
                       const std::map<std::string, std::string>& query = {},
                       const std::string& body = "", const Spoil& spoil = {}) {
    gateway::StringMap headers;
    headers["host"] = "127.0.0.1:" + std::to_string(port_);
    headers["user-agent"] = "emulator-test";
    // POST and PUT carry a content type and a digest even when the body is empty.
    if (!body.empty() || method == "POST" || method == "PUT") {
      headers["content-type"] = "application/xml";
      headers["content-md5"] = gateway::MD5SignForBytes(body);
    }
    gateway::StringMap signed_query;
    for (const auto& [k, v] : query) signed_query[k] = v;
    // Signs the unencoded path and the query as given. The offset moves the signing time: -3600 s
    // signs as of an hour ago.
    headers["authorization"] = gateway::GetAuthorization(
        "v4", "", path, method, signed_query, headers, spoil.key_id, spoil.secret, spoil.region,
        std::chrono::system_clock::now() + spoil.clock_offset);
    if (spoil.after_signing) spoil.after_signing(headers);

    std::string target = gateway::GetEncodePath(path);
    std::string q;
    // A name already in the query gets the new value and a new name is added; no signed entry can
    // be dropped this way.
    auto sent = query;
    for (const auto& [k, v] : spoil.query_after_signing) sent[k] = v;
    for (const auto& [k, v] : sent) q += (q.empty() ? "" : "&") + FormEncode(k) + "=" + FormEncode(v);
    if (!q.empty()) target += "?" + q;
    httplib::Headers h;
    std::string content_type = "application/xml";
    for (const auto& [k, v] : headers) {
      if (!v || k == "host") continue;
      // httplib takes the content type as an argument of its own; adding it to the multimap as
      // well would send it twice.
      if (k == "content-type") content_type = *v;
      else h.emplace(k, *v);
    }
    // The host must still hold a value here, so after_signing may change it but not remove it.
    h.emplace("Host", *headers["host"]);
    if (method == "GET") return http_.Get(target.c_str(), h);
    if (method == "DELETE") return http_.Delete(target.c_str(), h);
    if (method == "POST") return http_.Post(target.c_str(), h, body, content_type.c_str());
    if (method == "PUT") return http_.Put(target.c_str(), h, body, content_type.c_str());
    return http_.Patch(target.c_str(), h, body, content_type.c_str());
  }

  // An unsigned call of the control path.
  httplib::Result Control(const std::string& method, const std::string& path,
                          const std::string& json = "") {
    if (method == "GET") return http_.Get(path.c_str());
    if (method == "DELETE") return http_.Delete(path.c_str());
    if (method == "PUT") return http_.Put(path.c_str(), json, "application/json");
    return http_.Post(path.c_str(), json, "application/json");
  }

  // Works on unsigned bytes, so values from 0x80 up index kHex correctly. "a/b c" becomes
  // "a%2Fb+c": '/' is 0x2F, giving digits 2 and 15.
  static std::string FormEncode(const std::string& s) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
      if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
        out.push_back(static_cast<char>(c));
      } else if (c == ' ') {
        out.push_back('+');
      } else {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
    }
    return out;
  }

 private:
  int port_;
  httplib::Client http_;
};

// <root>…</root> from a dictionary, as the client writes request bodies.
inline std::string Body(const std::string& root, codec::Value content) {
  codec::Value doc = codec::Value::MakeObject();
  doc.Add(root, std::move(content));
  return codec::MapToXml(doc);
}

}  // namespace xfr::emulator::test_support
