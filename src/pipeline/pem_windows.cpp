#include "pipeline/pem.h"

#include <windows.h>
#include <wincrypt.h>

#include <string_view>
#include <vector>

namespace xfr::pipeline {

int CountPemCertificates(const std::string& pem) {
  static constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  static constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  int n = 0;
  size_t pos = 0;
  while ((pos = pem.find(kBegin, pos)) != std::string::npos) {
    const size_t end = pem.find(kEnd, pos + kBegin.size());
    if (end == std::string::npos) break;
    const size_t stop = end + kEnd.size();
    const std::string block = pem.substr(pos, stop - pos);
    pos = stop;
    DWORD size = 0;
    if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                              CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
      break;
    }
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                              CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr)) {
      break;
    }
    PCCERT_CONTEXT cert = CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING,
                                                       der.data(), size);
    // Like OpenSSL's reading, the count stops at the first block that is no
    // certificate.
    if (cert == nullptr) break;
    CertFreeCertificateContext(cert);
    ++n;
  }
  return n;
}

// Windows writes lists of folders with ';' ("C:\certs;D:\more").
const char kPathListSeparator = ';';

// Schannel verifies against the system's certificate store when it is given
// no bundle; a bundle (SSL_CERT_FILE) takes the store's place.
std::string SystemCaBundle() { return ""; }

}  // namespace xfr::pipeline
