#include "pipeline/pem.h"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <fstream>
#include <sstream>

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

const char kPathListSeparator = ':';

std::string SystemCaBundle() {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  const char* path = info != nullptr && info->cainfo != nullptr ? info->cainfo
                                                                : "/etc/ssl/certs/ca-certificates.crt";
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace xfr::pipeline
