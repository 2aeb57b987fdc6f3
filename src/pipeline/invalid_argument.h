#pragma once
// A request input that would change where a signed request goes (another
// host, another resource, another query) or what it says (a line break that
// starts a header of its own). It is refused before anything is sent;
// commands report it under the code "InvalidArgument".
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace xfr::pipeline {

class InvalidArgument : public Error {
 public:
  using Error::Error;
};

// The first control character of `text` (any byte below 0x20, or 0x7F), if
// there is one. A header value or request line holding one could end the
// line and start another, and tabs or NULs are read differently by different
// servers, so none of them is ever sent.
inline std::optional<unsigned char> FirstControlCharacter(std::string_view text) {
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f) return b;
  }
  return std::nullopt;
}

// "0x0D": how a control character is named in a failure, without the text
// around it (which may be a secret).
inline std::string ByteName(unsigned char b) {
  char out[8];
  std::snprintf(out, sizeof out, "0x%02X", b);
  return out;
}

}  // namespace xfr::pipeline
