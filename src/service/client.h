#pragma once
// The typed face of the service: one pair of methods per operation. The full
// form (...WithOptions) takes extra headers and per-call options; the short
// form passes none. Each fills the operation descriptor and the request record,
// runs them through Execute and reads the result dictionary into the
// operation's response record. Failures are thrown.
#include <optional>
#include <string>
#include <string_view>

#include "codec/convert.h"
#include "codec/query.h"
#include "codec/validate.h"
#include "codec/xml_reader.h"
#include "core/error.h"
#include "pipeline/api_client.h"
#include "pipeline/invalid_argument.h"
#include "service/records.h"
#include "service/responses.h"

namespace xfr::service {

inline constexpr std::string_view kApiVersion = "2024-06-26";

// A path parameter that would change which resource or query a request
// addresses. Commands report it under "InvalidArgument".
using InvalidRequestTarget = pipeline::InvalidArgument;

// Refuses a name that is empty (or absent), holds "?", "#" or "/", or equals
// "." or "..". `what` names the parameter in the message ("job name") and
// `operation` the call that was not sent ("GetJob"), so a name a command got
// from an earlier answer is still traced to the step that refused it.
void CheckPathParameter(std::string_view operation, std::string_view what,
                        const std::optional<std::string>& value);

// While one lives on a thread, each call made on that thread whose answer
// would be decoded into a record (every read) keeps the answer's text in
// `sink` instead, undecoded, and comes back without the body; ReadKeptAnswer
// decodes it later, on any thread. Failures, and answers with nothing to
// decode, come back as ever (and leave `sink` empty).
class KeepAnswerTexts {
 public:
  explicit KeepAnswerTexts(std::optional<std::string>* sink);
  ~KeepAnswerTexts();
  KeepAnswerTexts(const KeepAnswerTexts&) = delete;
  KeepAnswerTexts& operator=(const KeepAnswerTexts&) = delete;

  // This thread's sink, or null.
  static std::optional<std::string>* Sink();

 private:
  std::optional<std::string>* previous_;
};

// Decodes the kept text of `resp`'s answer into its body, as the call would
// have: false, leaving `resp` as it was, when the straight reading does not
// take it (then only the ordinary reading tells what it makes of it:
// pipeline::ReplayAnswer).
template <class Resp>
bool ReadKeptAnswer(std::string_view text, Resp& resp) {
  typename decltype(Resp::Body)::value_type body;
  codec::AnswerTarget target;
  const codec::AnswerShape shape = codec::ShapeInto(body, target);
  if (!codec::DecodeIntoTarget(shape, text)) return false;
  resp.Body = std::move(body);
  return true;
}

class Client : public pipeline::ApiClient {
 public:
  // Initialises the base client, then product id, the interceptor that
  // prepares, signs and decodes every exchange (the gateway, given by whoever
  // assembles the client) and the endpoint rule.
  void Init(pipeline::Config* config, std::shared_ptr<pipeline::ClientInterface> spi);

  // When true, request records are checked before anything is sent.
  std::optional<bool> EnableValidate;
  // Declared for symmetry with the base client; not consulted.
  std::optional<bool> DisableSDKError;

