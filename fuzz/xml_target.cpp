// XML answers: the body of a service answer decoded as each operation that
// returns data decodes it (ParseXml with its answer shape), then read into the
// operation's response record by Convert, as the service client does; and
// decoded straight into the body record, by the plain one-pass reader and by
// the pugixml road, which must agree with each other and with that reading.
#include <optional>
#include <string>

#include "codec/convert.h"
#include "codec/json.h"
#include "codec/record_string.h"
#include "codec/xml_reader.h"
#include "core/error.h"
#include "service/responses.h"
#include "targets.h"

namespace xfr::fuzz {
namespace {

template <class Response>
void DecodeAs(std::string_view body) {
  using Body = typename decltype(Response::Body)::value_type;
  std::optional<codec::Value> decoded = codec::ParseXml(body, &codec::ShapeOf<Body>());
  // With a shape there is always a dictionary ({} when nothing could be read).
  XFR_FUZZ_CHECK(decoded.has_value() && decoded->IsObject());
  codec::Value result = codec::Value::MakeObject();
  result.Add("body", std::move(*decoded));
  result.Add("headers", codec::Value::MakeObject());
  result.Add("statusCode", 200);
  Response out;
  try {
    codec::Convert(std::move(result), out);
  } catch (const Error&) {
    // The XML reader lays its values out with the record's own types, so the
    // lenient reader behind it never has a value to refuse.
    XFR_FUZZ_CHECK(!"Convert refused what ParseXml produced");
  }
  XFR_FUZZ_CHECK(out.StatusCode == 200);
  (void)codec::String(out);

  // The plain reader reads only what the pugixml road reads, and reads it
  // alike; whatever the straight road reads, the dictionary road reads alike.
  Body plain;
  Body dom;
  const bool plain_read = codec::xml_detail::DecodeIntoPlain<Body>(body, &plain);
  const bool dom_read = codec::xml_detail::DecodeIntoDom<Body>(body, &dom);
  if (plain_read) {
    XFR_FUZZ_CHECK(dom_read);
    XFR_FUZZ_CHECK(codec::WriteJson(codec::ToValue(plain)) == codec::WriteJson(codec::ToValue(dom)));
  }
  if (dom_read) {
    XFR_FUZZ_CHECK(out.Body.has_value());
    XFR_FUZZ_CHECK(codec::WriteJson(codec::ToValue(*out.Body)) == codec::WriteJson(codec::ToValue(dom)));
  }
}

}  // namespace

void FuzzXml(std::string_view body) {
  using namespace service;
  DecodeAs<GetAddressResponse>(body);
  DecodeAs<VerifyAddressResponse>(body);
  DecodeAs<ListAddressResponse>(body);
  DecodeAs<GetAgentResponse>(body);
  DecodeAs<GetAgentStatusResponse>(body);
  DecodeAs<ListAgentResponse>(body);
  DecodeAs<GetTunnelResponse>(body);
  DecodeAs<ListTunnelResponse>(body);
  DecodeAs<GetJobResponse>(body);
  DecodeAs<ListJobResponse>(body);
  DecodeAs<GetJobResultResponse>(body);
  DecodeAs<ListJobHistoryResponse>(body);
  DecodeAs<GetReportResponse>(body);
  // Error answers are read without a shape.
  if (std::optional<codec::Value> map = codec::ParseXml(body, nullptr))
    (void)codec::WriteJson(*map);
}

}  // namespace xfr::fuzz
