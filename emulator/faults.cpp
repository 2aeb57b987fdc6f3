/*
 * Builds faults from a JSON control body and hands them out to the requests they match. ParseFault
 * throws on a bad value, while the queue takes what Add gives it unchecked. FaultQueue keeps
 * arrival order under one mutex, and Take changes the queue as it looks, so asking twice for one
 * request would use up counts and skips twice.
 */
#include "faults.h"

#include <cctype>
#include <type_traits>

#include "codec/json.h"
#include "core/error.h"
#include "values.h"

namespace xfr::emulator {

using codec::Value;

Fault ParseFault(const std::string& json,
                 const std::function<bool(std::string_view)>& known_operation) {
  Value v = codec::ParseJson(json);
  if (!v.IsObject()) throw xfr::Error("the fault must be a JSON object");
  Fault f;
  // An absent member leaves the default of Fault in place. The range is checked on the 64-bit
  // number before the cast, so narrowing to an int field loses nothing.
  auto number = [&](const char* key, int64_t lo, int64_t hi, auto& out) {
    if (!v.Find(key)) return;
    auto n = IntAt(v, {key});
    if (!n || *n < lo || *n > hi)
      throw xfr::Error(std::string(key) + " must be a number from " + std::to_string(lo) +
                       " to " + std::to_string(hi));
    out = static_cast<std::remove_reference_t<decltype(out)>>(*n);
  };
  auto flag = [&](const char* key) {
    const Value* p = v.Find(key);
    if (!p) return false;
    if (!p->IsBool()) throw xfr::Error(std::string(key) + " must be true or false");
    return p->AsBool();
  };
  auto text = [&](const char* key, std::string& out) {
    if (const Value* p = v.Find(key)) {
      if (!p->IsString()) throw xfr::Error(std::string(key) + " must be a string");
      out = p->AsString();
    }
  };
  number("count", 1, 1000000, f.count);
  number("skip", 0, 1000000, f.skip);
  number("status", 0, 999, f.status);
  number("bodyBytes", 0, kMaxFaultBodyBytes, f.body_bytes);
  number("delayMs", 0, kMaxFaultWaitMs, f.delay_ms);
  number("stallAfterHeadersMs", 0, kMaxFaultWaitMs, f.stall_ms);
  number("skewSeconds", -864000, 864000, f.skew_seconds);
  // The range check above lets 1 to 99 through, so they are refused here.
  if (f.status != 0 && f.status < 100) throw xfr::Error("status must be 0 or from 100 to 999");
  text("method", f.method);
  // Take compares methods exactly, so "get" is stored as "GET". The cast to unsigned char is
  // needed because toupper is undefined for negative values.
  for (char& c : f.method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  text("path", f.path);
  text("operation", f.operation);
  if (!f.operation.empty() && !known_operation(f.operation))
    throw xfr::Error("operation " + f.operation + " is no operation of the service");
  text("body", f.body);
  if (const Value* h = v.Find("headers")) {
    if (!h->IsObject()) throw xfr::Error("headers must be an object of strings");
    for (const auto& m : h->AsObject()) {
      if (!m.value.IsString()) throw xfr::Error("headers must be an object of strings");
      f.headers.emplace_back(m.key, m.value.AsString());
    }
  }
  const bool truncate = flag("truncateBody");
  const bool reset = flag("resetBody");
  if (truncate && reset) throw xfr::Error("truncateBody and resetBody exclude each other");
  f.cut = truncate ? BodyCut::Truncate : reset ? BodyCut::Reset : BodyCut::None;
  if (f.body_bytes > 0 && f.status == 0) throw xfr::Error("bodyBytes needs a status");
  // The service's own answers are cut wherever they have a body; a fault's
  // body must have something to cut.
  if (f.cut != BodyCut::None && f.status != 0 && f.body_bytes == 0 && f.body.size() < 2)
    throw xfr::Error("truncateBody and resetBody need a body of two bytes or more");
  return f;
}

void FaultQueue::Add(Fault f) {
  std::lock_guard lock(mu_);
  faults_.push_back(std::move(f));
}

std::optional<Fault> FaultQueue::Take(const RequestInfo& request) {
  std::lock_guard lock(mu_);
  std::optional<Fault> chosen;
  // The loop goes on after a fault is chosen, so that later matches still count down their skips.
  // With A (count 1) and B (skip 1) both matching, the first request takes A and lowers B's skip
  // to 0, and the second gets B.
  for (auto it = faults_.begin(); it != faults_.end();) {
    const bool matches = (it->method.empty() || it->method == request.method) &&
                         request.path.starts_with(it->path) &&
                         (it->operation.empty() || it->operation == request.operation);
    if (!matches) {
      ++it;
    } else if (it->skip > 0) {
      --it->skip;
      ++it;
    } else if (!chosen) {
      // Copied first, because the next line may erase the element. Erasing from a deque
      // invalidates iterators, so the loop goes on from the one erase returns.
      chosen = *it;
      it = --it->count <= 0 ? faults_.erase(it) : std::next(it);
    } else {
      ++it;
    }
  }
  return chosen;
}

void FaultQueue::Clear() {
  std::lock_guard lock(mu_);
  faults_.clear();
}

size_t FaultQueue::Pending() {
  std::lock_guard lock(mu_);
  return faults_.size();
}

}  // namespace xfr::emulator
