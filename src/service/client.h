#pragma once
// The typed face of the service, made from the operations table
// (operations.h). For each operation Name:
//
//   Name##Answer       sends the request and hands back the good answer as it
//                      came (its text undecoded), for a caller that reads it
//                      itself (ReadAnswer, ReadListPage in answer.h);
//   Name##WithOptions  the same, with the answer read into Name##Response;
//                      takes extra headers and per-call options;
//   Name               the short form, passing none.
//
// Each takes the user id, then the path parameter when the operation has one,
// then its request record when it sends one. Failures are thrown.
#include <optional>
#include <string>
#include <string_view>

#include "pipeline/api_client.h"
#include "pipeline/invalid_argument.h"
#include "service/operations.h"
#include "service/records.h"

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

// What a typed method takes after the user id, by the table's `takes` column.
#define XFR_TAKES_Req(name) const name##Request& request
#define XFR_TAKES_Name(name) const std::optional<std::string>& parameter
#define XFR_TAKES_NameReq(name) \
  const std::optional<std::string>&parameter, const name##Request& request

class Client : public pipeline::ApiClient {
 public:
  // Initialises the base client, then product id, the interceptor that
  // prepares, signs and checks every exchange (the gateway, given by whoever
  // assembles the client) and the endpoint rule.
  void Init(pipeline::Config* config, std::shared_ptr<pipeline::ClientInterface> spi);

  // When true, request records are checked before anything is sent.
  std::optional<bool> EnableValidate;
  // Declared for symmetry with the base client; not consulted.
  std::optional<bool> DisableSDKError;

#define XFR_CLIENT_METHODS(name, method, path, parameter, marker, sent, takes, body, tag)        \
  pipeline::Answer name##Answer(const std::optional<std::string>& userid, XFR_TAKES_##takes(name), \
                                const pipeline::StringMap& headers = {},                         \
                                const pipeline::RuntimeOptions& runtime = {});                   \
  name##Response name##WithOptions(const std::optional<std::string>& userid,                     \
                                   XFR_TAKES_##takes(name), const pipeline::StringMap& headers,  \
                                   const pipeline::RuntimeOptions& runtime);                     \
  name##Response name(const std::optional<std::string>& userid, XFR_TAKES_##takes(name));
  XFR_OPERATIONS(XFR_CLIENT_METHODS)
#undef XFR_CLIENT_METHODS

 private:
  // Checks, encodes and sends one operation's request; `parameter` and
  // `request` are null when the operation takes none.
  template <class Request>
  pipeline::Answer Send(const Operation& op, const std::optional<std::string>& userid,
                        const std::optional<std::string>* parameter, const Request* request,
                        const pipeline::StringMap& headers, const pipeline::RuntimeOptions& runtime);
  // Sends it through the attempt loop, to the operation's path and parameter.
  pipeline::Answer Exchange(const Operation& op, const std::optional<std::string>& parameter,
                            pipeline::OpenApiRequest request, const pipeline::RuntimeOptions& runtime);
};

}  // namespace xfr::service
