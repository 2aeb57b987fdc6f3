#pragma once
// The two result envelopes every run ends with, and the tagging of failures
// with an error code on their way up.
//
// A tagged failure's text is the compact JSON {"ErrorMsg":"...","ErrorCode":"..."};
// the failure envelope reads message and code back out of whatever text reaches
// the top, so untagged failures (parser, file system) are classified by the
// phrases they contain. Status code, the service's own error code and the
// request id come only from the service error a failure carries (tagging keeps
// it), never from text anybody could have written.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "cli/run_context.h"
#include "codec/fields.h"
#include "codec/json_typed.h"
#include "codec/value.h"
#include "core/error.h"

namespace xfr::cli {

// A failure whose text is {"ErrorMsg":<text of err>,"ErrorCode":<code>}; it
// carries the service error of `err`, if any.
Error ErrorfPlus(std::string_view message, std::string_view code);
Error ErrorfPlus(const std::exception& err, std::string_view code);
Error ErrorfPlus(std::nullptr_t, std::string_view code);

// The failure of a run that a signal stopped, tagged "Interrupted": "the run
// was interrupted by SIGINT (Ctrl+C)", then `detail` (what the run had
// reached) when there is one.
class InterruptedError : public Error {
 public:
  explicit InterruptedError(int signal, std::string_view detail = {});
};

// Calls f(); a failure it throws is rethrown tagged with `code`.
template <class F>
decltype(auto) CallTagged(std::string_view code, F&& f) {
  try {
    return std::forward<F>(f)();
  } catch (const std::exception& e) {
    throw ErrorfPlus(e, code);
  }
}

// Local time as YYYY-MM-DD hh:mm:ss, the envelopes' LogTime.
std::string EnvelopeTime(absl::Time t, absl::TimeZone zone);

// The success envelope's text (with its final line feed). `data` absent leaves
// the "Data" member out. "&" is written as it is, "<" and ">" escaped; nothing
// is rewritten afterwards, so data holding "%%" or "\u0026" keeps them.
std::string SucRespText(std::optional<codec::Value> data, int32_t status_code,
                        const std::string& log_time);
// The failure envelope's text (with its final line feed) for a failure text
// and the service error it carries, if any: status code, service error code
// and request id are read from that service error alone. The password of any
// URL in the message is written "***".
std::string FailRespText(const std::string& failure_text, const std::string& log_time,
                         const ServiceErrorInfo* service = nullptr);
std::string FailRespText(const std::exception& err, const std::string& log_time);

void PrintSucResp(RunContext& ctx, std::optional<codec::Value> data, int32_t status_code);

// The success envelope's JSON style ("&" kept, "<" and ">" escaped, two-space
// indentation), and its text before and after the Data member's value.
const codec::JsonStyle& SucRespStyle();
void AppendSucRespHead(std::string& out, int32_t status_code);
void AppendSucRespTail(std::string& out, const std::string& log_time);

// Any value the field descriptions can write: a record, a list of records, a
// dictionary (EmptyBody() prints as {}). The text is SucRespText's for
// ToValueOf(data), written as it is made: a list of every record of an
// account is never held as a whole document.
template <class T>
  requires(!std::is_same_v<T, std::optional<codec::Value>> && !std::is_same_v<T, codec::Value>)
void PrintSucResp(RunContext& ctx, const T& data, int32_t status_code) {
  const std::string log_time = EnvelopeTime(ctx.now(), ctx.local_zone);
  codec::JsonOut out(ctx.out);
  AppendSucRespHead(out.text(), status_code);
  codec::AppendJsonOf(out, data, SucRespStyle(), 1);
  AppendSucRespTail(out.text(), log_time);
  out.Flush();
  ctx.out->flush();
}
void PrintFailResp(RunContext& ctx, const std::exception& err);
void PrintFailResp(RunContext& ctx, const std::string& failure_text);

// The code of an untagged failure, from the parser phrases it contains.
std::string DetectErrorCode(std::string_view text);
// Line feeds become blanks and double quotes apostrophes.
std::string CleanErrorMessage(std::string_view text);

// The text of any failure: Error::Text() for ours, what() otherwise.
std::string FailureText(const std::exception& e);
// The message the failure envelope would print for `e` (its ErrorMsg).
std::string FailureMessage(const std::exception& e);

}  // namespace xfr::cli
