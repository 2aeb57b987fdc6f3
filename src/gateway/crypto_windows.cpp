#include "gateway/crypto.h"

// The digests and the HMAC from the system's own cryptography (BCrypt): the
// same bytes OpenSSL gives on other systems.
#include <windows.h>
#include <bcrypt.h>

#include "core/error.h"

namespace xfr::gateway {
namespace {

// One provider per algorithm for the whole run, opened on first use.
struct Provider {
  BCRYPT_ALG_HANDLE handle = nullptr;
  Provider(const wchar_t* algorithm, ULONG flags) {
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&handle, algorithm, nullptr, flags))) {
      handle = nullptr;
    }
  }
};

BCRYPT_ALG_HANDLE Sha256Provider() {
  static const Provider p(BCRYPT_SHA256_ALGORITHM, 0);
  return p.handle;
}
BCRYPT_ALG_HANDLE Md5Provider() {
  static const Provider p(BCRYPT_MD5_ALGORITHM, 0);
  return p.handle;
}
BCRYPT_ALG_HANDLE HmacSha256Provider() {
  static const Provider p(BCRYPT_SHA256_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG);
  return p.handle;
}

// The digest of `data` (keyed by `key` for an HMAC provider), `size` bytes.
std::string Digest(BCRYPT_ALG_HANDLE provider, std::string_view key, std::string_view data,
                   size_t size) {
  if (provider == nullptr) throw Error("the system's digest functions are not available");
  BCRYPT_HASH_HANDLE hash = nullptr;
  auto* secret = reinterpret_cast<PUCHAR>(const_cast<char*>(key.data()));
  if (!BCRYPT_SUCCESS(BCryptCreateHash(provider, &hash, nullptr, 0, key.empty() ? nullptr : secret,
                                       static_cast<ULONG>(key.size()), 0))) {
    throw Error("the system's digest functions failed");
  }
  std::string out(size, '\0');
  bool ok = true;
  // BCryptHashData takes a ULONG length: feed large inputs in pieces.
  constexpr size_t kPiece = size_t{1} << 30;
  for (size_t done = 0; ok && done < data.size(); done += kPiece) {
    const size_t n = std::min(kPiece, data.size() - done);
    ok = BCRYPT_SUCCESS(BCryptHashData(
        hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data() + done)),
        static_cast<ULONG>(n), 0));
  }
  ok = ok && BCRYPT_SUCCESS(BCryptFinishHash(hash, reinterpret_cast<PUCHAR>(out.data()),
                                             static_cast<ULONG>(out.size()), 0));
  BCryptDestroyHash(hash);
  if (!ok) throw Error("the system's digest functions failed");
  return out;
}

}  // namespace

std::string Sha256(std::string_view data) { return Digest(Sha256Provider(), {}, data, 32); }

std::string Md5(std::string_view data) { return Digest(Md5Provider(), {}, data, 16); }

std::string HmacSha256(std::string_view key, std::string_view message) {
  // An empty key is a key of its own (HMAC pads it with zeros), but BCrypt
  // takes no secret as "no HMAC": one zero byte pads to the same block.
  static constexpr char kZero[1] = {0};
  if (key.empty()) key = std::string_view(kZero, 1);
  return Digest(HmacSha256Provider(), key, message, 32);
}

}  // namespace xfr::gateway
