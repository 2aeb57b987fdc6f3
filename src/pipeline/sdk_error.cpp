/*
 * Turns coded failures into one uniform SDKError and writes its fixed text. ToSDKError describes
 * such a failure as a dictionary, NewSDKError reads that dictionary into the members, and Text
 * renders them on first use. Members must therefore be set before Text or ServiceError is first
 * called, since the text and the info are computed once and kept.
 */
#include "pipeline/sdk_error.h"

#include <algorithm>
#include <charconv>

#include "codec/json.h"
#include "core/strings.h"

namespace xfr::pipeline {
namespace {

using codec::Value;

// An integer held in a dictionary: a number written without fraction or exponent.
std::optional<int64_t> AsInteger(const Value& v) {
  if (!v.IsNumber()) return std::nullopt;
  const std::string& s = v.NumberLiteral();
  int64_t n = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  // The whole literal must be consumed, so 503 passes while 503.0 and 5e2 do not.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

std::optional<int64_t> StatusFrom(const Value& v) {
  if (auto n = AsInteger(v)) return n;
  if (v.IsString()) return ParseInt64(v.AsString());
  return std::nullopt;
}

// Dictionaries are written with their keys in ascending byte order.
void SortKeys(Value& v) {
  if (v.IsArray()) {
    for (auto& e : v.AsArray()) SortKeys(e);
  } else if (v.IsObject()) {
    auto& o = v.AsObject();
    for (auto& m : o) SortKeys(m.value);
    // The sort is stable, so members with the same key stay in their original order.
    std::stable_sort(o.begin(), o.end(), [](const codec::Member& a, const codec::Member& b) { return a.key < b.key; });
  }
}

// Compact JSON, keys sorted, "<" ">" "&" left as they are.
std::string DataJson(const Value& v) {
  // Sorting works on a copy, so the caller's value keeps its order.
  Value sorted = v;
  SortKeys(sorted);
  return codec::WriteJson(sorted, codec::JsonStyle{"", false});
}

std::string TextOf(const Value& v) { return v.IsString() ? v.AsString() : DataJson(v); }

// An entry holding null counts as missing.
const Value* Entry(const Value& map, std::string_view key) {
  const Value* v = map.Find(key);
  return v && !v->IsNull() ? v : nullptr;
}

}  // namespace

const std::string& SDKError::Text() const {
  if (!err_msg_) {
    err_msg_ = "SDKError:\n   StatusCode: " + std::to_string(StatusCode.value_or(0)) +
               "\n   Code: " + Code.value_or("") + "\n   Message: " + Message.value_or("") +
               "\n   Data: " + Data.value_or("") + "\n";
    // Filled together with the text, so both show the same state of the members.
    info_ = ServiceErrorInfo{StatusCode.value_or(0), Code.value_or(""), Data.value_or("")};
  }
  return *err_msg_;
}

const ServiceErrorInfo* SDKError::ServiceError() const {
  // Called for its side effect: it fills info_, which could otherwise be empty when dereferenced
  // below.
  Text();
  return &*info_;
}

SDKError NewSDKError(const Value& map) {
  SDKError e;
  if (!map.IsObject()) return e;
  if (const Value* code = Entry(map, "code")) {
    if (auto n = AsInteger(*code)) e.Code = std::to_string(*n);
    else if (code->IsString()) e.Code = code->AsString();
  }
  if (const Value* msg = Entry(map, "message")) e.Message = TextOf(*msg);
  if (const Value* desc = Entry(map, "description")) e.Description = TextOf(*desc);
  if (const Value* detail = Entry(map, "accessDeniedDetail"); detail && detail->IsObject())
    e.AccessDeniedDetail = *detail;
  if (const Value* data = Entry(map, "data")) {
    if (data->IsObject())
      if (const Value* status = data->Find("statusCode"))
        if (auto n = StatusFrom(*status)) e.StatusCode = n;
    e.Data = DataJson(*data);
  }
  // Read after data, so a usable status at the top level replaces the one nested in data: 403
  // there and 500 here give 500.
  if (const Value* status = Entry(map, "statusCode"))
    if (auto n = StatusFrom(*status)) e.StatusCode = n;
  return e;
}

const std::string& ClientError::Text() const {
  // Rebuilt on each call, so unlike in SDKError later changes to the members show.
  text_cache_ = Message ? *Message
                        : "ClientError:\n   Name: " + Name.value_or("") + "\n   Code: " + Code.value_or("") + "\n";
  return text_cache_;
}

std::exception_ptr ToSDKError(std::exception_ptr err) {
  if (!err) return nullptr;
  try {
    std::rethrow_exception(err);
  } catch (const SDKError&) {
    return err;
  } catch (const ResponseError& r) {
    // ResponseError derives from BaseError, so its handler has to come first, or the status and
    // data would be lost.
    Value m = Value::MakeObject();
    m.Add("code", r.GetCode().value_or(""));
    m.Add("statusCode", r.GetStatusCode().value_or(0));
    m.Add("message", r.Text());
    m.Add("description", r.GetDescription().value_or(""));
    m.Add("data", r.GetData().value_or(Value()));
    m.Add("accessDeniedDetail", r.GetAccessDeniedDetail().value_or(Value()));
    return std::make_exception_ptr(NewSDKError(m));
  } catch (const BaseError& b) {
    Value m = Value::MakeObject();
    m.Add("code", b.GetCode().value_or(""));
    m.Add("message", b.Text());
    return std::make_exception_ptr(NewSDKError(m));
  } catch (...) {
    return err;
  }
}

}  // namespace xfr::pipeline
