// Prints the curl command line that sends exactly the requests an xfrutil
// command sends: the same method, URL, signed headers and body, one
// `--next` section per request, all on one curl run (so curl keeps one
// connection, as the tool does). The benchmarks time that command next to the
// tool's own run.
//
//   signed_curl [xfrutil arguments...]
//   e.g. signed_curl -e http://127.0.0.1:PORT -i AK -k SK -u 123 get-job myjob
//
// The command really runs (through the real transport, so a listing follows
// the service's real markers); its own output is dropped. Signatures carry a
// date, so the printed line is good for as long as the service accepts that
// date (a quarter of an hour for the emulator). With SSL_CERT_FILE set, curl
// is told to trust that file (--cacert), as the tool does.
#include <cstdlib>
#include <iostream>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "cli/root.h"
#include "cli/run_context.h"
#include "commands/registry.h"
#include "core/strings.h"
#include "pipeline/transport.h"
#include "pipeline/transport_curl.h"

namespace {

// Passes every request on to the real transport and keeps a copy of it.
class Recorder : public xfr::pipeline::Transport {
 public:
  xfr::pipeline::Response DoRequest(const xfr::pipeline::Request& request,
                                    const xfr::pipeline::RuntimeObject& runtime) override {
    sent.push_back(request);
    return xfr::pipeline::DefaultTransport().DoRequest(request, runtime);
  }
  std::vector<xfr::pipeline::Request> sent;
};

struct NullBuffer : std::streambuf {
  int overflow(int c) override { return c; }
};

std::string Quote(const std::string& word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

// One curl section: the request as CurlTransport puts it on the wire.
std::vector<std::string> Section(const xfr::pipeline::Request& request) {
  std::vector<std::string> w = {"-sS", "--http1.1", "-o", "/dev/null"};
  if (const char* ca = std::getenv("SSL_CERT_FILE"); ca != nullptr && *ca != '\0') {
    w.insert(w.end(), {"--cacert", ca});
  }
  const std::string method = request.Method.value_or("GET");
  if (method != "GET" || request.Body) w.insert(w.end(), {"-X", method});
  bool has_content_type = false;
  for (const auto& [name, value] : request.Headers) {
    if (!value || name == "content-length") continue;
    const std::string sent = name == "host" ? "Host" : name == "user-agent" ? "User-Agent" : name;
    if (xfr::ToLowerAscii(name) == "content-type") has_content_type = true;
    w.insert(w.end(), {"-H", value->empty() ? sent + ";" : sent + ": " + *value});
  }
  w.insert(w.end(), {"-H", "Expect:", "-H", "Accept:"});
  if (request.Body) {
    if (!has_content_type) w.insert(w.end(), {"-H", "Content-Type:"});
    w.insert(w.end(), {"--data-binary", *request.Body});
  }
  xfr::pipeline::Request routed = request;
  if (auto it = request.Headers.find("host"); it != request.Headers.end() && it->second) {
    routed.Domain = *it->second;
  }
  routed.Protocol = xfr::ToLowerAscii(request.Protocol.value_or("http"));
  w.push_back(xfr::pipeline::BuildUrl(routed));
  return w;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  Recorder recorder;
  NullBuffer null_buffer;
  std::ostream dropped(&null_buffer);
  xfr::cli::RunContext ctx = xfr::cli::ProcessContext();
  ctx.out = &dropped;
  ctx.transport = &recorder;
  const int status = xfr::cli::Main(xfr::commands::Registry(), args, ctx);
  if (recorder.sent.empty()) {
    std::cerr << "signed_curl: the command sent no request (exit status " << status << ")\n";
    return 1;
  }
  std::string line = "curl";
  for (size_t i = 0; i < recorder.sent.size(); ++i) {
    if (i > 0) line += " --next";
    for (const std::string& word : Section(recorder.sent[i])) line += " " + Quote(word);
  }
  std::cout << line << "\n";
  return status;
}
