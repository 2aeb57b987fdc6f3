// Failure envelopes: whatever text a failure carries, with or without a
// service error behind it, the envelope printed for it is one well-formed JSON
// document. The first input byte picks the road the failure takes; the rest is
// split at NUL bytes into texts a, b, c, d:
//   0  an untagged failure with text a (parser, file system, loader)
//   1  a failure with text a tagged with code b by ErrorfPlus
//   2  a service error (message a, code b, status c, data d) tagged GetJobErr
//   3  text a with the service details b, c, d handed over directly
#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/envelope.h"
#include "codec/json.h"
#include "common.h"
#include "core/error.h"
#include "core/mask.h"
#include "pipeline/sdk_error.h"
#include "targets.h"

namespace xfr::fuzz {
namespace {

constexpr const char* kLogTime = "2024-01-02 03:04:05";

int64_t StatusOf(const std::string& text) {
  int64_t n = 0;
  std::from_chars(text.data(), text.data() + text.size(), n);
  return n;
}

// What the envelope shows as status for a service error's status code.
int64_t ShownStatus(int64_t status) { return status >= 0 && status <= INT32_MAX ? status : 400; }

// What the envelope shows of a failure's message.
std::string Shown(const std::string& message) {
  return cli::CleanErrorMessage(MaskUrlPasswords(codec::ToValidUtf8(message)));
}

}  // namespace

void FuzzEnvelope(std::string_view data) {
  if (data.empty()) return;
  const unsigned mode = static_cast<unsigned char>(data[0]) % 4;
  std::vector<std::string> part = SplitAtNul(data.substr(1));
  part.resize(std::max<size_t>(part.size(), 4));
  const std::string& a = part[0];
  const std::string& b = part[1];

  switch (mode) {
    case 0: {
      auto env = CheckFailureEnvelope(cli::FailRespText(a, kLogTime));
      XFR_FUZZ_CHECK(env["RequestId"] == "");
      break;
    }
    case 1: {
      // Tagging keeps message and code exactly: the envelope gives back the
      // message (cleaned, invalid UTF-8 replaced, URL passwords masked) and
      // the code.
      const Error tagged = cli::ErrorfPlus(a, b);
      auto env = CheckFailureEnvelope(cli::FailRespText(tagged, kLogTime));
      XFR_FUZZ_CHECK(env["ErrorMsg"] == Shown(a));
      XFR_FUZZ_CHECK(env["ErrorCode"] == codec::ToValidUtf8(b));
      XFR_FUZZ_CHECK(env["StatusCode"] == 400 && env["RequestId"] == "");
      break;
    }
    case 2: {
      pipeline::SDKError e;
      e.Message = a;
      e.Code = b;
      e.StatusCode = StatusOf(part[2]);
      e.Data = part[3];
      const Error tagged = cli::ErrorfPlus(e, "GetJobErr");
      auto env = CheckFailureEnvelope(cli::FailRespText(tagged, kLogTime));
      XFR_FUZZ_CHECK(env["StatusCode"] == ShownStatus(*e.StatusCode));
      XFR_FUZZ_CHECK(env["ErrorMsg"] == Shown(e.Text()));
      break;
    }
    case 3: {
      const ServiceErrorInfo info{StatusOf(part[2]), b, part[3]};
      auto env = CheckFailureEnvelope(cli::FailRespText(a, kLogTime, &info));
      XFR_FUZZ_CHECK(env["StatusCode"] == ShownStatus(info.StatusCode));
      break;
    }
  }
}

}  // namespace xfr::fuzz
