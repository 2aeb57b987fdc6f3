#include "core/mask.h"

namespace xfr {
namespace {

// Bytes that end the user and password part of an address when reading back
// from its "@": the address's own start or the text around it.
bool EndsUserInfo(char c) {
  return c == '/' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\'' ||
         c == '<' || c == '>' || c == '(' || c == ')' || c == ',' || c == '[' || c == ']' ||
         c == '{' || c == '}';
}

// Bytes that end an address's authority part when reading forward.
bool EndsAuthority(char c) {
  return c == '/' || c == '?' || c == '#' || c == ' ' || c == '\t' || c == '\n' || c == '\r' ||
         c == '"' || c == '\'' || c == '<' || c == '>';
}

}  // namespace

std::string MaskUrlPasswords(std::string_view text) {
  std::string out;
  size_t done = 0;  // text before this is copied or masked already
  size_t at = text.find('@');
  while (at != std::string_view::npos) {
    size_t start = at;
    while (start > done && !EndsUserInfo(text[start - 1])) --start;
    // A password may hold an "@" of its own: the authority's last one ends it.
    size_t end = at;
    for (size_t i = at; i < text.size() && !EndsAuthority(text[i]); ++i) {
      if (text[i] == '@') end = i;
    }
    size_t colon = text.substr(start, end - start).find(':');
    if (colon != std::string_view::npos) {
      out.append(text.substr(done, start + colon + 1 - done));
      out += "***";
      done = end;
    }
    at = text.find('@', end + 1);
  }
  out.append(text.substr(done));
  return out;
}

}  // namespace xfr