  CreateAddressResponse CreateAddressWithOptions(const std::optional<std::string>& userid,
                                                 const CreateAddressRequest& request,
                                                 const pipeline::StringMap& headers,
                                                 const pipeline::RuntimeOptions& runtime);
  CreateAddressResponse CreateAddress(const std::optional<std::string>& userid,
                                      const CreateAddressRequest& request);
  GetAddressResponse GetAddressWithOptions(const std::optional<std::string>& userid,
                                           const std::optional<std::string>& addressName,
                                           const pipeline::StringMap& headers,
                                           const pipeline::RuntimeOptions& runtime);
  GetAddressResponse GetAddress(const std::optional<std::string>& userid,
                                const std::optional<std::string>& addressName);
  UpdateAddressResponse UpdateAddressWithOptions(const std::optional<std::string>& userid,
                                                 const std::optional<std::string>& addressName,
                                                 const UpdateAddressRequest& request,
                                                 const pipeline::StringMap& headers,
                                                 const pipeline::RuntimeOptions& runtime);
  UpdateAddressResponse UpdateAddress(const std::optional<std::string>& userid,
                                      const std::optional<std::string>& addressName,
                                      const UpdateAddressRequest& request);
  DeleteAddressResponse DeleteAddressWithOptions(const std::optional<std::string>& userid,
                                                 const std::optional<std::string>& addressName,
                                                 const pipeline::StringMap& headers,
                                                 const pipeline::RuntimeOptions& runtime);
  DeleteAddressResponse DeleteAddress(const std::optional<std::string>& userid,
                                      const std::optional<std::string>& addressName);
  VerifyAddressResponse VerifyAddressWithOptions(const std::optional<std::string>& userid,
                                                 const std::optional<std::string>& addressName,
                                                 const pipeline::StringMap& headers,
                                                 const pipeline::RuntimeOptions& runtime);
  VerifyAddressResponse VerifyAddress(const std::optional<std::string>& userid,
                                      const std::optional<std::string>& addressName);
  ListAddressResponse ListAddressWithOptions(const std::optional<std::string>& userid,
                                             const ListAddressRequest& request,
                                             const pipeline::StringMap& headers,
                                             const pipeline::RuntimeOptions& runtime);
  ListAddressResponse ListAddress(const std::optional<std::string>& userid,
                                  const ListAddressRequest& request);
  CreateAgentResponse CreateAgentWithOptions(const std::optional<std::string>& userid,
                                             const CreateAgentRequest& request,
                                             const pipeline::StringMap& headers,
                                             const pipeline::RuntimeOptions& runtime);
  CreateAgentResponse CreateAgent(const std::optional<std::string>& userid,
                                  const CreateAgentRequest& request);
  GetAgentResponse GetAgentWithOptions(const std::optional<std::string>& userid,
                                       const std::optional<std::string>& agentName,
                                       const pipeline::StringMap& headers,
                                       const pipeline::RuntimeOptions& runtime);
  GetAgentResponse GetAgent(const std::optional<std::string>& userid,
                            const std::optional<std::string>& agentName);
  GetAgentStatusResponse GetAgentStatusWithOptions(const std::optional<std::string>& userid,
                                                   const std::optional<std::string>& agentName,
                                                   const pipeline::StringMap& headers,
                                                   const pipeline::RuntimeOptions& runtime);
  GetAgentStatusResponse GetAgentStatus(const std::optional<std::string>& userid,
                                        const std::optional<std::string>& agentName);
  DeleteAgentResponse DeleteAgentWithOptions(const std::optional<std::string>& userid,
                                             const std::optional<std::string>& agentName,
                                             const pipeline::StringMap& headers,
                                             const pipeline::RuntimeOptions& runtime);
  DeleteAgentResponse DeleteAgent(const std::optional<std::string>& userid,
                                  const std::optional<std::string>& agentName);
  ListAgentResponse ListAgentWithOptions(const std::optional<std::string>& userid,
                                         const ListAgentRequest& request,
                                         const pipeline::StringMap& headers,
                                         const pipeline::RuntimeOptions& runtime);
  ListAgentResponse ListAgent(const std::optional<std::string>& userid,
                              const ListAgentRequest& request);
  CreateTunnelResponse CreateTunnelWithOptions(const std::optional<std::string>& userid,
                                               const CreateTunnelRequest& request,
                                               const pipeline::StringMap& headers,
                                               const pipeline::RuntimeOptions& runtime);
  CreateTunnelResponse CreateTunnel(const std::optional<std::string>& userid,
                                    const CreateTunnelRequest& request);
  GetTunnelResponse GetTunnelWithOptions(const std::optional<std::string>& userid,
                                         const std::optional<std::string>& tunnelId,
                                         const pipeline::StringMap& headers,
                                         const pipeline::RuntimeOptions& runtime);
  GetTunnelResponse GetTunnel(const std::optional<std::string>& userid,
                              const std::optional<std::string>& tunnelId);
  UpdateTunnelResponse UpdateTunnelWithOptions(const std::optional<std::string>& userid,
                                               const std::optional<std::string>& tunnelId,
                                               const UpdateTunnelRequest& request,
                                               const pipeline::StringMap& headers,
                                               const pipeline::RuntimeOptions& runtime);
  UpdateTunnelResponse UpdateTunnel(const std::optional<std::string>& userid,
                                    const std::optional<std::string>& tunnelId,
                                    const UpdateTunnelRequest& request);
  DeleteTunnelResponse DeleteTunnelWithOptions(const std::optional<std::string>& userid,
                                               const std::optional<std::string>& tunnelId,
                                               const pipeline::StringMap& headers,
                                               const pipeline::RuntimeOptions& runtime);
  DeleteTunnelResponse DeleteTunnel(const std::optional<std::string>& userid,
                                    const std::optional<std::string>& tunnelId);
  ListTunnelResponse ListTunnelWithOptions(const std::optional<std::string>& userid,
                                           const ListTunnelRequest& request,
                                           const pipeline::StringMap& headers,
                                           const pipeline::RuntimeOptions& runtime);
  ListTunnelResponse ListTunnel(const std::optional<std::string>& userid,
                                const ListTunnelRequest& request);
  CreateJobResponse CreateJobWithOptions(const std::optional<std::string>& userid,
                                         const CreateJobRequest& request,
                                         const pipeline::StringMap& headers,
                                         const pipeline::RuntimeOptions& runtime);
  CreateJobResponse CreateJob(const std::optional<std::string>& userid,
                              const CreateJobRequest& request);
  GetJobResponse GetJobWithOptions(const std::optional<std::string>& userid,
                                   const std::optional<std::string>& jobName,
                                   const GetJobRequest& request, const pipeline::StringMap& headers,
                                   const pipeline::RuntimeOptions& runtime);
  GetJobResponse GetJob(const std::optional<std::string>& userid,
                        const std::optional<std::string>& jobName, const GetJobRequest& request);
  UpdateJobResponse UpdateJobWithOptions(const std::optional<std::string>& userid,
                                         const std::optional<std::string>& jobName,
                                         const UpdateJobRequest& request,
                                         const pipeline::StringMap& headers,
                                         const pipeline::RuntimeOptions& runtime);
  UpdateJobResponse UpdateJob(const std::optional<std::string>& userid,
                              const std::optional<std::string>& jobName,
                              const UpdateJobRequest& request);
  DeleteJobResponse DeleteJobWithOptions(const std::optional<std::string>& userid,
                                         const std::optional<std::string>& jobName,
                                         const DeleteJobRequest& request,
                                         const pipeline::StringMap& headers,
                                         const pipeline::RuntimeOptions& runtime);
  DeleteJobResponse DeleteJob(const std::optional<std::string>& userid,
                              const std::optional<std::string>& jobName,
                              const DeleteJobRequest& request);
  ListJobResponse ListJobWithOptions(const std::optional<std::string>& userid,
                                     const ListJobRequest& request,
                                     const pipeline::StringMap& headers,
                                     const pipeline::RuntimeOptions& runtime);
  ListJobResponse ListJob(const std::optional<std::string>& userid, const ListJobRequest& request);
  GetJobResultResponse GetJobResultWithOptions(const std::optional<std::string>& userid,
                                               const std::optional<std::string>& jobName,
                                               const GetJobResultRequest& request,
                                               const pipeline::StringMap& headers,
                                               const pipeline::RuntimeOptions& runtime);
  GetJobResultResponse GetJobResult(const std::optional<std::string>& userid,
                                    const std::optional<std::string>& jobName,
                                    const GetJobResultRequest& request);
  ListJobHistoryResponse ListJobHistoryWithOptions(const std::optional<std::string>& userid,
                                                   const std::optional<std::string>& jobName,
                                                   const ListJobHistoryRequest& request,
                                                   const pipeline::StringMap& headers,
                                                   const pipeline::RuntimeOptions& runtime);
  ListJobHistoryResponse ListJobHistory(const std::optional<std::string>& userid,
                                        const std::optional<std::string>& jobName,
                                        const ListJobHistoryRequest& request);
  CreateReportResponse CreateReportWithOptions(const std::optional<std::string>& userid,
                                               const CreateReportRequest& request,
                                               const pipeline::StringMap& headers,
                                               const pipeline::RuntimeOptions& runtime);
  CreateReportResponse CreateReport(const std::optional<std::string>& userid,
                                    const CreateReportRequest& request);
  GetReportResponse GetReportWithOptions(const std::optional<std::string>& userid,
                                         const GetReportRequest& request,
                                         const pipeline::StringMap& headers,
                                         const pipeline::RuntimeOptions& runtime);
  GetReportResponse GetReport(const std::optional<std::string>& userid,
                              const GetReportRequest& request);

