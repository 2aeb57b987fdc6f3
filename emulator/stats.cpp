/*
 * Counts connections, handshakes and requests under one mutex and renders the totals as a JSON
 * object. Request also adds to a per-operation tally, which ToJson nests under "operations".
 * ToJson and Reset hold the same lock, so a report never shows a half-counted request or a partly
 * cleared state.
 */
#include "stats.h"

namespace xfr::emulator {

using codec::Value;

void Stats::Connection() {
  std::lock_guard lock(mu_);
  ++connections_;
}

void Stats::Handshake() {
  std::lock_guard lock(mu_);
  ++handshakes_;
}

void Stats::Request(uint64_t connection, std::string_view operation,
                    std::chrono::microseconds service_time, bool faulted) {
  std::lock_guard lock(mu_);
  ++requests_;
  if (faulted) ++faults_;
  // Connection 0 is left out of the set. Repeats collapse: three requests on connection 7 and one
  // on 8 give a serviceConnections of 2.
  if (connection != 0) service_connections_.insert(connection);
  std::string_view name = operation.empty() ? std::string_view("(none)") : operation;
  auto it = operations_.find(name);
  // The map compares with std::less<>, so a std::string is built only for an operation's first
  // request.
  if (it == operations_.end()) it = operations_.emplace(std::string(name), Operation{}).first;
  ++it->second.requests;
  it->second.micros += service_time.count();
}

void Stats::Reset() {
  std::lock_guard lock(mu_);
  connections_ = handshakes_ = requests_ = faults_ = 0;
  service_connections_.clear();
  operations_.clear();
}

Value Stats::ToJson() const {
  std::lock_guard lock(mu_);
  Value out = Value::MakeObject();
  out.Add("connections", Value(static_cast<long long>(connections_)));
  out.Add("tlsHandshakes", Value(static_cast<long long>(handshakes_)));
  out.Add("serviceConnections", Value(static_cast<unsigned long long>(service_connections_.size())));
  out.Add("requests", Value(static_cast<long long>(requests_)));
  out.Add("faults", Value(static_cast<long long>(faults_)));
  Value ops = Value::MakeObject();
  for (const auto& [name, op] : operations_) {
    Value o = Value::MakeObject();
    o.Add("requests", Value(static_cast<long long>(op.requests)));
    o.Add("serviceMicros", Value(static_cast<long long>(op.micros)));
    ops.Add(name, o);
  }
  out.Add("operations", ops);
  return out;
}

}  // namespace xfr::emulator
