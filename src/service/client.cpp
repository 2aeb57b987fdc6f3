#include "service/client.h"

#include <memory>


namespace xfr::service {

namespace {
thread_local std::optional<std::string>* keep_sink = nullptr;
}  // namespace

KeepAnswerTexts::KeepAnswerTexts(std::optional<std::string>* sink) : previous_(keep_sink) {
  keep_sink = sink;
}

KeepAnswerTexts::~KeepAnswerTexts() { keep_sink = previous_; }

std::optional<std::string>* KeepAnswerTexts::Sink() { return keep_sink; }

void CheckPathParameter(std::string_view operation, std::string_view what,
                        const std::optional<std::string>& value) {
  const std::string v = value.value_or("");
  auto refuse = [&](const std::string& why) {
    throw InvalidRequestTarget("invalid " + std::string(what) + " \"" + v + "\" for " +
                               std::string(operation) + ": " + why);
  };
  // An empty name would address the collection instead ("/job/").
  if (v.empty()) refuse("a name must not be empty");
  if (v.find_first_of("?#/") != std::string::npos || v == "." || v == "..")
    refuse("a name must not contain \"?\", \"#\" or \"/\" nor be \".\" or \"..\"");
}

void Client::Init(pipeline::Config* config, std::shared_ptr<pipeline::ClientInterface> spi) {
  ApiClient::Init(config);
  ProductId = "vdl-xfr";
  Spi = std::move(spi);
  EndpointRule = "";
}

pipeline::OpenApiRequest Client::NewRequest(const std::optional<std::string>& userid,
                                            const pipeline::StringMap& headers) {
  pipeline::OpenApiRequest req;
  req.HostMap["userid"] = userid;
  req.Headers = headers;
  return req;
}

CreateAddressResponse Client::CreateAddressWithOptions(const std::optional<std::string>& userid,
                                                       const CreateAddressRequest& request,
                                                       const pipeline::StringMap& headers,
                                                       const pipeline::RuntimeOptions& runtime) {
  Validate(request);
  pipeline::OpenApiRequest req = NewRequest(userid, headers);
  req.Body = codec::ParseToMap(request);
  return Call<CreateAddressResponse>("CreateAddress", "POST", std::string("/address"), req,
                                     runtime);
}

CreateAddressResponse Client::CreateAddress(const std::optional<std::string>& userid,
                                            const CreateAddressRequest& request) {
  return CreateAddressWithOptions(userid, request, {}, {});
}

GetAddressResponse Client::GetAddressWithOptions(const std::optional<std::string>& userid,
                                                 const std::optional<std::string>& addressName,
                                                 const pipeline::StringMap& headers,
                                                 const pipeline::RuntimeOptions& runtime) {
  CheckPathParameter("GetAddress", "address name", addressName);
  pipeline::OpenApiRequest req = NewRequest(userid, headers);
  return Call<GetAddressResponse>("GetAddress", "GET", "/address/" + addressName.value_or(""), req,
                                  runtime);
}

GetAddressResponse Client::GetAddress(const std::optional<std::string>& userid,
                                      const std::optional<std::string>& addressName) {
  return GetAddressWithOptions(userid, addressName, {}, {});
}

UpdateAddressResponse Client::UpdateAddressWithOptions(
    const std::optional<std::string>& userid, const std::optional<std::string>& addressName,
    const UpdateAddressRequest& request, const pipeline::StringMap& headers,
    const pipeline::RuntimeOptions& runtime) {
  Validate(request);
  CheckPathParameter("UpdateAddress", "address name", addressName);
  pipeline::OpenApiRequest req = NewRequest(userid, headers);
  req.Body = codec::ParseToMap(request);
  return Call<UpdateAddressResponse>("UpdateAddress", "PUT", "/address/" + addressName.value_or(""),
                                     req, runtime);
}

UpdateAddressResponse Client::UpdateAddress(const std::optional<std::string>& userid,
                                            const std::optional<std::string>& addressName,
                                            const UpdateAddressRequest& request) {
  return UpdateAddressWithOptions(userid, addressName, request, {}, {});
}

DeleteAddressResponse Client::DeleteAddressWithOptions(
    const std::optional<std::string>& userid, const std::optional<std::string>& addressName,
    const pipeline::StringMap& headers, const pipeline::RuntimeOptions& runtime) {
  CheckPathParameter("DeleteAddress", "address name", addressName);
  pipeline::OpenApiRequest req = NewRequest(userid, headers);
  return Call<DeleteAddressResponse>("DeleteAddress", "DELETE",
                                     "/address/" + addressName.value_or(""), req, runtime);
}

DeleteAddressResponse Client::DeleteAddress(const std::optional<std::string>& userid,
                                            const std::optional<std::string>& addressName) {
  return DeleteAddressWithOptions(userid, addressName, {}, {});
}

VerifyAddressResponse Client::VerifyAddressWithOptions(
    const std::optional<std::string>& userid, const std::optional<std::string>& addressName,
    const pipeline::StringMap& headers, const pipeline::RuntimeOptions& runtime) {
  CheckPathParameter("VerifyAddress", "address name", addressName);
  pipeline::OpenApiRequest req = NewRequest(userid, headers);
  return Call<VerifyAddressResponse>(
      "VerifyAddress", "GET", "/address/" + addressName.value_or("") + "?verify", req, runtime);
}

VerifyAddressResponse Client::VerifyAddress(const std::optional<std::string>& userid,
                                            const std::optional<std::string>& addressName) {
  return VerifyAddressWithOptions(userid, addressName, {}, {});
}

ListAddressResponse Client::ListAddressWithOptions(const std::optional<std::string>& userid,
                                                   const ListAddressRequest& request,
                                                   const pipeline::StringMap& headers,
                                                   const pipeline::RuntimeOptions& runtime) {
  Validate(request);
  pipeline::OpenApiRequest req = NewRequest(userid, headers);
  req.Query = codec::Query(request);
  return Call<ListAddressResponse>("ListAddress", "GET", std::string("/addresslist"), req, runtime);
}

ListAddressResponse Client::ListAddress(const std::optional<std::string>& userid,
                                        const ListAddressRequest& request) {
  return ListAddressWithOptions(userid, request, {}, {});
}

CreateAgentResponse Client::CreateAgentWithOptions(const std::optional<std::string>& userid,
                                                   const CreateAgentRequest& request,
                                                   const pipeline::StringMap& headers,
                                                   const pipeline::RuntimeOptions& runtime) {
  Validate(request);
  pipeline::OpenApiRequest req = NewRequest(userid, headers);
  req.Body = codec::ParseToMap(request);
  return Call<CreateAgentResponse>("CreateAgent", "POST", std::string("/agent"), req, runtime);
}

CreateAgentResponse Client::CreateAgent(const std::optional<std::string>& userid,
                                        const CreateAgentRequest& request) {
  return CreateAgentWithOptions(userid, request, {}, {});
}

GetAgentResponse Client::GetAgentWithOptions(const std::optional<std::string>& userid,
                                             const std::optional<std::string>& agentName,
                                             const pipeline::StringMap& headers,
                                             const pipeline::RuntimeOptions& runtime) {
  CheckPathParameter("GetAgent", "agent name", agentName);
  pipeline::OpenApiRequest req = NewRequest(userid, headers);
  return Call<GetAgentResponse>("GetAgent", "GET", "/agent/" + agentName.value_or(""), req,
                                runtime);
}

GetAgentResponse Client::GetAgent(const std::optional<std::string>& userid,
                                  const std::optional<std::string>& agentName) {
  return GetAgentWithOptions(userid, agentName, {}, {});
}

GetAgentStatusResponse Client::GetAgentStatusWithOptions(
    const std::optional<std::string>& userid, const std::optional<std::string>& agentName,
    const pipeline::StringMap& headers, const pipeline::RuntimeOptions& runtime) {
  CheckPathParameter("GetAgentStatus", "agent name", agentName);
  pipeline::OpenApiRequest req = NewRequest(userid, headers);
  return Call<GetAgentStatusResponse>("GetAgentStatus", "GET",
                                      "/agent/" + agentName.value_or("") + "?status", req, runtime);
}

GetAgentStatusResponse Client::GetAgentStatus(const std::optional<std::string>& userid,
                                              const std::optional<std::string>& agentName) {
  return GetAgentStatusWithOptions(userid, agentName, {}, {});
}

DeleteAgentResponse Client::DeleteAgentWithOptions(const std::optional<std::string>& userid,
                                                   const std::optional<std::string>& agentName,
                                                   const pipeline::StringMap& headers,
                                                   const pipeline::RuntimeOptions& runtime) {
  CheckPathParameter("DeleteAgent", "agent name", agentName);
  pipeline::OpenApiRequest req = NewRequest(userid, headers);
  return Call<DeleteAgentResponse>("DeleteAgent", "DELETE", "/agent/" + agentName.value_or(""), req,
                                   runtime);
}

DeleteAgentResponse Client::DeleteAgent(const std::optional<std::string>& userid,
                                        const std::optional<std::string>& agentName) {
  return DeleteAgentWithOptions(userid, agentName, {}, {});
}

ListAgentResponse Client::ListAgentWithOptions(const std::optional<std::string>& userid,
                                               const ListAgentRequest& request,
                                               const pipeline::StringMap& headers,
                                               const pipeline::RuntimeOptions& runtime) {
  Validate(request);
  pipeline::OpenApiRequest req = NewRequest(userid, headers);
  req.Query = codec::Query(request);
  return Call<ListAgentResponse>("ListAgent", "GET", std::string("/agentlist"), req, runtime);
}

ListAgentResponse Client::ListAgent(const std::optional<std::string>& userid,
                                    const ListAgentRequest& request) {
  return ListAgentWithOptions(userid, request, {}, {});
}

CreateTunnelResponse Client::CreateTunnelWithOptions(const std::optional<std::string>& userid,
                                                     const CreateTunnelRequest& request,
                                                     const pipeline::StringMap& headers,
                                                     const pipeline::RuntimeOptions& runtime) {
  Validate(request);
  pipeline::OpenApiRequest req = NewRequest(userid, headers);
  req.Body = codec::ParseToMap(request);
  return Call<CreateTunnelResponse>("CreateTunnel", "POST", std::string("/tunnel"), req, runtime);
}

CreateTunnelResponse Client::CreateTunnel(const std::optional<std::string>& userid,
                                          const CreateTunnelRequest& request) {
  return CreateTunnelWithOptions(userid, request, {}, {});
}

GetTunnelResponse Client::GetTunnelWithOptions(const std::optional<std::string>& userid,
                                               const std::optional<std::string>& tunnelId,
                                               const pipeline::StringMap& headers,
                                               const pipeline::RuntimeOptions& runtime) {
  CheckPathParameter("GetTunnel", "tunnel id", tunnelId);
  pipeline::OpenApiRequest req = NewRequest(userid, headers);
  return Call<GetTunnelResponse>("GetTunnel", "GET", "/tunnel/" + tunnelId.value_or(""), req,
                                 runtime);
}

GetTunnelResponse Client::GetTunnel(const std::optional<std::string>& userid,
                                    const std::optional<std::string>& tunnelId) {
  return GetTunnelWithOptions(userid, tunnelId, {}, {});
}

UpdateTunnelResponse Client::UpdateTunnelWithOptions(const std::optional<std::string>& userid,
                                                     const std::optional<std::string>& tunnelId,
                                                     const UpdateTunnelRequest& request,
                                                     const pipeline::StringMap& headers,
                                                     const pipeline::RuntimeOptions& runtime) {
  Validate(request);
  CheckPathParameter("UpdateTunnel", "tunnel id", tunnelId);
  pipeline::OpenApiRequest req = NewRequest(userid, headers);
  req.Body = codec::ParseToMap(request);
  return Call<UpdateTunnelResponse>("UpdateTunnel", "PUT", "/tunnel/" + tunnelId.value_or(""), req,
                                    runtime);
}

UpdateTunnelResponse Client::UpdateTunnel(const std::optional<std::string>& userid,
                                          const std::optional<std::string>& tunnelId,
                                          const UpdateTunnelRequest& request) {
  return UpdateTunnelWithOptions(userid, tunnelId, request, {}, {});
}

DeleteTunnelResponse Client::DeleteTunnelWithOptions(const std::optional<std::string>& userid,
                                                     const std::optional<std::string>& tunnelId,
                                                     const pipeline::StringMap& headers,
                                                     const pipeline::RuntimeOptions& runtime) {
  CheckPathParameter("DeleteTunnel", "tunnel id", tunnelId);
  pipeline::OpenApiRequest req = NewRequest(userid, headers);
  return Call<DeleteTunnelResponse>("DeleteTunnel", "DELETE", "/tunnel/" + tunnelId.value_or(""),
                                    req, runtime);
}

DeleteTunnelResponse Client::DeleteTunnel(const std::optional<std::string>& userid,
                                          const std::optional<std::string>& tunnelId) {
  return DeleteTunnelWithOptions(userid, tunnelId, {}, {});
}

ListTunnelResponse Client::ListTunnelWithOptions(const std::optional<std::string>& userid,
                                                 const ListTunnelRequest& request,
                                                 const pipeline::StringMap& headers,
                                                 const pipeline::RuntimeOptions& runtime) {
  Validate(request);
  pipeline::OpenApiRequest req = NewRequest(userid, headers);
  req.Query = codec::Query(request);
  return Call<ListTunnelResponse>("ListTunnel", "GET", std::string("/tunnellist"), req, runtime);
}

ListTunnelResponse Client::ListTunnel(const std::optional<std::string>& userid,
                                      const ListTunnelRequest& request) {
  return ListTunnelWithOptions(userid, request, {}, {});
}

CreateJobResponse Client::CreateJobWithOptions(const std::optional<std::string>& userid,
                                               const CreateJobRequest& request,
                                               const pipeline::StringMap& headers,
                                               const pipeline::RuntimeOptions& runtime) {
  Validate(request);
  pipeline::OpenApiRequest req = NewRequest(userid, headers);
  req.Body = codec::ParseToMap(request);
  return Call<CreateJobResponse>("CreateJob", "POST", std::string("/job"), req, runtime);
}

CreateJobResponse Client::CreateJob(const std::optional<std::string>& userid,
                                    const CreateJobRequest& request) {
  return CreateJobWithOptions(userid, request, {}, {});
}

GetJobResponse Client::GetJobWithOptions(const std::optional<std::string>& userid,
                                         const std::optional<std::string>& jobName,
                                         const GetJobRequest& request,
                                         const pipeline::StringMap& headers,
                                         const pipeline::RuntimeOptions& runtime) {
  Validate(request);
  CheckPathParameter("GetJob", "job name", jobName);
  pipeline::OpenApiRequest req = NewRequest(userid, headers);
  req.Query = codec::Query(request);
  return Call<GetJobResponse>("GetJob", "GET", "/job/" + jobName.value_or(""), req, runtime);
}

GetJobResponse Client::GetJob(const std::optional<std::string>& userid,
                              const std::optional<std::string>& jobName,
                              const GetJobRequest& request) {
  return GetJobWithOptions(userid, jobName, request, {}, {});
}

UpdateJobResponse Client::UpdateJobWithOptions(const std::optional<std::string>& userid,
                                               const std::optional<std::string>& jobName,
                                               const UpdateJobRequest& request,
                                               const pipeline::StringMap& headers,
                                               const pipeline::RuntimeOptions& runtime) {
  Validate(request);
  CheckPathParameter("UpdateJob", "job name", jobName);
  pipeline::OpenApiRequest req = NewRequest(userid, headers);
  req.Body = codec::ParseToMap(request);
  return Call<UpdateJobResponse>("UpdateJob", "PUT", "/job/" + jobName.value_or(""), req, runtime);
}

UpdateJobResponse Client::UpdateJob(const std::optional<std::string>& userid,
                                    const std::optional<std::string>& jobName,
                                    const UpdateJobRequest& request) {
  return UpdateJobWithOptions(userid, jobName, request, {}, {});
}

DeleteJobResponse Client::DeleteJobWithOptions(const std::optional<std::string>& userid,
                                               const std::optional<std::string>& jobName,
                                               const DeleteJobRequest& request,
                                               const pipeline::StringMap& headers,
                                               const pipeline::RuntimeOptions& runtime) {
  Validate(request);
  CheckPathParameter("DeleteJob", "job name", jobName);
  pipeline::OpenApiRequest req = NewRequest(userid, headers);
  req.Query = codec::Query(request);
  return Call<DeleteJobResponse>("DeleteJob", "DELETE", "/job/" + jobName.value_or(""), req,
                                 runtime);
}

DeleteJobResponse Client::DeleteJob(const std::optional<std::string>& userid,
                                    const std::optional<std::string>& jobName,
                                    const DeleteJobRequest& request) {
  return DeleteJobWithOptions(userid, jobName, request, {}, {});
}

ListJobResponse Client::ListJobWithOptions(const std::optional<std::string>& userid,
                                           const ListJobRequest& request,
                                           const pipeline::StringMap& headers,
                                           const pipeline::RuntimeOptions& runtime) {
  Validate(request);
  pipeline::OpenApiRequest req = NewRequest(userid, headers);
  req.Query = codec::Query(request);
  return Call<ListJobResponse>("ListJob", "GET", std::string("/joblist"), req, runtime);
}

ListJobResponse Client::ListJob(const std::optional<std::string>& userid,
                                const ListJobRequest& request) {
  return ListJobWithOptions(userid, request, {}, {});
}

GetJobResultResponse Client::GetJobResultWithOptions(const std::optional<std::string>& userid,
                                                     const std::optional<std::string>& jobName,
                                                     const GetJobResultRequest& request,
                                                     const pipeline::StringMap& headers,
                                                     const pipeline::RuntimeOptions& runtime) {
  Validate(request);
  CheckPathParameter("GetJobResult", "job name", jobName);
  pipeline::OpenApiRequest req = NewRequest(userid, headers);
  req.Query = codec::Query(request);
  return Call<GetJobResultResponse>("GetJobResult", "GET",
                                    "/job/" + jobName.value_or("") + "?jobResult", req, runtime);
}

GetJobResultResponse Client::GetJobResult(const std::optional<std::string>& userid,
                                          const std::optional<std::string>& jobName,
                                          const GetJobResultRequest& request) {
  return GetJobResultWithOptions(userid, jobName, request, {}, {});
}

ListJobHistoryResponse Client::ListJobHistoryWithOptions(const std::optional<std::string>& userid,
                                                         const std::optional<std::string>& jobName,
                                                         const ListJobHistoryRequest& request,
                                                         const pipeline::StringMap& headers,
                                                         const pipeline::RuntimeOptions& runtime) {
  Validate(request);
  CheckPathParameter("ListJobHistory", "job name", jobName);
  pipeline::OpenApiRequest req = NewRequest(userid, headers);
  req.Query = codec::Query(request);
  return Call<ListJobHistoryResponse>("ListJobHistory", "GET",
                                      "/jobhistory/" + jobName.value_or(""), req, runtime);
}

ListJobHistoryResponse Client::ListJobHistory(const std::optional<std::string>& userid,
                                              const std::optional<std::string>& jobName,
                                              const ListJobHistoryRequest& request) {
  return ListJobHistoryWithOptions(userid, jobName, request, {}, {});
}

CreateReportResponse Client::CreateReportWithOptions(const std::optional<std::string>& userid,
                                                     const CreateReportRequest& request,
                                                     const pipeline::StringMap& headers,
                                                     const pipeline::RuntimeOptions& runtime) {
  Validate(request);
  pipeline::OpenApiRequest req = NewRequest(userid, headers);
  req.Body = codec::ParseToMap(request);
  return Call<CreateReportResponse>("CreateReport", "POST", std::string("/report"), req, runtime);
}

CreateReportResponse Client::CreateReport(const std::optional<std::string>& userid,
                                          const CreateReportRequest& request) {
  return CreateReportWithOptions(userid, request, {}, {});
}

GetReportResponse Client::GetReportWithOptions(const std::optional<std::string>& userid,
                                               const GetReportRequest& request,
                                               const pipeline::StringMap& headers,
                                               const pipeline::RuntimeOptions& runtime) {
  Validate(request);
  pipeline::OpenApiRequest req = NewRequest(userid, headers);
  req.Query = codec::Query(request);
  return Call<GetReportResponse>("GetReport", "GET", std::string("/report"), req, runtime);
}

GetReportResponse Client::GetReport(const std::optional<std::string>& userid,
                                    const GetReportRequest& request) {
  return GetReportWithOptions(userid, request, {}, {});
}

}  // namespace xfr::service
