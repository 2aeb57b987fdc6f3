/*
 * Makes P-256 keys and X.509 certificates with OpenSSL and leaves them on disk as PEM files. The
 * three Make functions take one path: NewKey makes the key, Issue fills in and signs the
 * certificate, and Save writes both and returns their paths. Nothing is kept in memory between
 * calls. An authority must therefore be made first, because signing a server certificate reads the
 * authority's certificate and key back from its files. LinkUnderSubjectHash starts from a
 * certificate file too and needs no key.
 */
#include "support/tls_certificates.h"

#if defined(_WIN32)
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <utility>

#include "core/error.h"

namespace xfr::emulator {

namespace {

// The free function is a template argument, so the deleter holds no state. The pointers below free
// their OpenSSL objects on every way out of a function, a throw included.
template <class T, void (*F)(T*)>
struct Deleter {
  void operator()(T* p) const { F(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;

// `write` returns zero on failure, as OpenSSL's PEM writers do. An existing file is overwritten,
// but a missing directory is an error, since fopen does not make one.
void WritePem(const std::filesystem::path& path, const std::function<int(FILE*)>& write) {
  FILE* f = std::fopen(path.string().c_str(), "wb");
  if (!f) throw xfr::Error("cannot write " + path.string());
  int ok = write(f);
  // Closed before the result is looked at, so that the throw below does not leave the file open.
  std::fclose(f);
  if (!ok) throw xfr::Error("cannot write " + path.string());
}

// T is a raw OpenSSL pointer and null means failure. The caller owns what is returned and should
// put it in a KeyPtr or CertPtr at once.
template <class T>
T ReadPem(const std::filesystem::path& path, const std::function<T(FILE*)>& read) {
  FILE* f = std::fopen(path.string().c_str(), "rb");
  if (!f) throw xfr::Error("cannot read " + path.string());
  T value = read(f);
  std::fclose(f);
  if (!value) throw xfr::Error("cannot read " + path.string());
  return value;
}

// P-256 keys: made in a millisecond where RSA keys take a tenth of a second.
KeyPtr NewKey() {
  KeyPtr key(EVP_EC_gen("P-256"));
  if (!key) throw xfr::Error("cannot make a TLS key");
  return key;
}

// A certificate for `key` named `common_name` with the extensions given,
// signed by `issuer` with `issuer_key` (itself when issuer is null).
CertPtr Issue(EVP_PKEY* key, const std::string& common_name, X509* issuer, EVP_PKEY* issuer_key,
              const std::vector<std::pair<int, std::string>>& extensions,
              Validity validity = Validity::kCurrent) {
  CertPtr cert(X509_new());
  if (!cert) throw xfr::Error("cannot make a TLS certificate");
  // The field counts from zero: 2 means X.509 v3, the version that can carry extensions.
  X509_set_version(cert.get(), 2);
  // Random serials: two certificates from one issuer must not share one.
  unsigned char serial[8];
  if (RAND_bytes(serial, sizeof serial) != 1) throw xfr::Error("cannot make a serial number");
  // A clear top bit keeps the DER integer at eight bytes at most; with a first byte of 0xff, say,
  // DER would put a zero byte in front to keep the number positive.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  // This fills in the serial number the certificate already owns, so `bn` stays ours to free.
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  const bool expired = validity == Validity::kExpired;
  // Offsets are in seconds from now: -86400 for a day ago, -864000 for ten days ago.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), (expired ? -10L : -1L) * 24 * 3600);
  // A negative count puts the end in the past: -2 days is -172800 seconds, still after the expired
  // certificate's start, so the period itself stays well formed.
  const long days_left = expired ? -2L : validity == Validity::kEndingSoon ? 3L : 30L;
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), days_left * 24 * 3600);
  // The certificate takes its own reference to the key; the caller keeps and frees its own.
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0);
  // A self-signed certificate is its own signer, so its subject must be complete before the next
  // line copies it as the issuer name.
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context is where "hash" finds the subject's public key and "keyid" the signer's key
  // identifier, so the public key has to be set before this loop runs.
  X509V3_set_ctx(&ctx, signer, cert.get(), nullptr, nullptr, 0);
  for (const auto& [nid, value] : extensions) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext) throw xfr::Error("cannot make the TLS certificate extension " + value);
    // The certificate stores a copy, appended at the end (-1), which is why the extension is freed
    // here.
    X509_add_ext(cert.get(), ext, -1);
    X509_EXTENSION_free(ext);
  }
  // Signing comes last because the signature covers all the fields set above; a later change would
  // make it invalid. Without an issuer key the certificate's own key signs.
  if (!X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256()))
    throw xfr::Error("cannot sign the TLS certificate");
  return cert;
}

