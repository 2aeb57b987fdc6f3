/*
 * Counts the certificates in a PEM text by parsing them one after another until OpenSSL yields no
 * further one.
 */
#include "pipeline/pem.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

namespace xfr::pipeline {

int CountPemCertificates(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  int n = 0;
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    X509_free(cert);
    ++n;
  }
  BIO_free(bio);
  return n;
}

}  // namespace xfr::pipeline
