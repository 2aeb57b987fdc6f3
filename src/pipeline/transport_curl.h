#pragma once
// The libcurl sender. The easy handles of a client tag live as long as the
// transport (the process-wide one: as long as the process), so the requests of
// one run reuse their connection; requests sent at the same time each hold a
// handle (and connection) of their own. Proxy and TLS settings are fixed by the first
// request of a tag. What one exchange may cost is bounded whatever the server
// does: the body by kMaxAnswerBytes, connecting, silences and the whole
// exchange by WaitLimits.
#include <absl/time/time.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "pipeline/transport.h"

namespace xfr::pipeline {

// What one exchange met on its way, for a diagnosis: filled by a CurlTransport
// that was asked to (Observe). Times are from the start of the exchange.
struct PeerCertificate {
  std::string subject;              // one line, e.g. "CN=127.0.0.1"
  std::string issuer;               // one line
  std::vector<std::string> names;   // subject alternative names: "DNS:localhost", "IP:127.0.0.1"
  std::string not_after;            // "2026-12-25T10:00:00Z"
  int64_t days_left = 0;            // whole days from now to not_after; negative once expired
};
struct ConnectionFacts {
  bool attempted = false;          // an exchange was tried
  std::string host;                // the host the request was for, as "name" or "name:port"
  std::string proxy;               // the proxy used, without credentials; "" for none
  std::string remote_ip;           // the address connected to (the proxy's when there is one)
  int remote_port = 0;
  // The exchange went over a connection kept from an earlier one: resolving,
  // connecting and the handshake were not part of it, so their times are absent.
  bool reused_connection = false;
  std::optional<double> resolve_ms;   // name resolution done
  std::optional<double> connect_ms;   // TCP connection stood
  std::optional<double> tls_ms;       // TLS handshake done
  std::string tls_version;         // "TLSv1.3"; "" for plain HTTP or when no handshake finished
  std::string tls_cipher;          // e.g. "TLS_AES_256_GCM_SHA384"
  bool tls_verified = false;       // the peer's chain and name were verified
  std::string tls_failure;         // libcurl's words when the handshake or verification failed
  std::optional<PeerCertificate> certificate;  // the server's own certificate, when one was seen
  int status_code = 0;             // of the final answer; 0 when none came
  std::string date_header;         // the answer's Date header as received; "" when none
  absl::Time answered_at;          // this machine's clock when the answer's header was complete
  // kNone on success, and when the request failed before any exchange
  // (attempted is false then: settings that cannot be used, say).
  enum class Stage { kNone, kResolve, kConnect, kProxy, kTls, kAnswer } failed_at = Stage::kNone;
  std::string failure;             // the exchange's failure text (as DoRequest throws it); "" on success
};

class CurlTransport : public Transport {
 public:
  // `trace`: where the request trace goes (nullptr: no trace). `env`: where
  // proxy, certificate and wait-limit variables are read.
  explicit CurlTransport(std::ostream* trace = nullptr, EnvLookup env = ProcessEnv);
  ~CurlTransport() override;
  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  Response DoRequest(const Request& request, const RuntimeObject& runtime) override;

  // From now on every DoRequest first resets `*facts` and then fills it,
  // whether the exchange succeeds or throws; null stops it. The facts are
  // written by the thread that sends, so observe one request at a time. When
  // a certificate does not verify, the certificate is read over a second
  // connection made without verification, on which nothing is sent.
  void Observe(ConnectionFacts* facts) { observed_ = facts; }

  // Number of pooled clients (one per distinct tag).
  size_t PoolSize() const;

 private:
  struct Pooled;
  Response Send(const Request& request, const RuntimeObject& runtime, ConnectionFacts* facts);
  std::ostream* trace_;
  EnvLookup env_;
  mutable std::mutex pool_mu_;
  std::map<std::string, std::shared_ptr<Pooled>> pool_;
  ConnectionFacts* observed_ = nullptr;
};

// How a request to `domain` over `protocol` would be sent, as the transport
// settles it from the options and the environment before it connects: the
// proxy it goes through ("" for none; the address without its credentials),
// whether the proxy is given a user, and the wait limits. Throws what such a
// request would fail with for settings that cannot be used (a proxy address
// that cannot be parsed, a SOCKS5 proxy, a trust store that cannot be read, a
// wait limit that is no number). Nothing is sent.
struct ConnectionPlan {
  std::string proxy;
  bool proxy_has_user = false;
  WaitLimits limits;
};
ConnectionPlan PlanConnection(const std::string& protocol, const std::string& domain,
                              const RuntimeObject& runtime, EnvLookup env = ProcessEnv);

// The process-wide transport; its trace is on when DEBUG holds "tovi" at start.
Transport& DefaultTransport();

}  // namespace xfr::pipeline
