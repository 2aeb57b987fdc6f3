#include "pipeline/pem.h"

namespace xfr::pipeline {

// Windows writes lists of folders with ';' ("C:\certs;D:\more").
const char kPathListSeparator = ';';

// The roots live in the system's certificate store, which libcurl reads into
// the TLS library itself (CURLSSLOPT_NATIVE_CA); a bundle (SSL_CERT_FILE) is
// trusted next to them.
const bool kRootsFromSystemStore = true;
std::string SystemCaBundle() { return ""; }

}  // namespace xfr::pipeline
