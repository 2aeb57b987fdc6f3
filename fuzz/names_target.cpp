// Names the program shortens: a retry's name cut to fit the service's 63
// bytes. The first input byte is the byte limit of a plain cut; the rest is
// the name. Every cut is a start of the name within the limit that ends where
// a character ends: valid UTF-8 stays valid, no combining mark is parted from
// its letter, and no more is dropped than that needs.
#include <absl/time/time.h>

#include <string>
#include <string_view>

#include "codec/json.h"
#include "commands/retry_job.h"
#include "core/strings.h"
#include "targets.h"

namespace xfr::fuzz {
namespace {

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

// Whether the UTF-8 sequence at text[at] is a combining mark of the two
// common blocks, U+0300..U+036F and U+20D0..U+20FF.
bool StartsWithCommonMark(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
  };
  if (byte(at) == 0xcc || (byte(at) == 0xcd && byte(at + 1) <= 0xaf)) return true;
  return byte(at) == 0xe2 && byte(at + 1) == 0x83 && byte(at + 2) >= 0x90;
}

// Whether `text` holds a lead byte of any block that has marks (or joiners,
// or variation selectors) that a cut keeps with their letter.
bool MayHoldMarks(std::string_view text) {
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b == 0xcc || b == 0xcd || b == 0xe1 || b == 0xe2 || b == 0xef || b == 0xf3) return true;
  }
  return false;
}

void CheckCut(std::string_view text, size_t limit) {
  const std::string_view cut = CutUtf8(text, limit);
  XFR_FUZZ_CHECK(cut.data() == text.data());  // a start of the text
  XFR_FUZZ_CHECK(cut.size() <= limit || cut.size() == text.size());
  if (text.size() <= limit) {
    XFR_FUZZ_CHECK(cut.size() == text.size());
    return;
  }
  XFR_FUZZ_CHECK(cut.size() <= limit);
  if (!codec::IsValidUtf8(text)) return;
  XFR_FUZZ_CHECK(codec::IsValidUtf8(cut));
  XFR_FUZZ_CHECK(!IsContinuation(text[cut.size()]));
  // (A cut at the very start parts no mark from its letter.)
  XFR_FUZZ_CHECK(cut.empty() || !StartsWithCommonMark(text, cut.size()));
  // Without marks, no more than the character the limit falls in is dropped.
  if (!MayHoldMarks(text)) {
    XFR_FUZZ_CHECK(cut.size() + 4 > limit);
  }
}

}  // namespace

void FuzzNames(std::string_view data) {
  if (data.empty()) return;
  const auto limit = static_cast<unsigned char>(data[0]);
  const std::string_view name = data.substr(1);
  CheckCut(name, limit);

  // retry-job's names, as each try makes them.
  static const absl::TimeZone utc = absl::UTCTimeZone();
  const absl::Time now = absl::FromUnixSeconds(1719419400);  // 2024-06-26 16:30:00
  const std::string stamp = commands::RetryTimestamp(now, utc);
  for (int try_number : {1, 2, 10}) {
    const std::string made =
        commands::GetRetrySrcAddrOrJobName(name, stamp, /*auto_truncate=*/true, now, utc, try_number);
    const std::string ending = "-retry-" + stamp + (try_number > 1 ? "-" + std::to_string(try_number) : "");
    XFR_FUZZ_CHECK(made.size() >= ending.size() &&
                   made.compare(made.size() - ending.size(), ending.size(), ending) == 0);
    XFR_FUZZ_CHECK(made.size() <= 63);
    if (codec::IsValidUtf8(name)) {
      XFR_FUZZ_CHECK(codec::IsValidUtf8(made));
    }
  }
}

}  // namespace xfr::fuzz
