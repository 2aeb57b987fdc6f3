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

// Where the next character that a terminal would obey starts, or npos.
size_t FindControl(std::string_view text, size_t from) {
  for (size_t i = from; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7f) return i;
    if (b == 0xc2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return i;
    }
  }
  return std::string_view::npos;
}

}  // namespace

std::string_view EscapeControls(std::string_view text, std::string& scratch) {
  size_t at = FindControl(text, 0);
  if (at == std::string_view::npos) return text;
  static constexpr char kHex[] = "0123456789abcdef";
  scratch.clear();
  size_t done = 0;
  for (; at != std::string_view::npos; at = FindControl(text, done)) {
    scratch.append(text, done, at - done);
    auto b = static_cast<unsigned char>(text[at]);
    done = at + 1;
    if (b == 0xc2) {  // a C1 control, two bytes in UTF-8
      b = static_cast<unsigned char>(text[at + 1]);
      done = at + 2;
      scratch += "\\u00";
    } else {
      scratch += "\\x";
    }
    scratch += kHex[b >> 4];
    scratch += kHex[b & 0xf];
  }
  scratch.append(text, done);
  return scratch;
}

}  // namespace xfr
