#include "faults.h"

#include "codec/json.h"
#include "core/error.h"
#include "values.h"

namespace xfr::emulator {

using codec::Value;

Fault ParseFault(const std::string& json) {
  Value v = codec::ParseJson(json);
  if (!v.IsObject()) throw xfr::Error("the fault must be a JSON object");
  Fault f;
  auto number = [&](const char* key, int lo, int hi, int& out) {
    if (!v.Find(key)) return;
    auto n = IntAt(v, {key});
    if (!n || *n < lo || *n > hi)
      throw xfr::Error(std::string(key) + " must be a number from " + std::to_string(lo) +
                       " to " + std::to_string(hi));
    out = static_cast<int>(*n);
  };
  number("count", 1, 1000000, f.count);
  number("status", 0, 999, f.status);
  number("delayMs", 0, 60000, f.delay_ms);
  if (f.status != 0 && f.status < 100) throw xfr::Error("status must be 0 or from 100 to 999");
  for (const char* key : {"path", "body"}) {
    if (const Value* p = v.Find(key)) {
      if (!p->IsString()) throw xfr::Error(std::string(key) + " must be a string");
      (std::string_view(key) == "path" ? f.path : f.body) = p->AsString();
    }
  }
  if (const Value* h = v.Find("headers")) {
    if (!h->IsObject()) throw xfr::Error("headers must be an object of strings");
    for (const auto& m : h->AsObject()) {
      if (!m.value.IsString()) throw xfr::Error("headers must be an object of strings");
      f.headers.emplace_back(m.key, m.value.AsString());
    }
  }
  if (const Value* t = v.Find("truncateBody")) {
    if (!t->IsBool()) throw xfr::Error("truncateBody must be true or false");
    f.truncate_body = t->AsBool();
  }
  if (f.truncate_body && (f.status == 0 || f.body.size() < 2))
    throw xfr::Error("truncateBody needs a status and a body of two bytes or more");
  return f;
}

void FaultQueue::Add(Fault f) {
  std::lock_guard lock(mu_);
  faults_.push_back(std::move(f));
}

std::optional<Fault> FaultQueue::Take(const std::string& path) {
  std::lock_guard lock(mu_);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (!path.starts_with(it->path)) continue;
    Fault f = *it;
    if (--it->count <= 0) faults_.erase(it);
    return f;
  }
  return std::nullopt;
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
