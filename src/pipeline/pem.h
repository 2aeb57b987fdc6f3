#pragma once
// Trusted roots as the system keeps them: certificates in PEM text, the
// system's own bundle, and how lists of folders are written.
#include <string>

namespace xfr::pipeline {

// How many certificates `pem` holds that parse as certificates.
int CountPemCertificates(const std::string& pem);

// The system's roots as one PEM bundle, when the TLS library takes them from
// a file; "" where they live in the system's certificate store
// (kRootsFromSystemStore).
std::string SystemCaBundle();

// Whether the system keeps its roots in a certificate store of its own
// (Windows), which libcurl is asked to read, rather than in files.
extern const bool kRootsFromSystemStore;

// What separates the folders of SSL_CERT_DIR.
extern const char kPathListSeparator;

}  // namespace xfr::pipeline