 private:
  template <class R>
  void Validate(const R& request) const {
    if (EnableValidate.value_or(false)) codec::Validate(request);
  }
  static pipeline::OpenApiRequest NewRequest(const std::optional<std::string>& userid,
                                             const pipeline::StringMap& headers);
  template <class Resp>
  Resp Call(const char* action, const char* method, std::string pathname,
            const pipeline::OpenApiRequest& request, const pipeline::RuntimeOptions& runtime) {
    pipeline::Params params;
    params.Action = action;
    params.Version = std::string(kApiVersion);
    params.Protocol = "HTTPS";
    params.Pathname = std::move(pathname);
    params.Method = method;
    params.AuthType = "AK";
    params.BodyType = "xml";
    params.ReqBodyType = "xml";
    params.Style = "ROA";
    Resp response;
    // Operations that answer with data read it with their body record's
    // shape, straight into the response's body record where it can.
    if constexpr (requires { &Resp::Body; }) {
      typename decltype(Resp::Body)::value_type body;
      codec::AnswerTarget target;
      target.keep_text = KeepAnswerTexts::Sink();
      const codec::AnswerShape shape = codec::ShapeInto(body, target);
      params.AnswerShape = &shape;
      codec::Convert(Execute(params, request, runtime), response);
      if (target.filled) response.Body = std::move(body);
    } else {
      codec::Convert(Execute(params, request, runtime), response);
    }
    return response;
  }
};

}  // namespace xfr::service
