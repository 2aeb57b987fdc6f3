#pragma once
// Small text helpers shared by every layer. ASCII only: they serve header names,
// keys, protocol names and decimal digits, never user prose.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xfr {

// Without leading and trailing ASCII white space (blank, \t, \n, \v, \f, \r).
std::string_view TrimSpace(std::string_view s);
// ASCII letters lower-cased, every other byte unchanged.
std::string ToLowerAscii(std::string_view s);
// Equal when compared without regard to ASCII letter case.
bool EqualFold(std::string_view a, std::string_view b);
// Split at every occurrence of sep; empty parts are kept, "" gives {""}.
std::vector<std::string> SplitAll(std::string_view s, char sep);
// A signed decimal 64-bit integer, the whole text (one optional sign, no blanks).
std::optional<int64_t> ParseInt64(std::string_view s);

// `text` as a terminal may be shown it without obeying it: C0 controls and
// DEL as \xHH (ESC as \x1b), C1 controls (U+0080..U+009F) as \u00HH, the
// bidirectional embeddings, overrides and isolates (U+202A..U+202E,
// U+2066..U+2069, which can make one name display as another) as \uHHHH,
// everything else as it is. Returns `text` itself when nothing needs escaping,
// else the escaped copy made in `scratch`.
std::string_view EscapeControls(std::string_view text, std::string& scratch);

// The longest start of `text` of at most `max_bytes` bytes that ends where a
// character ends: never inside a UTF-8 sequence (the service would store a
// lone lead byte as U+FFFD, and the name would no longer be the one sent),
// and never between a character and the combining marks that follow it.
std::string_view CutUtf8(std::string_view text, size_t max_bytes);

}  // namespace xfr
