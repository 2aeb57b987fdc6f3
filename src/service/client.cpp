/*
 * Generates the typed methods of the client from the operations table and funnels them through two
 * shared steps. Send checks the request record and the path parameter and encodes the record as
 * body or query; Exchange then fills in the call parameters and runs the base client's Execute.
 * Both checks come before Exchange, so a refused request is not sent. Init has to run before the
 * first call, since it sets up the base client and the interceptor.
 */
#include "service/client.h"

#include <memory>
#include <type_traits>

#include "codec/query.h"
#include "codec/validate.h"
#include "service/answer.h"

namespace xfr::service {
namespace {

// The request record of an operation that sends none.
struct NoRequest {};

}  // namespace

// An absent value is treated as an empty one and refused. The dots are compared with the whole
// name, so "a.b" and "..." pass, while "a/b" fails with: invalid job name "a/b" for GetJob,
// followed by the reason.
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
  // The base goes first, so that the values set below stand whatever the base initialisation puts
  // in those members.
  ApiClient::Init(config);
  ProductId = "vdl-xfr";
  Spi = std::move(spi);
  EndpointRule = "";
}

// Request is deduced from the pointer type. With NoRequest the pointer is not read and may be
// null; with another type it is dereferenced and must not be null. A null `parameter` skips the
// path check.
template <class Request>
pipeline::Answer Client::Send(const Operation& op, const std::optional<std::string>& userid,
                              const std::optional<std::string>* parameter, const Request* request,
                              const pipeline::StringMap& headers,
                              const pipeline::RuntimeOptions& runtime) {
  constexpr bool kSends = !std::is_same_v<Request, NoRequest>;
  // The discarded branch is not instantiated, so NoRequest needs neither Fields() nor any codec
  // support.
  if constexpr (kSends) {
    if (EnableValidate.value_or(false)) codec::Validate(*request);
  }
  if (parameter != nullptr) CheckPathParameter(op.action, op.parameter, *parameter);
  pipeline::OpenApiRequest req;
  req.HostMap["userid"] = userid;
  req.Headers = headers;
  if constexpr (kSends) {
    if (op.sent == Sent::Body) req.Body = codec::ParseToMap(*request);
    else req.Query = codec::Query(*request);
  }
  // An lvalue of the same type as *parameter, so the conditional below binds a reference without
  // copying the string.
  static const std::optional<std::string> kNoParameter;
  return Exchange(op, parameter != nullptr ? *parameter : kNoParameter, std::move(req), runtime);
}

pipeline::Answer Client::Exchange(const Operation& op, const std::optional<std::string>& parameter,
                                  pipeline::OpenApiRequest request,
                                  const pipeline::RuntimeOptions& runtime) {
  pipeline::Params params;
  params.Action = std::string(op.action);
  params.Version = std::string(kApiVersion);
  params.Protocol = "HTTPS";
  // Plain concatenation without escaping or added slashes: path "/job/", parameter "nightly" and
  // an empty marker give "/job/nightly". An absent parameter adds nothing.
  params.Pathname = std::string(op.path) + parameter.value_or("") + std::string(op.marker);
  params.Method = std::string(op.method);
  params.AuthType = "AK";
  params.ReqBodyType = "xml";
  params.Style = "ROA";
  return pipeline::ApiClient::Execute(params, request, runtime);
}

// What a typed method passes on to Send, by the table's `takes` column.
#define XFR_SEND_Req(name) nullptr, &request
// The cast gives the null pointer a type; from a bare nullptr the compiler could not deduce Send's
// Request.
#define XFR_SEND_Name(name) &parameter, static_cast<const NoRequest*>(nullptr)
#define XFR_SEND_NameReq(name) &parameter, &request
// The bare argument names, for the places where one generated method calls the next with what it
// was given.
#define XFR_PASS_Req request
#define XFR_PASS_Name parameter
#define XFR_PASS_NameReq parameter, request

#define XFR_CLIENT_DEFINITIONS(name, method, path, parameter, marker, sent, takes, body, tag)      \
  pipeline::Answer Client::name##Answer(const std::optional<std::string>& userid,                   \
                                        XFR_TAKES_##takes(name), const pipeline::StringMap& headers, \
                                        const pipeline::RuntimeOptions& runtime) {                 \
    return Send(ops::name, userid, XFR_SEND_##takes(name), headers, runtime);                      \
  }                                                                                                \
  name##Response Client::name##WithOptions(const std::optional<std::string>& userid,               \
                                           XFR_TAKES_##takes(name),                                \
                                           const pipeline::StringMap& headers,                     \
                                           const pipeline::RuntimeOptions& runtime) {              \
    return ReadAnswer<name##Response>(ops::name.action,                                              \
                                      name##Answer(userid, XFR_PASS_##takes, headers, runtime));   \
  }                                                                                                \
  name##Response Client::name(const std::optional<std::string>& userid, XFR_TAKES_##takes(name)) { \
    return name##WithOptions(userid, XFR_PASS_##takes, {}, {});                                    \
  }
// The short form calls WithOptions with empty headers and options, WithOptions calls the Answer
// form and decodes its result, and the Answer form calls Send. A change in Send therefore reaches
// all three.
XFR_OPERATIONS(XFR_CLIENT_DEFINITIONS)
#undef XFR_CLIENT_DEFINITIONS

}  // namespace xfr::service
