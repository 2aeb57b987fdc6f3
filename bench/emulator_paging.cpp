// Lists every job of a running emulator the way `list-job` does with all
// pages (ListJob, 1000 a page, following NextMarker) through the program's own
// service client, and reports the wall time of the listing next to the time
// the emulator says it spent serving it (GET /__emulator/stats), with the
// connections and TLS handshakes it took.
//
//   emulator_paging <endpoint> <access key id> <access key secret> [rounds]
//
// The endpoint is http://127.0.0.1:PORT or https://127.0.0.1:PORT; for HTTPS
// the certificate is trusted through SSL_CERT_FILE.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec/json.h"
#include "pipeline/api_client.h"
#include "gateway/gateway.h"
#include "service/client.h"

namespace {

using Clock = std::chrono::steady_clock;

size_t Collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// A control call of the emulator: its JSON answer, or null when it has no such
// call (an older emulator). One handle for every control call, so that they
// share one connection opened before the counters are reset and add neither
// connections nor handshakes to what the listing took.
xfr::codec::Value Control(const std::string& endpoint, const char* method, const std::string& path) {
  static CURL* curl = curl_easy_init();
  std::string body;
  const std::string url = endpoint + path;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method);
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  if (const char* ca = std::getenv("SSL_CERT_FILE")) curl_easy_setopt(curl, CURLOPT_CAINFO, ca);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  long status = 0;
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) return {};
  try {
    return xfr::codec::ParseJson(body);
  } catch (const std::exception&) {
    return {};
  }
}

long long Number(const xfr::codec::Value& v, std::initializer_list<std::string_view> path) {
  const xfr::codec::Value* at = &v;
  for (auto key : path) {
    if (!at->IsObject() || !(at = at->Find(key))) return -1;
  }
  return at->IsNumber() ? std::atoll(at->NumberLiteral().c_str()) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <endpoint> <key id> <key secret> [rounds]\n", argv[0]);
    return 2;
  }
  const std::string endpoint = argv[1];
  const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 1;
  xfr::pipeline::Config config;
  config.AccessKeyId = argv[2];
  config.AccessKeySecret = argv[3];
  const bool https = endpoint.starts_with("https://");
  config.Endpoint = endpoint.substr(https ? 8 : 7);
  config.Protocol = https ? "https" : "http";
  xfr::service::Client client;
  client.Init(&config, std::make_shared<xfr::gateway::Gateway>());

  for (int round = 1; round <= rounds; ++round) {
    Control(endpoint, "DELETE", "/__emulator/stats");
    std::vector<double> pages;
    size_t jobs = 0;
    std::string marker;
    const auto begun = Clock::now();
    for (;;) {
      const auto page_begun = Clock::now();
      xfr::service::ListJobRequest request;
      request.Count = 1000;
      request.Marker = marker;
      auto list = client.ListJob(std::nullopt, request).Body->ImportJobList;
      pages.push_back(std::chrono::duration<double, std::milli>(Clock::now() - page_begun).count());
      jobs += list->ImportJob ? list->ImportJob->size() : 0;
      if (!list->Truncated.value_or(false)) break;
      marker = list->NextMarker.value_or("");
    }
    const double total = std::chrono::duration<double, std::milli>(Clock::now() - begun).count();
    std::sort(pages.begin(), pages.end());
    const double median = pages[pages.size() / 2];
    std::printf("round %d: %zu jobs in %zu pages: %.1f ms (page median %.2f ms, slowest %.2f ms)", round,
                jobs, pages.size(), total, median, pages.back());
    xfr::codec::Value stats = Control(endpoint, "GET", "/__emulator/stats");
    if (stats.IsObject()) {
      std::printf("; emulator's own time %.1f ms, %lld new connection(s), %lld TLS handshake(s)",
                  Number(stats, {"operations", "ListJob", "serviceMicros"}) / 1000.0,
                  Number(stats, {"connections"}), Number(stats, {"tlsHandshakes"}));
    }
    std::printf("\n");
  }
  return 0;
}
