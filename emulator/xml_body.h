#pragma once
// Request bodies and answers in the service's XML, through the program's own
// codec: bodies are read with the request record as their shape, answers are
// written from the answer records.
#include <string>
#include <string_view>

#include "api_error.h"
#include "codec/convert.h"
#include "codec/fields.h"
#include "codec/xml_reader.h"
#include "codec/xml_writer.h"

namespace xfr::emulator {

// Reads a body into the request record Req (whose one field names the root
// element). Throws ApiError 400 "InvalidArgument" for text that is not XML,
// another root element, or values of the wrong type.
template <codec::Record Req>
Req ReadRequest(const std::string& body, std::string_view root) {
  Req out{};
  if (body.empty()) return out;
  auto v = codec::ParseXml(body, &codec::ShapeOf<Req>());
  if (!v || !v->IsObject() || v->AsObject().empty())
    throw InvalidArgument("The request body is not a well-formed " + std::string(root) +
                          " document with values of the right types");
  if (v->AsObject().front().value.IsNull())
    throw InvalidArgument("The request body's root element must be " + std::string(root));
  try {
    codec::Convert(*v, out);
  } catch (const xfr::Error& e) {
    throw InvalidArgument(std::string(root) + ": " + e.Text());
  }
  return out;
}

// <root>...</root> from an answer record.
template <codec::Record R>
std::string AnswerXml(std::string_view root, const R& record) {
  codec::Value doc = codec::Value::MakeObject();
  doc.Add(std::string(root), codec::ToValue(record));
  return codec::MapToXml(doc);
}

}  // namespace xfr::emulator
