#pragma once
// Counters of what the emulator served since it started or was last reset,
// read through GET /__emulator/stats: accepted connections, TLS handshakes,
// and requests per operation with the time the service spent on them (from
// the decoded request to the answer ready to send, faults' own waits left
// out), so that a benchmark can tell the emulator's share from the client's
// and a test can show that a command of several calls kept one connection.
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "codec/value.h"

namespace xfr::emulator {

class Stats {
 public:
  void Connection();
  void Handshake();
  // A request of the service (not of the control path) on connection
  // `connection` for `operation` ("" when no operation answers it).
  void Request(uint64_t connection, std::string_view operation,
               std::chrono::microseconds service_time, bool faulted);
  void Reset();

  // {"connections": N, "tlsHandshakes": N, "serviceConnections": N,
  //  "requests": N, "faults": N,
  //  "operations": {"ListJob": {"requests": N, "serviceMicros": N}, ...}}
  // serviceConnections counts the connections that carried at least one
  // request of the service.
  codec::Value ToJson() const;

 private:
  struct Operation {
    int64_t requests = 0;
    int64_t micros = 0;
  };
  mutable std::mutex mu_;
  int64_t connections_ = 0;
  int64_t handshakes_ = 0;
  int64_t requests_ = 0;
  int64_t faults_ = 0;
  std::set<uint64_t> service_connections_;
  std::map<std::string, Operation, std::less<>> operations_;
};

}  // namespace xfr::emulator
