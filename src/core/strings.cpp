#include "core/strings.h"

#include <charconv>

namespace xfr {
namespace {
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::string ToLowerAscii(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = LowerAscii(c);
  return out;
}

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

std::vector<std::string> SplitAll(std::string_view s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    const size_t at = s.find(sep, start);
    out.emplace_back(s.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

std::optional<int64_t> ParseInt64(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s[0] == '+') return std::nullopt;
  int64_t n = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

namespace {

// Whether the three bytes at text[i] are U+202A..U+202E or U+2066..U+2069.
bool IsBidiControlAt(std::string_view text, size_t i) {
  if (i + 2 >= text.size() || static_cast<unsigned char>(text[i]) != 0xe2) return false;
  const auto b1 = static_cast<unsigned char>(text[i + 1]);
  const auto b2 = static_cast<unsigned char>(text[i + 2]);
  return (b1 == 0x80 && b2 >= 0xaa && b2 <= 0xae) || (b1 == 0x81 && b2 >= 0xa6 && b2 <= 0xa9);
}

// Where the next character that a terminal would obey starts, or npos.
size_t FindControl(std::string_view text, size_t from) {
  for (size_t i = from; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7f) return i;
    if (b == 0xc2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return i;
    }
    if (IsBidiControlAt(text, i)) return i;
  }
  return std::string_view::npos;
}

}  // namespace

std::string_view EscapeControls(std::string_view text, std::string& scratch) {
  size_t at = FindControl(text, 0);
  if (at == std::string_view::npos) return text;
  static constexpr char kHex[] = "0123456789abcdef";
  auto hex = [&](unsigned b) {
    scratch += kHex[(b >> 4) & 0xf];
    scratch += kHex[b & 0xf];
  };
  scratch.clear();
  size_t done = 0;
  for (; at != std::string_view::npos; at = FindControl(text, done)) {
    scratch.append(text, done, at - done);
    const auto b = static_cast<unsigned char>(text[at]);
    if (b == 0xe2) {  // a bidirectional control, three bytes in UTF-8
      const auto b1 = static_cast<unsigned char>(text[at + 1]);
      const auto b2 = static_cast<unsigned char>(text[at + 2]);
      done = at + 3;
      scratch += "\\u20";
      hex(((b1 & 0x3u) << 6) | (b2 & 0x3fu));
    } else if (b == 0xc2) {  // a C1 control, two bytes in UTF-8
      done = at + 2;
      scratch += "\\u00";
      hex(static_cast<unsigned char>(text[at + 1]));
    } else {
      done = at + 1;
      scratch += "\\x";
      hex(b);
    }
  }
  scratch.append(text, done);
  return scratch;
}

namespace {

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

// The code point whose UTF-8 sequence starts at text[i], or nullopt when none
// does (a stray byte, a sequence cut short).
std::optional<char32_t> CodePointAt(std::string_view text, size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  const size_t length = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 0;
  if (length == 0 || i + length > text.size()) return std::nullopt;
  char32_t c = length == 1 ? lead : lead & (0x7fu >> length);
  for (size_t k = 1; k < length; ++k) {
    if (!IsContinuationByte(text[i + k])) return std::nullopt;
    c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3fu);
  }
  return c;
}

// Marks that belong to the character before them: the combining diacritical
// blocks, variation selectors and the zero-width joiner.
bool IsCombiningMark(char32_t c) {
  return (c >= 0x0300 && c <= 0x036f) || (c >= 0x1ab0 && c <= 0x1aff) ||
         (c >= 0x1dc0 && c <= 0x1dff) || (c >= 0x20d0 && c <= 0x20ff) ||
         (c >= 0xfe00 && c <= 0xfe0f) || (c >= 0xfe20 && c <= 0xfe2f) || c == 0x200d ||
         (c >= 0xe0100 && c <= 0xe01ef);
}

// The start of the character that holds byte `at`: at most three bytes back,
// so that a run of stray continuation bytes cannot walk the cut far.
size_t CharacterStart(std::string_view text, size_t at) {
  for (int k = 0; k < 3 && at > 0 && IsContinuationByte(text[at]); ++k) --at;
  return at;
}

}  // namespace

std::string_view CutUtf8(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  size_t cut = CharacterStart(text, max_bytes);
  while (cut > 0) {
    const std::optional<char32_t> next = CodePointAt(text, cut);
    if (!next || !IsCombiningMark(*next)) break;
    cut = CharacterStart(text, cut - 1);
  }
  return text.substr(0, cut);
}

}  // namespace xfr
