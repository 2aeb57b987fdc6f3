/*
 * Reads the root bundle from the path libcurl reports, or from a common Linux location when it
 * reports none; a file that cannot be opened gives an empty string.
 */
#include <curl/curl.h>

#include <fstream>
#include <sstream>

#include "pipeline/pem.h"

namespace xfr::pipeline {

const char kPathListSeparator = ':';
const bool kRootsFromSystemStore = false;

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
