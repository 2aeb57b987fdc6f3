/*
 * Turns a finished exchange into a typed response record, trying the fast reader first and falling
 * back to the reference reading of the same text. Status and headers go through Convert on both
 * paths, while the body is either moved in from the fast reader or converted together with them.
 * List pages take the same route but hand their records to a sink, which has to be restarted
 * before the fallback reads the page again. The macros at the end instantiate the templates so
 * that other sources can link to them.
 */
#include "service/answer.h"

#include <optional>
#include <string>
#include <utility>

#include "codec/convert.h"
#include "codec/xml_reader.h"
#include "core/error.h"

namespace xfr::service {
namespace {

using codec::Value;

// Holds when the response record has a member named Body, which is how ReadAnswer tells operations
// that answer with data from the rest.
template <class Resp>
concept HasBody = requires {
  &Resp::Body;
};

// The status and headers as the response record holds them, and the body
// read by the reference reading (or none).
template <class Resp>
Resp WithHead(const pipeline::Answer& answer, Value body) {
  Value result = Value::MakeObject();
  result.Add("headers", Value::FromMap(answer.Headers));
  result.Add("statusCode", Value(answer.StatusCode));
  result.Add("body", std::move(body));
  Resp response;
  codec::Convert(std::move(result), response);
  return response;
}

[[noreturn]] void FailEmpty(std::string_view action) {
  throw Error("malformed answer: the answer of " + std::string(action) + " is empty");
}

// The reference reading of a body that the fast reader declined.
template <class Resp>
Resp ReadByReference(std::string_view action, const pipeline::Answer& answer) {
  using Body = typename decltype(Resp::Body)::value_type;
  const codec::AnswerShape& shape = codec::ShapeOf<Body>();
  std::optional<Value> decoded = codec::ParseXml(answer.Body, &shape);
  // Refuses a failed parse, an empty dictionary and a dictionary whose one entry is null: {A:
  // null} is unreadable, while {A: null, B: 1} goes on to Convert.
  const bool readable = decoded && !decoded->AsObject().empty() &&
                        !(decoded->AsObject().size() == 1 && decoded->AsObject()[0].value.IsNull());
  if (!readable) {
    throw Error("malformed answer: " + codec::UnreadableReason(answer.Body, action, shape));
  }
  return WithHead<Resp>(answer, std::move(*decoded));
}

}  // namespace

template <class Resp>
Resp ReadAnswer(std::string_view action, pipeline::Answer&& answer) {
  if constexpr (HasBody<Resp>) {
    // A good answer of an operation that reads a record must hold one,
    // whatever its status (204 and 206 included).
    if (answer.Body.empty()) FailEmpty(action);
    // A local, so whatever a declined fast read left in it is dropped and the reference reading
    // starts from the unchanged answer text.
    typename decltype(Resp::Body)::value_type body;
    if (codec::ReadPlain(answer.Body, body)) {
      Resp response = WithHead<Resp>(answer, Value());
      response.Body = std::move(body);
      return response;
    }
    return ReadByReference<Resp>(action, answer);
  } else {
    // Create, update and delete answer with nothing worth reading.
    return WithHead<Resp>(answer, Value());
  }
}

template <class Resp, auto kPage, auto kItems>
Resp ReadListPage(std::string_view action, pipeline::Answer&& answer,
                  PageSink<ListItemOf<kItems>>& sink) {
  using Item = ListItemOf<kItems>;
  // A list response has a Body, so ReadAnswer throws its empty-answer error here and the sink is
  // not touched.
  if (answer.Body.empty()) {
    return ReadAnswer<Resp>(action, std::move(answer));
  }
  typename decltype(Resp::Body)::value_type body;
  if (codec::ReadPlainEach<decltype(body), kPage, kItems>(
          answer.Body, body, [&](Item&& item) { sink.Add(std::move(item)); })) {
    Resp response = WithHead<Resp>(answer, Value());
    response.Body = std::move(body);
    return response;
  }
  // The fast reader may have passed on records before it declined. Had it given three and stopped
  // at the fourth, the sink would otherwise hold those three twice, because the loop below starts
  // again from the first.
  sink.Restart();
  Resp response = ReadByReference<Resp>(action, answer);
  if (response.Body && ((*response.Body).*kPage)) {
    auto& items = (*((*response.Body).*kPage)).*kItems;
    if (items) {
      for (Item& item : *items) sink.Add(std::move(item));
      // The records have been moved from, so the list is made absent, which is also how the fast
      // path leaves it.
      items.reset();
    }
  }
  return response;
}

#define XFR_READ_ANSWER(name, method, path, parameter, marker, sent, takes, body, tag) \
  template name##Response ReadAnswer<name##Response>(std::string_view, pipeline::Answer &&);
// A new row in the operations table gets its ReadAnswer from this line, but a new list operation
// also needs its own XFR_READ_LIST_PAGE line below.
XFR_OPERATIONS(XFR_READ_ANSWER)
#undef XFR_READ_ANSWER

#define XFR_READ_LIST_PAGE(name, page, items)                                  \
  template name##Response                                                      \
  ReadListPage<name##Response, &name##ResponseBody::page, &name##Resp::items>( \
      std::string_view, pipeline::Answer&&, PageSink<ListItemOf<&name##Resp::items>>&);
XFR_READ_LIST_PAGE(ListAddress, ImportAddressList, ImportAddress)
XFR_READ_LIST_PAGE(ListAgent, ImportAgentList, ImportAgent)
XFR_READ_LIST_PAGE(ListTunnel, ImportTunnelList, ImportTunnel)
XFR_READ_LIST_PAGE(ListJob, ImportJobList, ImportJob)
#undef XFR_READ_LIST_PAGE

}  // namespace xfr::service
