#pragma once
// The 25 operations of the migration service over the store and the runner:
// routing of method, path and query markers, checking of the input, and the
// XML answers. The HTTP frame (server.h) decodes requests, checks signatures
// and turns ApiError into Error documents.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runner.h"
#include "store.h"

namespace xfr::emulator {

struct Call {
  std::string method;
  std::string path;  // percent-decoded
  std::map<std::string, std::string> query;  // form-decoded
  std::string body;
};

struct Answer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // XML, or empty
};

struct ServiceOptions {
  std::filesystem::path data_root;
  std::string owner;  // the user id reported as Owner
  std::string region = "cn-hangzhou";
};

class Service {
 public:
  enum class Op {
    CreateAddress, GetAddress, UpdateAddress, DeleteAddress, VerifyAddress, ListAddress,
    CreateAgent, GetAgent, GetAgentStatus, DeleteAgent, ListAgent,
    CreateTunnel, GetTunnel, UpdateTunnel, DeleteTunnel, ListTunnel,
    CreateJob, GetJob, UpdateJob, DeleteJob, ListJob, GetJobResult, ListJobHistory,
    CreateReport, GetReport,
  };
  struct Route {
    Op op;
    std::string name;  // the path parameter, when the operation has one
  };

  // The operation's name as the service's catalogue gives it ("ListJob").
  static std::string_view OperationName(Op op);
  static bool IsOperationName(std::string_view name);

  Service(Store& store, JobRunner& runner, ServiceOptions options);

  // Which operation a request asks for. Throws ApiError 404 for an unknown
  // path, 405 for a method the path does not offer, 400 for query keys the
  // operation does not know.
  Route Find(const Call& call) const;
  // Runs the operation. Throws ApiError for refused input and missing or
  // duplicate resources.
  Answer Invoke(const Route& route, const Call& call);

  // Preloads jobs for listing benchmarks: `count` jobs named `name_prefix`
  // followed by a seven-digit number (so that names sort by number), each
  // between the two local addresses "seed-src" and "seed-dst" (made, with
  // their directories, when missing). Jobs whose names exist are kept as they
  // are. Throws ApiError 400 for a count outside 1 to kMaxSeedJobs or a
  // prefix that no name could carry.
  static constexpr int64_t kMaxSeedJobs = 1000000;
  struct Seeded {
    int64_t added = 0;
    std::string src_address, dest_address;
  };
  Seeded SeedJobs(int64_t count, const std::string& name_prefix = "seed-job-");

 private:
  Answer CreateAddress(const Call& c);
  Answer GetAddress(const std::string& name);
  Answer UpdateAddress(const std::string& name, const Call& c);
  Answer DeleteAddress(const std::string& name);
  Answer VerifyAddress(const std::string& name);
  Answer ListAddress(const Call& c);
  Answer CreateAgent(const Call& c);
  Answer GetAgent(const std::string& name);
  Answer GetAgentStatus(const std::string& name);
  Answer DeleteAgent(const std::string& name);
  Answer ListAgent(const Call& c);
  Answer CreateTunnel(const Call& c);
  Answer GetTunnel(const std::string& id);
  Answer UpdateTunnel(const std::string& id, const Call& c);
  Answer DeleteTunnel(const std::string& id);
  Answer ListTunnel(const Call& c);
  Answer CreateJob(const Call& c);
  Answer GetJob(const std::string& name, const Call& c);
  Answer UpdateJob(const std::string& name, const Call& c);
  Answer DeleteJob(const std::string& name, const Call& c);
  Answer ListJob(const Call& c);
  Answer GetJobResult(const std::string& name, const Call& c);
  Answer ListJobHistory(const std::string& name, const Call& c);
  Answer CreateReport(const Call& c);
  Answer GetReport(const Call& c);

  Store& store_;
  JobRunner& runner_;
  ServiceOptions options_;
};

}  // namespace xfr::emulator
