#pragma once
// The HTTP(S) frame of the emulator: listens on 127.0.0.1 only, checks every
// request (signature, time, digest), serves the service's operations, and
// offers an unsigned control path for tests under /__emulator/:
//
//   POST   /__emulator/faults  queue a fault (body: see faults.h)
//   DELETE /__emulator/faults  drop queued faults
//   GET    /__emulator/clock   {"offsetSeconds": N, "now": "<RFC 3339>"}
//   PUT    /__emulator/clock   {"offsetSeconds": N}: the service's clock runs N
//                              seconds off the machine's, so requests look skewed
//   POST   /__emulator/seed    {"jobs": N, "namePrefix": "seed-job-"}: preload
//                              N jobs and their two addresses (Service::SeedJobs)
//   GET    /__emulator/stats   counters since the start or the last reset (stats.h)
//   DELETE /__emulator/stats   set the counters to zero
//   POST   /__emulator/reset   stop every run, forget every resource and fault,
//                              set the clock back to its starting offset and
//                              the counters to zero
//   GET    /__emulator/health  {"status": "ok"}
//
// The control path answers only requests from the loopback interface, and its
// requests are not counted as requests of the service.
//
// Every answer carries a Date header from the service's clock.
//
// Connections are kept alive for as long as the client keeps using them
// (up to keep_alive idle seconds between requests), and answers leave without
// Nagle's delay: a kept-alive exchange otherwise waits for the client's
// delayed acknowledgement, about 40 ms per answer.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "auth.h"
#include "connections.h"
#include "faults.h"
#include "runner.h"
#include "service.h"
#include "stats.h"
#include "store.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace xfr::emulator {

struct ServerOptions {
  int port = 0;  // 0: any free port
  AuthConfig auth;
  std::filesystem::path data_root;
  std::string state_file;  // empty: state in memory only
  std::chrono::milliseconds step{20};
  std::string tls_cert, tls_key;  // both set: HTTPS
  size_t max_body = 8 * 1024 * 1024;
  // Each open connection holds one while it waits for its next request: room
  // for a parallel batch (16 connections) beside the other callers.
  int threads = 32;
  int keep_alive_seconds = 30;  // idle time a kept-alive connection may wait
  int64_t seed_jobs = 0;        // jobs preloaded at start (Service::SeedJobs)
  // Seconds the service's clock runs off the machine's from the start, for
  // the Date header and the signature's time check alike.
  int64_t clock_offset_seconds = 0;
};

class Server {
 public:
  // Opens the state, marks runs left from a previous process interrupted and
  // preloads the jobs asked for. Throws xfr::Error for an unusable data root,
  // state file or TLS material.
  explicit Server(ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds 127.0.0.1 and serves on a background thread; returns the port.
  int Start();
  // Stops listening, ends idle connections, waits for the serving threads and
  // stops the runs.
  void Stop();

  Store& GetStore() { return *store_; }
  JobRunner& Runner() { return *runner_; }
  FaultQueue& Faults() { return faults_; }
  Stats& Counters() { return stats_; }
  std::chrono::system_clock::time_point Now() const;

 private:
  void Handle(const httplib::Request& req, httplib::Response& res);
  void Control(const httplib::Request& req, httplib::Response& res, const std::string& path);
  // The answer a fault gives in place of the service's.
  void FaultAnswer(const Fault& f, httplib::Response& res);
  // Sends the answer in `res` the way the fault says: a generated body, a
  // stall after the headers, a body cut short.
  void Deliver(const Fault& f, httplib::Response& res);
  // Sleeps, in short steps so that Stop() need not wait; false when the
  // server stops meanwhile.
  bool Wait(int ms) const;

  ServerOptions options_;
  std::unique_ptr<Store> store_;
  std::unique_ptr<JobRunner> runner_;
  std::unique_ptr<Service> service_;
  FaultQueue faults_;
  Stats stats_;
  ConnectionTable connections_;
  std::atomic<int64_t> clock_offset_s_{0};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> listening_done_{false};
  int listening_socket_ = -1;
  static constexpr int kListenQueue = 64;
  std::unique_ptr<httplib::Server> http_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace xfr::emulator
