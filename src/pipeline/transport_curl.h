#pragma once
// The libcurl sender. One easy handle per client tag lives as long as the
// transport (the process-wide one: as long as the process), so the requests of
// one run reuse their connection. Proxy and TLS settings are fixed by the first
// request of a tag. What one exchange may cost is bounded whatever the server
// does: the body by kMaxAnswerBytes, connecting, silences and the whole
// exchange by WaitLimits.
#include <map>
#include <memory>
#include <mutex>
#include <ostream>

#include "pipeline/transport.h"

namespace xfr::pipeline {

class CurlTransport : public Transport {
 public:
  // `trace`: where the request trace goes (nullptr: no trace). `env`: where
  // proxy, certificate and wait-limit variables are read.
  explicit CurlTransport(std::ostream* trace = nullptr, EnvLookup env = ProcessEnv);
  ~CurlTransport() override;
  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  Response DoRequest(const Request& request, const RuntimeObject& runtime) override;

  // Number of pooled clients (one per distinct tag).
  size_t PoolSize() const;

 private:
  struct Pooled;
  std::ostream* trace_;
  EnvLookup env_;
  mutable std::mutex pool_mu_;
  std::map<std::string, std::shared_ptr<Pooled>> pool_;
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
