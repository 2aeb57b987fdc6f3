#pragma once
// Answers that tests ask for instead of the real ones: a status with headers
// and body of their choice (an HTML 502, an empty 403, malformed XML with 200),
// a delay before answering, or a connection that closes in the middle of the
// body. Each fault serves its next `count` requests whose path begins with
// `path` (every request when empty); faults are used in the order they came.
//
// Control body (JSON), every member optional:
//   {"count": 1, "path": "/job", "status": 502,
//    "headers": {"content-type": "text/html"}, "body": "<html>...</html>",
//    "delayMs": 0, "truncateBody": false}
// With status 0 (or none) the request is only delayed and then served
// normally. With truncateBody the answer declares the whole body's length
// but the connection is closed after half of it.
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace xfr::emulator {

struct Fault {
  int count = 1;
  std::string path;
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int delay_ms = 0;
  bool truncate_body = false;
};

// Reads the control body; throws xfr::Error naming the bad member.
Fault ParseFault(const std::string& json);

class FaultQueue {
 public:
  void Add(Fault f);
  // The fault that serves a request for `path`, if any (its count is used up).
  std::optional<Fault> Take(const std::string& path);
  void Clear();
  size_t Pending();

 private:
  std::mutex mu_;
  std::deque<Fault> faults_;
};

}  // namespace xfr::emulator
