#include "cli/envelope.h"

#include <re2/re2.h>

#include <ostream>

#include "codec/json.h"
#include "core/interrupt.h"
#include "core/mask.h"
#include "core/strings.h"

namespace xfr::cli {
namespace {

std::string RemoveEscapedLineFeeds(std::string s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
      ++i;
      continue;
    }
    out += s[i];
  }
  return out;
}

struct ErrorMsg {
  std::string message;
  std::string code;
};

// Reads a failure text as an ErrorMsg record: a JSON object (or null) whose
// "ErrorMsg"/"ErrorCode" members, matched without regard to case, are strings.
std::optional<ErrorMsg> DecodeErrorMsg(const std::string& text) {
  codec::Value v;
  try {
    v = codec::ParseJson(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  ErrorMsg m;
  if (v.IsNull()) return m;
  if (!v.IsObject()) return std::nullopt;
  bool ok = true;
  for (const auto& [key, value] : v.AsObject()) {
    std::string* target = nullptr;
    if (key == "ErrorMsg" || (key != "ErrorCode" && EqualFold(key, "ErrorMsg")))
      target = &m.message;
    else if (key == "ErrorCode" || EqualFold(key, "ErrorCode"))
      target = &m.code;
    if (!target || value.IsNull()) continue;
    if (!value.IsString()) {
      ok = false;  // the other members are still read, but decoding fails
      continue;
    }
    *target = value.AsString();
  }
  if (!ok) return std::nullopt;
  return m;
}

const RE2& StatusPattern() {
  static const RE2 re(R"(\bStatusCode\b[\s:]+(\d+))");
  return re;
}
const RE2& CodePattern() {
  static const RE2 re(R"(\bCode\b[\s:]+([^,\s}]+))");
  return re;
}
const RE2& RequestIdPattern() {
  static const RE2 re(R"('requestId'\s*:\s*'([a-zA-Z0-9]+)')");
  return re;
}

std::string FallbackEnvelope() {
  return "{\n  \"Code\": \"fail\",\n  \"ErrorMsg\": \"failed to marshal error response\",\n"
         "  \"StatusCode\": 400,\n  \"ErrorCode\": \"MarshalIndentErr\"\n}\n";
}

}  // namespace

Error ErrorfPlus(std::string_view message, std::string_view code) {
  codec::Value v = codec::Value::MakeObject();
  v.Add("ErrorMsg", std::string(message));
  v.Add("ErrorCode", std::string(code));
  return Error(codec::WriteJson(v));
}

Error ErrorfPlus(const std::exception& err, std::string_view code) {
  Error tagged = ErrorfPlus(FailureText(err), code);
  if (auto* e = dynamic_cast<const Error*>(&err)) tagged.CarryServiceErrorOf(*e);
  return tagged;
}

Error ErrorfPlus(std::nullptr_t, std::string_view code) { return ErrorfPlus("", code); }

InterruptedError::InterruptedError(int signal, std::string_view detail)
    : Error(ErrorfPlus("the run was interrupted by " + SignalName(signal) +
                           (detail.empty() ? "" : ": " + std::string(detail)),
                       "Interrupted")
                .Text()) {}

std::string FailureText(const std::exception& e) {
  if (auto* x = dynamic_cast<const Error*>(&e)) return x->Text();
  return e.what();
}

std::string EnvelopeTime(absl::Time t, absl::TimeZone zone) {
  return absl::FormatTime("%Y-%m-%d %H:%M:%S", t, zone);
}

std::string DetectErrorCode(std::string_view t) {
  auto has = [&](std::string_view s) { return t.find(s) != std::string_view::npos; };
  if (has("unknown command")) return "InvalidCommand";
  if (has("accepts") && has("received") && has("arg(s)")) return "InvalidArgument";
  if (has("unknown flag") || has("unknown shorthand flag") || has("flag needs an argument") ||
      has("requires an argument"))
    return "InvalidArgument";
  return "UnknownErr";
}

std::string CleanErrorMessage(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\n') c = ' ';
    else if (c == '"') c = '\'';
  }
  return out;
}

const codec::JsonStyle& SucRespStyle() {
  static const codec::JsonStyle style{.indent = "  ", .escape_html = true, .escape_ampersand = false};
  return style;
}