TlsFiles Save(const std::filesystem::path& dir, const std::string& stem, X509* cert,
              EVP_PKEY* key) {
  TlsFiles files{dir / (stem + ".crt"), dir / (stem + ".key")};
  WritePem(files.cert, [&](FILE* f) { return PEM_write_X509(f, cert); });
  // With no cipher given the key is stored unencrypted, so MakeServerCertificate can read it back
  // without a password.
  WritePem(files.key, [&](FILE* f) {
    return PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  });
  return files;
}

std::string AltNames(const std::vector<std::string>& hosts) {
  std::string out;
  for (const auto& host : hosts) {
    // Room for the larger binary form: an IPv6 address takes 16 bytes, an IPv4 address 4. Only the
    // success of the parse matters, not the bytes.
    unsigned char addr[16];
    const bool ip = inet_pton(AF_INET, host.c_str(), addr) == 1 ||
                    inet_pton(AF_INET6, host.c_str(), addr) == 1;
    out += (out.empty() ? "" : ",") + std::string(ip ? "IP:" : "DNS:") + host;
  }
  return out;
}

}  // namespace

TlsFiles MakeSelfSignedCertificate(const std::filesystem::path& dir) {
  KeyPtr key = NewKey();
  // CA:TRUE because clients name this same certificate as their CA file.
  CertPtr cert = Issue(key.get(), "localhost", nullptr, nullptr,
                       {{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                        {NID_basic_constraints, "critical,CA:TRUE"}});
  return Save(dir, "emulator", cert.get(), key.get());
}

TlsFiles MakeCertificateAuthority(const std::filesystem::path& dir, const std::string& name,
                                  const std::string& stem) {
  KeyPtr key = NewKey();
  // The key identifier made by "hash" is what "keyid" copies into the server certificates this
  // authority signs.
  CertPtr cert = Issue(key.get(), name, nullptr, nullptr,
                       {{NID_basic_constraints, "critical,CA:TRUE"},
                        {NID_key_usage, "critical,keyCertSign,cRLSign"},
                        {NID_subject_key_identifier, "hash"}});
  return Save(dir, stem, cert.get(), key.get());
}

TlsFiles MakeServerCertificate(const std::filesystem::path& dir, const TlsFiles& ca,
                               const std::vector<std::string>& hosts, const std::string& stem,
                               Validity validity) {
  // The first host becomes the common name, and front() on an empty vector is undefined.
  if (hosts.empty()) throw xfr::Error("a server certificate needs a host");
  CertPtr ca_cert(ReadPem<X509*>(ca.cert, [](FILE* f) {
    return PEM_read_X509(f, nullptr, nullptr, nullptr);
  }));
  KeyPtr ca_key(ReadPem<EVP_PKEY*>(ca.key, [](FILE* f) {
    return PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
  }));
  KeyPtr key = NewKey();
  CertPtr cert = Issue(key.get(), hosts.front(), ca_cert.get(), ca_key.get(),
                       {{NID_subject_alt_name, AltNames(hosts)},
                        {NID_basic_constraints, "critical,CA:FALSE"},
                        {NID_key_usage, "critical,digitalSignature"},
                        {NID_ext_key_usage, "serverAuth"},
                        {NID_authority_key_identifier, "keyid"}},
                       validity);
  return Save(dir, stem, cert.get(), key.get());
}

std::filesystem::path LinkUnderSubjectHash(const std::filesystem::path& dir,
                                           const std::filesystem::path& cert) {
  CertPtr x509(ReadPem<X509*>(cert, [](FILE* f) {
    return PEM_read_X509(f, nullptr, nullptr, nullptr);
  }));
  char name[16];
  // Eight hex digits, ".0" and the final NUL take 11 of the 16 bytes. The suffix is fixed, so a
  // second certificate with the same subject needs another directory: create_symlink throws when
  // the link exists.
  std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(x509.get()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path link = dir / name;
  // A relative target would be looked up from the link's directory, not from the working
  // directory, so the path is made absolute first.
  std::filesystem::create_symlink(std::filesystem::absolute(cert), link);
  return link;
}

}  // namespace xfr::emulator
