#pragma once
// Answers that tests ask for instead of the real ones, for the fault matrix of
// the client: a status with headers and body of their choice (an HTML 502, an
// empty 403, malformed XML with 200, a 302 with an XML body), a body of many
// megabytes made on the fly, a delay before answering, a stall after the
// headers, a body cut short (closed, or reset with a TCP RST), or a service
// clock that is off for these requests only.
//
// A fault serves its next `count` matching requests after letting `skip`
// matching requests through, so a test can fail the third call of a command
// that makes several. A request matches when its method equals `method`, its
// decoded path begins with `path` and its operation is `operation` (each
// optional; an empty fault matches every request). Faults count their
// matching requests independently; of those that are due, the oldest serves.
//
// Control body (JSON), every member optional:
//   {"count": 1, "skip": 0, "method": "GET", "path": "/job", "operation": "GetJob",
//    "status": 502, "headers": {"content-type": "text/html"}, "body": "<html>...</html>",
//    "bodyBytes": 0, "delayMs": 0, "stallAfterHeadersMs": 0,
//    "truncateBody": false, "resetBody": false, "skewSeconds": 0}
// With status 0 (or none) the service answers as usual, and the delay, stall,
// cut and skew apply to its answer. bodyBytes (with a status) sends `body`
// repeated to exactly that many bytes, never held whole in memory. A cut body
// declares its whole length and ends after half of it.
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace xfr::emulator {

// What a fault is matched against.
struct RequestInfo {
  std::string method;
  std::string path;       // percent-decoded
  std::string operation;  // "ListJob"; empty when no operation answers the path
};

enum class BodyCut { None, Truncate, Reset };

struct Fault {
  // Which requests.
  int count = 1;
  int skip = 0;
  std::string method;
  std::string path;
  std::string operation;
  // The answer in place of the service's (status 0: the service's own).
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int64_t body_bytes = 0;
  // How the answer goes out.
  int delay_ms = 0;
  int stall_ms = 0;  // after the headers
  BodyCut cut = BodyCut::None;
  int64_t skew_seconds = 0;  // the service's clock, for these requests
};

inline constexpr int kMaxFaultWaitMs = 10 * 60 * 1000;
inline constexpr int64_t kMaxFaultBodyBytes = int64_t{1} << 30;

// Reads the control body; throws xfr::Error naming the bad member.
// `known_operation` tells the operation names a fault may name.
Fault ParseFault(const std::string& json,
                 const std::function<bool(std::string_view)>& known_operation =
                     [](std::string_view) { return true; });

class FaultQueue {
 public:
  void Add(Fault f);
  // The fault that serves this request, if any (its count is used up, and the
  // skips of the faults it matches are counted down).
  std::optional<Fault> Take(const RequestInfo& request);
  void Clear();
  size_t Pending();

 private:
  std::mutex mu_;
  std::deque<Fault> faults_;
};

}  // namespace xfr::emulator
