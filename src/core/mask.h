#pragma once
// Keeping passwords out of what the program prints: failure texts, the
// request trace and the command log all may quote an address a user typed.
#include <string>
#include <string_view>

namespace xfr {

// `text` with the password of every URL in it written as "***"
// ("http://user:***@host/..."); also masks a bare "user:password@host".
// Everything else is kept, so the address stays recognisable.
std::string MaskUrlPasswords(std::string_view text);

}  // namespace xfr
