/*
 * Splits fuzz input into texts and checks the failure envelopes the program prints. A broken
 * property aborts the process through XFR_FUZZ_CHECK, so a return means the checks held.
 */
#include "common.h"

#include <cstdint>

#include "targets.h"

namespace xfr::fuzz {

std::vector<std::string> SplitAtNul(std::string_view data) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    const size_t nul = data.find('\0', start);
    if (nul == std::string_view::npos) {
      out.emplace_back(data.substr(start));
      return out;
    }
    out.emplace_back(data.substr(start, nul - start));
    // After a final NUL, start equals the size and the next pass adds an empty piece: "a", NUL
    // gives "a" and "".
    start = nul + 1;
  }
}

nlohmann::ordered_json CheckFailureEnvelope(const std::string& text) {
  XFR_FUZZ_CHECK(!text.empty() && text.back() == '\n');
  // The library's own reader, strict about UTF-8, not the program's.
  auto doc = nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
  XFR_FUZZ_CHECK(!doc.is_discarded());
  // The size check also keeps the index into kKeys below 6 in the loop.
  XFR_FUZZ_CHECK(doc.is_object() && doc.size() == 6);
  static const char* const kKeys[] = {"Code",     "StatusCode", "LogTime",
                                      "ErrorMsg", "ErrorCode",  "RequestId"};
  size_t i = 0;
  for (const auto& item : doc.items()) XFR_FUZZ_CHECK(item.key() == kKeys[i++]);
  XFR_FUZZ_CHECK(doc["Code"] == "fail");
  XFR_FUZZ_CHECK(doc["StatusCode"].is_number_integer());
  const auto status = doc["StatusCode"].get<int64_t>();
  // An unsigned number of 2^63 or more turns negative in int64_t and fails here too.
  XFR_FUZZ_CHECK(status >= 0 && status <= INT32_MAX);
  for (const char* k : {"LogTime", "ErrorMsg", "ErrorCode", "RequestId"})
    XFR_FUZZ_CHECK(doc[k].is_string());
  return doc;
}

}  // namespace xfr::fuzz
