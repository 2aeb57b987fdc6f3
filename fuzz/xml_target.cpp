// XML answers: the body of a service answer decoded as each operation that
// returns data decodes it (ParseXml with its answer shape), then read into the
// operation's response record by Convert (the reference reading); read by the
// fast reader straight into the body record, which must agree with it
// whenever it takes the text; and read by the one road of the service client,
// which must end as the reference does.
#include <optional>
#include <string>

#include "codec/convert.h"
#include "codec/json.h"
#include "codec/record_string.h"
#include "codec/xml_reader.h"
#include "core/error.h"
#include "service/answer.h"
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
  // What the service client reads: {root: record} for a root of the shape.
  const bool readable = decoded->AsObject().size() == 1 && !decoded->AsObject()[0].value.IsNull();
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

  // The fast reader takes only what the reference reads, and reads it alike.
  Body fast;
  if (codec::ReadPlain(body, fast)) {
    XFR_FUZZ_CHECK(readable && out.Body.has_value());
    XFR_FUZZ_CHECK(codec::WriteJson(codec::ToValue(fast)) == codec::WriteJson(codec::ToValue(*out.Body)));
  }
  // The road of every typed call: the reference's record, or a failure
  // exactly when the reference cannot read the text.
  try {
    Response road = service::ReadAnswer<Response>("Fuzz", pipeline::Answer{200, {}, std::string(body)});
    XFR_FUZZ_CHECK(readable && road.Body.has_value());
    XFR_FUZZ_CHECK(codec::WriteJson(codec::ToValue(*road.Body)) == codec::WriteJson(codec::ToValue(*out.Body)));
  } catch (const Error&) {
    XFR_FUZZ_CHECK(!readable);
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
