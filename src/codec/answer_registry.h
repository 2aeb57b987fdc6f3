#pragma once
// The answer registry: which record shape decodes the XML answer of an action.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "codec/value.h"
#include "codec/xml_reader.h"

namespace xfr::codec {

// Action name -> answer shape, for the thirteen migration-service actions that
// return data ("GetJob" -> GetJobResponseBody, ...).
const std::map<std::string, const AnswerShape*, std::less<>>& TypeRegistry();

// Decodes an answer with the shape registered for the action, or with the
// generic reading when none is. Never fails: see ParseXml(body, shape).
std::optional<Value> ParseXml(std::string_view body, std::string_view api_name);

}  // namespace xfr::codec