void AppendSucRespHead(std::string& out, int32_t status_code) {
  out += "{\n  \"Code\": \"success\",\n  \"StatusCode\": ";
  out += std::to_string(status_code);
  out += ",\n  \"Data\": ";
}

void AppendSucRespTail(std::string& out, const std::string& log_time) {
  out += ",\n  \"LogTime\": ";
  codec::AppendJsonString(out, log_time, SucRespStyle().escape_html, SucRespStyle().escape_ampersand);
  out += "\n}\n";
}

std::string SucRespText(std::optional<codec::Value> data, int32_t status_code,
                        const std::string& log_time) {
  codec::Value v = codec::Value::MakeObject();
  v.Add("Code", "success");
  v.Add("StatusCode", status_code);
  if (data) v.Add("Data", std::move(*data));  // a long list is not held twice
  v.Add("LogTime", log_time);
  // "&" stays as it is; "<" and ">" are escaped like everywhere else.
  return codec::WriteJson(v, SucRespStyle()) + "\n";
}

std::string FailRespText(const std::string& t, const std::string& log_time,
                         const ServiceErrorInfo* service) {
  try {
    // Status, code and request id come from the service error's own lines
    // only: names, paths, endpoints, file contents and the service's free-text
    // message steer nothing.
    int64_t status = 400;
    if (service != nullptr) {
      std::string digits;
      const std::string line = "StatusCode: " + std::to_string(service->StatusCode);
      if (RE2::PartialMatch(line, StatusPattern(), &digits) && digits.size() <= 18) {
        status = std::stoll(digits);
        if (status > INT32_MAX) status = 400;
      }
    }
    auto decoded = DecodeErrorMsg(t);
    std::string request_id, message, code;
    // Whatever a failure quotes (an endpoint, a proxy, a parser's token), the
    // password of a URL in it is never printed.
    if (!decoded) {
      message = CleanErrorMessage(MaskUrlPasswords(t));
      code = DetectErrorCode(t);
    } else {
      message = CleanErrorMessage(MaskUrlPasswords(decoded->message));
      std::string c;
      if (service != nullptr) {
        std::string id;
        if (RE2::PartialMatch(CleanErrorMessage(service->Data), RequestIdPattern(), &id))
          request_id = TrimSpace(id);
        if (RE2::PartialMatch("Code: " + service->Code, CodePattern(), &c))
          c = TrimSpace(RemoveEscapedLineFeeds(c));
      }
      code = c.empty() ? decoded->code : c;
    }
    codec::Value v = codec::Value::MakeObject();
    v.Add("Code", "fail");
    v.Add("StatusCode", static_cast<long long>(status));
    v.Add("LogTime", log_time);
    v.Add("ErrorMsg", message);
    v.Add("ErrorCode", code);
    v.Add("RequestId", request_id);
    return codec::WriteJsonIndent(v, "  ") + "\n";
  } catch (const std::exception&) {
    return FallbackEnvelope();
  }
}

std::string FailureMessage(const std::exception& err) {
  const std::string text = FailureText(err);
  auto decoded = DecodeErrorMsg(text);
  return CleanErrorMessage(MaskUrlPasswords(decoded ? decoded->message : text));
}

std::string FailRespText(const std::exception& err, const std::string& log_time) {
  auto* e = dynamic_cast<const Error*>(&err);
  return FailRespText(FailureText(err), log_time, e ? e->ServiceError() : nullptr);
}

void PrintSucResp(RunContext& ctx, std::optional<codec::Value> data, int32_t status_code) {
  // A run that a signal stopped is no success, even when its last call
  // went through before the signal was seen.
  if (const int signal = InterruptSignal()) throw InterruptedError(signal);
  std::string log_time = EnvelopeTime(ctx.now(), ctx.local_zone);
  std::string text;
  try {
    text = SucRespText(std::move(data), status_code, log_time);
  } catch (const std::exception& e) {
    PrintFailResp(ctx, e);
    return;
  }
  *ctx.out << text << std::flush;
}

void PrintFailResp(RunContext& ctx, const std::string& failure_text) {
  *ctx.out << FailRespText(failure_text, EnvelopeTime(ctx.now(), ctx.local_zone))
           << std::flush;
}

void PrintFailResp(RunContext& ctx, const std::exception& err) {
  *ctx.out << FailRespText(err, EnvelopeTime(ctx.now(), ctx.local_zone)) << std::flush;
}

}  // namespace xfr::cli
