#pragma once
// Throw-away TLS material made at test time: a self-signed certificate, or a
// certificate authority and server certificates that it signs, for the host
// names a test chooses (so that a test can also hold a valid certificate for
// another host). Clients trust what a test made by naming the self-signed or
// the authority's certificate as their CA file (SSL_CERT_FILE), or through a
// directory of hash-named links (SSL_CERT_DIR).
#include <filesystem>
#include <string>
#include <vector>

namespace xfr::emulator {

struct TlsFiles {
  std::filesystem::path cert;  // PEM
  std::filesystem::path key;   // PEM
};

// A fresh self-signed certificate for 127.0.0.1 and localhost (valid from a
// day ago for 30 more days) and its key, written into `dir` as emulator.crt and
// emulator.key. Throws xfr::Error when OpenSSL fails.
TlsFiles MakeSelfSignedCertificate(const std::filesystem::path& dir);

// A fresh certificate authority (CN `name`), written into `dir` as
// <stem>.crt and <stem>.key.
TlsFiles MakeCertificateAuthority(const std::filesystem::path& dir,
                                  const std::string& name = "xfr test authority",
                                  const std::string& stem = "ca");

// When a certificate is valid: from a day ago for 30 more days, for 3 more
// days (kEndingSoon), or (kExpired) from ten days ago to two days ago.
enum class Validity { kCurrent, kEndingSoon, kExpired };

// A server certificate signed by `ca` for `hosts` (IP addresses become IP
// names, anything else DNS names), written into `dir` as <stem>.crt and
// <stem>.key.
TlsFiles MakeServerCertificate(const std::filesystem::path& dir, const TlsFiles& ca,
                               const std::vector<std::string>& hosts = {"127.0.0.1", "localhost"},
                               const std::string& stem = "server",
                               Validity validity = Validity::kCurrent);

// Makes `dir` a certificate directory (SSL_CERT_DIR) that trusts `cert`: a
// link named after the hash of the certificate's subject ("<8 hex digits>.0"),
// as openssl rehash makes it, pointing at the certificate where it lies.
// Returns the link.
std::filesystem::path LinkUnderSubjectHash(const std::filesystem::path& dir,
                                           const std::filesystem::path& cert);

}  // namespace xfr::emulator
