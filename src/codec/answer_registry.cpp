/*
 * Connects an action name to the shape that decodes its XML answer, then hands body and shape to
 * the XML reader. An action outside the map reaches the reader with a null shape.
 */
#include "codec/answer_registry.h"

#include "service/responses.h"

namespace xfr::codec {

const std::map<std::string, const AnswerShape*, std::less<>>& TypeRegistry() {
  using namespace xfr::service;
  // Built on the first call and shared by later ones. The map stores addresses, so ShapeOf must
  // return references that outlive it.
  static const std::map<std::string, const AnswerShape*, std::less<>> registry = {
      {"GetAddress", &ShapeOf<GetAddressResponseBody>()},
      {"GetAgent", &ShapeOf<GetAgentResponseBody>()},
      {"GetAgentStatus", &ShapeOf<GetAgentStatusResponseBody>()},
      {"GetJob", &ShapeOf<GetJobResponseBody>()},
      {"GetJobResult", &ShapeOf<GetJobResultResponseBody>()},
      {"GetReport", &ShapeOf<GetReportResponseBody>()},
      {"GetTunnel", &ShapeOf<GetTunnelResponseBody>()},
      {"ListAddress", &ShapeOf<ListAddressResponseBody>()},
      {"ListAgent", &ShapeOf<ListAgentResponseBody>()},
      {"ListJob", &ShapeOf<ListJobResponseBody>()},
      {"ListJobHistory", &ShapeOf<ListJobHistoryResponseBody>()},
      {"ListTunnel", &ShapeOf<ListTunnelResponseBody>()},
      {"VerifyAddress", &ShapeOf<VerifyAddressResponseBody>()},
  };
  return registry;
}

std::optional<Value> ParseXml(std::string_view body, std::string_view api_name) {
  const auto& registry = TypeRegistry();
  // The transparent comparator lets find take the string_view without building a key. Matching is
  // exact: "getjob" finds nothing.
  const auto it = registry.find(api_name);
  return ParseXml(body, it == registry.end() ? nullptr : it->second);
}

}  // namespace xfr::codec
