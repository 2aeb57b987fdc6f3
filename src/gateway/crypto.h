#pragma once
// Digest primitives of the signer and the request preparation. Results are raw
// bytes in a std::string unless the name says Hex or Base64.
#include <string>
#include <string_view>

namespace xfr::gateway {

std::string Sha256(std::string_view data);
std::string HmacSha256(std::string_view key, std::string_view message);
std::string Md5(std::string_view data);
std::string HexEncode(std::string_view bytes);  // lower-case digits
std::string Base64Encode(std::string_view bytes);  // standard alphabet, padded
// Base64 of the MD5 digest: the value of "content-md5".
std::string MD5SignForBytes(std::string_view data);

}  // namespace xfr::gateway
